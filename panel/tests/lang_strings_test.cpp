/*
 * Checks the built-in English, Russian and Chinese string tables and the functions that copy a
 * text from them into a caller's buffer. Load goes the way the panel does, by selecting a language
 * and looking up an id, while Ids parses a table's source to learn which ids it has. English is
 * the reference: its wording is compared with the quoted list, and the other two languages are
 * then compared with it. The selected language is global state, so a test that changes it has to
 * put English back. The last tests cover buffer capacity and malformed source lines.
 */
#include "panel/core/lang_strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/utf16.h"
#include "nuvix_version.h"

namespace nuvix {
namespace {

// The English wording of every text the panel shows, as its screens and dialogs quote it;
// 151, 185 and 316 with their spelling mended, 151, 199 and 419 saying what this platform
// does (the uhid module, the desktop's autostart, the touch service).
const std::pair<uint32_t, const char16_t*> kQuotedEnglish[] = {
    {133, u"Service communication is established."},
    {134, u"Please click Start and touch the areas that are to be excluded."},
    {136, u"Rows:"},
    {137, u"Max number of displays that are tiled is limited to 32."},
    {138, u"Newly plugged-in device detected"},
    {139, u"A device was just removed"},
    {140, u"OK"},
    {141, u"Cancel"},
    {142, u"Apply"},
    {143, u"Advanced"},
    {144, u"General"},
    {145, u"Diagnosis"},
    {146, u"About"},
    {147, u"Failed to read device configuration"},
    {148, u"Calibration"},
    {150,
     u"Please click Apply or OK to save the modifications.\r\nOr Cancel to revert back to original settings. "
     u"\r\nClick Stop when you have selected excluded areas."},
    {151, u"No virtual HID device: load uhid and restart the touch service"},
    {152, u"Whiteboard Shortcut Icons Settings"},
    {153, u"The shortcut for this icon is unconfigured or misconfigured."},
    {154, u"Failed to read configurations."},
    {155, u"Please touch in the center of the top icon on the left."},
    {156, u"Please touch in the center of the bottom icon on the left."},
    {157, u"Please touch in the center of the top icon on the right."},
    {159, u"Please touch in the center of the bottom icon on the right."},
    {160, u"Please touch in the center of the left icon on the top."},
    {161, u"Diagnosis report has been generated"},
    {164, u"Please touch in the center of the right icon on the top."},
    {165, u"Please touch in the center of the left icon on the bottom."},
    {166, u"Failed to initialize calibration module"},
    {167, u"Please touch in the center of the right icon on the bottom."},
    {168, u"Calibration is completed."},
    {169, u"Whiteboard Shortcut Icons Settings"},
    {170, u"Step 1. Set the shortcut icon positions."},
    {172, u"Protocols"},
    {173, u"Fine Tuning"},
    {174, u"Step 2. Assign shortcuts to each icon."},
    {177, u"Firmware Update"},
    {178, u"KTS file path"},
    {179, u"KSP file path"},
    {180, u"Start"},
    {181, u"Open File Location"},
    {182, u"Save As"},
    {183, u"Touch Area Exclusion Wizard"},
    {184, u"Device Status"},
    {185, u"Device Diagnosis"},
    {186, u"Icon Position"},
    {187, u"Left"},
    {188, u"Device not detected"},
    {189, u"Stop"},
    {190, u"Right"},
    {191, u"Failed to generate diagnosis report"},
    {193, u"Top"},
    {194, u"Bottom"},
    {195, u"Diagnosis report not saved"},
    {196, u"Diagnosis report saved"},
    {197, u"Read"},
    {198, u"Open Control Panel"},
    {199, u"Launch on startup"},
    {200, u"Exit"},
    {201, u"Device settings has been changed, save?"},
    {202, u"Warning"},
    {204, u"Open Device Manager"},
    {205, u"Failed to open device"},
    {206, u"Generating diagnosis report…\r\n\r\nPlease touch the faulty area."},
    {207, u"Failed to communicate with the device"},
    {208, u"Unsupported device detected"},
    {210, u"Save"},
    {212, u"TUIO"},
    {213, u"FLASH"},
    {214, u"Number of icons"},
    {215, u"Failed to retrieve serial number"},
    {216, u"Service communication is lost"},
    {217, u"Open Services"},
    {219, u"Icon width"},
    {220, u"Icon height"},
    {221, u"Spacing to the next"},
    {222, u"Icons Calibration"},
    {223, u"Status Code"},
    {224, u"An unknown error"},
    {225, u"Clear"},
    {226, u"OK"},
    {228, u"Combo Keys"},
    {229, u"Broadcast Message"},
    {230, u"Calibration in progress…"},
    {231, u"Icon positions are not calibrated, please click calibration button."},
    {232, u"can not be empty, please input!"},
    {234, u"Message Type"},
    {235, u"..."},
    {236, u"X"},
    {237, u"..."},
    {238, u"X"},
    {239, u"Update"},
    {240, u"Shortcuts are not configured or saved, please configure and then click save button."},
    {241, u"Failed to load KTS file(wrong file name)"},
    {242, u"Failed to load KTS file(damaged file content)"},
    {243, u"Failed to load KTS file(bad CRC value)"},
    {244, u"KTS file is loaded"},
    {245, u"Product SN"},
    {246, u"Max Touch"},
    {247, u"Manufacture Date"},
    {248, u"USB Firmware"},
    {249, u"Firmware Ver"},
    {250, u"Hardware Ver"},
    {251, u"KTS Ver"},
    {252, u"Status Code"},
    {255, u"Identify"},
    {256, u"Calibrate"},
    {257, u"Select a display to check details."},
    {258, u"In calibration"},
    {259, u"To be calibrated"},
    {260, u"Calibrated"},
    {261, u"Touch disabled"},
    {262, u"Modify"},
    {263, u"KTS file is updating, please wait..."},
    {264, u"KSP file is updating, please wait..."},
    {265, u"Window Message"},
    {266, u"Message Configuration"},
    {269, u"Initializing SSP, please wait..."},
    {272, u"KSP file update is failed"},
    {273, u"KTS file update is failed"},
    {274, u"SSP initialize is failed"},
    {275, u"KSP file update is complete"},
    {276, u"KTS file update is complete"},
    {277, u"SSP initialize is complete"},
    {278, u"Please insert a device..."},
    {279, u"Copy to Clipboard"},
    {280, u"Device status is copied to clipboard"},
    {281, u"Failed to copy device status"},
    {282, u"Errors found, touch detectors have stopped working"},
    {283,
     u"Notice:\r\n(1) Click to select a display below and check details\r\n(2) Double click a display if it "
     u"is a video wall"},
    {284, u"Details of Display"},
    {285, u"Number of Displays"},
    {286, u"Resolution"},
    {287, u"Configuration"},
    {288, u"Position"},
    {289, u"Video Wall Configuration"},
    {290, u"Video Wall"},
    {291, u"Columns:"},
    {292, u"Set Report Protocols"},
    {293, u"Report Protocols"},
    {294, u"..."},
    {295, u"X"},
    {296, u"Export"},
    {297, u"Update"},
    {298, u"Modify"},
    {299, u"Configuration file path"},
    {300, u"Click the [Start] button below to generate a diagnosis report."},
    {301, u"Restart Device"},
    {302, u"Factory Reset"},
    {304, u"Message String"},
    {305, u"Refresh"},
    {308, u"Failed to load configuration file"},
    {309, u"Configuration file is loaded"},
    {310, u"Configuration file update is complete"},
    {311, u"Configuration file update is failed"},
    {312, u"Configuration file export is complete"},
    {313, u"Configuration file export is failed"},
    {314, u"Configuration file has been saved."},
    {315, u"Failed to save configuration file."},
    {316,
     u"Reset to factory settings?\r\nNotice that you will lose all calibration and other modified settings."},
    {317, u"Factory reset is done"},
    {318, u"Failed to load factory settings"},
    {319, u"Window Caption"},
    {322, u"Select a touch rect to adjust..."},
    {323, u"Configuration File Editor"},
    {324, u"Save"},
    {327, u"Adjusting Touch Rect %d..."},
    {328, u"Maximum touch points"},
    {329, u"Device on/off"},
    {330, u"HID protocol"},
    {331, u"Mouse protocol"},
    {332, u"TUIO protocol"},
    {333, u"FLASH protocol"},
    {334, u"Palm recognition"},
    {338, u"Message ID"},
    {339, u"*Decimal or hexadecimal"},
    {340, u"All"},
    {341, u"Waiting for install USB driver"},
    {342, u"Display configurations have changed"},
    {343, u"Display connections changed, please check all the settings and click Calibration again"},
    {344,
     u"You are about to disable the touch function of your product. Please make sure mouse and keyboard are "
     u"connected to your PC to ensure continuously control to this device."},
    {418, u"Please press and hold each spinning Target until it stops spinning."},
    {419, u"Calibration is complete.\r\nThis window closes by itself"},
    {420, u"Target"},
    {424, u"Start Over"},
    {425, u"This screen is NOT touch enabled"},
    {218, u""},
};

// The languages whose sources are parsed for errors. A further language also needs its own line in
// the comparison of ids below.
const uint16_t kLangs[] = {kLangEnglish, kLangRussian, kLangChinese};

std::u16string Load(uint16_t lang, uint32_t id, int capacity = 1024, bool* ok = nullptr) {
  SetLangId(lang);
  // At least one element even for capacity 0, so that data() points at real storage. The filler is
  // not zero, so a terminator found in the buffer was written by the lookup.
  std::vector<char16_t> buf(size_t(capacity > 0 ? capacity : 1), u'?');
  int length = -1;
  const bool loaded = LoadLangString(id, buf.data(), capacity, &length);
  if (ok != nullptr) *ok = loaded;
  SetLangId(kLangEnglish);
  // The buffer is read up to its terminator, which is there only after a successful load.
  return loaded ? std::u16string(buf.data()) : u"<none>";
}

// Reads the ids from the source text, without a lookup and without touching the selected language.
// The set would hide an id given twice, but the parser reports that as an error, and the first
// test below requires an empty error list.
std::set<uint32_t> Ids(uint16_t lang) {
  std::set<uint32_t> ids;
  // The loop takes a member of the temporary parse result directly, which keeps the whole result
  // alive until the loop ends. Going through a function that returns a reference would not.
  for (const StringEntry& e : ParseStringTableSource(BuiltInStringSource(lang)).entries) ids.insert(e.id);
  return ids;
}

// Counts case-sensitively, and overlapping matches count too. The text searched for must not be
// empty, or every position would match.
size_t Count(const std::u16string& s, const std::u16string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::u16string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(LangStrings, TablesParseAndCarryTheSameIds) {
  for (uint16_t lang : kLangs) {
    const StringTableSource src = ParseStringTableSource(BuiltInStringSource(lang));
    // The message shows the first error, and looks at errors[0] only when there is one.
    EXPECT_TRUE(src.errors.empty()) << lang << ": " << (src.errors.empty() ? "" : src.errors[0]);
  }
  std::set<uint32_t> panelIds;
  // The range has no gaps: ids without a text of their own, such as 158, are still present as
  // empty entries. With 133 to 344, 418 to 426, 428 and 429 that makes 212 + 9 + 2 = 223 ids.
  for (uint32_t id = 133; id <= 344; ++id) panelIds.insert(id);
  for (uint32_t id = 418; id <= 426; ++id) panelIds.insert(id);
  panelIds.insert(428);
  panelIds.insert(429);  // "Open File Location" without a file manager
  std::set<uint32_t> english = Ids(kLangEnglish);
  // erase returns 1 only if the id was there, so this line both checks that English has the About
  // text and removes it, since the other two tables do not carry it.
  EXPECT_EQ(english.erase(kAboutTextId), 1u);
  EXPECT_EQ(english, panelIds);
  EXPECT_EQ(Ids(kLangRussian), panelIds);
  EXPECT_EQ(Ids(kLangChinese), panelIds);
}

TEST(LangStrings, EnglishIsTheWordingOfTheScreens) {
  // The default capacity of 1024 is far above the longest text in the list, so nothing is cut
  // before the comparison.
  for (const auto& [id, text] : kQuotedEnglish) EXPECT_EQ(Load(kLangEnglish, id), text) << id;
}

// Russian and Chinese are filled wherever English is, translated (only names and symbols
// stay as they are), with the same format fields and line breaks.
TEST(LangStrings, RussianAndChineseAreCompleteTranslations) {
  // English texts that a translation may repeat unchanged. "OK" is not among them, so ids 140 and
  // 226 must be worded differently in Russian and Chinese.
  const std::set<std::u16string> untranslated = {u"", u"TUIO", u"FLASH", u"...", u"X"};
  for (uint32_t id : Ids(kLangEnglish)) {
    // This one has no translation to compare.
    if (id == kAboutTextId) continue;
    const std::u16string en = Load(kLangEnglish, id);
    for (uint16_t lang : {kLangRussian, kLangChinese}) {
      SCOPED_TRACE(testing::Message() << "id " << id << " lang " << lang);
      const std::u16string t = Load(lang, id);
      // Works in both directions: a missing translation fails, and so does a text where English
      // has none.
      EXPECT_EQ(t.empty(), en.empty());
      // A text equal to the English one is taken as not yet translated.
      if (!untranslated.count(en)) {
        EXPECT_NE(t, en);
      }
      // Id 327 contains a "%d" for the number of the touch rect. A translation that dropped it
      // would lose the number, and one with a second field would ask for a value that is not
      // passed.
      EXPECT_EQ(Count(t, u"%d"), Count(en, u"%d"));
      EXPECT_EQ(Count(t, u"\r\n"), Count(en, u"\r\n"));
      // These names must appear as often as in English, so a translation can neither drop one nor
      // spell it in other letters.
      for (const char16_t* name : {u"TUIO", u"FLASH", u"HID", u"KTS", u"KSP", u"SSP", u"USB"}) {
        EXPECT_EQ(Count(t, name), Count(en, name)) << Utf16ToUtf8(name);
      }
    }
  }
}

// No text sends the user to Windows: autostart is the desktop's, and what needs a restart
// is the touch service, not the computer.
TEST(LangStrings, NoTextNamesWindowsOrARestartOfTheComputer) {
  // Wording that must not appear, listed by language because each table is searched for its own
  // phrases.
  const struct {
    uint16_t lang;
    std::vector<std::u16string> words;
  } kForeign[] = {
      {kLangEnglish, {u"Windows", u"Restart computer", u"driver is not installed"}},
      {kLangRussian, {u"Windows", u"Перезагрузите компьютер", u"Драйвер HID не установлен"}},
      {kLangChinese, {u"Windows", u"重新启动计算机", u"HID 驱动"}},
  };
  for (const auto& [lang, words] : kForeign) {
    for (uint32_t id : Ids(lang)) {
      const std::u16string t = Load(lang, id);
      // The search is for the exact spelling, so "Window Caption" and "Window Message" pass while
      // "Windows" does not.
      for (const std::u16string& w : words)
        EXPECT_EQ(t.find(w), std::u16string::npos)
            << "id " << id << " lang " << lang << ": " << Utf16ToUtf8(t);
    }
  }
}

TEST(LangStrings, LanguageSelectionAndLookups) {
  EXPECT_EQ(Load(kLangEnglish, 241), u"Failed to load KTS file(wrong file name)");
  EXPECT_EQ(Load(kLangRussian, 241), u"Не удалось загрузить файл KTS (неверное имя файла)");
  EXPECT_EQ(Load(kLangChinese, 241), u"加载 KTS 文件失败（文件名错误）");
  // Any other setting shows English.
  SetLangId(1031);
  // 1031 is none of the three supported languages, and the setting itself falls back to English,
  // not just the lookup.
  EXPECT_EQ(LangId(), kLangEnglish);
  SetLangId(kLangChinese);
  EXPECT_EQ(LangId(), kLangChinese);
  SetLangId(kLangEnglish);

  // The About text exists in English only and is shown in English everywhere.
  const std::u16string about = Load(kLangRussian, kAboutTextId);
  // A lookup in Russian gives the English text for this id. For id 1000 below there is nothing to
  // fall back on, and the lookup fails.
  EXPECT_EQ(about, Load(kLangEnglish, kAboutTextId));
  EXPECT_NE(about.find(u"OrvaneDozerI7"), std::u16string::npos);
  // The expected version comes from the build's own macros, so a new version number needs no
  // change here.
  EXPECT_NE(about.find(
                Utf8ToUtf16(std::to_string(NUVIX_VERSION_MAJOR) + "." + std::to_string(NUVIX_VERSION_MINOR))),
            std::u16string::npos);

  bool ok = false;
  // ok separates the two empty-looking results: 158 exists and is empty, so the lookup succeeds,
  // while 1000 has no block and fails.
  EXPECT_EQ(Load(kLangRussian, 158, 64, &ok), u"");  // an empty entry of an existing block
  EXPECT_TRUE(ok);
  EXPECT_EQ(Load(kLangChinese, 1000, 64, &ok), u"<none>");  // no block
  EXPECT_FALSE(ok);
}

TEST(LangStrings, CapacityCutsTheText) {
  // Known letters and the length of 99 show which places a call has written.
  char16_t buf[4] = {u'a', u'b', u'c', u'd'};
  int length = 99;
  SetLangId(kLangEnglish);
  // With no room even for a terminator the call fails and leaves both the buffer and the length
  // alone.
  EXPECT_FALSE(LoadLangString(241, buf, 0, &length));
  EXPECT_EQ(buf[0], u'a');
  EXPECT_EQ(length, 99);
  // Capacity counts the terminator. A buffer of one therefore gets an empty text with length 0,
  // and the second letter stays untouched.
  EXPECT_TRUE(LoadLangString(241, buf, 1, &length));
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], u'b');
  EXPECT_EQ(length, 0);
  // Four units hold three letters of "Failed" and the terminator. A cut text still counts as
  // success, and length is that of the copied part.
  EXPECT_TRUE(LoadLangString(241, buf, 4, &length));
  EXPECT_EQ(std::u16string(buf), u"Fai");
  EXPECT_EQ(length, 3);

