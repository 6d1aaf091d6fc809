/*
 * Checks how the panel's settings are read, repaired and saved, using real files in temporary
 * folders. Most tests write a file, load it and then compare both the resulting settings and the
 * bytes left on disk, since loading may rewrite the file as well as read it. Starting the panel
 * and saving are checked the same way, with several loads in a row to show that the file settles.
 * The last tests cover where the file lies for a user, the folder's access rights, and the two
 * parsers for addresses and language ids. The path test changes environment variables of the whole
 * process and puts them back at its end.
 */
#include "panel/core/panel_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "panel/core/ipv4_text.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

// What a failed load leaves behind: all five elements with their default values. A plain save
// differs from it by leaving out UpdateCheck.
constexpr const char* kFreshFile =
    "<Lang Id=\"0x0409\" />\n"
    "<IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" />\n"
    "<ShowFps Switch=\"0\" />\n"
    "<UpdateCheck Switch=\"1\" />\n"
    "<Calibration Count=\"0\" />\n";

// Reads in binary so that line breaks are compared as they are. A file that cannot be opened gives
// an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// is on disk before the next load.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

struct LoadCase {
  const char* name;
  std::string file;
  bool loaded;
  PanelSettings want;
  std::optional<std::string> fileAfter;  // nullopt: the file is left as it was
};

// Starts from the defaults, so a row names just the fields that should differ. The lambdas capture
// nothing, which lets them convert to a function pointer.
PanelSettings With(void (*change)(PanelSettings&)) {
  PanelSettings s;
  change(s);
  return s;
}

// Four of the five elements; the row that uses it adds Calibration and then a second Lang with
// 0x0419. That row still expects the default language, so the first of two equal elements counts.
constexpr const char* kComplete =
    "<Lang Id=\"0x0409\" />\n<IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" />\n<ShowFps Switch=\"0\" />\n"
    "<UpdateCheck Switch=\"1\" />\n";

