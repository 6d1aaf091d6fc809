// The KD reader and the kdinfo tool on a written recording and on files broken in each way
// the reader checks.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "common/hardware_dev_config.h"
#include "common/kd_file.h"
#include "common/le_bytes.h"
#include "platform/safe_file.h"
#include "service/outputs/diag_record.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

// A recording with every section and three frames; section 7 starts at the offset of the
// last table entry.
std::vector<uint8_t> GoodFile() {
  CDiagRecord r;
  // Reset must come first, since a record without its pool refuses lines.
  r.Reset();
  // This line is nine UTF-16 units long. The "text line without NUL" case counts on that to hit
  // the terminator at 2 + 2 + 2 * 9, so a longer host name here would move its target.
  r.AddLine(u"计算机名:host");
  r.AddLine(u"time:2026/12/15 16:0:0");
  std::vector<uint8_t> bytes(64, 0x42);
  r.hardwareData = r.Keep(bytes.data(), 64);
  r.hardwareDataLength = 64;
  r.status = r.Keep(bytes.data(), 20);
  r.statusLength = 20;
  r.identity = r.Keep(bytes.data(), 43);
  const std::vector<uint8_t> config = EncodeHardwareDevConfig(MakeDefaultHardwareDevConfig());
  r.config = r.Keep(config.data(), int32_t(config.size()));
  for (uint32_t i = 0; i < 3; ++i) {
    ScanFrame f;
    f.frameValue = 100 + i;
    // The payloads are 0, 5 and 10 bytes long. Because frame 0 is empty, frame 1's header directly
    // follows frame 0's, which the "frame length" case relies on.
    f.payloadLength = uint16_t(5 * i);
    f.payload = bytes.data();
    r.AddFrame(f);
  }
  return r.BuildKdFile();
}

// The table starts after a 4-byte head whose second half is the section count; each 8-byte entry
// is an offset and then a length. Entry(5) is 44.
size_t Entry(size_t i) { return 4 + 8 * i; }
// The index is the place in the table, not the section type: in GoodFile the types run 5, 4, 1, 2,
// 3, 7, so index 3 is the identity and index 5 the frames.
uint32_t SectionOffset(const std::vector<uint8_t>& f, size_t i) { return LoadU32(&f[Entry(i)]); }

struct Broken {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> spoil;
  const char* error;  // part of the reader's message
};

// The reader reports the first inconsistency it meets, so each case must leave everything checked
// earlier intact, or another message would hide the one expected.
std::vector<Broken> BrokenFiles() {
  return {
      {"mark", [](auto& f) { f[0] = 6; }, "format mark"},
      {"no sections",
       [](auto& f) {
         // Cutting the file down to its head as well leaves no stray section bytes behind the zero
         // count.
         f.resize(4);
         StoreU16(&f[2], 0);
       },
       "no sections"},
      {"table past the end", [](auto& f) { StoreU16(&f[2], 60000); }, "table of 60000"},
      {"offset off by one", [](auto& f) { StoreU32(&f[Entry(1)], SectionOffset(f, 1) + 1); },
       "section 1: offset"},
      {"length past the end", [](auto& f) { StoreU32(&f[Entry(5) + 4], uint32_t(f.size())); },
       "passes the file end"},
      {"unknown type", [](auto& f) { StoreU16(&f[SectionOffset(f, 0)], 6); }, "unknown type 6"},
      {"out of order",
       [](auto& f) {
         // Type 4 is allowed as the first section; it is the real status section after it, again
         // type 4, that breaks the order.
         StoreU16(&f[SectionOffset(f, 0)], 4);  // two status sections
       },
       "type 4 out of order"},
      {"identity length",
       [](auto& f) {
         // Sections 3 and 4 swap one byte of length: identity 44, configuration one less.
         StoreU32(&f[Entry(3) + 4], LoadU32(&f[Entry(3) + 4]) + 1);
         // Section 4 moves up by one and shrinks by one, so the sections still adjoin and end
         // where they did. Otherwise an offset or length error would come before the identity
         // check.
         StoreU32(&f[Entry(4)], SectionOffset(f, 4) + 1);
         StoreU32(&f[Entry(4) + 4], LoadU32(&f[Entry(4) + 4]) - 1);
       },
       "identity block of 44"},
      {"text line without NUL", [](auto& f) { f[SectionOffset(f, 2) + 2 + 2 + 2 * 9] = 'x'; },
       "without its single NUL"},
      {"frame prefix", [](auto& f) { f[SectionOffset(f, 5) + 3] = 1; }, "frame prefix"},
      {"frame reserved", [](auto& f) { f[SectionOffset(f, 5) + 10 + 4] = 1; }, "frame 0: reserved"},
      {"frame length", [](auto& f) { StoreU16(&f[SectionOffset(f, 5) + 10 + 30 + 8], 500); },
       "frame 1: payload of 500"},
      {"trailing bytes", [](auto& f) { f.push_back(0); }, "after the last section"},
      {"cut", [](auto& f) { f.pop_back(); }, "passes the file end"},
  };
}

