// KTS and KSP files: the word-wise checksum, the name, size and checksum checks on
// generated files, the hardware letters and the read caps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstring>

#include "panel/core/firmware_files.h"
#include "panel/tests/kts_test_files.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::test {
namespace {

// CRC-32/MPEG-2 over a byte stream, bit by bit: the reference the word form must match when
// each word's bytes are taken high byte first.
uint32_t Mpeg2Bytes(const std::vector<uint8_t>& bytes) {
  // The register starts with all bits set and is returned as it stands, with no final inversion.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : bytes) {
    // The byte enters at the top of the register because bits are taken highest first. The top bit
    // decides whether the polynomial is applied, and it is tested before the shift drops it.
    crc ^= uint32_t(b) << 24;
    for (int i = 0; i < 8; ++i) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return crc;
}

TEST(FirmwareFiles, Crc32WordsIsMpeg2FedWordByWord) {
  const std::vector<uint8_t> check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Mpeg2Bytes(check), 0x0376E6E7u);  // the catalogue's check value

  const uint32_t words[] = {0x31323334u, 0x35363738u, 0xDEADBEEFu};
  // The same three words written out high byte first: 0x31323334 becomes 31 32 33 34.
  const std::vector<uint8_t> highFirst = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36,
                                          0x37, 0x38, 0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(Crc32Words(words, 3), Mpeg2Bytes(highFirst));
  // With no words the result is the untouched starting value.
  EXPECT_EQ(Crc32Words(words, 0), 0xFFFFFFFFu);
  // The byte form reads little-endian words.
  const std::vector<uint8_t> le = {0x34, 0x33, 0x32, 0x31, 0x38, 0x37, 0x36, 0x35, 0xEF, 0xBE, 0xAD, 0xDE};
  EXPECT_EQ(Crc32Words(le), Crc32Words(words, 3));
}

// Only the last dot after the last slash ends the stem: the dot in the folder fw.v1 is ignored,
// .tar stays in the name, and a name that is just an extension gives an empty stem.
TEST(FirmwareFiles, NameStemAfterTheLastSlash) {
  EXPECT_EQ(FileNameStem("/home/u/fw.v1/0123ABCDV101.kts"), u"0123ABCDV101");
  EXPECT_EQ(FileNameStem("0123ABCDV101.tar.kts"), u"0123ABCDV101.tar");
  EXPECT_EQ(FileNameStem("/a.b/noext"), u"noext");
  EXPECT_EQ(FileNameStem("/a/.kts"), u"");
}

TEST(FirmwareFiles, KtsChecksOnGeneratedFiles) {
  TempFolder dir("kts");
  const std::vector<uint8_t> good = KtsBytes(2048, 0x3F);
  // Lowers the whole name, the letters of the checksum and the V alike. The cast is needed because
  // tolower is undefined for negative char values.
  std::string lower = KtsName(good);
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The sizes sit around the lower limit: 1,856 bytes is the least taken and makes 464 whole
  // words, 1,855 is one byte short, and 1,858 is long enough but leaves two bytes over.
  const std::vector<uint8_t> short1855 = KtsBytes(1855, 0), odd1858 = KtsBytes(1858, 0),
                             min1856 = KtsBytes(1856, 1);
  // One bit is flipped while the case below keeps the good file's name, so the name and the size
  // pass and only the checksum disagrees.
  std::vector<uint8_t> badCrc = good;
  badCrc[100] ^= 1;

  // One file to read: its name and content, the message expected for it and whether its bytes are
  // handed over.
  struct Case {
    const char* what;
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t text;
    bool taken;
  };
  const Case cases[] = {
      {"upper-case checksum", KtsName(good) + ".kts", good, kTextKtsLoaded, true},
      {"lower-case checksum", lower + ".kts", good, kTextKtsLoaded, true},
      {"1,856 bytes", KtsName(min1856) + ".kts", min1856, kTextKtsLoaded, true},
      {"1,855 bytes", KtsName(short1855) + ".kts", short1855, kTextKtsDamaged, false},
      {"1,858 bytes", KtsName(odd1858) + ".kts", odd1858, kTextKtsDamaged, false},
      {"13-character name", KtsName(good, "V1012") + ".kts", good, kTextKtsWrongName, false},
      {"11-character name", KtsName(good, "V10") + ".kts", good, kTextKtsWrongName, false},
      {"name checked before size", KtsName(short1855, "V1012") + ".kts", short1855, kTextKtsWrongName, false},
      {"changed byte", KtsName(good) + ".kts", badCrc, kTextKtsBadCrc, false},
      {"empty file", "0000000000AA.kts", {}, kTextKtsDamaged, false},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTestFile(dir / c.name, c.bytes);
    const FirmwareFileLoad load = ReadKtsFile(path);
    EXPECT_EQ(load.textId, c.text) << c.what;
    // A refused file must give no bytes at all, whichever check turned it down.
    EXPECT_EQ(load.bytes != nullptr, c.taken) << c.what;
    if (load.bytes) {
      EXPECT_EQ(*load.bytes, c.bytes) << c.what;
    }
    // Several cases use the same file name with different content, so each file is removed before
    // the next is written.
    std::remove(path.c_str());
  }
  EXPECT_EQ(ReadKtsFile(WriteTestFile(dir / (KtsName(good) + ".kts"), good)).compatibility, 0x3F);
  // A file that is not there shows nothing.
  const FirmwareFileLoad missing = ReadKtsFile(dir / "nothing.kts");
  EXPECT_EQ(missing.textId, 0u);
  EXPECT_EQ(missing.bytes, nullptr);
}

