/*
 * Converts a HardwareDevConfig record to KCF XML and back, with the same field tables driving both
 * directions so that names and order agree. BuildKcfXml appends the tree to a parent node, which
 * SaveKcfFile writes to a file and KcfToText prints to a string. LoadKcfFile passes its text to
 * ParseKcfText, which hands the parsed document to ParseKcfXml. Parsing writes straight into the
 * caller's record: elements that are absent leave their fields as they were, and after a false
 * result the fields read up to that point have already changed. A caller that needs the old record
 * on failure must parse into a copy.
 */
#include "panel/core/kcf_file.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/config_fields.h"
#include "common/utf16.h"
#include "panel/core/ipv4_text.h"
#include "panel/core/xml_text.h"

namespace nuvix {
namespace {

// Written as an XML comment when BuildKcfXml is asked for one; the reader does not look for it.
constexpr const char* kKcfComment = "please do NOT modify this file";
constexpr const char* kRootName = "KavelConfigFile";

// ---- writing ----

// UTF-8 of the text cut to kKcfTextBytes at a character boundary.
std::string KcfText(std::u16string_view text) {
  std::string s = Utf16ToUtf8(text);
  if (s.size() <= kKcfTextBytes) return s;
  // s[n] is the first byte that would be dropped. If it is a UTF-8 continuation byte (10xxxxxx),
  // the cut would split a character, so n moves back to that character's lead byte. With a limit
  // of 63, 62 ASCII letters followed by a two-byte character are cut to 62 bytes.
  size_t n = kKcfTextBytes;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

void SetTextAttribute(TiXmlElement* e, const char* name, std::u16string_view text) {
  e->SetAttribute(name, KcfText(text).c_str());
}

TiXmlElement* Add(TiXmlNode* parent, const char* name) {
  auto* e = new TiXmlElement(name);
  // LinkEndChild makes the parent the owner of the node, so nothing here deletes it; the returned
  // pointer is valid as long as the parent's tree is.
  parent->LinkEndChild(e);
  return e;
}

void AddValue(TiXmlNode* parent, const char* name, int value) {
  Add(parent, name)->SetAttribute("Value", value);
}

// One element per field, its value in "Value". Field names are string literals, so their
// data is NUL-terminated.
template <class Rec>
void AddValues(TiXmlNode* parent, std::span<const FieldDesc<Rec>> fields, const Rec& r) {
  // The value is written as a signed int, so a 32-bit field with its top bit set appears as a
  // negative number; ReadValues turns it back.
  for (const FieldDesc<Rec>& f : fields) AddValue(parent, f.name.data(), int(f.get(r)));
}

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

void AddTuio(TiXmlNode* parent, uint32_t ip, uint16_t word) {
  TiXmlElement* e = Add(parent, "TUIO");
  e->SetAttribute("Switch", OutputWordSwitch(word) ? 1 : 0);
  // The first octet comes from the high byte, matching ParseIPv4HighFirst in ReadTuio.
  e->SetAttribute("IP", FormatIPv4HighFirst(ip).c_str());
  e->SetAttribute("Port", OutputWordPort(word));
}

void AddFlash(TiXmlNode* parent, uint16_t word) {
  TiXmlElement* e = Add(parent, "FLASH");
  e->SetAttribute("Switch", OutputWordSwitch(word) ? 1 : 0);
  e->SetAttribute("Port", OutputWordPort(word));
}

// The bit number goes into "Id", and that is what ReadBitSet uses for these children; the element
// names serve the human reader. For a value of 5, bits 0 and 2 get Switch 1 and bit 1 gets 0.
void AddBitChildren(TiXmlElement* parent, std::span<const SettingBitName> bits, uint32_t value) {
  for (const SettingBitName& b : bits) {
    TiXmlElement* e = Add(parent, b.name);
    e->SetAttribute("Id", b.bit);
    e->SetAttribute("Switch", int((value >> b.bit) & 1u));
  }
}

void AddCalRect(TiXmlNode* parent, int index, const CalRect& r) {
  TiXmlElement* e = Add(parent, "CalRect");
  e->SetAttribute("Id", index);
  AddTuio(e, r.TuioIP, r.TuioWord);
  AddFlash(e, r.FlashWord);
  AddValues(e, kCalRectValueFields, r);
}

void AddTouchRect(TiXmlNode* parent, int id, const TouchRect& r) {
  TiXmlElement* e = Add(parent, "TouchRect");
  e->SetAttribute("Id", id);
  AddValues<TouchRect>(e, kTouchRectFields, r);
}

void AddButtonInfo(TiXmlNode* parent, int index, const ButtonInfo& b) {
  TiXmlElement* e = Add(parent, "ButtonInfo");
  e->SetAttribute("Id", index);
  for (const FieldDesc<ButtonInfo>& f : kButtonInfoRectFields) e->SetAttribute(f.name.data(), int(f.get(b)));
  // The kind decides which further attributes are written, and ReadButtonInfo requires the
  // matching ones, so the two switches have to change together.
  switch (b.Kind()) {
    case ButtonKind::Key:
      e->SetAttribute("CTRL", (b.KeyConfig & KeyConfigBit::CTRL) ? "1" : "0");
      e->SetAttribute("ALT", (b.KeyConfig & KeyConfigBit::ALT) ? "1" : "0");
      e->SetAttribute("SHIFT", (b.KeyConfig & KeyConfigBit::SHIFT) ? "1" : "0");
      e->SetAttribute("WIN", (b.KeyConfig & KeyConfigBit::WIN) ? "1" : "0");
      e->SetAttribute("Key1", b.Key1());
      e->SetAttribute("Key2", b.Key2());
      e->SetAttribute("Key3", b.Key3());
      break;
    case ButtonKind::Broadcast:
      SetTextAttribute(e, "MsgName", b.Text());
      e->SetAttribute("WPARAM", int(b.WPARAM));
      e->SetAttribute("LPARAM", int(b.LPARAM));
      break;
    case ButtonKind::Window:
      SetTextAttribute(e, "WndName", b.Text());
      e->SetAttribute("MsgId", int(b.MsgId));
      e->SetAttribute("WPARAM", int(b.WPARAM));
      e->SetAttribute("LPARAM", int(b.LPARAM));
      break;
    case ButtonKind::None:
      break;
  }
}

void AddButtonRect(TiXmlNode* parent, int index, const ButtonRect& r) {
  TiXmlElement* e = Add(parent, "ButtonRect");
  e->SetAttribute("Id", index);
  AddValues<ButtonRect>(e, kButtonRectHeaderFields, r);
  // The cell count comes from the record's own header, so it is clamped to keep the index below
  // kMaxButtonCells.
  const int cells = std::min(r.CellCount(), kMaxButtonCells);
  for (int i = 0; i < cells; ++i) AddButtonInfo(e, i, r.Buttons[size_t(i)]);
}

// ---- reading ----

using Element = const TiXmlElement;

// Null when there is no such child; callers treat that as an optional element left out.
Element* Child(const TiXmlNode* parent, const char* name) { return parent->FirstChildElement(name); }

std::optional<int32_t> Number(Element* e, const char* name) {
  return ParseDecimalAttribute(e->Attribute(name));
}

// The optional "Value" elements of the fields under parent, in table order, low bits kept;
// false at the first one without a readable "Value".
template <class Rec>
bool ReadValues(const TiXmlNode* parent, std::span<const FieldDesc<Rec>> fields, Rec& r) {
  for (const FieldDesc<Rec>& f : fields) {
    Element* e = Child(parent, f.name.data());
    // A missing element is no error: the field keeps the value the record already had.
    if (e == nullptr) continue;
    std::optional<int32_t> v = Number(e, "Value");
    if (!v) return false;
    // Going through uint32_t prevents sign extension: -1 in the file becomes 4294967295, the bits
    // that AddValues wrote.
    f.set(r, int64_t(static_cast<uint32_t>(*v)));
  }
  return true;
}

template <class T>
bool ReadAttribute(Element* e, const char* name, T& field) {
  std::optional<int32_t> v = Number(e, name);
  if (!v) return false;
  // High bits are dropped when T is narrow: 300 read into a uint8_t field becomes 44. The field is
  // untouched when the attribute cannot be read.
  field = static_cast<T>(static_cast<uint32_t>(*v));
  return true;
}

// Unsigned hexadecimal (leading blanks, an optional 0x); nullopt without a digit or past 32 bits.
std::optional<uint32_t> ParseHexAttribute(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* p = text;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  // The prefix is skipped when a hexadecimal digit follows it. A bare "0x" is therefore read as
  // the digit 0, with the rest ignored.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2]))) p += 2;
  if (!std::isxdigit(static_cast<unsigned char>(*p))) return std::nullopt;
  uint64_t n = 0;
  for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
    const char c = char(std::tolower(static_cast<unsigned char>(*p)));
    // The letter is already lower case, and in ASCII the digits sort before the letters, so 'f'
    // gives 102 - 97 + 10 = 15.
    n = n * 16 + uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
    // Testing after each digit keeps n far from 64-bit overflow however long the text is:
    // "FFFFFFFF" passes, "100000000" fails at its ninth digit, and leading zeros cost nothing.
    if (n > UINT32_MAX) return std::nullopt;
  }
  return uint32_t(n);
}

// Switch 1 sets the bit, 0 clears it, other numbers leave it.
template <class T>
void ApplySwitch(T& word, uint32_t mask, int32_t value) {
  if (value == 1) word = static_cast<T>(word | mask);
  if (value == 0) word = static_cast<T>(word & ~mask);
}

// "FunSettings" or "ExpandSettings" with its "Hex" and bit children, or the legacy bit
// elements directly under the root.
template <class T>
bool ReadBitSet(const TiXmlNode* root, const char* name, std::span<const SettingBitName> legacy, T& word) {
  if (Element* set = Child(root, name)) {
    // "Hex" sets the whole word first and the children then adjust single bits, so a child wins
    // over it: Hex 5 with a child of Id 1 and Switch 1 gives 7. A missing or unreadable "Hex"
    // leaves the word as the starting point.
    if (std::optional<uint32_t> hex = ParseHexAttribute(set->Attribute("Hex"))) word = static_cast<T>(*hex);
    for (Element* b = set->FirstChildElement(); b != nullptr; b = b->NextSiblingElement()) {
      std::optional<int32_t> id = Number(b, "Id");
      std::optional<int32_t> sw = Number(b, "Switch");
      if (!id || !sw) return false;
      // The number is reduced to 0..31 so that the shift below is defined: 33 selects bit 1, and
      // -1 selects bit 31.
      const uint32_t bit = uint32_t(*id) % 32;
      // A bit that the word type has no room for is skipped without failing the file.
      if (bit >= sizeof(T) * 8) continue;
      const uint32_t mask = 1u << bit;
      // Here a Switch other than 1 clears the bit, while the legacy elements below go through
      // ApplySwitch, which leaves it.
      word = static_cast<T>(*sw == 1 ? (word | mask) : (word & ~mask));
    }
    return true;
  }
  // Reached when the set element is absent; legacy elements are found by name, and their bit comes
  // from the table.
  for (const SettingBitName& b : legacy) {
    Element* e = Child(root, b.name);
    if (e == nullptr) continue;
    std::optional<int32_t> sw = Number(e, "Switch");
    if (!sw) return false;
    ApplySwitch(word, 1u << b.bit, *sw);
  }
  return true;
}

// A "TUIO" element: IP (optional), Port and Switch. Top level: Switch values other than 0
// and 1 leave the bit; inside a CalRect they clear it.
bool ReadTuio(Element* e, uint32_t& ip, uint16_t& word, bool strictSwitch) {
  // Without "IP" the address stays; a text that the parser refuses stores 0. This happens before
  // Port and Switch are checked.
  if (const char* text = e->Attribute("IP")) ip = ParseIPv4HighFirst(text);
  std::optional<int32_t> port = Number(e, "Port");
  std::optional<int32_t> sw = Number(e, "Switch");
  if (!port || !sw) return false;
  // The word holds the switch in bit 15 and the port in bits 0-14, so the old switch is kept while
  // the port is replaced. Port 3333 with Switch 1 gives 0x8D05; a port of 40000 loses its top bit
  // and becomes 7232.
  word = uint16_t((word & 0x8000u) | (uint32_t(*port) & 0x7FFFu));
  if (strictSwitch) {
    word = uint16_t(*sw == 1 ? (word | 0x8000u) : (word & 0x7FFFu));
  } else {
    ApplySwitch(word, 0x8000u, *sw);
  }
  return true;
}

bool ReadFlash(Element* e, uint16_t& word, bool strictSwitch) {
  std::optional<int32_t> port = Number(e, "Port");
  std::optional<int32_t> sw = Number(e, "Switch");
  if (!port || !sw) return false;
  // Same layout as the TUIO word: the port must not spill into bit 15, which the switch owns.
  word = uint16_t((word & 0x8000u) | (uint32_t(*port) & 0x7FFFu));
  if (strictSwitch) {
    word = uint16_t(*sw == 1 ? (word | 0x8000u) : (word & 0x7FFFu));
  } else {
    ApplySwitch(word, 0x8000u, *sw);
  }
  return true;
}

bool ReadCalRect(Element* e, CalRect& r) {
  // Both elements are optional, but one that is present must have a readable Port and Switch, or
  // the whole parse fails.
  if (Element* t = Child(e, "TUIO"); t != nullptr && !ReadTuio(t, r.TuioIP, r.TuioWord, true)) return false;
  if (Element* f = Child(e, "FLASH"); f != nullptr && !ReadFlash(f, r.FlashWord, true)) return false;
  return ReadValues(e, kCalRectValueFields, r);
}

bool ReadTouchRect(Element* e, TouchRect& r) { return ReadValues<TouchRect>(e, kTouchRectFields, r); }

// A required, non-empty text that fits the 32-unit field and the file's 63 bytes.
bool ReadText(Element* e, const char* name, ButtonInfo& b) {
  const char* text = e->Attribute(name);
  if (text == nullptr || *text == '\0') return false;
  std::u16string units = Utf8ToUtf16(text);
  // Both limits are needed because units and bytes differ: 32 characters of three UTF-8 bytes each
  // fit the field but take 96 bytes, which KcfText would cut on the next save.
  if (units.size() > size_t(kMaxTextUnits) || Utf16ToUtf8(units).size() > kKcfTextBytes) return false;
  b.SetText(units);
  return true;
}

bool ReadButtonInfo(Element* e, ButtonInfo& b) {
  // Unlike the child elements in ReadValues, these are attributes of the button itself and must be
  // present.
  for (const FieldDesc<ButtonInfo>& f : kButtonInfoRectFields) {
    std::optional<int32_t> v = Number(e, f.name.data());
    if (!v) return false;
    f.set(b, int64_t(static_cast<uint32_t>(*v)));
  }
  // Asked after the table's fields have been stored in b, since the kind of the updated button
  // decides which attributes are required next.
  switch (b.Kind()) {
    case ButtonKind::Key: {
      const std::pair<const char*, uint8_t> modifiers[] = {{"CTRL", KeyConfigBit::CTRL},
                                                           {"ALT", KeyConfigBit::ALT},
                                                           {"SHIFT", KeyConfigBit::SHIFT},
                                                           {"WIN", KeyConfigBit::WIN}};
      for (const auto& [name, bit] : modifiers) {
        // Modifiers are optional; a missing or unreadable one leaves its bit alone and does not
        // fail the button.
        if (std::optional<int32_t> v = Number(e, name)) ApplySwitch(b.KeyConfig, bit, *v);
      }
      // The keys are collected in locals so that SetKeys runs once, with three readable values, or
      // not at all.
      uint8_t k1 = 0, k2 = 0, k3 = 0;
      if (!ReadAttribute(e, "Key1", k1) || !ReadAttribute(e, "Key2", k2) || !ReadAttribute(e, "Key3", k3))
        return false;
      b.SetKeys(k1, k2, k3);
      return true;
    }
    case ButtonKind::Broadcast:
      return ReadText(e, "MsgName", b) && ReadAttribute(e, "WPARAM", b.WPARAM) &&
             ReadAttribute(e, "LPARAM", b.LPARAM);
    case ButtonKind::Window:
      return ReadText(e, "WndName", b) && ReadAttribute(e, "MsgId", b.MsgId) &&
             ReadAttribute(e, "WPARAM", b.WPARAM) && ReadAttribute(e, "LPARAM", b.LPARAM);
    case ButtonKind::None:
      return true;
  }
  return true;
}

bool ReadButtonRect(Element* e, ButtonRect& r) {
  if (!ReadValues<ButtonRect>(e, kButtonRectHeaderFields, r)) return false;
  // The header just read sets the number of cells; a grid larger than the array is refused here,
  // whereas the writer clamps it.
  if (r.CellCount() > kMaxButtonCells) return false;
  for (Element* b = e->FirstChildElement("ButtonInfo"); b != nullptr;
       b = b->NextSiblingElement("ButtonInfo")) {
    std::optional<int32_t> id = Number(b, "Id");
    // "Id" is the array index, so it is checked before use. Cells may come in any order, cells
    // left out keep their contents, and a repeated Id is read over the earlier one.
    if (!id || *id < 0 || *id >= kMaxButtonCells) return false;
    if (!ReadButtonInfo(b, r.Buttons[size_t(*id)])) return false;
  }
  return true;
}

}  // namespace

void BuildKcfXml(const HardwareDevConfig* record, TiXmlNode* parent, bool withComment) {
  // With a null argument nothing is appended, and the caller gets no sign of it.
  if (record == nullptr || parent == nullptr) return;
  const HardwareDevConfig& c = *record;
  if (withComment) {
    auto* comment = new TiXmlComment();
    comment->SetValue(kKcfComment);
    parent->LinkEndChild(comment);
  }
  TiXmlElement* identify = Add(parent, "Identify");
  Add(identify, "Editor")->SetAttribute("Value", KcfText(c.EditorName()).c_str());
  char date[64];
  // Date and Time are decimal numbers with two digits per part, split by division: a Time of 93005
  // gives 09:30:05. ParseKcfXml does not read this "Identify" block.
  std::snprintf(date, sizeof date, "%d/%02d/%02d %02d:%02d:%02d", int(c.Date / 10000),
                int(c.Date / 100 % 100), int(c.Date % 100), int(c.Time / 10000), int(c.Time / 100 % 100),
                int(c.Time % 100));
  Add(identify, "Date")->SetAttribute("Value", date);

  TiXmlElement* root = Add(parent, kRootName);
  AddValues(root, kConfigValueFields, c);

  TiXmlElement* fun = Add(root, "FunSettings");
  // The hexadecimal form carries the whole word, including bits that have no name in the table and
  // so get no child.
  fun->SetAttribute("Hex", Hex8(c.FunSettings).c_str());
  AddBitChildren(fun, FunSettingsBitNames(), c.FunSettings);
  TiXmlElement* expand = Add(root, "ExpandSettings");
  expand->SetAttribute("Hex", Hex8(c.ExpandSettings).c_str());
  AddBitChildren(expand, ExpandSettingsBitNames(), c.ExpandSettings);

  AddTuio(root, c.TuioIP, c.TuioWord);
  AddFlash(root, c.FlashWord);

  TiXmlElement* cal = Add(root, "CalRectInfo");
  cal->SetAttribute("Count", c.CalRectCount);
  // The clamp keeps the loop inside the array even when the record's count is larger; the touch
  // and button loops do the same.
  const int calCount = std::min(int(c.CalRectCount), kMaxCalRects);
  for (int i = 0; i < calCount; ++i) AddCalRect(cal, i, c.CalRects[size_t(i)]);

  TiXmlElement* touch = Add(root, "TouchRectInfo");
  touch->SetAttribute("Count", c.TouchRectCount);
  const int touchCount = std::min(int(c.TouchRectCount), kMaxTouchRects);
  // A record without touch areas still gets one element, filled with defaults and marked Id 255,
  // which the reader skips.
  if (touchCount == 0) AddTouchRect(touch, 255, TouchRect{});
  for (int i = 0; i < touchCount; ++i) AddTouchRect(touch, i, c.TouchRects[size_t(i)]);

  TiXmlElement* buttons = Add(root, "ButtonRectInfo");
  buttons->SetAttribute("Count", c.ButtonRectCount);
  const int buttonCount = std::min(int(c.ButtonRectCount), kMaxButtonRects);
  for (int i = 0; i < buttonCount; ++i) AddButtonRect(buttons, i, c.ButtonRects[size_t(i)]);
}

bool ParseKcfXml(HardwareDevConfig* record, const TiXmlNode* node) {
  if (record == nullptr || node == nullptr) return false;
  HardwareDevConfig& c = *record;
  const TiXmlNode* root = Child(node, kRootName);
  // Without the named root element, the settings are looked for directly under the node that was
  // passed in.
  if (root == nullptr) root = node;

  if (!ReadValues(root, kConfigValueFields, c)) return false;

  if (!ReadBitSet(root, "FunSettings", FunSettingsBitNames(), c.FunSettings)) return false;
  // Without "ExpandSettings" only the two button bits of older files are looked for.
  const SettingBitName legacyExpand[] = {{0, "LButton"}, {1, "RButton"}};
  if (!ReadBitSet(root, "ExpandSettings", legacyExpand, c.ExpandSettings)) return false;

  if (Element* t = Child(root, "TUIO"); t != nullptr && !ReadTuio(t, c.TuioIP, c.TuioWord, false))
    return false;
  if (Element* f = Child(root, "FLASH"); f != nullptr && !ReadFlash(f, c.FlashWord, false)) return false;

  if (Element* info = Child(root, "CalRectInfo")) {
    std::optional<int32_t> count = Number(info, "Count");
    // The count is checked before it is narrowed to uint8_t. It is not compared with the number of
    // elements found; their Ids place them.
    if (!count || *count < 0 || *count > kMaxCalRects) return false;
    c.CalRectCount = uint8_t(*count);
    for (Element* e = info->FirstChildElement("CalRect"); e != nullptr;
         e = e->NextSiblingElement("CalRect")) {
      std::optional<int32_t> id = Number(e, "Id");
      if (!id || *id < 0 || *id >= kMaxCalRects) return false;
      if (!ReadCalRect(e, c.CalRects[size_t(*id)])) return false;
    }
  }

  if (Element* info = Child(root, "TouchRectInfo")) {
    // "Count" must be readable, but its value is not used: the count is rebuilt from the elements
    // taken.
    if (!Number(info, "Count")) return false;
    c.TouchRectCount = 0;
    for (Element* e = info->FirstChildElement("TouchRect"); e != nullptr && c.TouchRectCount < kMaxTouchRects;
         e = e->NextSiblingElement("TouchRect")) {
      std::optional<int32_t> id = Number(e, "Id");
      // An Id is required, yet apart from 255 it does not choose the slot. Areas are packed in
      // document order, so Ids 4 and 9 land in slots 0 and 1; areas past kMaxTouchRects are
      // ignored.
      if (!id) return false;
      if (*id == 255) continue;  // the placeholder of a record without touch areas
      if (!ReadTouchRect(e, c.TouchRects[c.TouchRectCount])) return false;
      // Raised after a successful read, so the count covers just the areas that were read
      // completely.
      ++c.TouchRectCount;
    }
  }

  // Done before the early return below, which would otherwise keep an out-of-range count already
  // in the record when the XML has no "ButtonRectInfo".
  if (c.ButtonRectCount > kMaxButtonRects) c.ButtonRectCount = 0;
  Element* info = Child(root, "ButtonRectInfo");
  if (info == nullptr) return true;
  std::optional<int32_t> count = Number(info, "Count");
  if (!count || *count < 0 || *count > kMaxButtonRects) return false;
  c.ButtonRectCount = uint8_t(*count);
  for (Element* e = info->FirstChildElement("ButtonRect"); e != nullptr;
       e = e->NextSiblingElement("ButtonRect")) {
    std::optional<int32_t> id = Number(e, "Id");
    if (!id || *id < 0 || *id >= kMaxButtonRects) return false;
    if (!ReadButtonRect(e, c.ButtonRects[size_t(*id)])) return false;
  }
  return true;
}

bool ParseKcfText(std::string_view text, HardwareDevConfig* record) {
  if (record == nullptr) return false;
  TiXmlDocument doc;
  // Text that fails here has not touched the record yet.
  if (!ParseXmlText(doc, text)) return false;
  return ParseKcfXml(record, &doc);
}

bool SaveKcfFile(const HardwareDevConfig* record, const std::string& path) {
  if (record == nullptr || path.empty()) return false;
  TiXmlDocument doc;
  BuildKcfXml(record, &doc, true);
  // WritePanelFile reports success as 0; mode 0644 lets the owner write and everyone read.
  return WritePanelFile(path, PrintXmlFile(doc), 0644) == 0;
}

bool LoadKcfFile(const std::string& path, HardwareDevConfig* record) {
  if (record == nullptr) return false;
  std::string text;
  if (ReadPanelFile(path, text) != 0) return false;
  return ParseKcfText(text, record);
}

bool KcfToText(const HardwareDevConfig* record, std::string& text) {
  if (record == nullptr) return false;
  TiXmlDocument doc;
  // Built without the comment node, so the text starts with the "Identify" element.
  BuildKcfXml(record, &doc, false);
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  // Line breaks are set before Accept, because the printer formats the text while it visits the
  // nodes.
  printer.SetLineBreak("\r\n");
  doc.Accept(&printer);
  // The characters belong to the printer, which ends with this function, so they are copied out.
  text.assign(printer.CStr(), printer.Size());
  return !text.empty();
}

}  // namespace nuvix