TEST(KdFile, ReadsAWrittenRecording) {
  const std::vector<uint8_t> file = GoodFile();
  const KdFileInfo info = ReadKdFile(file);
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_EQ(info.sections.size(), 6u);
  // Sections follow the table at once: 4 + 6 * 8 = 52. The length of 66 is the 64 data bytes plus
  // the 2-byte type.
  EXPECT_EQ(info.sections[0].offset, 4u + 6 * 8);
  EXPECT_EQ(info.sections[0].length, 66u);
  EXPECT_EQ(info.lines, (std::vector<std::u16string>{u"计算机名:host", u"time:2026/12/15 16:0:0"}));
  ASSERT_EQ(info.frames.size(), 3u);
  EXPECT_EQ(info.frames[2].frameValue, 102u);
  EXPECT_EQ(info.frames[2].length, 10u);
  // Frame 2 is the last thing in the file, so its 10 payload bytes must end exactly at the file
  // end.
  EXPECT_EQ(info.frames[2].payloadOffset + 10, file.size());
}

TEST(KdFile, NamesTheFirstInconsistency) {
  for (const Broken& b : BrokenFiles()) {
    std::vector<uint8_t> file = GoodFile();
    b.spoil(file);
    const KdFileInfo info = ReadKdFile(file);
    EXPECT_FALSE(info.ok) << b.name;
    EXPECT_NE(info.error.find(b.error), std::string::npos) << b.name << ": " << info.error;
  }
}

// Runs the tool through the shell and returns its output with stderr mixed in. The path is put in
// single quotes, so it must not contain one itself. The status is the raw wait status, to be taken
// apart with WIFEXITED and WEXITSTATUS.
std::string RunKdinfo(const std::string& path, int& status) {
  const std::string command = std::string(NUVIX_BINARY_DIR) + "/sim/kdinfo '" + path + "' 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (p != nullptr && fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  // If the pipe could not be opened the status is -1, which WIFEXITED rejects, so callers stop
  // there.
  status = p != nullptr ? pclose(p) : -1;
  return out;
}

TEST(KdFile, KdinfoPrintsSectionsAndFrames) {
  TempFolder dir("kdinfo");
  std::vector<uint8_t> file = GoodFile();
  ASSERT_EQ(ReplaceFile(dir / "good.kd", file), 0);
  int status = 0;
  const std::string out = RunKdinfo(dir / "good.kd", status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  // The expected text is built from the reader's own section list, so this checks the tool's print
  // format and its agreement with the reader, not fixed lengths.
  const KdFileInfo info = ReadKdFile(file);
  std::string expected;
  for (const KdSectionInfo& s : info.sections)
    expected += "section " + std::to_string(s.type) + " " + std::to_string(s.length) + "\n";
  expected += "frames 3\n";
  EXPECT_EQ(out, expected);

  // One extra byte on the same good file must turn the exit status from 0 to 1 and bring the
  // reader's message into the output.
  file.push_back(0);
  ASSERT_EQ(ReplaceFile(dir / "bad.kd", file), 0);
  const std::string bad = RunKdinfo(dir / "bad.kd", status);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << bad;
  EXPECT_NE(bad.find("1 bytes after the last section"), std::string::npos) << bad;
}

}  // namespace
}  // namespace nuvix::test
