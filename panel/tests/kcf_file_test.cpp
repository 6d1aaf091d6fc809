/*
 * Checks the conversion between a HardwareDevConfig record and its KCF XML text, first as strings
 * and then as files on disk. The parse tests feed hand-written XML to ParseKcfText, the write
 * tests search the text built from a record, and the round trips build, parse and compare whole
 * records. ParseKcfText changes the record it is given and leaves in place what the text does not
 * mention. For that reason many tests fill the target beforehand, so that a kept value can be told
 * from an overwritten one.
 */
#include "panel/core/kcf_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "common/utf16.h"
#include "panel/core/ipv4_text.h"
#include "panel/core/xml_text.h"
#include "panel/tests/kcf_test_records.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

// Binary mode keeps CR LF pairs as they are on disk. A file that cannot be opened gives an empty
// string, so callers check separately that the file was written.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the caller loads the file.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string BuildText(const HardwareDevConfig& c, bool withComment = true) {
  TiXmlDocument doc;
  BuildKcfXml(&c, &doc, withComment);
  return PrintXmlFile(doc);
}

// Gives the offset of the first differing byte in the encoded layout, for the failure message of
// the round trip. Equal records give the encoded length. std::mismatch takes no end for the second
// range, so both encodings must have the same length.
size_t FirstDifference(const HardwareDevConfig& a, const HardwareDevConfig& b) {
  const std::vector<uint8_t> x = EncodeHardwareDevConfig(a), y = EncodeHardwareDevConfig(b);
  return size_t(std::mismatch(x.begin(), x.end(), y.begin()).first - x.begin());
}

// The search resumes one character after a hit, so overlapping matches count too. Callers end a
// tag name with a blank: "<TouchRect " does not match "<TouchRectInfo".
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Hand-written files: what each gives, starting from a given record.
struct ParseCase {
  const char* name;
  std::string xml;
  // The expected return value of ParseKcfText.
  bool ok;
  std::function<void(HardwareDevConfig&)> before;  // the record before the parse
  // Null where the return value is the whole expectation, as in the failing cases.
  std::function<void(const HardwareDevConfig&)> check;
};

