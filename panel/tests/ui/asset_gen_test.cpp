// The image generator gives the same bytes on every run, and every image the widgets load.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>

#include "tools/testsupport/temp_folder.h"

namespace nuvix {
namespace {

const QString kGenerator = QStringLiteral(NUVIX_BINARY_DIR "/panel/panel_asset_gen");

TEST(AssetGenerator, Reproducible) {
  test::TempFolder temp;
  const QString a = QString::fromStdString(temp / "a"), b = QString::fromStdString(temp / "b");
  for (const QString& out : {a, b}) ASSERT_EQ(QProcess::execute(kGenerator, {out}), 0);
  const QStringList files = QDir(a + "/png").entryList(QDir::Files, QDir::Name);
  EXPECT_GE(files.size(), 90);
  EXPECT_EQ(files, QDir(b + "/png").entryList(QDir::Files, QDir::Name));
  for (const QString& name : files) {
    QFile fa(a + "/png/" + name), fb(b + "/png/" + name);
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fa.readAll(), fb.readAll()) << name.toStdString();
  }
  for (const char* id : {"128", "166", "239", "248", "273", "316", "431", "441", "446", "449"})
    EXPECT_TRUE(files.contains(QString("%1.png").arg(id))) << id;
}

// The maximum-points switch's "on" images (normal, pressed, hover) are plain plate where the
// badge digits go: x 8..39, y 5..30 of the 46-pixel image (the badge at button x + 10 and
// x + 25, y + 7, digits 16 x 25, the image at button x + 2, y + 2).
TEST(AssetGenerator, TheBadgePlatesArePlainUnderTheDigits) {
  test::TempFolder temp;
  const QString out = QString::fromStdString(temp / "a");
  ASSERT_EQ(QProcess::execute(kGenerator, {out}), 0);
  for (int id : {434, 435, 436}) {
    SCOPED_TRACE(id);
    const QImage image(out + QString("/png/%1.png").arg(id));
    ASSERT_EQ(image.size(), QSize(46, 46));
    const QRgb plate = image.pixel(23, 40);
    EXPECT_EQ(qAlpha(plate), 255);
    int other = 0;
    for (int y = 5; y <= 30; ++y)
      for (int x = 8; x <= 39; ++x) other += image.pixel(x, y) != plate;
    EXPECT_EQ(other, 0);
  }
  // The "off" image keeps its glyph: no badge is drawn on it.
  const QImage off(out + "/png/431.png");
  int ink = 0;
  for (int y = 5; y <= 30; ++y)
    for (int x = 8; x <= 39; ++x) ink += off.pixel(x, y) != off.pixel(23, 40);
  EXPECT_GT(ink, 20);
}

}  // namespace
}  // namespace nuvix