TEST(PanelSettingsFile, LoadingRepairsWhatIsMissing) {
  // A missing element or attribute is added and the file rewritten, while an address that is
  // present but unreadable, such as 1.2.3, gives the default and leaves the file alone. Added
  // elements go after those already there, as ShowFps staying first shows. Port 70000 becomes
  // 70000 - 65536 = 4464. A switch of 10 is on and stays as written, but 2 is replaced by the
  // default.
  const std::vector<LoadCase> cases = {
      {"empty file", "", false, PanelSettings{}, kFreshFile},
      {"not XML", "Lang=1049\n", false, PanelSettings{}, kFreshFile},
      {"only ShowFps on", "<ShowFps Switch=\"1\" />", true, With([](PanelSettings& s) { s.ShowFps = 1; }),
       "<ShowFps Switch=\"1\" />\n<Lang Id=\"0x0409\" />\n<IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" />\n"
       "<UpdateCheck Switch=\"1\" />\n<Calibration Count=\"0\" />\n"},
      {"Russian", std::string(kComplete) + "<Calibration Count=\"3\" />\n<Lang Id=\"0x0419\" />", true,
       With([](PanelSettings& s) { s.CalibrationCount = 3; }), std::nullopt},
      {"Id 0x0419 is Russian",
       "<Lang Id=\"0x0419\" /><IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" /><ShowFps Switch=\"0\" "
       "/><UpdateCheck Switch=\"1\" /><Calibration Count=\"0\" />",
       true, With([](PanelSettings& s) { s.Lang = 1049; }), std::nullopt},
      {"Id 0x0407 reads 1031",
       "<Lang Id=\"0x0407\" /><IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" /><ShowFps Switch=\"0\" "
       "/><UpdateCheck Switch=\"1\" /><Calibration Count=\"0\" />",
       true, With([](PanelSettings& s) { s.Lang = 1031; }), std::nullopt},
      {"lowest byte first",
       "<Lang Id=\"0x0409\" /><IPEndpoint IP=\"192.168.1.20\" Port=\"7550\" /><ShowFps Switch=\"0\" "
       "/><UpdateCheck Switch=\"1\" /><Calibration Count=\"0\" />",
       true, With([](PanelSettings& s) { s.IP = 0x1401A8C0u; }), std::nullopt},
      {"three octets keep the default, file untouched",
       "<Lang Id=\"0x0409\" /><IPEndpoint IP=\"1.2.3\" Port=\"7550\" /><ShowFps Switch=\"0\" /><UpdateCheck "
       "Switch=\"1\" /><Calibration Count=\"0\" />",
       true, PanelSettings{}, std::nullopt},
      {"octet 300 keeps the default",
       "<Lang Id=\"0x0409\" /><IPEndpoint IP=\"300.1.1.1\" Port=\"7550\" /><ShowFps Switch=\"0\" "
       "/><UpdateCheck Switch=\"1\" /><Calibration Count=\"0\" />",
       true, PanelSettings{}, std::nullopt},
      {"port keeps its low 16 bits",
       "<Lang Id=\"0x0409\" /><IPEndpoint IP=\"127.0.0.1\" Port=\"70000\" /><ShowFps Switch=\"0\" "
       "/><UpdateCheck Switch=\"1\" /><Calibration Count=\"0\" />",
       true, With([](PanelSettings& s) { s.Port = 4464; }), std::nullopt},
      {"TRUE, Yes and 10 are on",
       "<Lang Id=\"0x0409\" /><IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" /><ShowFps Switch=\"TRUE\" "
       "/><UpdateCheck Switch=\"Yes\" /><Calibration Count=\"0\" />",
       true, With([](PanelSettings& s) { s.ShowFps = 1; }), std::nullopt},
      {"10 is on, 2 is rewritten",
       "<Lang Id=\"0x0409\" /><IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" /><ShowFps Switch=\"10\" "
       "/><UpdateCheck Switch=\"2\" /><Calibration Count=\"0\" />",
       true, With([](PanelSettings& s) { s.ShowFps = 1; }),
       "<Lang Id=\"0x0409\" />\n<IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" />\n<ShowFps Switch=\"10\" />\n"
       "<UpdateCheck Switch=\"1\" />\n<Calibration Count=\"0\" />\n"},
      {"attributes missing",
       "<Lang /><IPEndpoint Port=\"x\" /><ShowFps /><UpdateCheck Switch=\"\" /><Calibration Count=\"?\" />",
       true, PanelSettings{},
       "<Lang Id=\"0x0409\" />\n<IPEndpoint Port=\"7550\" IP=\"127.0.0.1\" />\n<ShowFps Switch=\"0\" />\n"
       "<UpdateCheck Switch=\"1\" />\n<Calibration Count=\"0\" />\n"},
  };
  test::TempFolder dir("panelsettings");
  // The rows share one path. WriteText truncates it first, so a repair made for one row does not
  // reach the next.
  const std::string path = dir / kPanelSettingsFileName;
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(path, c.file);
    PanelSettings s;
    EXPECT_EQ(LoadPanelSettings(s, path), c.loaded);
    EXPECT_EQ(s.Lang, c.want.Lang);
    EXPECT_EQ(s.IP, c.want.IP);
    EXPECT_EQ(s.Port, c.want.Port);
    EXPECT_EQ(s.ShowFps, c.want.ShowFps);
    EXPECT_EQ(s.UpdateCheck, c.want.UpdateCheck);
    EXPECT_EQ(s.CalibrationCount, c.want.CalibrationCount);
    // Rows without a fileAfter compare with their own input, which proves that loading did not
    // touch a byte.
    EXPECT_EQ(FileText(path), c.fileAfter.value_or(c.file));
  }
}

