#pragma once
// `list --xlsx`: the listed applications as a workbook, and the sheet of the
// applications a report counted.
#include <QList>
#include <QString>

#include "cli/ListColumns.h"

namespace ondrevel::cli {

class ListRows;
class Sheet;

struct ListWorkbookOutcome {
  int rows = 0;
  QString warning;  // lines for stderr: values longer than a cell holds, rows beyond the sheet's
};

// Writes the rows under their titles into `sheet`, row 0 the header. With
// `stopAtLastRow`, rows beyond the sheet's last are counted and left out (the
// outcome's warning says so, and the sheet's last line too); otherwise they are a failure.
ListWorkbookOutcome writeListSheet(ListRows& rows, const QList<ListColumn>& columns, Sheet& sheet, bool stopAtLastRow);

// A workbook of one sheet, "申报资料", at `path`, which takes it only whole and is
// never replaced without `replace`. Throws OndrevelError (nothing is then written).
ListWorkbookOutcome writeListWorkbook(ListRows& rows, const QList<ListColumn>& columns, const QString& path,
                                      bool replace);

// What a sheet's cut cells call for on stderr.
QString cutCellsWarning(const QString& path, const Sheet& sheet);

}  // namespace ondrevel::cli
