/*
 * Runs the configuration loader on real files in a temporary folder and checks the settings it
 * returns, the flags and texts it reports, and the bytes left on disk. A complete file stays
 * untouched, and one with missing or bad values is normally completed in place. One that is too
 * large, too deep or too heavy in attributes is moved to a .bad name and replaced by the defaults.
 * One that cannot be read, or whose completed form would break the loader's own limits, is left
 * alone. Some tests load twice, because the result of one start is the input of the next. The last
 * test covers the creation of the data folder.
 */
#include "service/base/service_config.h"
#include "tools/testsupport/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace nuvix {
namespace {

namespace fs = std::filesystem;

// What TinyXML prints for the document of defaults.
const std::string kDefaultFile =
    "<DevicePlugInStartup Switch=\"1\" />\n"
    "<DeviceExceptionRestart Switch=\"1\" />\n"
    "<SDK Port=\"7550\" ClientMaxCount=\"12\" SendBufferMaxCount=\"256\" RecvBufferMaxCount=\"64\" />\n";

class ServiceConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Valid());
    path_ = dir_ + "/" + kServiceConfigFileName;
    // A fixed mask makes the mode checks repeatable: files the tests create get 0666 less 022,
    // that is 0644, which differs from the 0640 expected of the loader.
    oldMask_ = umask(022);
  }
  // The mask belongs to the whole process, so later tests would inherit it if it were not put
  // back.
  void TearDown() override { umask(oldMask_); }
  std::string Read(const std::string& p) const {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next load. An existing file is truncated but keeps its mode.
  void Write(const std::string& bytes) const { std::ofstream(path_, std::ios::binary) << bytes; }
  size_t FilesInFolder() const {
    return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  test::TempFolder tmp_{"config"};
  // Initialised from tmp_, so it must stay declared after it.
  const std::string dir_ = tmp_.Path();
  std::string path_;
  mode_t oldMask_ = 0;
};

TEST_F(ServiceConfigTest, NoFileWritesTheDefaultDocument) {
  ConfigLoadResult r = LoadServiceConfig(dir_);
  EXPECT_TRUE(r.rewritten);
  EXPECT_TRUE(r.notes.empty());
  EXPECT_EQ(Read(path_), kDefaultFile);
  struct stat st {};
  // lstat does not follow links, so this proves that the path itself is a regular file.
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0640u) << "whatever the umask";
  EXPECT_EQ(FilesInFolder(), 1u) << "no temporary file is left";

  const ServiceSettings& s = r.settings;
  EXPECT_TRUE(s.devicePlugInStartup);
  EXPECT_TRUE(s.deviceExceptionRestart);
  EXPECT_EQ(s.pointBufferLimit, 256);
  EXPECT_EQ(s.port, 7550);
  EXPECT_EQ(s.clientMaxCount, 12);
  EXPECT_EQ(s.sendBufferMaxCount, 256);
  EXPECT_EQ(s.recvBufferMaxCount, 64);

  ConfigLoadResult again = LoadServiceConfig(dir_);
  EXPECT_FALSE(again.rewritten) << "a complete file is not written again";
}

