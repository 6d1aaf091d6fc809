// Scene scripts: the text format with its errors, the built-in scenes and where the scripted
// contacts are in each frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene.h"

namespace nuvix::sim {
namespace {

// Feeds one broken script at a time to ParseScene. The result must be not ok, carry the right
// errorLine, and have a message that opens with that line and contains the expected fragment.
TEST(SceneParse, ErrorsNameTheirLine) {
  struct Case {
    const char* text;
    int line;
    const char* mentions;
  };
  const std::vector<Case> cases = {
      {"tap at=0 x=0.5 y=0.5\nwiggle at=3\n", 2, "unknown command wiggle"},
      {"# comment\n\nhold at=0 x=0.5 y=0.5\n", 3, "missing len="},
      {"hold at=0 len=10 x=0.5 y=abc\n", 1, "bad number for y"},
      {"tap at=0 x=0.5 y=0.5 colour=red\n", 1, "unknown key colour"},
      {"tap at=0 x=0.5 y=0.5 x=0.2\n", 1, "given twice"},
      {"tap at=0 x=0.5 y=0.5\ntap at=-1 x=0.5 y=0.5\n", 2, "at must be a whole number"},
      {"hold at=0 len=0 x=0.5 y=0.5\n", 1, "len must be a whole number of frames of at least 1"},
      {"drag at=0 len=9 path=0.1,0.1\n", 1, "at least two points"},
      {"drag at=0 len=9 path=0.1;0.2,0.3\n", 1, "U,V pairs"},
      {"tap at=0 x=0.5 y=0.5 r=0\n", 1, "r must be above 0"},
      {"scene warmup=10\nscene ambient=300\n", 2, "ambient"},
      {"fingers at=0 len=5 n=2.5 x=0.5 y=0.5 spacing=10\n", 1, "n must be"},
      {"tap at=0 x=0.5 y=0.5 stray\n", 1, "expected key=value"},
      {"light at=10 len=5 to=0\n", 1, "light to must lie in 1..255"},
      {"scene ambient=160\nlight at=10 len=5 to=255.5\n", 2, "light to must lie in 1..255"},
      {"light at=10 len=0 to=120\n", 1, "len must be a whole number of frames of at least 1"},
      {"light at=10 to=120\n", 1, "missing len="},
      {"light len=1 to=120\n", 1, "missing at="},
      {"light at=10 len=1\n", 1, "missing to="},
      {"light at=10 len=1 to=120 x=0.5\n", 1, "unknown key x"},
      {"light at=10 len=20 to=120\nlight at=29 len=1 to=160\n", 2,
       "starts before the light of line 1 ends (at=30)"},
      {"light at=300 len=1 to=120\n# later\nlight at=100 len=1 to=160\n", 3, "follow each other in time"},
  };
  for (const Case& c : cases) {
    const SceneParseResult r = ParseScene(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.errorLine, c.line) << c.text;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // the message has to open with the line number, not merely contain it.
    EXPECT_EQ(r.error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << r.error;
  }
}

TEST(SceneParse, CommandsExpandIntoStrokes) {
  const SceneParseResult r = ParseScene(
      "scene warmup=10 tail=5 ambient=180 spread=10 noise=2 seed=9\n"
      "tap at=0 x=0.5 y=0.5          # a short tap\n"
      "pinch at=20 len=30 x=0.5 y=0.5 from=10 to=40\n"
      "fingers at=0 len=8 n=4 x=0.5 y=0.5 spacing=20\n"
      "palm at=100 len=50 x=0.4 y=0.6 w=40 h=60 angle=10\n");
  ASSERT_TRUE(r.ok) << r.error;
  const Scene& s = r.scene;
  EXPECT_EQ(s.settings.warmup, 10u);
  EXPECT_EQ(s.settings.ambient, 180);
  // One stroke from the tap, two from the pinch, four from the fingers line with n=4 and one from
  // the palm. They stay in script order, which is why index 0 below is the tap and index 7 the
  // palm.
  ASSERT_EQ(s.strokes.size(), 1u + 2u + 4u + 1u);
  EXPECT_EQ(s.strokes[0].length, 4u);  // tap default
  EXPECT_EQ(s.strokes[7].kind, ContactKind::Ellipse);
  // The palm finishes last, at 100 + 50 = 150, so the scene has 10 warm-up frames, 150 scripted
  // ones and a tail of 5: 165 in total.
  EXPECT_EQ(s.FrameCount(), 10u + 150u + 5u);
  for (std::string_view name : BuiltinSceneNames()) {
    Scene b;
    std::string err;
    EXPECT_TRUE(LoadScene(std::string(name), &b, &err)) << name << ": " << err;
    EXPECT_FALSE(b.strokes.empty()) << name;
  }
  Scene none;
  std::string err;
  EXPECT_FALSE(LoadScene("/nonexistent/scene.txt", &none, &err));
  EXPECT_NE(err.find("no built-in scene"), std::string::npos);
  EXPECT_FALSE(LoadScene(NUVIX_SOURCE_DIR, &none, &err)) << "a folder is no scene";

  // A scene file: its errors carry the file name and the line.
  const std::string path = ::testing::TempDir() + "/h6_scene_test.scene";
  for (const auto& [text, ok] : std::vector<std::pair<std::string, bool>>{
           {"scene warmup=3\nhold at=0 len=5 x=0.5 y=0.5\n", true}, {"\nhold at=0 x=0.5 y=0.5\n", false}}) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // LoadScene opens the path. The second pass replaces the first text.
    std::ofstream(path) << text;
    Scene f;
    EXPECT_EQ(LoadScene(path, &f, &err), ok) << text;
    if (ok) {
      EXPECT_EQ(f.name, path);
      EXPECT_EQ(f.FrameCount(), 3u + 5u + 30u);
    } else {
      EXPECT_EQ(err, path + ": line 2: missing len=");
    }
  }
  std::remove(path.c_str());
}

// Light lines: steps, ramps and several in a row, each from the level the one before left.
TEST(SceneParse, LightLinesFollowEachOtherInTime) {
  const SceneParseResult r = ParseScene(
      "scene warmup=10 tail=5 ambient=160\n"
      "light at=20 len=1 to=120      # a step\n"
      "tap at=0 x=0.5 y=0.5\n"
      "light at=30 len=40 to=200     # a rise, right after nothing\n"
      "light at=70 len=4 to=100      # a fall right where the rise ends\n");
  ASSERT_TRUE(r.ok) << r.error;
  const Scene& s = r.scene;
  ASSERT_EQ(s.light.size(), 3u);
  EXPECT_EQ(s.light[1].sourceLine, 4);
  EXPECT_EQ(s.FrameCount(), 10u + 74u + 5u) << "the tail counts from the last light change";
  struct Case {
    uint32_t frame;  // from the first warm-up frame
    double level;
  };
  // Script time t is the frame less the 10 warm-up frames, and a light has gone (t - at + 1) / len
  // of its way at t. Frame 59 is t = 49, 20/40 of the way from 120 to 200, hence 160; frame 80 is
  // t = 70, 1/4 of the way from 200 to 100, hence 175.
  for (const Case& c : std::vector<Case>{{0, 160},
                                         {29, 160},
                                         {30, 120},  // the step's own frame
                                         {39, 120},
                                         {40, 122},  // 1/40 of the way to 200
                                         {59, 160},
                                         {79, 200},  // the rise's last frame
                                         {80, 175},
                                         {83, 100},
                                         {5000, 100}})
    EXPECT_DOUBLE_EQ(s.LightLevelAt(c.frame), c.level) << c.frame;

  const SceneParseResult none = ParseScene("scene warmup=10 ambient=160\ntap at=0 x=0.5 y=0.5\n");
  ASSERT_TRUE(none.ok);
  for (uint32_t f : {0u, 10u, 1000u}) EXPECT_EQ(none.scene.LightLevelAt(f), 160.0);
}

TEST(SceneMotion, ContactsFollowTheirPathsInDeviceUnits) {
  KspProfile p;  // 32 x 18 elements of 5 mm: touch area 2048 x 1152 from (-1024, -576)
  const KspResult k = GenerateKsp(p);
  ASSERT_TRUE(k.ok) << k.error;
  ASSERT_DOUBLE_EQ(k.model.UnitsPerMm(), 64.0 / 5.0);
  const SceneParseResult r = ParseScene(
      "scene warmup=5\n"
      "drag at=0 len=11 path=0,0;1,0 r=5\n"
      "pinch at=20 len=3 x=0.5 y=0.5 from=10 to=30\n");
  ASSERT_TRUE(r.ok) << r.error;
  const Scene& s = r.scene;
  EXPECT_TRUE(ContactsAt(s, k.model, 4).empty());  // warm-up
  struct Case {
    uint32_t frame;
    double x;
  };
  // A drag of 11 frames reaches the end of its path on the eleventh, so it moves in 10 steps:
  // frame 10 is script frame 5, halfway, and x = -1024 + 0.5 * 2048 = 0.
  for (const Case& c : std::vector<Case>{{5, -1024}, {10, 0}, {15, 1024}}) {
    const auto cs = ContactsAt(s, k.model, c.frame);
    ASSERT_EQ(cs.size(), 1u) << c.frame;
    EXPECT_NEAR(cs[0].x, c.x, 1e-9) << c.frame;
    EXPECT_NEAR(cs[0].y, -576, 1e-9);
    EXPECT_NEAR(cs[0].rx, 5 * 64.0 / 5.0, 1e-9);
  }
  EXPECT_TRUE(ContactsAt(s, k.model, 16).empty());  // lifted after 11 frames
  // Here the x field holds the distance between the two fingers in millimetres. Three frames take
  // it from 10 to 30 in steps of 10, and comparing by hypot leaves the direction of the pinch
  // open.
  for (const Case& c : std::vector<Case>{{25, 10}, {26, 20}, {27, 30}}) {
    const auto cs = ContactsAt(s, k.model, c.frame);
    ASSERT_EQ(cs.size(), 2u);
    EXPECT_NEAR(std::hypot(cs[0].x - cs[1].x, cs[0].y - cs[1].y), c.x * k.model.UnitsPerMm(), 1e-9);
  }
}

}  // namespace
}  // namespace nuvix::sim
