/*
 * Keeps a fixed table of small named scenes as script text and looks them up by name. The text is
 * handed out unparsed, and the views point at string literals, so they stay valid for the whole
 * run of the program.
 */
#include <array>
#include <utility>

#include "sim/scene/scene.h"

namespace nuvix::sim {

namespace {

// Sized for a frame of a few hundred millimetres; positions are touch-area fractions.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kBuiltins{{
    {"tap", "# one short tap in the middle\ntap at=0 x=0.5 y=0.5 r=4 len=6\n"},
    {"hold", "# one finger resting\nhold at=0 len=200 x=0.4 y=0.6 r=4\n"},
    {"drag", "# one finger along an L-shaped path\ndrag at=0 len=150 path=0.2,0.3;0.8,0.3;0.8,0.7 r=4\n"},
    {"pinch", "# two fingers moving apart\npinch at=0 len=120 x=0.5 y=0.5 from=20 to=60 angle=20 r=4\n"},
    {"rotate",
     "# two fingers turning about their middle\nrotate at=0 len=120 x=0.5 y=0.5 dist=40 from=0 to=120 r=4\n"},
    {"fingers",
     "# five fingers down at once\nfingers at=0 len=100 n=5 x=0.5 y=0.5 spacing=22 angle=10 r=4\n"},
    {"cross", "# two fingers whose paths cross\ncross at=0 len=120 x=0.5 y=0.5 size=50 r=4\n"},
    {"palm", "# a resting palm\npalm at=0 len=100 x=0.5 y=0.55 w=50 h=70 angle=15\n"},
    {"offarea",
     "# a finger that comes in from beyond the left edge\ndrag at=0 len=120 path=-0.15,0.5;0.6,0.5 r=4\n"},
}};

}  // namespace

// Scans the table in order for an exact, case-sensitive match; an unknown or empty name gives
// nullopt.
std::optional<std::string_view> BuiltinSceneText(std::string_view name) {
  for (const auto& [n, text] : kBuiltins)
    if (n == name) return text;
  return std::nullopt;
}

// Names come in table order, and each one is accepted by BuiltinSceneText. The vector is new on
// each call, but its views share the table's storage.
std::vector<std::string_view> BuiltinSceneNames() {
  std::vector<std::string_view> names;
  for (const auto& b : kBuiltins) names.push_back(b.first);
  return names;
}

}  // namespace nuvix::sim
