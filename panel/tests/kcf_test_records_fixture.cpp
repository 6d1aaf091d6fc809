/*
 * Draws random records for the KCF round trips from a generator that the caller seeds.
 * RandomKcfRecord fills a zeroed record section by section, picks a count before the entries it
 * covers, and calls RandomKcfText for cells that carry a text. The generator is shared state:
 * adding, removing or moving a draw changes everything drawn after it.
 */
#include "panel/tests/kcf_test_records.h"

#include "common/utf16.h"

namespace nuvix::test {
namespace {

// Keeps the low bits of a 32-bit draw, so the whole range of T can come up, negative values
// included.
template <class T>
T Any(std::mt19937& rng) {
  return static_cast<T>(rng());
}

// The upper end is included: n = 6 gives 0 to 6. n must not be negative, since -1 would divide by
// zero.
int Upto(std::mt19937& rng, int n) { return int(rng() % uint32_t(n + 1)); }

}  // namespace

std::u16string RandomKcfText(std::mt19937& rng) {
  // Pieces such as "&amp;" and "&#x41;" are plain text here. They must come back as those
  // characters and not as "&" or "A", which tests the escaping in both directions.
  static const std::u16string pieces[] = {
      u"a",     u"Z", u"7",  u" ",    u"&", u"<", u">",  u"\"", u"'", u"&#x",        u"&#x41;",
      u"&amp;", u";", u"\t", u"\r\n", u"Ж", u"я", u"中", u"文", u"€", u"\U0001F600", u"\u00E9"};
  std::u16string text(1, u'x');  // never empty
  // Between 1 and 31 pieces are tried.
  const int want = 1 + Upto(rng, 30);
  for (int i = 0; i < want; ++i) {
    const std::u16string& p = pieces[rng() % std::size(pieces)];
    std::u16string next = text;
    next.append(p);
    // The limits are tested on a copy with the whole piece added, so an emoji's two units or a CR
    // LF pair are never split. The first piece that does not fit ends the text.
    if (next.size() > size_t(kMaxTextUnits) || Utf16ToUtf8(next).size() > 63) break;
    text = next;
  }
  return text;
}

HardwareDevConfig RandomKcfRecord(std::mt19937& rng) {
  HardwareDevConfig c{};
  c.FunSettings = Any<uint32_t>(rng);
  c.ExpandSettings = Any<uint16_t>(rng);
  c.ReportProtocol = Any<uint8_t>(rng);
  c.SmoothQuality = Any<uint8_t>(rng);
  c.SensitivityGrade = Any<uint8_t>(rng);
  c.SensitivityGradeEx = Any<uint8_t>(rng);
  c.MaxPointSizeMM = Any<uint16_t>(rng);
  c.MinPointSizeMM = Any<uint16_t>(rng);
  c.ErrorLedSumParam = Any<uint16_t>(rng);
  c.ErrorLedGroupParam = Any<uint16_t>(rng);
  c.ErrorAxisValueLimit = Any<uint8_t>(rng);
  c.MaxContactsLimit = Any<uint8_t>(rng);
  c.DeadContactsKillTime = Any<uint16_t>(rng);
  c.TuioIP = Any<uint32_t>(rng);
  c.TuioWord = Any<uint16_t>(rng);
  c.FlashWord = Any<uint16_t>(rng);

  // 0 and the maximum can both come up, so empty and full lists are covered.
  c.CalRectCount = uint8_t(Upto(rng, kMaxCalRects));
  for (int i = 0; i < c.CalRectCount; ++i) {
    CalRect& r = c.CalRects[size_t(i)];
    r.TuioIP = Any<uint32_t>(rng);
    r.TuioWord = Any<uint16_t>(rng);
    r.FlashWord = Any<uint16_t>(rng);
    r.Protocol = Any<uint8_t>(rng);
    r.TouchRectId = Any<uint8_t>(rng);
    r.MonitorId = Any<uint8_t>(rng);
    r.MonitorRotate = Any<uint8_t>(rng);
    r.MonitorVirtualX = Any<int32_t>(rng);
    r.MonitorVirtualY = Any<int32_t>(rng);
    r.MonitorVirtualWidth = Any<int32_t>(rng);
    r.MonitorVirtualHeight = Any<int32_t>(rng);
    r.VirtualCoordrdinateX = Any<int32_t>(rng);
    r.VirtualCoordrdinateY = Any<int32_t>(rng);
    r.VirtualCoordinateWidth = Any<int32_t>(rng);
    r.VirtualCoordinateHeight = Any<int32_t>(rng);
    r.StretchLeft = Any<int8_t>(rng);
    r.StretchRight = Any<int8_t>(rng);
    r.StretchTop = Any<int8_t>(rng);
    r.StretchBottom = Any<int8_t>(rng);
    r.TouchCoordinateX = Any<int16_t>(rng);
    r.TouchCoordinateY = Any<int16_t>(rng);
    r.TouchHorCoordinateDx = Any<int16_t>(rng);
    r.TouchHorCoordinateDy = Any<int16_t>(rng);
    r.TouchVerCoordinateDx = Any<int16_t>(rng);
    r.TouchVerCoordinateDy = Any<int16_t>(rng);
  }

  c.TouchRectCount = uint8_t(Upto(rng, kMaxTouchRects));
  for (int i = 0; i < c.TouchRectCount; ++i) {
    TouchRect& r = c.TouchRects[size_t(i)];
    r.Left = Any<int16_t>(rng);
    r.Right = Any<int16_t>(rng);
    r.Top = Any<int16_t>(rng);
    r.Bottom = Any<int16_t>(rng);
    r.MaxContacts = Any<uint8_t>(rng);
  }

  c.ButtonRectCount = uint8_t(Upto(rng, kMaxButtonRects));
  for (int i = 0; i < c.ButtonRectCount; ++i) {
    ButtonRect& r = c.ButtonRects[size_t(i)];
    r.AreaId = Any<uint8_t>(rng);
    r.ButtonPos = Any<uint8_t>(rng);
    r.ButtonRow = uint8_t(Upto(rng, 6));
    // Without rows there are no cells, so any column count will do. Otherwise the division keeps
    // the strip within its cells: with room for 32, 6 rows allow 5 columns, 30 cells in all. A
    // larger product would make the parser refuse the file.
    r.ButtonCol = uint8_t(r.ButtonRow == 0 ? Upto(rng, 200) : Upto(rng, kMaxButtonCells / r.ButtonRow));
    r.ButtonWidth = Any<uint16_t>(rng);
    r.ButtonHeight = Any<uint16_t>(rng);
    r.RectWidth = Any<uint16_t>(rng);
    r.RectHeight = Any<uint16_t>(rng);
    r.TouchCoordinateX = Any<int16_t>(rng);
    r.TouchCoordinateY = Any<int16_t>(rng);
    r.TouchHorCoordinateDx = Any<int16_t>(rng);
    r.TouchHorCoordinateDy = Any<int16_t>(rng);
    r.TouchVerCoordinateDx = Any<int16_t>(rng);
    r.TouchVerCoordinateDy = Any<int16_t>(rng);
    for (int k = 0; k < r.CellCount(); ++k) {
      ButtonInfo& b = r.Buttons[size_t(k)];
      b.Left = Any<int16_t>(rng);
      b.Top = Any<int16_t>(rng);
      b.Right = Any<int16_t>(rng);
      b.Bottom = Any<int16_t>(rng);
      b.KeyConfig = Any<uint8_t>(rng);
      // The kind follows from the KeyConfig just drawn, so KeyConfig has to be set first. Filling
      // a field that the kind does not write would break the comparison after the parse.
      switch (b.Kind()) {
        case ButtonKind::Key:
          // C++ does not fix the order in which arguments are evaluated, so which draw becomes
          // which key depends on the compiler.
          b.SetKeys(Any<uint8_t>(rng), Any<uint8_t>(rng), Any<uint8_t>(rng));
          break;
        case ButtonKind::Window:
          b.MsgId = Any<uint32_t>(rng);
          [[fallthrough]];
        case ButtonKind::Broadcast:
          // Never empty, because the parser refuses an empty MsgName.
          b.SetText(RandomKcfText(rng));
          b.WPARAM = Any<uint32_t>(rng);
          b.LPARAM = Any<uint32_t>(rng);
          break;
        case ButtonKind::None:
          break;
      }
    }
  }
  return c;
}

}  // namespace nuvix::test
