// SPDX-License-Identifier: MIT
// The user guide that the Help menus open and the package installs: nothing of the source tree
// in it, its pictures beside it, and every link to a section finds its heading, in the text as
// the guide's window reads it.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <set>

#include "dovra/qt_help.h"

namespace dovra {
namespace {

QString Guide() {
  QFile file(QStringLiteral(DOVRA_GUIDE_PATH));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << DOVRA_GUIDE_PATH;
  return QString::fromUtf8(file.readAll());
}

TEST(UserGuideTest, HoldsNothingOfTheSourceTree) {
  const QString guide = Guide();
  for (const char* path : {"build/", "tools/", "tests/", "texts/texts.cpp", "docs/", "dev.sh",
                           "<!-- developer", "store/include"}) {
    EXPECT_EQ(guide.indexOf(QString::fromLatin1(path)), -1) << path;
  }
}

TEST(UserGuideTest, EveryLinkAndPictureResolves) {
  const QString guide = Guide();
  QTextDocument document;
  document.setMarkdown(guide);
  std::set<QString> anchors;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    if (block.blockFormat().headingLevel() > 0) anchors.insert(SectionAnchor(block.text()));
  }
  ASSERT_GT(anchors.size(), 10u);
  const QString folder = QFileInfo(QStringLiteral(DOVRA_GUIDE_PATH)).absolutePath();
  static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
  int sections = 0;
  int pictures = 0;
  for (const QRegularExpressionMatch& match : link.globalMatch(guide)) {
    const QString target = match.captured(1);
    if (target.startsWith(QLatin1String("http://")) ||
        target.startsWith(QLatin1String("https://"))) {
      continue;
    }
    if (target.startsWith(QLatin1Char('#'))) {
      ++sections;
      EXPECT_TRUE(anchors.count(target.mid(1))) << target.toStdString();
    } else {
      pictures += target.endsWith(QLatin1String(".png"));
      EXPECT_TRUE(QFileInfo(folder + QLatin1Char('/') + target).isFile()) << target.toStdString();
    }
  }
  EXPECT_GT(sections, 3);
  EXPECT_GT(pictures, 5);
}

}  // namespace
}  // namespace dovra