TEST_F(ServiceConfigTest, FilesWithMissingOrBadValuesAreRepaired) {
  const std::string sdkDefault =
      "<SDK Port=\"7550\" ClientMaxCount=\"12\" SendBufferMaxCount=\"256\" RecvBufferMaxCount=\"64\" />\n";
  // Notes count replaced values, not missing ones: the file with just a port is rewritten with no
  // note. Port 70000 keeps its low 16 bits, 70000 - 65536 = 4464, and is accepted; 65536 becomes 0
  // by the same rule and falls back to 7550 with a note. Leading blanks, a plus sign and trailing
  // letters are tolerated, so " 300abc" gives 300 and leaves the file as it was.
  struct Case {
    const char* name;
    std::string file;
    bool plugIn, restart;
    uint16_t port;
    int32_t clients, send, recv;
    bool rewritten;
    size_t notes;
    std::optional<std::string> after;  // expected file afterwards, when it matters
  } cases[] = {
      {"switch No in any case is 0, file kept",
       "<DevicePlugInStartup Switch=\"nO\" />\n<DeviceExceptionRestart Switch=\"FALSE\" />\n" + sdkDefault,
       false, false, 7550, 12, 256, 64, false, 0, std::nullopt},
      {"switch off is replaced by the default",
       "<DevicePlugInStartup Switch=\"off\" />\n<DeviceExceptionRestart Switch=\"Yes\" />\n" + sdkDefault,
       true, true, 7550, 12, 256, 64, true, 1,
       "<DevicePlugInStartup Switch=\"1\" />\n<DeviceExceptionRestart Switch=\"Yes\" />\n" + sdkDefault},
      {"SDK with only a port gets the missing attributes, missing elements follow it",
       "<SDK Port=\"8000\" />", true, true, 8000, 12, 256, 64, true, 0,
       "<SDK Port=\"8000\" ClientMaxCount=\"12\" SendBufferMaxCount=\"256\" RecvBufferMaxCount=\"64\" />\n"
       "<DevicePlugInStartup Switch=\"1\" />\n<DeviceExceptionRestart Switch=\"1\" />\n"},
      {"port keeps its low 16 bits",
       "<DevicePlugInStartup Switch=\"1\" />\n<DeviceExceptionRestart Switch=\"0\" />\n"
       "<SDK Port=\"70000\" ClientMaxCount=\"4\" SendBufferMaxCount=\" 300abc\" RecvBufferMaxCount=\"+32\" "
       "/>\n",
       true, false, 4464, 4, 300, 32, false, 0, std::nullopt},
      {"counts that would stop the service fall back with a note",
       "<DevicePlugInStartup Switch=\"1\" />\n<DeviceExceptionRestart Switch=\"1\" />\n"
       "<SDK Port=\"65536\" ClientMaxCount=\"-3\" SendBufferMaxCount=\"0\" RecvBufferMaxCount=\"99999999\" "
       "/>\n",
       true, true, 7550, 12, 256, 64, true, 4, kDefaultFile},
      {"numbers that do not convert are replaced",
       "<DevicePlugInStartup Switch=\"1\" />\n<DeviceExceptionRestart Switch=\"1\" />\n"
       "<SDK Port=\"udp\" ClientMaxCount=\"\" SendBufferMaxCount=\"99999999999\" RecvBufferMaxCount=\"64\" "
       "/>\n",
       true, true, 7550, 12, 256, 64, true, 3, kDefaultFile},
      {"an unparsable file yields the defaults and a note naming the error", "<SDK Port=\"9000\" <<", true,
       true, 7550, 12, 256, 64, true, 1, kDefaultFile},
      {"only the first element of a name counts; other nodes are kept",
       "<!-- site settings -->\n<DevicePlugInStartup Switch=\"0\" />\n<DevicePlugInStartup Switch=\"1\" />\n"
       "<DeviceExceptionRestart Switch=\"1\" />\n" +
           sdkDefault,
       false, true, 7550, 12, 256, 64, false, 0, std::nullopt},
  };
  // The cases share one path: each write replaces what the case before left there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.file);
    ConfigLoadResult r = LoadServiceConfig(dir_);
    EXPECT_EQ(r.settings.devicePlugInStartup, c.plugIn);
    EXPECT_EQ(r.settings.deviceExceptionRestart, c.restart);
    EXPECT_EQ(r.settings.port, c.port);
    EXPECT_EQ(r.settings.clientMaxCount, c.clients);
    EXPECT_EQ(r.settings.sendBufferMaxCount, c.send);
    EXPECT_EQ(r.settings.recvBufferMaxCount, c.recv);
    EXPECT_EQ(r.rewritten, c.rewritten);
    EXPECT_EQ(r.notes.size(), c.notes);
    // rfind from position 0 can match just at the start, so this is a prefix test.
    for (const std::string& n : r.notes) EXPECT_EQ(n.rfind("ServiceConfig.ini: ", 0), 0u) << n;
    // With no expected text given, the file must still hold exactly the bytes written above.
    EXPECT_EQ(Read(path_), c.after.value_or(c.file));
  }
}

TEST_F(ServiceConfigTest, PlantedLinkIsNeitherReadNorWrittenThrough) {
  std::string victim = dir_ + "/victim.xml";
  std::ofstream(victim) << "<SDK Port=\"1234\" />\n";
  // The link takes the configuration file's own name, while its target holds a valid port that
  // would show up in the settings if it were followed.
  fs::create_symlink(victim, path_);
  ConfigLoadResult r = LoadServiceConfig(dir_);
  EXPECT_EQ(r.settings.port, 7550) << "the link's target is not read";
  EXPECT_EQ(Read(victim), "<SDK Port=\"1234\" />\n") << "nor written";
  // The link itself is replaced by a regular file with the defaults, which is why the target keeps
  // its bytes.
  EXPECT_FALSE(fs::is_symlink(path_));
  EXPECT_EQ(Read(path_), kDefaultFile);
}