TEST(KcfParse, HandWrittenFiles) {
  const std::vector<ParseCase> cases = {
      {"root-less file reads like one with the root",
       R"(<ReportProtocol Value="3" /><SmoothQuality Value=" -2x" /><TUIO Switch="1" IP="10.1.2.3" Port="40000" />)",
       true, nullptr,
       [](const HardwareDevConfig& c) {
         EXPECT_EQ(c.ReportProtocol, 3);
         EXPECT_EQ(c.SmoothQuality, 254);  // "%d" of " -2x", low byte kept
         // The first number goes to the highest byte: 10, 1, 2, 3 become 0A 01 02 03.
         EXPECT_EQ(c.TuioIP, 0x0A010203u);
         // Bit 15 holds the switch and the low 15 bits the port. 40000 is 0x9C40, so the port part
         // keeps 0x1C40, which is 7232.
         EXPECT_EQ(c.TuioWord, 0x8000 | (40000 & 0x7FFF));
       }},
      {"Hex then a child Id 11 leaves only bit 11",
       R"(<KavelConfigFile><FunSettings Hex="00000000"><Whatever Id="11" Switch="1" /></FunSettings></KavelConfigFile>)",
       true, [](HardwareDevConfig& c) { c.FunSettings = 0xFFFFFFFF; },
       [](const HardwareDevConfig& c) { EXPECT_EQ(c.FunSettings, 1u << 11); }},
      {"legacy CalCoord Switch 2 leaves bit 11 set", R"(<CalCoord Switch="2" /><Mouse Switch="0" />)", true,
       [](HardwareDevConfig& c) { c.FunSettings = FunBit::CalCoord | FunBit::Mouse; },
       [](const HardwareDevConfig& c) { EXPECT_EQ(c.FunSettings, FunBit::CalCoord); }},
      {"legacy CalCoord Switch 2 leaves bit 11 clear", R"(<CalCoord Switch="2" /><Hid Switch="1" />)", true,
       nullptr, [](const HardwareDevConfig& c) { EXPECT_EQ(c.FunSettings, FunBit::Hid); }},
      {"legacy RButton serves both bit sets", R"(<RButton Switch="1" />)", true, nullptr,
       [](const HardwareDevConfig& c) {
         // One legacy element has to switch on a bit in each of the two settings words.
         EXPECT_EQ(c.FunSettings, FunBit::RButton);
         EXPECT_EQ(c.ExpandSettings, ExpandBit::RButton);
       }},
      {"ExpandSettings bits above 15 are lost",
       R"(<ExpandSettings Hex="0001FFFF"><A Id="33" Switch="0" /><B Id="20" Switch="1" /></ExpandSettings>)",
       true, nullptr, [](const HardwareDevConfig& c) { EXPECT_EQ(c.ExpandSettings, 0xFFFD); }},
      {"top-level TUIO Switch 5 keeps the switch, CalRect TUIO Switch 5 clears it",
       R"(<TUIO Switch="5" Port="7" /><CalRectInfo Count="1"><CalRect Id="0"><TUIO Switch="5" Port="9" /></CalRect></CalRectInfo>)",
       true,
       [](HardwareDevConfig& c) {
         // Both words start with the switch on and port 1, so the check shows what the same
         // Switch="5" does in the two places.
         c.TuioWord = 0x8001;
         c.CalRects[0].TuioWord = 0x8001;
       },
       [](const HardwareDevConfig& c) {
         // 5 is neither 0 nor 1, so bit 15 stays as it was while the port changes from 1 to 7.
         EXPECT_EQ(c.TuioWord, 0x8007);
         // Inside a CalRect the same 5 counts as off, which leaves just port 9.
         EXPECT_EQ(c.CalRects[0].TuioWord, 0x0009);
         EXPECT_EQ(c.CalRectCount, 1);
       }},
      {"TouchRect children fill entries in order, Id 255 skipped",
       R"(<TouchRectInfo Count="9"><TouchRect Id="255" /><TouchRect Id="7"><Left Value="11" /></TouchRect><TouchRect Id="0"><Left Value="22" /></TouchRect></TouchRectInfo>)",
       true, [](HardwareDevConfig& c) { c.TouchRectCount = 5; },
       [](const HardwareDevConfig& c) {
         // Neither the 5 already in the record nor Count="9" survives; the result is the number of
         // children taken. Position decides the entry, not Id: Id 7 lands in entry 0 and Id 0 in
         // entry 1.
         EXPECT_EQ(c.TouchRectCount, 2);
         EXPECT_EQ(c.TouchRects[0].Left, 11);
         EXPECT_EQ(c.TouchRects[1].Left, 22);
       }},
      {"a ButtonRect count above 4 in the record is reset", R"(<ReportProtocol Value="1" />)", true,
       [](HardwareDevConfig& c) { c.ButtonRectCount = 9; },
       [](const HardwareDevConfig& c) { EXPECT_EQ(c.ButtonRectCount, 0); }},
      {"key cell modifiers: 1 sets, 0 clears, others leave",
       R"(<ButtonRectInfo Count="1"><ButtonRect Id="0"><ButtonInfo Id="3" Left="1" Top="2" Right="3" Bottom="4" KeyConfig="129" CTRL="1" WIN="0" ALT="7" Key1="65" Key2="66" Key3="300" /></ButtonRect></ButtonRectInfo>)",
       true, nullptr,
       [](const HardwareDevConfig& c) {
         // For cells the Id does pick the entry, so Id 3 fills Buttons[3] although it is the sole
         // ButtonInfo.
         const ButtonInfo& b = c.ButtonRects[0].Buttons[3];
         // The attributes act on top of KeyConfig="129": CTRL="1" adds its bit, WIN="0" takes its
         // bit out, and ALT="7" changes nothing, so ALT stays clear.
         EXPECT_EQ(b.KeyConfig, KeyConfigBit::Key | KeyConfigBit::CTRL);
         EXPECT_EQ(b.Key1(), 65);
         // 300 is 0x12C and the low byte 0x2C, or 44, is kept.
         EXPECT_EQ(b.Key3(), 300 & 0xFF);
         EXPECT_EQ(b.Bottom, 4);
       }},
      {"CalRect Id 32 fails", R"(<CalRectInfo Count="1"><CalRect Id="32" /></CalRectInfo>)", false, nullptr,
       nullptr},
      {"CalRectInfo Count 33 fails", R"(<CalRectInfo Count="33" />)", false, nullptr, nullptr},
      {"ButtonRectInfo Count 5 fails", R"(<ButtonRectInfo Count="5" />)", false, nullptr, nullptr},
      {"ButtonRect Id 4 fails", R"(<ButtonRectInfo Count="1"><ButtonRect Id="4" /></ButtonRectInfo>)", false,
       nullptr, nullptr},
      {"a strip of 6 x 6 cells fails",
       R"(<ButtonRectInfo Count="1"><ButtonRect Id="0"><ButtonRow Value="6" /><ButtonCol Value="6" /></ButtonRect></ButtonRectInfo>)",
       false, nullptr, nullptr},
      {"ButtonInfo Id 32 fails",
       R"(<ButtonRectInfo Count="1"><ButtonRect Id="0"><ButtonInfo Id="32" Left="0" Top="0" Right="0" Bottom="0" KeyConfig="0" /></ButtonRect></ButtonRectInfo>)",
       false, nullptr, nullptr},
      {"MsgName of 32 units fails",
       R"(<ButtonRectInfo Count="1"><ButtonRect Id="0"><ButtonInfo Id="0" Left="0" Top="0" Right="0" Bottom="0" KeyConfig="2" MsgName="abcdefghijklmnopqrstuvwxyz012345" WPARAM="0" LPARAM="0" /></ButtonRect></ButtonRectInfo>)",
       false, nullptr, nullptr},
      {"WndName of 22 CJK characters (66 bytes) fails",
       R"(<ButtonRectInfo Count="1"><ButtonRect Id="0"><ButtonInfo Id="0" Left="0" Top="0" Right="0" Bottom="0" KeyConfig="4" WndName="中中中中中中中中中中中中中中中中中中中中中中" MsgId="1" WPARAM="0" LPARAM="0" /></ButtonRect></ButtonRectInfo>)",
       false, nullptr, nullptr},
      {"an empty MsgName fails",
       R"(<ButtonRectInfo Count="1"><ButtonRect Id="0"><ButtonInfo Id="0" Left="0" Top="0" Right="0" Bottom="0" KeyConfig="2" MsgName="" WPARAM="0" LPARAM="0" /></ButtonRect></ButtonRectInfo>)",
       false, nullptr, nullptr},
      {"a scalar without Value fails", R"(<KavelConfigFile><MaxPointSizeMM Value="x" /></KavelConfigFile>)",
       false, nullptr, nullptr},
      {"TUIO without Port fails", R"(<TUIO Switch="1" />)", false, nullptr, nullptr},
      {"a FunSettings child without Switch fails", R"(<FunSettings><Mouse Id="1" /></FunSettings>)", false,
       nullptr, nullptr},
      {"TouchRectInfo without Count fails", R"(<TouchRectInfo />)", false, nullptr, nullptr},
  };
  for (const ParseCase& pc : cases) {
    SCOPED_TRACE(pc.name);
    HardwareDevConfig c{};
    // A zeroed record for each case keeps one case's values from satisfying the next one's check.
    if (pc.before) pc.before(c);
    EXPECT_EQ(ParseKcfText(pc.xml, &c), pc.ok);
    if (pc.check) pc.check(c);
  }
  // Shared by the parses below; the 9 checked further down must come from the nested text.
  HardwareDevConfig c{};
  // A megabyte of nested elements would take the recursive parser past its stack.
  std::string deep;
  // 200,000 tags of three characters, none of them closed.
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  EXPECT_FALSE(ParseKcfText(deep, &c));
  std::string nested = "<KavelConfigFile>";
  // Each round opens one real level but holds five "<" characters: the "<a>" sits in an attribute
  // value, the "<b>" in a comment, and <y/> closes itself. A depth check that counted plain "<"
  // would see 1000 levels here instead of 200 and refuse a good file.
  for (int i = 0; i < 200; ++i) nested += "<x k='<a>'><!-- <b> --><y/>";
  for (int i = 0; i < 200; ++i) nested += "</x>";
  // ReportProtocol follows the closed elements directly under the root, so reading it shows that
  // the parse got past them.
  EXPECT_TRUE(ParseKcfText(nested + "<ReportProtocol Value=\"9\" /></KavelConfigFile>", &c));
  EXPECT_EQ(c.ReportProtocol, 9);
  EXPECT_FALSE(ParseKcfText("<a>", &c));
  EXPECT_FALSE(ParseKcfText("", &c));
  EXPECT_FALSE(ParseKcfXml(nullptr, nullptr));
}

