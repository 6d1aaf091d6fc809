// Every program of the suite as a user first tries it: --help prints the usage on standard
// output and exits 0, and an option it does not know is named on standard error with exit 2,
// before anything else happens (no device, display, service or log is needed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testsupport/temp_folder.h"

extern char** environ;

namespace {

struct ProgramRun {
  int status = -1;  // exit code; -1 when it did not start or did not exit
  std::string out, err;
};

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the program with the arguments, standard input from /dev/null and both outputs to
// files of the folder.
ProgramRun RunProgram(const nuvix::test::TempFolder& dir, const std::string& program,
                      const std::vector<std::string>& args) {
  const std::string outPath = dir / "out", errPath = dir / "err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  ProgramRun r;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = FileText(outPath);
  r.err = FileText(errPath);
  return r;
}

std::string Joined(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += " " + a;
  return s;
}

struct Program {
  const char* path;  // below the build folder
  // Further command lines refused with exit 2, each with a text its message must hold.
  std::vector<std::pair<std::vector<std::string>, std::string>> refused;
};

const std::vector<Program>& Programs() {
  static const std::vector<Program> programs = {
      {"service/NuvixServiceV7", {}},
      {"panel/kcftool",
       {{{"frobnicate"}, "unknown command frobnicate"}, {{"text", "--bogus", "x.kcf"}, "--bogus"}}},
      {"sim/kdinfo", {{{"a.kd", "b.kd"}, "one file only"}}},
      // An unknown option is named, not taken for one that lacks its value or takes the next word.
      {"sim/framesim",
       {{{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--frobnicate", "--dir", "d"}, "unknown option --frobnicate"}}},
      // -o names the output; --out is no profile key.
      {"sim/kspgen", {{{"--out", "x.ksp"}, "unknown option --out"}}},
      {"sim/coresim", {}},
      {"remover/OrvaneRemover", {{{"--root"}, "--root needs a folder"}}},
      {"remover/OrvaneRemoverCore", {{{"-f"}, "-f needs a value"}}},
      {"remover/uninstall_log_writer", {}},
  };
  return programs;
}

TEST(ProgramOptions, HelpGoesToStandardOutputAndUnknownOptionsAreNamed) {
  nuvix::test::TempFolder dir("options");
  ASSERT_TRUE(dir.Valid());
  for (const Program& p : Programs()) {
    const std::string program = std::string(NUVIX_BINARY_DIR) + "/" + p.path;
    if (access(program.c_str(), X_OK) != 0) {
      ADD_FAILURE() << p.path << " is not built";
      continue;
    }
    const std::string name = program.substr(program.rfind('/') + 1);
    for (const char* help : {"--help", "-h"}) {
      const ProgramRun r = RunProgram(dir, program, {help});
      EXPECT_EQ(r.status, 0) << p.path << " " << help << "\n" << r.err;
      EXPECT_NE(r.out.find(name), std::string::npos) << p.path << " " << help << ": no usage on stdout\n"
                                                     << r.out;
      EXPECT_EQ(r.out.rfind("usage: ", 0) == 0 || r.out.rfind("Usage: ", 0) == 0, true) << p.path << "\n"
                                                                                        << r.out;
      EXPECT_EQ(r.err, "") << p.path << " " << help;
    }
    std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"--no-such-option"}, "--no-such-option"}};
    refused.insert(refused.end(), p.refused.begin(), p.refused.end());
    for (const auto& [args, text] : refused) {
      const ProgramRun r = RunProgram(dir, program, args);
      EXPECT_EQ(r.status, 2) << p.path << Joined(args) << "\n" << r.err;
      EXPECT_NE(r.err.find(text), std::string::npos) << p.path << Joined(args) << "\n" << r.err;
      EXPECT_EQ(r.out, "") << p.path << Joined(args);
    }
  }
}

}  // namespace
