// kcftool as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/testsupport/temp_folder.h"

namespace {

const std::string kTool = std::string(NUVIX_BINARY_DIR) + "/panel/kcftool";

// An exit code of -1 means that the tool could not be started or did not exit normally, for
// instance after a signal.
struct ToolRun {
  int exitCode = -1;
  std::string output;  // stdout and stderr together
};

// The command line passes through a shell, so callers put quotes around paths themselves.
ToolRun RunTool(const std::string& args) {
  ToolRun r;
  FILE* p = popen((kTool + " " + args + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  // Reached after the output has been read to its end, so the tool cannot be left blocked on a
  // full pipe while pclose waits for it.
  const int status = pclose(p);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Kcftool, RoundtripOfADefaultFileIsByteIdentical) {
  nuvix::test::TempFolder dir("kcftool");
  for (const char* letter : {"", "--letter S ", "--letter s "}) {
    SCOPED_TRACE(letter);
    const std::string a = dir / "a.kcf", b = dir / "b.kcf";
    // Each round overwrites the same two files.
    ASSERT_EQ(RunTool(std::string("default ") + letter + "'" + a + "'").exitCode, 0);
    ASSERT_EQ(RunTool("roundtrip '" + a + "' '" + b + "'").exitCode, 0);
    // Two unreadable files would both give an empty string and compare equal.
    EXPECT_FALSE(FileText(a).empty());
    EXPECT_EQ(FileText(a), FileText(b));
  }
  // a.kcf still holds the last round's file, the one for letter s.
  const ToolRun text = RunTool("text '" + (dir / "a.kcf") + "'");
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.output.rfind("<Identify>\r\n", 0), 0u);
  EXPECT_NE(text.output.find("<FunSettings Hex=\"00305F05\">"), std::string::npos);
}

TEST(Kcftool, FailuresExitOneWithAMessage) {
  nuvix::test::TempFolder dir("kcftool");
  const std::string bad = dir / "bad.kcf";
  // 32 CalRects are numbered 0 to 31, so Id 32 is the first one refused.
  std::ofstream(bad) << "<CalRectInfo Count=\"1\"><CalRect Id=\"32\" /></CalRectInfo>";
  const ToolRun r = RunTool("roundtrip '" + bad + "' '" + (dir / "out.kcf") + "'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find(bad + " is not a KCF file"), std::string::npos) << r.output;
  // Holds when the output file is absent as well as when it is empty.
  EXPECT_TRUE(FileText(dir / "out.kcf").empty());
  // Each failure says which one it is.
  const struct {
    std::string args;
    std::string said;
  } cases[] = {
      {"text '" + (dir / "missing.kcf") + "'",
       "cannot read " + (dir / "missing.kcf") + ": No such file or directory"},
      {"text '" + dir.Path() + "'", dir.Path() + " is a folder, not a KCF file"},
      {"default '" + (dir / "no/such/dir.kcf") + "'",
       "cannot write " + (dir / "no/such/dir.kcf") + ": No such file or directory"},
      {"default '" + dir.Path() + "'", "cannot write " + dir.Path() + ": a folder stands there"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.args;
    EXPECT_NE(run.output.find("kcftool: " + c.said), std::string::npos) << c.args << ": " << run.output;
  }
  // An option without its value is a usage error, kept apart from failures at work by exit code 2.
  EXPECT_EQ(RunTool("default --letter").exitCode, 2);
}

}  // namespace