// The main window's start: load; when that fails, defaults again and a save without
// UpdateCheck. The next start appends UpdateCheck.
TEST(PanelSettingsFile, FirstStartWritesFourElementsAndTheSecondAppendsUpdateCheck) {
  test::TempFolder dir("panelsettings");
  const std::string path = dir / kPanelSettingsFileName;
  // Stands for one run of the program. The settings are new in each call, so the file is all that
  // carries over from one start to the next.
  auto start = [&] {
    PanelSettings s;
    LoadPanelSettingsAtStart(s, path);
    return s;
  };
  start();
  EXPECT_EQ(
      FileText(path),
      "<Lang Id=\"0x0409\" />\n<IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" />\n<ShowFps Switch=\"0\" />\n"
      "<Calibration Count=\"0\" />\n");
  // UpdateCheck lands after Calibration because it is appended to an existing file; in a fresh
  // file it stands before it.
  start();
  EXPECT_EQ(
      FileText(path),
      "<Lang Id=\"0x0409\" />\n<IPEndpoint IP=\"127.0.0.1\" Port=\"7550\" />\n<ShowFps Switch=\"0\" />\n"
      "<Calibration Count=\"0\" />\n<UpdateCheck Switch=\"1\" />\n");
  // The third start finds nothing missing and has to leave the same bytes.
  const std::string settled = FileText(path);
  start();
  EXPECT_EQ(FileText(path), settled);
}

TEST(PanelSettingsFile, FreshFileBytesAndOtherValues) {
  test::TempFolder dir("panelsettings");
  const std::string path = dir / kPanelSettingsFileName;
  PanelSettings s;
  // The file does not exist yet: the load reports failure but creates it with the defaults.
  EXPECT_FALSE(LoadPanelSettings(s, path));
  EXPECT_EQ(FileText(path), kFreshFile);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits. 0600 means that the owner alone can read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // 2052 is 0x0804, the form in which the file holds it.
  s.Lang = 2052;
  s.IP = 0x0A01A8C0u;  // 192.168.1.10
  s.Port = 65535;
  s.ShowFps = 1;
  // A negative count is written and read back as it is, without being raised to zero.
  s.CalibrationCount = -4;
  ASSERT_TRUE(SavePanelSettings(s, path));
  EXPECT_EQ(
      FileText(path),
      "<Lang Id=\"0x0804\" />\n<IPEndpoint IP=\"192.168.1.10\" Port=\"65535\" />\n<ShowFps Switch=\"1\" />\n"
      "<Calibration Count=\"-4\" />\n");
  PanelSettings back;
  EXPECT_TRUE(LoadPanelSettings(back, path));
  EXPECT_EQ(back.Lang, 2052);
  EXPECT_EQ(back.IP, s.IP);
  EXPECT_EQ(back.Port, 65535);
  EXPECT_EQ(back.CalibrationCount, -4);
}

// Both load and save refuse a path that is a symbolic link or a folder. The settings in memory
// keep their defaults, and the link's target keeps its text.
TEST(PanelSettingsFile, LinksFoldersAndHugeFiles) {
  test::TempFolder dir("panelsettings");
  const std::string target = dir / "elsewhere.ini";
  WriteText(target, "<ShowFps Switch=\"1\" />");
  const std::string link = dir / "link.ini";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  PanelSettings s;
  EXPECT_FALSE(LoadPanelSettings(s, link));
  EXPECT_FALSE(SavePanelSettings(s, link));
  EXPECT_EQ(s.ShowFps, 0);
  EXPECT_EQ(FileText(target), "<ShowFps Switch=\"1\" />");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report on the target.
  ASSERT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));

  const std::string folder = dir.MakeSub("folder.ini");
  EXPECT_FALSE(LoadPanelSettings(s, folder));
  EXPECT_FALSE(SavePanelSettings(s, folder));

  // A file past 1 MiB cannot be loaded: it is replaced by a fresh file.
  const std::string huge = dir / "huge.ini";
  // The comment alone holds 1 MiB of spaces, so the markup puts the file over the limit. ShowFps
  // stands at the front, so its staying 0 shows that not even the start of the file was used.
  WriteText(huge, "<ShowFps Switch=\"1\" /><!--" + std::string(1 << 20, ' ') + "-->");
  EXPECT_FALSE(LoadPanelSettings(s, huge));
  EXPECT_EQ(s.ShowFps, 0);
  EXPECT_EQ(FileText(huge), kFreshFile);

  // Invalid UTF-8 before a line break inside a value reads the same once the file is rewritten.
  const std::string odd = dir / "odd.ini";
  // The literal is split after \xE0 because the 0 that follows would otherwise be taken as part of
  // the hex escape. After the x, the stray byte and the line break are passed over and the digits
  // 0 and 4 give 4.
  WriteText(odd,
            "<Lang Id=\"0x\xE0"
            "0\n4\" />");
  PanelSettings first, second;
  EXPECT_TRUE(LoadPanelSettings(first, odd));
  const std::string rewritten = FileText(odd);
  EXPECT_TRUE(LoadPanelSettings(second, odd));
  EXPECT_EQ(first.Lang, 4);
  EXPECT_EQ(second.Lang, 4);
  EXPECT_EQ(FileText(odd), rewritten);

  // Parent folders that do not exist are not created; both calls just fail.
  EXPECT_FALSE(LoadPanelSettings(s, dir / "no/folder/PanelConfig.ini"));
  EXPECT_FALSE(SavePanelSettings(s, dir / "no/folder/PanelConfig.ini"));
}