TEST(KcfParse, IPv4TextsHighByteFirst) {
  // Empty parts between dots are skipped, and whatever follows the fourth number is ignored. Fewer
  // than four numbers, or one above 255, makes the whole result 0. 4294967297 is 2^32 + 1 and
  // would wrap to 1 in 32 bits, so it must not read as 1.1.1.1. The last two rows differ by one
  // leading zero: the longer number is refused, the shorter still reads as 4.
  const std::pair<const char*, uint32_t> cases[] = {
      {"192.168.1.20", 0xC0A80114u},
      {"192.168.1.300", 0},
      {"10.0.0.1.5", 0x0A000001u},
      {"1.2.3", 0},
      {"..1..2.3.4", 0x01020304u},
      {"4294967297.1.1.1", 0},  // digits overflow
      {"1.2.3.4junk", 0x01020304u},
      {"", 0},
      {"1.2.3.00000000000000000000000000000004", 0},
      {"1.2.3.0000000000000000000000000000004", 0x01020304u},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(ParseIPv4HighFirst(text), want) << text;
}

// The writer stands in for an empty list with a single TouchRect of Id 255, the Id that the reader
// skips.
TEST(KcfWrite, NoTouchAreaIsOnePlaceholderThatReadsBackAsNone) {
  HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  const std::string text = BuildText(c);
  EXPECT_EQ(Occurrences(text, "<TouchRect "), 1u);
  EXPECT_NE(text.find("<TouchRect Id=\"255\">"), std::string::npos);
  HardwareDevConfig back{};
  // A count of 3 beforehand proves that the parse itself sets it to 0.
  back.TouchRectCount = 3;
  ASSERT_TRUE(ParseKcfText(text, &back));
  EXPECT_EQ(back.TouchRectCount, 0);
}

TEST(KcfWrite, LoopsStopAtTheRecordsArraysWhateverTheCounts) {
  HardwareDevConfig c{};
  c.CalRectCount = 200;
  c.TouchRectCount = 255;
  c.ButtonRectCount = 9;
  // 10 by 10 asks for 100 cells, more than the 32 a strip can hold, so the cell loop needs its own
  // stop.
  for (ButtonRect& r : c.ButtonRects) r.ButtonRow = r.ButtonCol = 10;
  const std::string text = BuildText(c);
  EXPECT_EQ(Occurrences(text, "<CalRect "), 32u);
  EXPECT_EQ(Occurrences(text, "<TouchRect "), 32u);
  EXPECT_EQ(Occurrences(text, "<ButtonRect "), 4u);
  // Four strips with 32 cells each, 128 in total.
  EXPECT_EQ(Occurrences(text, "<ButtonInfo "), 4u * 32u);
  // Counts the record cannot hold do not read back.
  HardwareDevConfig back{};
  EXPECT_FALSE(ParseKcfText(text, &back));
}

TEST(KcfWrite, EditorTextUsesCrLfAndFourBlanksPerLevel) {
  HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  std::string text;
  ASSERT_TRUE(KcfToText(&c, text));
  // The text for the editor leaves out the warning to the reader.
  EXPECT_EQ(text.find("please do NOT"), std::string::npos);
  // rfind with position 0 can match at the start alone, so this also shows that nothing precedes
  // <Identify>.
  EXPECT_EQ(text.rfind("<Identify>\r\n    <Editor Value=\"\" />\r\n", 0), 0u);
  // The Hex value ends in 5, binary 101, so bit 0 is set and the child with Id 0 is written with
  // Switch 1.
  EXPECT_NE(
      text.find("\r\n    <FunSettings Hex=\"00101F05\">\r\n        <RButton Id=\"0\" Switch=\"1\" />\r\n"),
      std::string::npos);
  // Looks at the character before each line feed. The test for i > 0 guards the look back, and
  // ASSERT stops at the first bare one instead of reporting them by the hundred.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
    }
  }
  HardwareDevConfig back{};
  ASSERT_TRUE(ParseKcfText(text, &back));
  EXPECT_FALSE(KcfToText(nullptr, text));
}

