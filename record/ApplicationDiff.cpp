/*
 * Compares two application records field by field in the text form each value takes, and breaks a
 * differing long text into rows of changed lines. The line comparison first sets aside the equal
 * start and end, then finds a longest common run of the rest with a table. Walking that table
 * gives a list of edits, and those between two equal lines are paired into rows.
 */
#include "record/ApplicationDiff.h"

#include <QRegularExpression>
#include <cstdint>
#include <vector>

#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

// The most cells the table of common lines may have: two memos of a thousand
// lines each, far beyond a real one, in a few megabytes.
constexpr qsizetype kMaxTableCells = qsizetype(4) << 20;

// Indices are 0-based into the whole lists; -1 marks the side that lacks the line.
struct Edit {
  enum Kind { Same, Out, In } kind;
  int oldIndex;
  int newIndex;
};

// The lines taken out and put in between two equal ones, paired up.
void pairRun(const QStringList& older, const QStringList& newer, const QList<int>& out, const QList<int>& in,
             QList<LineDifference>& rows) {
  const qsizetype count = std::max(out.size(), in.size());
  for (qsizetype i = 0; i < count; ++i) {
    LineDifference row;
    if (i < out.size()) {
      row.oldLine = out[i] + 1;
      row.oldText = older[out[i]];
    }
    if (i < in.size()) {
      row.newLine = in[i] + 1;
      row.newText = newer[in[i]];
    }
    rows << row;
  }
}

}  // namespace

QString comparedValue(const ApplicationRecord& stored, FieldId field) {
  if (fieldDef(field).kind == FieldKind::Date) {
    const QDate date = stored.date(field);
    // An invalid date and kNullDate both read as empty, so they do not differ from each other.
    return date.isValid() && date != kNullDate ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
  }
  return stored.takenText(field);
}

QStringList textLines(const QString& text) {
  // CR LF has to come first, or "a\r\nb" would split into three lines instead of two.
  static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
  // split() would give one empty line here.
  if (text.isEmpty()) return {};
  return text.split(lineEnd);
}

QList<LineDifference> lineDifferences(const QStringList& older, const QStringList& newer) {
  const int n = int(older.size());
  const int m = int(newer.size());
  // The equal start and end need no table.
  int start = 0;
  while (start < n && start < m && older[start] == newer[start]) ++start;
  int endOld = n;
  int endNew = m;
  // Stopping at `start` keeps a line from being matched twice: "a" against "a", "a" leaves one
  // line put in.
  while (endOld > start && endNew > start && older[endOld - 1] == newer[endNew - 1]) {
    --endOld;
    --endNew;
  }
  const int a = endOld - start;
  const int b = endNew - start;

  QList<Edit> edits;
  if (a > 0 && b > 0 && qsizetype(a + 1) * (b + 1) <= kMaxTableCells) {
    // common[i][j]: the longest run of common lines of older[i..] and newer[j..].
    // Within the cap no run is longer than 2,048 lines.
    std::vector<std::uint16_t> common(size_t(a + 1) * size_t(b + 1), 0);
    const auto at = [&](int i, int j) -> std::uint16_t& { return common[size_t(i) * size_t(b + 1) + size_t(j)]; };
    // Filled from the end, since a cell reads those at i + 1 and j + 1; the extra row and column
    // stay 0.
    for (int i = a - 1; i >= 0; --i)
      for (int j = b - 1; j >= 0; --j)
        at(i, j) = older[start + i] == newer[start + j] ? std::uint16_t(at(i + 1, j + 1) + 1)
                                                        : std::max(at(i + 1, j), at(i, j + 1));
    int i = 0;
    int j = 0;
    while (i < a && j < b) {
      if (older[start + i] == newer[start + j]) {
        edits << Edit{Edit::Same, start + i, start + j};
        ++i;
        ++j;
      } else if (at(i + 1, j) >= at(i, j + 1)) {
        edits << Edit{Edit::Out, start + i, -1};
        ++i;
      } else {
        edits << Edit{Edit::In, -1, start + j};
        ++j;
      }
    }
    for (; i < a; ++i) edits << Edit{Edit::Out, start + i, -1};
    for (; j < b; ++j) edits << Edit{Edit::In, -1, start + j};
  } else {
    // Also reached when one side has nothing left, where one of the loops does nothing.
    for (int i = 0; i < a; ++i) edits << Edit{Edit::Out, start + i, -1};
    for (int j = 0; j < b; ++j) edits << Edit{Edit::In, -1, start + j};
  }

  QList<LineDifference> rows;
  QList<int> out;
  QList<int> in;
  for (const Edit& edit : edits) {
    if (edit.kind == Edit::Same) {
      pairRun(older, newer, out, in, rows);
      out.clear();
      in.clear();
    } else {
      (edit.kind == Edit::Out ? out : in) << (edit.kind == Edit::Out ? edit.oldIndex : edit.newIndex);
    }
  }
  // No equal line follows the last run to flush it.
  pairRun(older, newer, out, in, rows);
  return rows;
}

QList<FieldDifference> compareApplications(const ApplicationRecord& older, const ApplicationRecord& newer) {
  QList<FieldDifference> differences;
  for (const FieldDef& def : fieldCatalogue()) {
    FieldDifference difference{def.id, comparedValue(older, def.id), comparedValue(newer, def.id), {}};
    if (difference.oldValue == difference.newValue) continue;
    // Texts that differ only in CR LF against LF are still listed, with `lines` empty.
    if (def.kind == FieldKind::LongText)
      difference.lines = lineDifferences(textLines(difference.oldValue), textLines(difference.newValue));
    differences << std::move(difference);
  }
  return differences;
}

}  // namespace ondrevel
