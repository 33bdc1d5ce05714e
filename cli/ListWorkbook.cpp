/*
 * Copies rows from a ListRows cursor into a worksheet and gathers the warnings to show the user.
 * writeListWorkbook builds a file around that one sheet, while the report command calls
 * writeListSheet on a workbook of its own. The cursor is read once, front to back, so it is used
 * up afterwards. cutCellsWarning belongs after the rows are written, because it reports what the
 * sheet had to cut by then.
 */
#include "cli/ListWorkbook.h"

#include <QFileInfo>

#include "cli/ListRows.h"
#include "cli/TerminalText.h"
#include "cli/WholeFile.h"
#include "cli/Workbook.h"

namespace ondrevel::cli {

ListWorkbookOutcome writeListSheet(ListRows& rows, const QList<ListColumn>& columns, Sheet& sheet, bool stopAtLastRow) {
  QStringList titles;
  for (const ListColumn& column : columns) titles << column.title;
  sheet.header(titles);
  ListWorkbookOutcome outcome;
  int row = 1;
  int left = 0;
  while (rows.next()) {
    // One row kept for the line that says how many were left out.
    if (stopAtLastRow && row >= Sheet::kMaxRows - 1) {
      // Reading goes on to the end so that the note gives the exact number left out. If kMaxRows
      // were 10, rows 1 to 8 would hold applications and row 9 the note; 20 applications would
      // leave 12.
      ++left;
      continue;
    }
    for (int column = 0; column < columns.size(); ++column) {
      switch (columns[column].kind) {
        case ListColumn::Kind::Key: sheet.number(row, column, rows.integer(column)); break;
        case ListColumn::Kind::Date: sheet.date(row, column, rows.date(column)); break;
        case ListColumn::Kind::Text: sheet.text(row, column, rows.utf8(column)); break;
      }
    }
    ++row;
    ++outcome.rows;
  }
  if (left > 0) {
    sheet.boldText(row, 0, QStringLiteral("另有%1份申报资料未列出：工作表最多%2行").arg(left).arg(Sheet::kMaxRows));
    outcome.warning += QStringLiteral("警告：工作表“%1”只列出了前%2份申报资料，另有%3份未列出（工作表最多%4行）\n")
                           .arg(sheet.name())
                           .arg(outcome.rows)
                           .arg(left)
                           .arg(Sheet::kMaxRows);
  }
  return outcome;
}

QString cutCellsWarning(const QString& path, const Sheet& sheet) {
  if (sheet.cutCells() == 0) return {};
  return QStringLiteral("%1：警告：工作表“%2”中有%3个值超过了单元格能容纳的%4个字符，只写入了前%4个（%5%6）；"
                        "--csv 写出完整的值\n")
      .arg(oneLine(path), sheet.name())
      .arg(sheet.cutCells())
      .arg(Sheet::kMaxCellCharacters)
      .arg(sheet.firstCutCells().join(QStringLiteral("、")), sheet.cutCells() > sheet.firstCutCells().size() ? QStringLiteral("…") : QString());
}

ListWorkbookOutcome writeListWorkbook(ListRows& rows, const QList<ListColumn>& columns, const QString& path,
                                      bool replace) {
  removeLeftovers(QFileInfo(path).absolutePath());
  ListWorkbookOutcome outcome;
  writeWholeFileBy(path, replace, [&](const QString& partPath) {
    Workbook book(partPath);
    Sheet& sheet = book.addSheet(QStringLiteral("申报资料"));
    outcome = writeListSheet(rows, columns, sheet, false);
    sheet.setPrinting(Sheet::Printing::OnePageWide);
    book.close();
    // Asked for inside the lambda, since `sheet` belongs to `book`, which ends with it; `outcome`
    // lives outside and carries the text out.
    outcome.warning += cutCellsWarning(path, sheet);
  });
  return outcome;
}

}  // namespace ondrevel::cli