TEST(FirmwareFiles, HardwareLettersAndTheirBits) {
  // Each letter stands for one bit of the compatibility byte: K is bit 5, so 0x20 fits it and
  // 0xDF, every bit but that one, does not.
  const std::pair<char, int> letters[] = {{'K', 5}, {'N', 4}, {'P', 3}, {'S', 2}, {'W', 1}, {'X', 0}};
  for (const auto& [letter, bit] : letters) {
    // Both cases of the letter must give the same answer.
    for (char l : {letter, char(std::tolower(letter))}) {
      EXPECT_TRUE(KtsFitsLetter(uint8_t(1u << bit), uint8_t(l))) << l;
      EXPECT_FALSE(KtsFitsLetter(uint8_t(~(1u << bit)), uint8_t(l))) << l;
    }
  }
  EXPECT_TRUE(KtsFitsLetter(0x04, 's'));
  EXPECT_FALSE(KtsFitsLetter(0xFB, 's'));
  // A letter outside the table is refused even when every bit is set.
  for (char other : {'B', 'Z', '\0', 'A'}) EXPECT_FALSE(KtsFitsLetter(0xFF, uint8_t(other))) << other;
  EXPECT_EQ(KtsCompatibilityBits(KtsBytes(1856, 0xA5)), 0xA5);
  // A file below the least size gives 0, so it fits no letter, though 0xA5 was asked for when it
  // was made.
  EXPECT_EQ(KtsCompatibilityBits(KtsBytes(1855, 0xA5)), 0);
}

TEST(FirmwareFiles, KspNeedsMoreThan30BytesAndAtMost2MiB) {
  TempFolder dir("ksp");
  // 30 bytes is still too short and 31 is the first size taken. At the other end the cap itself is
  // allowed and one byte more is not.
  EXPECT_EQ(ReadKspFile(WriteTestFile(dir / "a.ksp", std::vector<uint8_t>(30, 1))).bytes, nullptr);
  const FirmwareFileLoad ok = ReadKspFile(WriteTestFile(dir / "b.ksp", std::vector<uint8_t>(31, 1)));
  ASSERT_NE(ok.bytes, nullptr);
  EXPECT_EQ(ok.bytes->size(), 31u);
  // A file that loads carries no message here, unlike a good KTS file, which reports
  // kTextKtsLoaded.
  EXPECT_EQ(ok.textId, 0u);
  EXPECT_NE(ReadKspFile(WriteTestFile(dir / "c.ksp", std::vector<uint8_t>(kMaxKspFileBytes, 2))).bytes,
            nullptr);
  EXPECT_EQ(ReadKspFile(WriteTestFile(dir / "d.ksp", std::vector<uint8_t>(kMaxKspFileBytes + 1, 2))).bytes,
            nullptr);
  EXPECT_EQ(ReadKspFile(dir / "none.ksp").bytes, nullptr);
}

TEST(FirmwareFiles, KtsPastTheCapIsRefusedAsDamaged) {
  TempFolder dir("kts-cap");
  // A sparse file: its size alone says it is too large.
  const std::string path = dir / "0000000000AA.kts";
  // One byte is written and the file is then stretched to four bytes past the cap. Its name has
  // the right 12 characters, so the refusal comes from the content and not from the name check,
  // which runs first.
  ASSERT_EQ(::truncate(WriteTestFile(path, {1}).c_str(), off_t(kMaxKtsFileBytes) + 4), 0);
  const FirmwareFileLoad load = ReadKtsFile(path);
  EXPECT_EQ(load.textId, kTextKtsDamaged);
  EXPECT_EQ(load.bytes, nullptr);
}

}  // namespace
}  // namespace nuvix::test
