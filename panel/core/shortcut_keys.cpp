/*
 * Names virtual-key codes and builds the text of a key combination, either from stored flags and
 * key codes or from a key-down as it happens. Both paths add the modifiers in the order Ctrl, Alt,
 * Shift, then up to two keys, and join the parts through the same helper. Passing the flags and
 * keys of a capture to ShortcutKeyText therefore gives the text the capture showed. No state is
 * kept between calls; the constant key table is all they share.
 */
#include "panel/core/shortcut_keys.h"

#include <array>

#include "common/hardware_dev_config.h"

namespace nuvix {
namespace {

// The order matters: a lookup returns the first entry of a code, so 42 reads "Prt" and not
// "Print", and a capture prefers keys nearer the top. Keep the array size equal to the number of
// entries, since a larger size would add entries with code 0 and null names, which key code 0
// would then match.
constexpr std::array<ShortcutKeyName, 103> kKeys = {{
    {27, u"Esc", u"+Esc"},       {112, u"F1", u"+F1"},       {113, u"F2", u"+F2"},
    {114, u"F3", u"+F3"},        {115, u"F4", u"+F4"},       {116, u"F5", u"+F5"},
    {117, u"F6", u"+F6"},        {118, u"F7", u"+F7"},       {119, u"F8", u"+F8"},
    {120, u"F9", u"+F9"},        {121, u"F10", u"+F10"},     {122, u"F11", u"+F11"},
    {123, u"F12", u"+F12"},      {42, u"Prt", u"+Prt"},      {19, u"Pause", u"+Pause"},
    {45, u"Ins", u"+Ins"},       {46, u"Del", u"+Del"},      {8, u"Back", u"+Back"},
    {9, u"Tab", u"+Tab"},        {36, u"Home", u"+Home"},    {35, u"End", u"+End"},
    {38, u"Up", u"+Up"},         {40, u"Down", u"+Down"},    {37, u"Left", u"+Left"},
    {39, u"Right", u"+Right"},   {32, u"Space", u"+Space"},  {12, u"Clear", u"+Clear"},
    {13, u"Enter", u"+Enter"},   {33, u"PgUp", u"+PgUp"},    {34, u"PgDn", u"+PgDn"},
    {20, u"CapsLk", u"+CapsLk"}, {145, u"ScrLk", u"+ScrLk"}, {144, u"NumLk", u"+NumLk"},
    {41, u"Select", u"+Select"}, {42, u"Print", u"+Print"},  {43, u"Execute", u"+Execute"},
    {44, u"PrtSc", u"+PrtSc"},   {91, u"Win", u"+Win"},      {92, u"Win", u"+Win"},
    {93, u"App", u"+App"},       {95, u"Sleep", u"+Sleep"},  {96, u"0", u"+0"},
    {97, u"1", u"+1"},           {98, u"2", u"+2"},          {99, u"3", u"+3"},
    {100, u"4", u"+4"},          {101, u"5", u"+5"},         {102, u"6", u"+6"},
    {103, u"7", u"+7"},          {104, u"8", u"+8"},         {105, u"9", u"+9"},
    {106, u"*", u"+*"},          {107, u"+", u"++"},         {109, u"-", u"+-"},
    {110, u".", u"+."},          {111, u"/", u"+/"},         {186, u";", u"+;"},
    {191, u"/", u"+/"},          {192, u"`", u"+`"},         {219, u"[", u"+["},
    {220, u"\\", u"+\\"},        {221, u"]", u"+]"},         {222, u"'", u"+'"},
    {187, u"+", u"++"},          {189, u"-", u"+-"},         {188, u",", u"+,"},
    {190, u".", u"+."},          {48, u"0", u"+0"},          {49, u"1", u"+1"},
    {50, u"2", u"+2"},           {51, u"3", u"+3"},          {52, u"4", u"+4"},
    {53, u"5", u"+5"},           {54, u"6", u"+6"},          {55, u"7", u"+7"},
    {56, u"8", u"+8"},           {57, u"9", u"+9"},          {65, u"A", u"+A"},
    {66, u"B", u"+B"},           {67, u"C", u"+C"},          {68, u"D", u"+D"},
    {69, u"E", u"+E"},           {70, u"F", u"+F"},          {71, u"G", u"+G"},
    {72, u"H", u"+H"},           {73, u"I", u"+I"},          {74, u"J", u"+J"},
    {75, u"K", u"+K"},           {76, u"L", u"+L"},          {77, u"M", u"+M"},
    {78, u"N", u"+N"},           {79, u"O", u"+O"},          {80, u"P", u"+P"},
    {81, u"Q", u"+Q"},           {82, u"R", u"+R"},          {83, u"S", u"+S"},
    {84, u"T", u"+T"},           {85, u"U", u"+U"},          {86, u"V", u"+V"},
    {87, u"W", u"+W"},           {88, u"X", u"+X"},          {89, u"Y", u"+Y"},
    {90, u"Z", u"+Z"},
}};

// An empty text takes the plain form and any other the joined one: "" becomes "Ctrl", then
// "Ctrl+F5".
void AppendPart(std::u16string& text, const char16_t* name, const char16_t* joined) {
  text += text.empty() ? name : joined;
}

}  // namespace

std::span<const ShortcutKeyName> ShortcutKeyTable() { return kKeys; }

// The result points into the constant table, so it stays valid and must not be freed. Negative
// codes and codes above 255 match nothing.
const ShortcutKeyName* FindShortcutKey(int code) {
  for (const ShortcutKeyName& k : kKeys)
    if (k.code == code) return &k;
  return nullptr;
}

void AppendShortcutKey(std::u16string& text, int code) {
  if (const ShortcutKeyName* k = FindShortcutKey(code)) AppendPart(text, k->name, k->joined);
}

// Key code 0 is not in the table, so an unused key slot adds nothing: Ctrl and Shift bits with
// keys 116 and 0 give "Ctrl+Shift+F5".
std::u16string ShortcutKeyText(uint8_t keyConfig, int key1, int key2) {
  std::u16string text;
  if (keyConfig & KeyConfigBit::CTRL) AppendPart(text, u"Ctrl", u"+Ctrl");
  if (keyConfig & KeyConfigBit::ALT) AppendPart(text, u"Alt", u"+Alt");
  if (keyConfig & KeyConfigBit::SHIFT) AppendPart(text, u"Shift", u"+Shift");
  AppendShortcutKey(text, key1);
  AppendShortcutKey(text, key2);
  return text;
}

CapturedKeys CaptureShortcutKeys(bool ctrl, bool alt, bool shift, const std::function<bool(int code)>& isDown,
                                 int keyDownCode) {
  CapturedKeys c;
  c.flags = KeyConfigBit::Key;
  if (ctrl) {
    c.flags |= KeyConfigBit::CTRL;
    AppendPart(c.text, u"Ctrl", u"+Ctrl");
  }
  if (alt) {
    c.flags |= KeyConfigBit::ALT;
    AppendPart(c.text, u"Alt", u"+Alt");
  }
  if (shift) {
    c.flags |= KeyConfigBit::SHIFT;
    AppendPart(c.text, u"Shift", u"+Shift");
  }
  // Table order decides here, not the order of pressing: with A and F5 both held, key1 is 116
  // (F5). Without an isDown function key1 stays 0, and the key of the message can still land in
  // key2.
  for (const ShortcutKeyName& k : kKeys) {
    if (isDown && isDown(k.code)) {
      c.key1 = k.code;
      AppendPart(c.text, k.name, k.joined);
      break;
    }
  }
  // Skipping an equal code keeps a single held A from reading "A+A". With F5 held and A arriving,
  // key2 becomes 65 and the text "F5+A". A code outside the table, such as 17 for Ctrl itself,
  // leaves key2 at 0.
  if (keyDownCode != c.key1) {
    if (const ShortcutKeyName* k = FindShortcutKey(keyDownCode)) {
      c.key2 = k->code;
      AppendPart(c.text, k->name, k->joined);
    }
  }
  return c;
}

}  // namespace nuvix
