// Diagnosis recordings saved as KD files: the sections a recording gives, the frames the
// device thread recorded on a simulated frame, the frame cap, the file name made from the
// serial, and saves that fail.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/kd_file.h"
#include "common/utf16.h"
#include "platform/safe_file.h"
#include "service/device/device_protocol.h"
#include "service/outputs/diag_record.h"
#include "service/tests/threads/device_harness.h"
#include "service/tests/worker/worker_rig.h"

namespace nuvix::test {
namespace {

using namespace std::chrono_literals;

std::vector<uint16_t> Types(const KdFileInfo& info) {
  std::vector<uint16_t> t;
  for (const KdSectionInfo& s : info.sections) t.push_back(s.type);
  return t;
}

KdFileInfo ReadBack(const std::string& path) {
  FileBytes f = ReadRegularFile(path, 64 << 20);
  EXPECT_EQ(f.error, 0) << path;
  return ReadKdFile(f.bytes);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  return names;
}

ScanFrame Frame(uint32_t value, uint16_t length, std::vector<uint8_t>& payload) {
  ScanFrame f;
  f.frameValue = value;
  f.payloadLength = length;
  f.sequence = uint8_t(value);
  f.scanRequest = {value, ~value, 0x20000000u, 0xFFFFFFFFu};
  payload.assign(length, uint8_t(value * 3));
  f.payload = payload.data();
  return f;
}

// A recording as the device thread makes one, with the copies chosen.
CDiagRecord Record(bool hardwareData, bool status) {
  CDiagRecord r;
  r.Reset();
  r.AddSystemInfo();
  std::vector<uint8_t> bytes(100, 0x11);
  if (hardwareData) {
    r.hardwareData = r.Keep(bytes.data(), 100);
    r.hardwareDataLength = 100;
  }
  if (status) {
    r.status = r.Keep(bytes.data(), 60);
    r.statusLength = 60;
  }
  std::vector<uint8_t> identity(kDeviceInfoBlockSize, 'Z');
  r.identity = r.Keep(identity.data(), int32_t(identity.size()));
  const std::vector<uint8_t> config = EncodeHardwareDevConfig(MakeDefaultHardwareDevConfig());
  r.config = r.Keep(config.data(), int32_t(config.size()));
  return r;
}

// 500 and more frames recorded by the device thread on the simulated frame, saved and read
// back: every section in order, and every frame carrying the sequence and request bytes of
// the scan-frame reply (the frame echoes its request, so its packet log is the witness).
TEST(DiagRecord, DeviceRecordingSavesEveryFrameAsTheFrameSentIt) {
  WorkerRig rig;
  ASSERT_TRUE(rig.Start());
  CTouchDevice& d = rig.Device();
  ASSERT_TRUE(d.StartRecord());
  ASSERT_TRUE(EventRecorder::WaitFor(
      [&] {
        std::lock_guard lock(d.dataMutex);
        return d.recorder && d.recorder->frames.size() >= 500;
      },
      60s));
  ASSERT_TRUE(d.StopThread());

  std::u16string path;
  ASSERT_TRUE(SaveDeviceRecord(d, rig.Folder(), &path));
  EXPECT_EQ(Utf16ToUtf8(path), rig.Folder() + "/ZSIM00000000001.kd");
  EXPECT_FALSE(d.recording);
  EXPECT_FALSE(d.recorder);
  EXPECT_FALSE(SaveDeviceRecord(d, rig.Folder(), &path)) << "no recorder left";

  const KdFileInfo info = ReadBack(Utf16ToUtf8(path));
  ASSERT_TRUE(info.ok) << info.error;
  EXPECT_EQ(Types(info), (std::vector<uint16_t>{5, 4, 1, 2, 3, 7}));
  EXPECT_EQ(info.sections[0].length, rig.Frame().Firmware().State().hardwareData.size() + 2);
  EXPECT_EQ(info.sections[1].length, 60u + 2);
  EXPECT_EQ(info.sections[3].length, 45u);
  ASSERT_EQ(info.lines.size(), 4u);

  std::vector<sim::SimPacket> requests;
  for (const sim::SimPacket& p : rig.Frame().Firmware().Packets())
    if (p.command == DC_SCAN_FRAME) requests.push_back(p);
  ASSERT_GE(info.frames.size(), 500u);
  ASSERT_EQ(info.frames.size(), requests.size()) << "recorded from the first frame read on";
  for (size_t i = 0; i < info.frames.size(); ++i) {
    const KdFrameInfo& f = info.frames[i];
    ASSERT_EQ(f.sequence, requests[i].bytes[9]) << i;
    ASSERT_TRUE(std::equal(f.request.begin(), f.request.end(), requests[i].bytes.begin() + 10)) << i;
    ASSERT_GT(f.length, 0u) << i;
  }
}

// What a recording without frames, without HardwareData or without status gives, and the
// frame cap.
TEST(DiagRecord, SectionsFramesAndCap) {
  TempFolder dir("kd");
  {
    CDiagRecord r = Record(true, true);
    ASSERT_TRUE(r.Save(dir / "empty.kd"));
    const KdFileInfo info = ReadBack(dir / "empty.kd");
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(Types(info), (std::vector<uint16_t>{5, 4, 1, 2, 3, 7}));
    EXPECT_EQ(info.sections.back().length, 10u) << "type and 8 zero bytes";
    EXPECT_TRUE(info.frames.empty());
  }
  {
    CDiagRecord r = Record(false, true);
    const KdFileInfo info = ReadKdFile(r.BuildKdFile());
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(Types(info), (std::vector<uint16_t>{4, 1, 2, 3, 7}));
  }
  {
    CDiagRecord r = Record(false, false);
    std::vector<uint8_t> payload;
    ASSERT_TRUE(r.AddFrame(Frame(9, 0, payload)));
    ASSERT_TRUE(r.AddFrame(Frame(10, 7, payload)));
    const std::vector<uint8_t> file = r.BuildKdFile();
    const KdFileInfo info = ReadKdFile(file);
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(Types(info), (std::vector<uint16_t>{1, 2, 3, 7}));
    ASSERT_EQ(info.frames.size(), 2u);
    EXPECT_EQ(info.sections.back().length, 2u + 8 + 30 + 30 + 7) << "an empty frame is a header alone";
    // The second frame's header byte for byte.
    const size_t h = info.frames[1].payloadOffset - 30;
    const std::vector<uint8_t> header(file.begin() + long(h), file.begin() + long(h) + 30);
    const std::vector<uint8_t> expected = {10,   0,    0, 0,  0,  0,    0,    0,    7,    0,
                                           0,    0,    0, 10, 10, 0,    0,    0,    0xF5, 0xFF,
                                           0xFF, 0xFF, 0, 0,  0,  0x20, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(file[info.frames[1].payloadOffset], uint8_t(30));
  }
  {
    CDiagRecord r = Record(true, true);
    std::vector<uint8_t> payload;
    ScanFrame f = Frame(1, 4, payload);
    for (uint32_t i = 0; i < kDiagFrameCapacity; ++i) ASSERT_TRUE(r.AddFrame(f)) << i;
    EXPECT_FALSE(r.AddFrame(f)) << "frame 12,001 is not recorded";
    const KdFileInfo info = ReadKdFile(r.BuildKdFile());
    ASSERT_TRUE(info.ok) << info.error;
    EXPECT_EQ(info.frames.size(), size_t(kDiagFrameCapacity));
  }
}

TEST(DiagRecord, SystemInfoLines) {
  CDiagRecord r;
  EXPECT_FALSE(r.AddLine(u"no pool"));
  r.Reset();
  EXPECT_FALSE(r.AddLine(u""));
  r.AddSystemInfo();
  const KdFileInfo info = ReadKdFile(r.BuildKdFile());
  ASSERT_TRUE(info.ok) << info.error;
  ASSERT_EQ(info.lines.size(), 4u);
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(info.lines[0], u"计算机名:" + Utf8ToUtf16(host));
  EXPECT_TRUE(info.lines[1].starts_with(u"操作系统:")) << Utf16ToUtf8(info.lines[1]);
  EXPECT_TRUE(info.lines[1].ends_with(u" 64 位)") || info.lines[1].ends_with(u" 32 位)"))
      << Utf16ToUtf8(info.lines[1]);
  EXPECT_TRUE(info.lines[2].starts_with(u"驱动版本:")) << Utf16ToUtf8(info.lines[2]);
  EXPECT_GT(info.lines[2].size(), 5u) << "the version follows the label";
  EXPECT_TRUE(info.lines[3].starts_with(u"time:")) << Utf16ToUtf8(info.lines[3]);
}

// The serial is device data: only [A-Za-z0-9_-] reach the name, so no serial leaves the data
// folder or carries a format, and a device never identified gets no file.
TEST(DiagRecord, FileNameFromTheSerial) {
  TempFolder dir("kd-name");
  struct Row {
    const char* serial;
    const char* name;  // nullptr: no file
  };
  const Row rows[] = {
      {"ABC123456789012", "ABC123456789012.kd"},
      {"../../etc/%s%n_", "______etc__s_n_.kd"},
      {"a-b_c.d/e\\f g\x01\xff", "a-b_c_d_e_f_g__.kd"},
      {"???????????????", nullptr},
  };
  for (const Row& row : rows) {
    CTouchDevice d;
    std::memcpy(d.serialNumber.data(), row.serial, kSerialNumberSize);
    {
      std::lock_guard lock(d.dataMutex);
      d.recorder = std::make_unique<CDiagRecord>(Record(true, true));
    }
    d.recording = true;
    std::u16string path;
    const bool saved = SaveDeviceRecord(d, dir.Path(), &path);
    EXPECT_FALSE(d.recording) << row.serial;
    EXPECT_FALSE(d.recorder) << "dropped whether saved or not: " << row.serial;
    if (row.name == nullptr) {
      EXPECT_FALSE(saved);
      EXPECT_TRUE(path.empty());
      continue;
    }
    ASSERT_TRUE(saved) << row.serial;
    EXPECT_EQ(Utf16ToUtf8(path), dir / row.name);
    EXPECT_TRUE(ReadBack(dir / row.name).ok);
  }
  EXPECT_EQ(FolderEntries(dir.Path()).size(), 3u) << "nothing written anywhere else in the folder";
}

// A save whose write fails gives false and leaves no file; a symbolic link at the name is
// replaced, its target left alone.
TEST(DiagRecord, FailedWriteLeavesNoFileAndLinksAreReplaced) {
  TempFolder dir("kd-save");
  CDiagRecord r = Record(true, true);
  std::vector<uint8_t> payload;
  ScanFrame f = Frame(1, 200, payload);
  for (int i = 0; i < 50; ++i) r.AddFrame(f);

  // The file size limit cuts the write short, as a full disk does.
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool ok = r.Save(dir / "full.kd");
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(FolderEntries(dir.Path()).empty()) << "neither the file nor a temporary one";

  EXPECT_FALSE(r.Save(dir / "missing-folder/x.kd"));

  const std::string target = dir / "target.txt";
  ASSERT_EQ(ReplaceFile(target, std::vector<uint8_t>{'k', 'e', 'e', 'p'}), 0);
  ASSERT_EQ(symlink(target.c_str(), (dir / "link.kd").c_str()), 0);
  ASSERT_TRUE(r.Save(dir / "link.kd"));
  struct stat st {};
  ASSERT_EQ(lstat((dir / "link.kd").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "group-only, whatever the umask";
  EXPECT_EQ(ReadRegularFile(target, 100).bytes, (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(ReadBack(dir / "link.kd").ok);

  CDiagRecord none;
  EXPECT_FALSE(none.Save(dir / "none.kd")) << "no pool";
}

}  // namespace
}  // namespace nuvix::test