// Date and Time are decimal digits run together: 20261215 splits into 2026, 12 and 15. 93007 has
// lost its leading zero, and the writer must pad the hour to get 09:30:07.
TEST(KcfWrite, IdentifyCarriesEditorAndDate) {
  HardwareDevConfig c{};
  c.SetEditorName(u"RodavU7_VOD");
  c.Date = 20261215;
  c.Time = 93007;
  const std::string text = BuildText(c);
  EXPECT_NE(text.find("<Editor Value=\"RodavU7_VOD\" />\n    <Date Value=\"2026/12/15 09:30:07\" />"),
            std::string::npos);
}

// Texts longer than 63 UTF-8 bytes are cut at a character boundary, and read back whole.
TEST(KcfWrite, TextsAreCutToSixtyThreeBytesAtACharacterBoundary) {
  HardwareDevConfig c{};
  c.ButtonRectCount = 1;
  ButtonRect& r = c.ButtonRects[0];
  r.ButtonRow = 1;
  r.ButtonCol = 2;
  r.Buttons[0].KeyConfig = KeyConfigBit::Broadcast;
  // The character takes three bytes in UTF-8, so 63 bytes hold exactly 21 of them.
  r.Buttons[0].SetText(std::u16string(31, u'中'));  // 93 bytes
  r.Buttons[1].KeyConfig = KeyConfigBit::Window;
  // One byte plus 30 letters of two bytes stays under 63, so this text must come back uncut.
  r.Buttons[1].SetText(u"a" + std::u16string(30, u'ж'));  // 61 bytes
  const std::string text = BuildText(c);
  HardwareDevConfig back{};
  ASSERT_TRUE(ParseKcfText(text, &back));
  EXPECT_EQ(back.ButtonRects[0].Buttons[0].Text(), std::u16string(21, u'中'));
  EXPECT_EQ(back.ButtonRects[0].Buttons[1].Text(), r.Buttons[1].Text());

  c.SetEditorName(u"\U0001F600" + std::u16string(29, u'ж'));  // 4 + 58 bytes, then one more
  // The emoji takes two UTF-16 units, so with 29 letters the name fills indexes 0 to 30. That
  // makes 62 bytes, one below the limit.
  c.Editor[30] = u'ж';
  const std::string withEditor = BuildText(c);
  // 15 is the length of the searched text, which moves start to the first character of the value.
  const size_t start = withEditor.find("<Editor Value=\"") + 15;
  const std::string value = withEditor.substr(start, withEditor.find('"', start) - start);
  EXPECT_EQ(value.size(), 62u);
  EXPECT_EQ(Utf8ToUtf16(value), u"\U0001F600" + std::u16string(29, u'ж'));
}

