// The option parsers of coresim, kspgen and framesim: the exit code and first message for bad
// command lines, and what a good one leaves in the options.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/cli/coresim_options.h"
#include "sim/cli/framesim_options.h"
#include "sim/cli/kspgen_options.h"
#include "sim/frame/sim_frame_state.h"
#include "tools/testsupport/temp_folder.h"

namespace nuvix::sim {
namespace {

// argv of a command line split at spaces, the program name first.
struct Argv {
  // Runs of spaces give no empty words, and an empty line leaves only the program name, which is
  // how the rows with "" test a bare call. There is no quoting, so a value can't contain a space.
  explicit Argv(const std::string& line) {
    words.push_back("tool");
    for (size_t at = 0; at < line.size();) {
      const size_t space = line.find(' ', at);
      const size_t end = space == std::string::npos ? line.size() : space;
      if (end > at) words.push_back(line.substr(at, end - at));
      // Without a further space, end is line.size(), so this steps past the end and stops the
      // loop.
      at = end + 1;
    }
    // The pointers are taken only once words is complete: a push_back that reallocates the vector
    // moves the strings, and pointers taken earlier could dangle. For the same reason words must
    // not change afterwards.
    for (std::string& w : words) pointers.push_back(w.data());
  }
  int argc() const { return int(pointers.size()); }
  char** argv() { return pointers.data(); }
  std::vector<std::string> words;
  std::vector<char*> pointers;
};

// One command line and its expected outcome. The strings are borrowed, so whatever they point to
// must outlive the ExpectRows call.
struct Row {
  const char* args;
  std::optional<int> exit;  // nullopt: the tool runs
  const char* firstLine;    // first line on standard error ("" for none)
};

// Options is named by the caller because it can't be deduced; Parse is deduced from the parser
// passed in. Each row gets a fresh Options, so no setting carries over from one row to the next.
template <class Options, class Parse>
void ExpectRows(const std::vector<Row>& rows, Parse parse) {
  for (const Row& row : rows) {
    Argv a(row.args);
    Options o;
    // The capture spans the parser call alone and must be ended before the checks, so that each
    // row sees only its own messages.
    testing::internal::CaptureStderr();
    const std::optional<int> exit = parse(a.argc(), a.argv(), &o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exit, row.exit) << row.args;
    // Only the text up to the first newline counts, so a parser may print more below it. With no
    // newline, find gives npos and substr keeps the whole text; silence compares equal to "".
    EXPECT_EQ(err.substr(0, err.find('\n')), row.firstLine) << row.args;
  }
}

TEST(CliOptionsTest, CoresimCommandLines) {
  // "--bogus" alone must be named as unknown although the scene is missing too, so the complaint
  // about the word comes before the usage line. A refused frame word such as --edges 5 is reported
  // by its bare key, without the dashes.
  ExpectRows<CoresimOptions>(
      {
          {"", 2,
           "usage: coresim --scene NAME|FILE [--ksp FILE | --profile NAME|FILE | --core 1..9 --edges N "
           "--emitters XxY]"},
          {"--scene", 2, "coresim: --scene needs a value"},
          {"--scene walk --fps", 2, "coresim: --fps needs a value"},
          {"--scene walk --fps 0", 2, "coresim: bad value for --fps: 0"},
          {"--scene walk --fps abc", 2, "coresim: bad value for --fps: abc"},
          {"--scene walk --frames 0", 2, "coresim: bad value for --frames: 0"},
          {"--max-touches 256 --scene walk", 2, "coresim: bad value for --max-touches: 256"},
          {"--bogus", 2, "coresim: unknown option --bogus"},
          {"--scene walk --edges 5", 2, "coresim: bad value for edges: 5 (2, 3 or 4)"},
          {"--help", 0, ""},  // the usage goes to standard output
          {"--scene walk", std::nullopt, ""},
      },
      ParseCoresimOptions);

  // --max-touches 0 is a valid value here, whereas --fps and --frames refuse 0 in the rows above.
  Argv a("--scene walk --core 2 --edges 3 --fps 50 --frames 7 --max-touches 0 --truth --summary");
  CoresimOptions o;
  ASSERT_EQ(ParseCoresimOptions(a.argc(), a.argv(), &o), std::nullopt);
  EXPECT_EQ(o.scene, "walk");
  EXPECT_EQ(o.profile.coreType, 2);
  EXPECT_EQ(o.profile.edges, 3);
  EXPECT_EQ(o.fps, 50);
  EXPECT_EQ(o.frames, 7);
  EXPECT_EQ(o.maxTouches, 0);
  // allFrames was not asked for and must stay off beside the two switches that were.
  EXPECT_TRUE(o.truth && o.summary && !o.allFrames);
}

TEST(CliOptionsTest, KspgenCommandLines) {
  // "--core 3" is a good word but names no output, so it ends in the usage line; --read does
  // without -o. The last three rows name one file as k.ksp, ./k.ksp and d/../k.ksp: comparing the
  // raw strings would catch only the first of them.
  ExpectRows<KspgenOptions>(
      {
          {"", 2, "usage: kspgen [options] -o FILE"},
          {"--core 3", 2, "usage: kspgen [options] -o FILE"},
          {"--core", 2, "kspgen: missing value for --core"},
          {"stray", 2, "kspgen: unexpected argument stray"},
          {"--line 3:0 -o x", 2, "kspgen: bad value for line: 3:0 (G:SLANT[:LEVEL], G 1 or 2)"},
          {"--profile nosuch -o x", 2, "kspgen: no built-in profile and no readable file named nosuch"},
          {"--out x.ksp", 2, "kspgen: unknown option --out"},  // no profile key either
          {"--bogus", 2, "kspgen: unknown option --bogus"},
          {"--help", 0, ""},
          {"--read some.ksp", std::nullopt, ""},
          {"-o k.ksp --model k.ksp", 2,
           "kspgen: --model k.ksp names the KSP file itself; give the model a file of its own"},
          {"-o k.ksp --model ./k.ksp", 2,
           "kspgen: --model ./k.ksp names the KSP file itself; give the model a file of its own"},
          {"--read d/../k.ksp --model k.ksp", 2,
           "kspgen: --model k.ksp names the KSP file itself; give the model a file of its own"},
      },
      ParseKspgenOptions);

  // Profile words win over the profile wherever they stand; lines come after the counts.
  Argv a("--emitters 40x20 --profile t1-4edge --line 1:0 --line 1:25deg -o out.ksp --model m.txt");
  KspgenOptions o;
  ASSERT_EQ(ParseKspgenOptions(a.argc(), a.argv(), &o), std::nullopt);
  EXPECT_EQ(o.out, "out.ksp");
  EXPECT_EQ(o.modelOut, "m.txt");
  EXPECT_EQ(o.profile.xNodes, 40);
  EXPECT_EQ(o.profile.yNodes, 20);
  // Exactly the two lines given, with none from the profile beside them.
  ASSERT_EQ(o.profile.lines.size(), 2u);
  // 20 x tan 25 degrees is about 9.3, hence 9. The 20 comes from --emitters, so the angle can be
  // turned into an offset only after the final counts are known.
  EXPECT_EQ(o.profile.lines[1].offset, 9);  // 20 elements across at 25 degrees
}

TEST(CliOptionsTest, FramesimCommandLines) {
  // The numeric rows sit just outside the accepted ranges: 0 for a count of 1..64, 0 and 10 for a
  // core type of 1..9. When two options exclude each other, the message blames the later one, here
  // --config.
  ExpectRows<FramesimOptions>(
      {
          {"", 2, "usage: framesim --dir DIR [options]"},
          {"--dir", 2, "framesim: missing value for --dir"},
          {"--dir d --count 0", 2, "framesim: bad count (1..64) for --count"},
          {"--dir d --core-type 0", 2, "framesim: bad core type (1..9) for --core-type"},
          {"--dir d --core-type 10", 2, "framesim: bad core type (1..9) for --core-type"},
          {"--dir d --serial ABC", 2,
           "framesim: serial of at most 15 characters starting with Z for --serial"},
          {"--dir d --mode fast", 2, "framesim: mode hid-only or bulk for --mode"},
          {"--dir d --outputs hid --config x", 2,
           "framesim: --outputs and --config exclude each other for --config"},
          // Named as unknown, not taken for an option without its value or with the next word.
          {"--dir d --bogus 1", 2, "framesim: unknown option --bogus"},
          {"--bogus", 2, "framesim: unknown option --bogus"},
          {"--bogus --dir d", 2, "framesim: unknown option --bogus"},
          {"--help", 0, ""},
          {"--dir d --core-type 6 --mode bulk --no-state", std::nullopt, ""},
      },
      ParseFramesimOptions);

  // Unlike coresim, framesim accepts --fps 0.
  Argv a("--dir d --count 3 --serial ZABC --core-type 9 --fps 0 --hardware-letter Q --reset-state");
  FramesimOptions o;
  ASSERT_EQ(ParseFramesimOptions(a.argc(), a.argv(), &o), std::nullopt);
  EXPECT_EQ(o.dir, "d");
  EXPECT_EQ(o.count, 3u);
  EXPECT_EQ(o.serial, "ZABC");
  EXPECT_EQ(o.coreType, 9u);
  EXPECT_EQ(o.fps, 0u);
  EXPECT_EQ(o.letter, 'Q');
  // --reset-state must not switch the state file off as well.
  EXPECT_TRUE(o.resetState && !o.noState);
}

// framesim writes its state file and makes its folder: a path that holds anything else is
// refused and left as it is.
TEST(CliOptionsTest, FramesimRefusesPathsThatAreNotItsOwn) {
  test::TempFolder tmp("framesim-paths");
  ASSERT_TRUE(tmp.Valid());
  const std::string text = tmp / "notes.txt", dir = tmp.MakeSub("sim"), state = tmp / "frame.state";
  std::ofstream(text) << "my notes\n";
  // A genuine state file, so that the accepting row below has something the parser can recognise.
  ASSERT_TRUE(SaveSimFrameState(state, SimFrameState{}));
  const std::string notState =
      "framesim: --state " + text + " is not a frame's state file; it is left as it is";
  // The c_str() pointers into temporary strings stay valid because those temporaries live until
  // the end of this whole call; building the rows in a separate statement would leave them
  // dangling. --reset-state does not override the refusal of a foreign file, and a folder is
  // refused as a state file too. Paths that don't exist yet are accepted, and with --no-state the
  // foreign file named by --state is no obstacle.
  ExpectRows<FramesimOptions>(
      {
          {("--dir " + text).c_str(), 2, ("framesim: --dir " + text + " is not a folder").c_str()},
          {("--dir " + dir + " --state " + text).c_str(), 2, notState.c_str()},
          {("--dir " + dir + " --state " + text + " --reset-state").c_str(), 2, notState.c_str()},
          {("--dir " + dir + " --state " + tmp.Path()).c_str(), 2,
           ("framesim: --state " + tmp.Path() + " is not a frame's state file; it is left as it is").c_str()},
          {("--dir " + dir + " --state " + state + " --reset-state").c_str(), std::nullopt, ""},
          {("--dir " + dir + " --state " + (tmp / "new.state")).c_str(), std::nullopt, ""},
          {("--dir " + (tmp / "new-sim") + " --state " + text + " --no-state").c_str(), std::nullopt, ""},
      },
      ParseFramesimOptions);
  // Checked after every row has run, including the accepted one that names this file.
  std::ifstream in(text);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "my notes");
}

}  // namespace
}  // namespace nuvix::sim
