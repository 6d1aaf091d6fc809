// The encoding of one TUIO frame in which N cursors moved, up to the datagrams handed on:
//   TuioBundleEncode/N  the TuioServer's commit: every bundle built in place in its one buffer
//   TuioBundleChurn/N   a frame in which the oldest cursor leaves and a new one comes, so
//                       the alive list changes: removal, addition and commit
//   TuioNaiveEncode/N   each message built in its own heap buffer, then copied into a
//                       growing bundle
// The cursors moved once before the loop; a commit sends the same set messages every time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "osc/OscOutboundPacketStream.h"
#include "platform/tuio_server.h"

namespace nuvix {
namespace {

struct Discard {
  size_t bytes = 0;
  static void Sink(void* context, const char* data, size_t size) {
    auto* d = static_cast<Discard*>(context);
    d->bytes += size;
    benchmark::DoNotOptimize(data);
  }
};

struct Frame {
  Discard discard;
  TuioServer server{&Discard::Sink, &discard, kTuioLoopbackDatagram, "bench"};
  std::vector<TuioCursor*> cursors;
  uint64_t time = 0;
  explicit Frame(int n) {
    server.InitFrame(time);
    for (int i = 0; i < n; ++i) cursors.push_back(server.AddTuioCursor(float(i) / float(n), 0.5f));
    server.CommitFrame();
  }
  void Move() {
    time += 5;
    server.InitFrame(time);
    const float step = float(time % 1000) / 1000.0f;
    for (size_t i = 0; i < cursors.size(); ++i) server.UpdateTuioCursor(cursors[i], cursors[i]->x, step);
  }
};

void TuioBundleEncode(benchmark::State& state) {
  Frame f(int(state.range(0)));
  f.Move();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.server.CommitFrame());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["bytes_per_frame"] = double(f.discard.bytes) / double(state.iterations() + 1);
}

void TuioBundleChurn(benchmark::State& state) {
  Frame f(int(state.range(0)));
  f.Move();
  size_t oldest = 0;
  for (auto _ : state) {
    f.server.InitFrame(f.time);
    f.server.RemoveTuioCursor(f.cursors[oldest]);
    f.cursors[oldest] = f.server.AddTuioCursor(0.25f, 0.75f);
    oldest = (oldest + 1) % f.cursors.size();
    benchmark::DoNotOptimize(f.server.CommitFrame());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["bytes_per_frame"] = double(f.discard.bytes) / double(state.iterations() + 1);
}

constexpr size_t kMessageCapacity = 2048;

// One message in a heap buffer of its own, appended to the bundle with its size.
template <typename Fill>
void AppendMessage(std::vector<char>& bundle, Fill fill) {
  auto buffer = std::make_unique<char[]>(kMessageCapacity);
  osc::OutboundPacketStream p(buffer.get(), kMessageCapacity);
  fill(p);
  const auto size = uint32_t(p.Size());
  const char sizeBytes[4] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
  bundle.insert(bundle.end(), sizeBytes, sizeBytes + 4);
  bundle.insert(bundle.end(), p.Data(), p.Data() + size);
}

void TuioNaiveEncode(benchmark::State& state) {
  Frame f(int(state.range(0)));
  int32_t fseq = 0;
  f.Move();
  for (auto _ : state) {
    std::vector<char> bundle;
    const char header[16] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 1};
    bundle.insert(bundle.end(), header, header + 16);
    AppendMessage(bundle, [&](osc::OutboundPacketStream& p) {
      p << osc::BeginMessage("/tuio/2Dcur") << "source" << f.server.Source().c_str() << osc::EndMessage;
    });
    AppendMessage(bundle, [&](osc::OutboundPacketStream& p) {
      p << osc::BeginMessage("/tuio/2Dcur") << "alive";
      for (const TuioCursor* c : f.cursors) p << osc::int32(c->sessionId);
      p << osc::EndMessage;
    });
    for (const TuioCursor* c : f.cursors) {
      AppendMessage(bundle, [&](osc::OutboundPacketStream& p) {
        p << osc::BeginMessage("/tuio/2Dcur") << "set" << osc::int32(c->sessionId) << c->x << c->y
          << c->xSpeed << c->ySpeed << c->motionAccel << osc::EndMessage;
      });
    }
    AppendMessage(bundle, [&](osc::OutboundPacketStream& p) {
      p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << osc::int32(++fseq) << osc::EndMessage;
    });
    Discard::Sink(&f.discard, bundle.data(), bundle.size());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
  state.counters["bytes_per_frame"] = double(f.discard.bytes) / double(state.iterations() + 1);
}

BENCHMARK(TuioBundleEncode)->Arg(1)->Arg(10)->Arg(100)->Arg(255);
BENCHMARK(TuioBundleChurn)->Arg(1)->Arg(10)->Arg(100)->Arg(255);
BENCHMARK(TuioNaiveEncode)->Arg(1)->Arg(10)->Arg(100)->Arg(255);

}  // namespace
}  // namespace nuvix

BENCHMARK_MAIN();
