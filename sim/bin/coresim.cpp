// coresim: runs a scripted scene through the touch core in-process (no service, no device link)
// and prints, frame by frame, the touch points that come out: identifier, state, raw position
// and size; with --truth also where the scripted contacts really are.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/le_bytes.h"
#include "sim/ksp/ksp_generator.h"
#include "sim/scene/scene_player.h"
#include "touchcore/touch_system.h"

using namespace nuvix;
using namespace nuvix::sim;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: coresim --scene NAME|FILE [--ksp FILE | --core 1|2 --edges N --emitters XxY]\n"
               "               [--fps N] [--frames N] [--max-touches N] [--truth] [--all-frames]\n"
               "  built-in scenes:");
  for (std::string_view n : BuiltinSceneNames()) std::fprintf(stderr, " %.*s", int(n.size()), n.data());
  std::fprintf(stderr, "\n");
}

long Number(const char* s, long lo, long hi, const char* what) {
  char* end = nullptr;
  const long v = std::strtol(s, &end, 10);
  if (!s[0] || *end || v < lo || v > hi) {
    std::fprintf(stderr, "coresim: bad value for %s: %s\n", what, s);
    std::exit(2);
  }
  return v;
}

const char* StateName(uint8_t s) {
  switch (s) {
    case kTouchDown: return "down";
    case kTouchMove: return "move";
    case kTouchUp: return "up";
    default: return "?";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string sceneArg, kspPath;
  KspProfile profile;
  long fps = 200, frames = -1, maxTouches = 10;
  bool truth = false, allFrames = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "coresim: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--scene") sceneArg = value();
    else if (a == "--ksp") kspPath = value();
    else if (a == "--core") profile.coreType = uint8_t(Number(value(), 1, 255, "--core"));
    else if (a == "--edges") profile.edges = uint8_t(Number(value(), 2, 4, "--edges"));
    else if (a == "--emitters") {
      const std::string s = value();
      const size_t x = s.find('x');
      profile.xNodes = uint16_t(Number(s.substr(0, x).c_str(), 2, 4000, "--emitters"));
      if (x != std::string::npos) profile.yNodes = uint16_t(Number(s.substr(x + 1).c_str(), 2, 4000, "--emitters"));
    } else if (a == "--fps") fps = Number(value(), 1, 2000, "--fps");
    else if (a == "--frames") frames = Number(value(), 1, 100000000, "--frames");
    else if (a == "--max-touches") maxTouches = Number(value(), 0, 255, "--max-touches");
    else if (a == "--truth") truth = true;
    else if (a == "--all-frames") allFrames = true;
    else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "coresim: unknown option %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (sceneArg.empty()) {
    Usage();
    return 2;
  }
  Scene scene;
  std::string err;
  if (!LoadScene(sceneArg, &scene, &err)) {
    std::fprintf(stderr, "coresim: %s\n", err.c_str());
    return 1;
  }

  std::vector<uint8_t> blob;
  if (!kspPath.empty()) {
    std::ifstream f(kspPath, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "coresim: cannot read %s: %s\n", kspPath.c_str(), std::strerror(errno));
      return 1;
    }
    blob.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } else {
    const KspResult k = GenerateKsp(profile);
    if (!k.ok) {
      std::fprintf(stderr, "coresim: %s\n", k.error.c_str());
      return 1;
    }
    blob = k.blob;
  }
  auto player = ScenePlayer::FromKsp(blob, scene, &err);
  if (!player) {
    std::fprintf(stderr, "coresim: cannot model the frame: %s\n", err.c_str());
    return 1;
  }

  CTouchSystem ts;
  CoreSettings settings;
  settings.maxTouches = uint8_t(maxTouches);
  if (!ts.Load(blob, &settings)) {
    std::fprintf(stderr, "coresim: core load failed (core type %u)\n", unsigned(blob.size() > 43 ? blob[43] : 0));
    return 1;
  }
  ts.ApplySettings(nullptr);
  FramePointBuffer* points = ts.NewPointFrame();
  if (!points) {
    std::fprintf(stderr, "coresim: no room for the point frame\n");
    return 1;
  }

  const RectD area = player->Model().TouchArea();
  const uint32_t total = frames > 0 ? uint32_t(frames) : player->FrameCount();
  std::vector<uint8_t> buffer(player->PayloadLength() + 64, 0);
  ScanFrame sf;
  sf.buffer = buffer.data();
  sf.payload = buffer.data();
  sf.receiveCapacity = uint16_t(std::min<size_t>(buffer.size(), 0xFFFF));
  std::printf("# %s on %zu beams, %u frames at %ld fps (first %u warm-up)\n", scene.name.c_str(),
              player->PayloadLength(), total, fps, player->WarmupFrames());
  for (uint32_t f = 0; f < total; ++f) {
    uint8_t request[16];
    for (int w = 0; w < 4; ++w) StoreU32(request + 4 * w, sf.scanRequest[w]);
    const size_t n = player->RenderFrame(f, request, std::span<uint8_t>(buffer.data(), player->PayloadLength()));
    sf.payloadLength = uint16_t(n);
    sf.frameValue = uint32_t(uint64_t(f) * 1000 / uint64_t(fps));
    sf.sequence = uint8_t(f);
    if (!ts.FeedFrame(sf)) {
      std::printf("frame %u refused by the core\n", f);
      continue;
    }
    ts.ProcessFrame();
    std::vector<std::string> lines;
    char buf[200];
    while (ts.CollectPoints(*points)) {
      for (const TouchPoint* p = points->points; p; p = p->next) {
        std::snprintf(buf, sizeof buf, "  id %u %s raw %d,%d size %dx%d area %u", p->touchId, StateName(p->state),
                      p->rawX, p->rawY, p->rawWidth, p->rawHeight, p->rawArea);
        lines.push_back(buf);
      }
    }
    const std::vector<Contact> contacts = truth ? player->ContactsAt(f) : std::vector<Contact>{};
    if (lines.empty() && contacts.empty() && !allFrames) continue;
    std::printf("frame %u t=%ums request 0x%08x points %zu\n", f, sf.frameValue, LoadU32(request), lines.size());
    for (const std::string& l : lines) std::printf("%s\n", l.c_str());
    for (const Contact& c : contacts)
      std::printf("  true %.0f,%.0f %s %.0fx%.0f\n", c.x - area.left, c.y - area.top,
                  c.kind == ContactKind::Disc ? "disc" : "palm", 2 * c.rx, 2 * c.ry);
  }
  return 0;
}
