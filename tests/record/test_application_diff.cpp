// What changed between two applications: only the fields that differ, taken as a
// Save takes them, and of a long text only the lines that differ, paired side by
// side, at a bounded cost whatever the texts hold.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "record/ApplicationDiff.h"
#include "record/DateRoutines.h"

using namespace ondrevel;

namespace {

// Shared base for the field tests. The date passed to empty() is where the old value 2004-03-05 of
// IdeaDate1 comes from, and the memo's three lines let a test change just the last one.
ApplicationRecord filled() {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2004, 3, 5));
  r.setText(FieldId::EntName, QStringLiteral("江苏恒远药业有限公司"));
  r.setText(FieldId::EntrustZip, QStringLiteral("210009"));
  r.setText(FieldId::Memo, QStringLiteral("第一行\r\n第二行\r\n第三行"));
  return r;
}

// Keeps the order of the differences, so a test checks which fields differ and their sequence in
// one comparison.
QList<FieldId> fieldsOf(const QList<FieldDifference>& differences) {
  QList<FieldId> ids;
  for (const FieldDifference& d : differences) ids << d.field;
  return ids;
}

TEST(ApplicationDiff, OnlyTheFieldsThatDifferAsASaveTakesThem) {
  const ApplicationRecord saved = filled();
  EXPECT_TRUE(compareApplications(saved, saved).isEmpty());

  ApplicationRecord blanks = saved;
  blanks.setText(FieldId::EntName, QStringLiteral("  江苏恒远药业有限公司\t"));
  EXPECT_TRUE(compareApplications(saved, blanks).isEmpty()) << "blanks around a one-line value are not stored";

  ApplicationRecord changed = saved;
  changed.setText(FieldId::EntrustZip, QStringLiteral("210008"));
  changed.setDate(FieldId::IdeaDate1, kNullDate);
  // Two blanks at the end of the memo alter its third line only, so a single row 3/3 is expected.
  changed.setText(FieldId::Memo, saved.text(FieldId::Memo) + QStringLiteral("  "));
  const QList<FieldDifference> differences = compareApplications(saved, changed);
  // Memo comes before IdeaDate1 although the date was set first: the order doesn't follow the
  // edits. The indexes 0, 1 and 2 used below rely on it.
  EXPECT_EQ(fieldsOf(differences), (QList<FieldId>{FieldId::EntrustZip, FieldId::Memo, FieldId::IdeaDate1}));
  EXPECT_EQ(differences[0].oldValue, QStringLiteral("210009"));
  EXPECT_EQ(differences[0].newValue, QStringLiteral("210008"));
  EXPECT_TRUE(differences[0].lines.isEmpty());
  EXPECT_EQ(differences[2].oldValue, QStringLiteral("2004-03-05"));
  EXPECT_EQ(differences[2].newValue, QString()) << "no date";
  // A long text's blanks count.
  EXPECT_EQ(differences[1].lines, (QList<LineDifference>{{3, 3, QStringLiteral("第三行"), QStringLiteral("第三行  ")}}));
}

TEST(ApplicationDiff, LongTextsLineByLine) {
  const auto l = [](std::initializer_list<const char*> lines) {
    QStringList list;
    for (const char* line : lines) list << QString::fromUtf8(line);
    return list;
  };
  const struct {
    const char* what;
    QStringList older, newer;
    // Each row holds the old line number, the new one, then both texts. Numbers count from 1, and
    // 0 means no line on that side. With a,x,y,c against a,z,c, x pairs with z as 2/2 and y is
    // left over as 3/0. A removed empty line has two empty texts, so only its numbers show it.
    QList<LineDifference> rows;
  } cases[] = {
      {"equal", l({"a", "b"}), l({"a", "b"}), {}},
      {"a line changed", l({"a", "b", "c"}), l({"a", "B", "c"}), {{2, 2, "b", "B"}}},
      {"a line put in", l({"a", "c"}), l({"a", "b", "c"}), {{0, 2, "", "b"}}},
      {"a line taken out", l({"a", "b", "c"}), l({"a", "c"}), {{2, 0, "b", ""}}},
      {"two out, one in, paired in order", l({"a", "x", "y", "c"}), l({"a", "z", "c"}),
       {{2, 2, "x", "z"}, {3, 0, "y", ""}}},
      {"changes apart keep their own numbers", l({"1", "2", "3", "4", "5"}), l({"1", "two", "3", "4", "five", "6"}),
       {{2, 2, "2", "two"}, {5, 5, "5", "five"}, {0, 6, "", "6"}}},
      {"from nothing", {}, l({"a"}), {{0, 1, "", "a"}}},
      {"to nothing", l({"a", ""}), {}, {{1, 0, "a", ""}, {2, 0, "", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(lineDifferences(c.older, c.newer), c.rows);
  }
  // CR LF counts as one break, and a lone LF or CR also ends a line. A closing break leaves an
  // empty last line, while a null text has no lines at all.
  EXPECT_EQ(textLines(QStringLiteral("a\r\nb\nc\rd")), l({"a", "b", "c", "d"}));
  EXPECT_EQ(textLines(QStringLiteral("a\r\n")), l({"a", ""}));
  EXPECT_TRUE(textLines(QString()).isEmpty());
}

TEST(ApplicationDiff, HugeTextsCostABoundedAmount) {
  // Two memos of nothing but line breaks and letters, as a hostile file may hold.
  QStringList older{QStringLiteral("同")};
  QStringList newer{QStringLiteral("同")};
  for (int i = 1; i < 80000; ++i) {
    // The old side repeats 0 to 6 and the new side U0 to U4, so no line after the first has an
    // equal. Comparing each old line with each new one would take about 6.4 billion steps.
    older << QString::number(i % 7);
    newer << QStringLiteral("U") + QString::number(i % 5);
  }
  QElapsedTimer timer;
  timer.start();
  const QList<LineDifference> rows = lineDifferences(older, newer);
  EXPECT_LT(timer.elapsed(), 5000);
  // Both sides have 79999 unmatched lines, so each row pairs one old with one new and none is left
  // over.
  EXPECT_EQ(rows.size(), 80000 - 1) << "every line but the equal first one, paired";
}

}  // namespace
