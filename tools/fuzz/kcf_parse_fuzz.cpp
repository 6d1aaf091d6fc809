// KCF files come from anywhere: any bytes either fail to parse or give a record whose file
// form is stable: rebuilt and parsed again it gives the same text and the same record.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <tinyxml.h>

#include "panel/core/kcf_file.h"
#include "panel/core/xml_text.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Build(const nuvix::HardwareDevConfig& c) {
  TiXmlDocument doc;
  nuvix::BuildKcfXml(&c, &doc, true);
  return nuvix::PrintXmlFile(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nuvix::HardwareDevConfig;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  HardwareDevConfig first{};
  if (!nuvix::ParseKcfText(bytes, &first)) return 0;
  Check(first.CalRectCount <= nuvix::kMaxCalRects && first.TouchRectCount <= nuvix::kMaxTouchRects &&
        first.ButtonRectCount <= nuvix::kMaxButtonRects);
  for (const nuvix::ButtonRect& r : first.ButtonRects) Check(r.CellCount() <= nuvix::kMaxButtonCells);

  const std::string text = Build(first);
  HardwareDevConfig second{};
  Check(nuvix::ParseKcfText(text, &second));
  Check(Build(second) == text);
  HardwareDevConfig third{};
  Check(nuvix::ParseKcfText(text, &third));
  Check(third == second);

  // The editor text reads back to the same record.
  std::string editor;
  Check(nuvix::KcfToText(&second, editor));
  HardwareDevConfig fromEditor{};
  Check(nuvix::ParseKcfText(editor, &fromEditor));
  Check(fromEditor == second);
  return 0;
}
