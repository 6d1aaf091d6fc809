// coresim on core type 4: the five fingers scene gives five identifiers, and every frame line
// names the first word of the zone mask the frame was rendered for.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <regex>
#include <string>

namespace nuvix::sim {
namespace {

// Runs coresim with its arguments (stderr too) to its end; the exit status and the output.
std::pair<int, std::string> Coresim(const std::string& args) {
  const std::string command = std::string(NUVIX_BINARY_DIR) + "/sim/coresim " + args + " 2>&1";
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(T4Coresim, FingersGiveFiveIdentifiers) {
  const auto [status, out] = Coresim("--core 4 --scene fingers --summary");
  ASSERT_EQ(status, 0) << out;
  EXPECT_NE(out.find("# summary: 5 identifiers"), std::string::npos) << out;
  EXPECT_NE(out.find("frames played, 0 refused by the core"), std::string::npos) << out;
  const std::regex line(R"(^frame \d+ t=\d+ms request 0x[0-9a-f]{8} points \d+)");
  int frames = 0;
  size_t at = 0;
  while ((at = out.find("\nframe ", at)) != std::string::npos) {
    ++at;
    const std::string l = out.substr(at, out.find('\n', at) - at);
    EXPECT_TRUE(std::regex_search(l, line)) << l;
    ++frames;
  }
  EXPECT_GT(frames, 50);
}

}  // namespace
}  // namespace nuvix::sim
