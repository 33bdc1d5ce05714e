// Cutting texts to a column's width so that what tells them apart stays: what
// each text shares with its neighbours, and what it is cut to, measured as a
// grid of one-column-per-character (a CJK character two columns, as 宋体 draws it).
#include <gtest/gtest.h>

#include "controls/DistinctElide.h"
#include "tests/controls/ControlTestKit.h"

using namespace ondrevel::controls;

namespace {

// 宋体 at 12 pixels: a Chinese character (and "…") 12 pixels, a Latin one 6.
int advance(const QString& text) {
  int width = 0;
  for (const QChar c : text) width += c.unicode() < 0x2000 ? 6 : 12;
  return width;
}

}  // namespace

TEST(DistinctElide, WhatEachTextSharesWithTheOthers) {
  const struct {
    QStringList texts;
    std::vector<SharedEnds> ends;
  } cases[] = {
      {{QStringLiteral("药品委托生产"), QStringLiteral("药品委托生产延期")}, {{5, 0}, {6, 0}}},
      {{QStringLiteral("苏WT060001"), QStringLiteral("苏WT060002"), QStringLiteral("浙WT070002")},
       {{8, 0}, {8, 0}, {0, 4}}},
      // The same text twice shares nothing with itself; alone, nothing at all.
      {{QStringLiteral("片剂"), QStringLiteral("片剂")}, {{0, 0}, {0, 0}}},
      {{QStringLiteral("片剂")}, {{0, 0}}},
      {{QStringLiteral("江苏恒远制药有限公司"), QStringLiteral("浙江康泰制药有限公司")}, {{0, 6}, {0, 6}}},
      // Never all of a text: one character always differs.
      {{QStringLiteral("甲乙"), QStringLiteral("甲乙丙")}, {{1, 0}, {2, 0}}},
      {{QString(), QStringLiteral("甲")}, {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.join(u'|').toStdString());
    const std::vector<SharedEnds> got = sharedEnds(c.texts);
    ASSERT_EQ(got.size(), c.ends.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].prefix, c.ends[i].prefix) << i;
      EXPECT_EQ(got[i].suffix, c.ends[i].suffix) << i;
    }
  }
}

TEST(DistinctElide, TheSharedStartGivesWayAndTheDistinctPartStays) {
  const struct {
    const char16_t* text;
    SharedEnds ends;
    int width;
    const char16_t* shown;
  } cases[] = {
      // Fits: as it is.
      {u"药品委托生产", {5, 0}, 94, u"药品委托生产"},
      // The grid's application kind column (100 pixels less the cell's margins).
      {u"药品委托生产延期", {6, 0}, 94, u"药品委托…延期"},
      // Acceptance numbers that differ in their last digits.
      {u"苏WT060001", {8, 0}, 52, u"苏WT0…1"},
      {u"苏WT060010", {7, 0}, 52, u"苏WT…10"},
      // Nothing shared: cut at the end, as before.
      {u"江苏恒远制药有限公司", {0, 0}, 60, u"江苏恒远…"},
      {u"江苏恒远制药有限公司", {0, 6}, 60, u"江苏恒远…"},
      // Too narrow even for the distinct part: it is cut at its end after "…".
      {u"药品委托生产延期申请", {6, 0}, 48, u"…延期…"},
      // A shared start and end: the end stays with the distinct part, and gives
      // way after the shared start where there is not room for both.
      {u"江苏恒远（南京）制药有限公司", {4, 6}, 156, u"江苏…（南京）制药有限公司"},
      {u"江苏恒远（南京）制药有限公司", {4, 6}, 120, u"…（南京）制药有限…"},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf16(c.text);
    SCOPED_TRACE(text.toStdString());
    const QString shown = elideDistinct(text, c.ends, c.width, advance);
    EXPECT_EQ(shown, QString::fromUtf16(c.shown));
    EXPECT_LE(advance(shown), c.width);
  }
}