TEST(PanelSettingsFile, PerUserPathAndPrivateFolder) {
  test::TempFolder dir("panelsettings");
  const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
  // The value is copied because a later setenv may invalidate the pointer from getenv. After that
  // the pointer serves only to tell an unset variable from an empty one.
  const std::string savedXdg = oldXdg ? oldXdg : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";

  setenv("XDG_CONFIG_HOME", (dir / "cfg").c_str(), 1);
  EXPECT_EQ(PanelSettingsPath(), dir / "cfg/NuvixV7/PanelConfig.ini");
  // Neither cfg nor the folder in it exists yet, so this has to create both levels. The second
  // call below finds the folder in place and succeeds as well.
  ASSERT_TRUE(EnsurePanelSettingsFolder());
  struct stat st {};
  ASSERT_EQ(stat((dir / "cfg/NuvixV7").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(EnsurePanelSettingsFolder());

  // A relative XDG_CONFIG_HOME is passed over and the path falls back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  setenv("HOME", (dir / "home").c_str(), 1);
  EXPECT_EQ(PanelSettingsPath(), dir / "home/.config/NuvixV7/PanelConfig.ini");
  dir.MakeSub("home/.config");
  // The link leads to the folder made above, which was accepted under its own path, so the refusal
  // comes from the link.
  ASSERT_EQ(symlink((dir / "cfg/NuvixV7").c_str(), (dir / "home/.config/NuvixV7").c_str()), 0);
  EXPECT_FALSE(EnsurePanelSettingsFolder());  // a link in place of the folder

  if (oldXdg)
    setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  if (oldHome)
    setenv("HOME", savedHome.c_str(), 1);
  else
    unsetenv("HOME");
}

TEST(PanelSettingsParsers, AddressesAndHexAfterX) {
  const std::pair<const char*, uint32_t> addresses[] = {
      {"127.0.0.1", 0x0100007Fu}, {"192.168.1.20", 0x1401A8C0u}, {"1.2.3", 0}, {"300.1.1.1", 0},
      {"1..2.3.4", 0x04030201u},  {"1.2.3.4.999", 0x04030201u},  {"", 0},      {"4294967296.1.1.1", 0},
      {"256.0.0.1", 0},           {"1.2.3.4x", 0x04030201u},
  };
  for (const auto& [text, want] : addresses) EXPECT_EQ(ParseIPv4LowFirst(text), want) << text;
  // With several x, the digits after the last one count, so 1x2x1f gives 0x1F. Letters may be in
  // either case, and a character that is no hex digit is skipped, so 0x4g9 gives 0x49.
  const std::pair<const char*, int> hex[] = {
      {"0x0409", 1033}, {"0x0419", 1049}, {"0x0804", 2052}, {"0x0407", 1031}, {"409", 9},
      {"x", 0},         {"", 0},          {"0xAbC", 0xABC}, {"1x2x1f", 0x1F}, {"0x4g9", 0x49},
  };
  for (const auto& [text, want] : hex) EXPECT_EQ(ParseHexAfterX(text), want) << text;
}

}  // namespace
}  // namespace nuvix
