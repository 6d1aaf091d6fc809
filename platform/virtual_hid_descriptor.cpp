#include "platform/virtual_hid_descriptor.h"

#include "platform/virtual_hid.h"

namespace nuvix {

namespace {

// Short items: the prefix (tag and type) and a value written in the fewest bytes that
// hold it, signed for the items the HID parser reads as signed.
class DescriptorWriter {
 public:
  std::vector<uint8_t> bytes;

  void Unsigned(uint8_t prefix, uint32_t v) { Put(prefix, v, v <= 0xFF ? 1 : v <= 0xFFFF ? 2 : 4); }
  void Signed(uint8_t prefix, int32_t v) {
    Put(prefix, uint32_t(v), v >= -128 && v <= 127 ? 1 : v >= -32768 && v <= 32767 ? 2 : 4);
  }

  void UsagePage(uint16_t page) { Unsigned(0x04, page); }
  void Usage(uint16_t usage) { Unsigned(0x08, usage); }
  void LogicalRange(int32_t min, int32_t max) {
    Signed(0x14, min);
    Signed(0x24, max);
  }
  // Physical Minimum 0 and Maximum max; max 0 ends a physical range (both 0: none).
  void PhysicalRange(int32_t max) {
    Signed(0x34, 0);
    Signed(0x44, max);
  }
  void Unit(uint32_t unit) { Unsigned(0x64, unit); }
  // The exponent is a 4-bit two's complement nibble.
  void UnitExponent(int exponent) { Unsigned(0x54, uint32_t(exponent) & 0x0F); }
  void Size(uint32_t bits, uint32_t count) {
    Unsigned(0x74, bits);
    Unsigned(0x94, count);
  }
  void ReportId(uint8_t id) { Unsigned(0x84, id); }
  void Input(uint8_t flags) { Unsigned(0x80, flags); }
  void Feature(uint8_t flags) { Unsigned(0xB0, flags); }
  void Collection(uint8_t kind) { Unsigned(0xA0, kind); }
  void EndCollection() { bytes.push_back(0xC0); }

 private:
  void Put(uint8_t prefix, uint32_t v, int size) {
    bytes.push_back(uint8_t(prefix | (size == 4 ? 3 : size)));
    for (int i = 0; i < size; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
  }
};

constexpr uint8_t kData = 0x02, kConst = 0x03;  // Data, Var, Abs / Const
constexpr uint16_t kDigitizer = 0x0D, kDesktop = 0x01, kButton = 0x09, kVendor = 0xFF00;
constexpr int32_t kMin = 1, kMax = 32766;
constexpr uint32_t kUnitCentimetre = 0x11;  // SI linear, length
constexpr uint32_t kUnitSecond = 0x1001;    // SI linear, time
constexpr int kMillimetreExponent = -1, kHundredMicrosecondExponent = -4;

// One axis value of 16 bits; with a physical size, its range in mm.
void Axis(DescriptorWriter& w, uint16_t usage, const std::optional<MonitorSizeMm>& size, uint16_t mm) {
  if (size) w.PhysicalRange(mm);
  w.Usage(usage);
  w.Input(kData);
}

void Finger(DescriptorWriter& w, const std::optional<MonitorSizeMm>& size) {
  w.Usage(0x22);  // Finger
  w.Collection(0x02);
  w.Usage(0x42);  // Tip Switch
  w.Usage(0x32);  // In Range
  w.Usage(0x47);  // Confidence
  w.LogicalRange(0, 1);
  w.Size(1, 3);
  w.Input(kData);
  w.Size(1, 5);
  w.Input(kConst);  // pad to the byte
  if (size) {
    w.Unit(kUnitCentimetre);
    w.UnitExponent(kMillimetreExponent);
  }
  w.UsagePage(kDesktop);
  w.LogicalRange(kMin, kMax);
  w.Size(16, 1);
  const uint16_t width = size ? size->width : 0, height = size ? size->height : 0;
  Axis(w, 0x30, size, width);   // X
  Axis(w, 0x31, size, height);  // Y
  w.UsagePage(kDigitizer);
  Axis(w, 0x48, size, width);   // Width
  Axis(w, 0x49, size, height);  // Height
  if (size) {
    w.PhysicalRange(0);
    w.Unit(0);
    w.UnitExponent(0);
  }
  w.Usage(0x51);  // Contact Identifier
  w.LogicalRange(0, 255);
  w.Size(8, 1);
  w.Input(kData);
  w.EndCollection();
}

}  // namespace

std::vector<uint8_t> VirtualHidReportDescriptor(std::optional<MonitorSizeMm> size) {
  if (size && (size->width == 0 || size->height == 0 || size->width > 32767 || size->height > 32767))
    size.reset();
  DescriptorWriter w;
  w.UsagePage(kDigitizer);
  w.Usage(0x04);  // Touch Screen
  w.Collection(0x01);
  w.ReportId(kTouchReportId);
  for (size_t i = 0; i < 6; ++i) Finger(w, size);
  w.Usage(0x54);  // Contact Count
  w.LogicalRange(0, 255);
  w.Size(8, 1);
  w.Input(kData);
  w.Input(kConst);  // pad byte
  // The scan time: a counter of 100 us that wraps at 65,536.
  w.Usage(0x56);  // Scan Time
  w.Unit(kUnitSecond);
  w.UnitExponent(kHundredMicrosecondExponent);
  w.LogicalRange(0, 0xFFFF);
  w.Size(16, 1);
  w.Input(kData);
  w.Unit(0);
  w.UnitExponent(0);
  w.ReportId(kContactMaxReportId);
  w.Usage(0x55);  // Contact Count Maximum
  w.LogicalRange(0, kVirtualHidMaxContacts);
  w.Size(8, 1);
  w.Feature(kData);
  w.ReportId(kCertificationReportId);
  w.UsagePage(kVendor);
  w.Usage(0xC5);
  w.LogicalRange(0, 255);
  w.Size(8, kCertificationBlobSize);
  w.Feature(kData);
  w.EndCollection();

  w.UsagePage(kDesktop);
  w.Usage(0x02);  // Mouse
  w.Collection(0x01);
  w.ReportId(kMouseReportId);
  w.Usage(0x01);  // Pointer
  w.Collection(0x00);
  w.UsagePage(kButton);
  w.Unsigned(0x18, 1);  // Usage Minimum
  w.Unsigned(0x28, 3);  // Usage Maximum
  w.LogicalRange(0, 1);
  w.Size(1, 3);
  w.Input(kData);
  w.Size(1, 5);
  w.Input(kConst);  // pad to the byte
  w.UsagePage(kDesktop);
  w.Usage(0x30);  // X
  w.Usage(0x31);  // Y
  w.LogicalRange(kMin, kMax);
  w.Size(16, 2);
  w.Input(kData);
  w.Size(16, 1);
  w.Input(kConst);  // two pad bytes
  w.EndCollection();
  w.EndCollection();
  return std::move(w.bytes);
}

std::optional<std::vector<uint8_t>> VirtualHidFeatureReply(uint8_t reportId) {
  if (reportId == kContactMaxReportId)
    return std::vector<uint8_t>{kContactMaxReportId, kVirtualHidMaxContacts};
  // The blob's content is the device's own: it is read once, and none is checked.
  if (reportId == kCertificationReportId) {
    std::vector<uint8_t> r(1 + kCertificationBlobSize, 0);
    r[0] = kCertificationReportId;
    return r;
  }
  return std::nullopt;
}

}  // namespace nuvix