TEST_F(ServiceConfigTest, AFileThatCannotBeReadIsLeftAndAnOversizedOneKeptAside) {
  // A folder in the file's place, and (unless root, who reads anything) a file without
  // read permission: the defaults in memory, the file as it was, a warning with the fix.
  const std::string settings = "<SDK Port=\"8123\" />\n";
  Write(settings);
  // Write permission alone: opening for reading fails for the owner, though the file could still
  // be written over.
  ASSERT_EQ(chmod(path_.c_str(), 0200), 0);
  if (geteuid() != 0) {
    ConfigLoadResult r = LoadServiceConfig(dir_);
    EXPECT_EQ(r.settings.port, 7550);
    EXPECT_TRUE(r.leftAsItIs);
    EXPECT_FALSE(r.rewritten);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find("cannot be read: Permission denied"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[0].find("mode 0640 (chown "), std::string::npos) << r.warnings[0];
    // Gives read permission back so that the test itself can compare the contents.
    chmod(path_.c_str(), 0644);
    EXPECT_EQ(Read(path_), settings);
  }
  fs::remove(path_);
  fs::create_directory(path_);
  ConfigLoadResult r = LoadServiceConfig(dir_);
  EXPECT_TRUE(r.leftAsItIs);
  EXPECT_FALSE(r.rewritten);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(
      r.warnings[0].find("cannot be read: Is a directory; the service runs on the defaults and leaves " +
                         path_ + " as it is"),
      std::string::npos)
      << r.warnings[0];
  EXPECT_TRUE(fs::is_directory(path_));
  // Removing a folder that is not empty throws, so this also shows that nothing was put inside it.
  fs::remove(path_);

  // Over 1 MiB: moved to ServiceConfig.ini.bad whole, the defaults written in its place.
  const std::string big = settings + "<!--" + std::string(1 << 20, 'x') + "-->\n";
  // 20 bytes of settings, 8 of comment marks and 1048576 of filler make 1048604, 28 over the cap.
  // The valid port 8123 in front must not be picked up.
  Write(big);
  r = LoadServiceConfig(dir_);
  EXPECT_TRUE(r.rewritten);
  EXPECT_TRUE(r.warnings.empty());
  ASSERT_EQ(r.notes.size(), 1u);
  EXPECT_EQ(
      r.notes[0],
      "ServiceConfig.ini: larger than 1048576 bytes, kept as ServiceConfig.ini.bad; the defaults are used");
  EXPECT_EQ(Read(path_ + ".bad"), big);
  EXPECT_EQ(Read(path_), kDefaultFile);
  struct stat kept {};
  ASSERT_EQ(stat((path_ + ".bad").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 07777, 0640u) << "the 0644 of the original is not kept";
}

TEST_F(ServiceConfigTest, DeepOrAttributeHeavyFilesAreKeptAsideBeforeParsing) {
  // Under the 1 MiB cap, each would crash TinyXML's recursion or hold the start for seconds.
  const std::string sdk = "<SDK Port=\"9100\" />\n";
  std::string unclosed = sdk;
  for (int i = 0; i < 50000; ++i) unclosed += "<a>";
  std::string closed = sdk;
  for (int i = 0; i < 20000; ++i) closed += "<a>";
  for (int i = 0; i < 20000; ++i) closed += "</a>";
  std::string attributes = "<SDK Port=\"9100\"";
  for (int i = 0; i < 40000; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
  attributes += " />\n";
  // An end tag hidden in a numeric entity, as TinyXML reads it: nesting goes on.
  std::string entity = sdk + "<a>";
  // A plain tag counter sees one close and one open per round and stays at depth 1. Read TinyXML's
  // way, the entity runs to the semicolon and swallows the end tag, so each round adds a level: 1
  // + 40 = 41, over the limit of 32.
  for (int i = 0; i < 40; ++i) entity += "&#</a>#1;<a>";
  struct Case {
    const char* name;
    const std::string& file;
    std::string note;
  } cases[] = {
      {"50,000 unclosed elements", unclosed, "elements nested deeper than 32 at line 2"},
      {"20,000 closed levels", closed, "elements nested deeper than 32 at line 2"},
      {"40,000 attributes", attributes, "an element with more attributes than 32 at line 1"},
      {"end tags inside entities", entity, "elements nested deeper than 32 at line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(c.file);
    ConfigLoadResult r = LoadServiceConfig(dir_);
    EXPECT_EQ(r.settings.port, 7550);
    EXPECT_TRUE(r.rewritten);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0],
              "ServiceConfig.ini: " + c.note + ", kept as ServiceConfig.ini.bad; the defaults are used");
    // Each round replaces the .bad file of the round before, so an earlier one does not block the
    // move.
    EXPECT_EQ(Read(path_ + ".bad"), c.file);
    EXPECT_EQ(Read(path_), kDefaultFile);
  }

  // Within the bounds: nesting, quoted markup, comments, CDATA and a UTF-8 mark are read as
  // before, and the mark stays when the file is written.
  std::string nested =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
      "<!-- <a><a><a> -->\n<Site note=\"</Site> <a>\">";
  // Site plus 31 levels is exactly 32, the deepest nesting accepted. Counting the tags in the
  // quoted note or the CDATA section would go past it and lose port 9100.
  for (int i = 0; i < 31; ++i) nested += "<a>";
  nested += "<![CDATA[<a><a>]]>";
  for (int i = 0; i < 31; ++i) nested += "</a>";
  nested += "</Site>\n<SDK Port=\"9100\" />\n";
  Write(nested);
  ConfigLoadResult r = LoadServiceConfig(dir_);
  EXPECT_EQ(r.settings.port, 9100);
  EXPECT_TRUE(r.notes.empty()) << r.notes[0];
  // Rewritten because the other settings were missing; the second load below then finds a complete
  // file.
  EXPECT_TRUE(r.rewritten);
  EXPECT_EQ(Read(path_).rfind("\xEF\xBB\xBF<?xml", 0), 0u);
  r = LoadServiceConfig(dir_);
  EXPECT_EQ(r.settings.port, 9100);
  EXPECT_FALSE(r.rewritten);
}

TEST_F(ServiceConfigTest, AFileItsReaderWouldRefuseIsNeverWritten) {
  // Read within the cap and the bounds, but filled in and printed by TinyXML (which writes
  // "<A />") it would pass them: the original stays, the settings it has are used.
  std::string big = "<SDK Port=\"17600\" />\n";
  // Five bytes per line give 21 + 200000 * 5 = 1000021, under the cap. Printed with the extra
  // blank, a line takes six bytes, and the total passes 1200000.
  for (int i = 0; i < 200000; ++i) big += "<A/>\n";
  ASSERT_EQ(big.size(), 1000021u);
  std::string wide = "<SDK Port=\"17601\"";
  // Port and these 30 make 31 attributes, within 32; the three missing SDK attributes would bring
  // it to 34.
  for (int i = 0; i < 30; ++i) wide += " x" + std::to_string(i) + "=\"1\"";
  wide += " />\n";
  struct Case {
    const std::string& file;
    uint16_t port;
    std::string why;
  } cases[] = {
      {big, 17600, "be larger than 1048576 bytes"},
      {wide, 17601, "hold an element with more attributes than 32 at line 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Write(c.file);
    // The second start must repeat the first exactly, since neither the file nor a .bad copy has
    // changed on disk.
    for (int start = 0; start < 2; ++start) {
      ConfigLoadResult r = LoadServiceConfig(dir_);
      EXPECT_EQ(r.settings.port, c.port);
      EXPECT_EQ(r.settings.recvBufferMaxCount, 64);
      EXPECT_FALSE(r.rewritten);
      ASSERT_EQ(r.notes.size(), 1u);
      EXPECT_EQ(r.notes[0],
                "ServiceConfig.ini is left as it is: written with the missing settings it would " + c.why +
                    ", which the service does not read back; the defaults stand in for them in this run");
      EXPECT_EQ(Read(path_), c.file);
      EXPECT_FALSE(fs::exists(path_ + ".bad"));
    }
  }
}

TEST_F(ServiceConfigTest, DataFolderUnderCommonDocuments) {
  setenv("NUVIX_COMMON_DOCUMENTS", dir_.c_str(), 1);
  std::string folder = InitDataFolder();
  // Cleared at once, as the environment is shared by the tests that run later in this process.
  unsetenv("NUVIX_COMMON_DOCUMENTS");
  EXPECT_EQ(folder, dir_ + "/NuvixV7");
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0755u);
}

}  // namespace
}  // namespace nuvix
