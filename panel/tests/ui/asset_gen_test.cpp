// The image generator gives the same bytes on every run, and every image the widgets load.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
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

}  // namespace
}  // namespace nuvix