  std::vector<StringEntry> entries = {{300, std::u16string(300, u'z')}, {301, u"next"}};
  const StringTable table(entries);
  // One element more than the capacity passed below, as a guard against writing past the end.
  std::vector<char16_t> big(261, u'?');
  ASSERT_TRUE(CopyStringFromBlock(table.Block(300), 300, big.data(), 260, &length));
  // Of the 300 letters, 259 fit beside the terminator at index 259; the guard at index 260 must
  // still hold its filler.
  EXPECT_EQ(length, 259);
  EXPECT_EQ(std::u16string(big.data()), std::u16string(259, u'z'));
  EXPECT_EQ(big[260], u'?');
  // The entry behind the overlong one must still be found and come back whole, although the copy
  // of its neighbour was cut.
  ASSERT_TRUE(CopyStringFromBlock(table.Block(301), 301, big.data(), 260, &length));
  EXPECT_EQ(std::u16string(big.data()), u"next");
}

TEST(LangStrings, SourceLinesThatAreRefused) {
  // Comments and blank lines are skipped without an error. The first entry's line ends in a real
  // CR LF that does not become part of the text, while the escaped \r\n before it does. The byte
  // C3 opens a two-byte UTF-8 sequence, and the blank after it cannot complete one.
  const StringTableSource src = ParseStringTableSource(
      "# comment\n"
      "7\tok \\t\\\\ \\r\\n\r\n"
      "\n"
      "8 no tab\n"
      "x9\tbad id\n"
      "70000\tid too large\n"
      "7\ttwice\n"
      "10\tbad \\q escape\n"
      "11\tbad \xC3 utf-8\n"
      "12\t\n");
  ASSERT_EQ(src.entries.size(), 2u);
  // The first line with id 7 is kept and the later one is refused.
  EXPECT_EQ(src.entries[0].text, u"ok \t\\ \r\n");
  // An id and a tab with nothing behind it is a valid entry with an empty text.
  EXPECT_EQ(src.entries[1].id, 12u);
  // One error each for the missing tab, the id x9, the id 70000, the repeated 7, the unknown
  // escape and the broken UTF-8.
  EXPECT_EQ(src.errors.size(), 6u);
}

}  // namespace
}  // namespace nuvix