// 300 random records survive a build and a parse; what the file does not carry (editor,
// date, time, reserved bytes, the raw tail) stays as the target record had it.
TEST(KcfRoundTrip, RandomRecordsSurviveBuildAndParse) {
  // The fixed seed repeats the same run, so a failing index can be reproduced.
  std::mt19937 rng(2512);
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const HardwareDevConfig original = test::RandomKcfRecord(rng);
    HardwareDevConfig target{};
    // From here to the raw tail the target gets marks in the fields a KCF file does not carry; a
    // parse that cleared or overwrote them would fail the comparison.
    target.SetEditorName(u"keep");
    target.Date = 20250101 + uint32_t(i);
    target.Time = 120000;
    target.reserved94 = {0xA5, uint8_t(i)};
    target.reserved2315 = 0x5A;
    target.reserved15726 = {uint8_t(i), 0x77};
    for (size_t k = 0; k < target.RawTail.size(); ++k) target.RawTail[k] = uint8_t(rng());
    target.RawTailLength = uint16_t(rng() % 2048);

    // The expected record takes what the file carries from the original and the rest from the
    // target.
    HardwareDevConfig expected = original;
    expected.Editor = target.Editor;
    expected.Date = target.Date;
    expected.Time = target.Time;
    expected.reserved94 = target.reserved94;
    expected.reserved2315 = target.reserved2315;
    expected.reserved15726 = target.reserved15726;
    expected.RawTail = target.RawTail;
    expected.RawTailLength = target.RawTailLength;

    std::string text;
    // One record in three goes through the editor text with its CR LF line ends, the others
    // through the plain build, so both forms are parsed.
    if (i % 3 == 0) {
      ASSERT_TRUE(KcfToText(&original, text));
    } else {
      text = BuildText(original);
    }
    ASSERT_TRUE(ParseKcfText(text, &target)) << text;
    ASSERT_TRUE(target == expected) << "first differing byte of the layout: "
                                    << FirstDifference(target, expected) << "\n"
                                    << text;
  }
}

