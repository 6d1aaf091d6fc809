// Every widget test runs inside one QApplication (offscreen unless told otherwise).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "panel/tests/ui/ui_test_support.h"

namespace nuvix::test {

// Compares over the size of a, so b must be at least as large, and a must have 32-bit pixels. One
// differing pixel at 3, 4 gives {3, 4, 1, 1}.
UiRect DiffBox(const QImage& a, const QImage& b) {
  const QImage bb = b.convertToFormat(a.format());
  // Starting values outside the image let the first difference set all four; x1 still at -1 means
  // there was none.
  int x0 = a.width(), y0 = a.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* lb = reinterpret_cast<const QRgb*>(bb.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      if (la[x] != lb[x]) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  }
  return x1 < 0 ? UiRect{} : UiRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  // Checks all four bytes separately, alpha included.
  for (int shift = 0; shift < 32; shift += 8) {
    const int ca = static_cast<int>((a >> shift) & 0xFF), cb = static_cast<int>((b >> shift) & 0xFF);
    if (std::abs(ca - cb) > tolerance) return false;
  }
  return true;
}

namespace {

class QtApplicationEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    // Must come before the QApplication, which reads it when built.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps using these, so they are members declared before it.
  int argc_ = 1;
  char name_[16] = "panel_ui_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

// Registered before main runs; googletest owns and deletes the object.
[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

}  // namespace
}  // namespace nuvix::test