// 40 and 30 are the width and height of a cell, not numbers of cells. Rows and columns stay 0, so
// the limit that refuses 6 x 6 cells must not be applied to these two.
TEST(KcfRoundTrip, StripOfFortyByThirtySurvives) {
  HardwareDevConfig c{};
  c.ButtonRectCount = 1;
  c.ButtonRects[0].ButtonWidth = 40;
  c.ButtonRects[0].ButtonHeight = 30;
  HardwareDevConfig back{};
  ASSERT_TRUE(ParseKcfText(BuildText(c), &back));
  EXPECT_TRUE(back == c);
}

// gtest constructs a new fixture for each test, so the tests do not share a folder.
class KcfFiles : public ::testing::Test {
 protected:
  test::TempFolder dir_{"kcf"};
};

TEST_F(KcfFiles, DefaultRecordsMatchTheGoldenFiles) {
  const std::pair<uint8_t, const char*> cases[] = {{'A', "default.kcf"}, {'S', "default_s.kcf"}};
  for (const auto& [letter, golden] : cases) {
    const HardwareDevConfig c = MakeDefaultHardwareDevConfigForLetter(letter);
    const std::string path = dir_ / golden;
    ASSERT_TRUE(SaveKcfFile(&c, path));
    // Compares bytes, so a change of indentation, attribute order or line ends fails even if the
    // file would still parse. An intended change of format needs new golden files.
    EXPECT_EQ(FileText(path), FileText(std::string(NUVIX_SOURCE_DIR) + "/panel/tests/golden/" + golden))
        << golden;
    HardwareDevConfig back{};
    ASSERT_TRUE(LoadKcfFile(path, &back));
    EXPECT_TRUE(back == c);
  }
}

TEST_F(KcfFiles, BadFilesAndPathsAreRefused) {
  const HardwareDevConfig c = MakeDefaultHardwareDevConfig();
  HardwareDevConfig back{};
  EXPECT_FALSE(LoadKcfFile(dir_ / "missing.kcf", &back));

  const std::string broken = dir_ / "broken.kcf";
  WriteText(broken, "<KavelConfigFile><ReportProtocol Value=\"1\">");
  EXPECT_FALSE(LoadKcfFile(broken, &back));

  const std::string big = dir_ / "big.kcf";
  // The comment marks add 7 bytes to the filler, which takes the file just past the limit.
  WriteText(big, "<!--" + std::string(kMaxPanelFileBytes, ' ') + "-->");
  EXPECT_FALSE(LoadKcfFile(big, &back));

  const std::string real = dir_ / "real.kcf";
  // The target is a good file, so the refusals below are due to the link and not to the content.
  ASSERT_TRUE(SaveKcfFile(&c, real));
  const std::string link = dir_ / "link.kcf";
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  EXPECT_FALSE(LoadKcfFile(link, &back));
  EXPECT_FALSE(SaveKcfFile(&c, link));
  EXPECT_FALSE(SaveKcfFile(&c, dir_.MakeSub("folder.kcf")));
  EXPECT_FALSE(SaveKcfFile(&c, dir_ / "no/such/folder.kcf"));
  EXPECT_FALSE(SaveKcfFile(nullptr, real));
  // The refused saves, through the link and with a null record, must have left the real file
  // readable.
  EXPECT_TRUE(LoadKcfFile(real, &back));
}

}  // namespace
}  // namespace nuvix
