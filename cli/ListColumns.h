#pragma once
// The columns `list` writes: the search dialog's grid unless --columns names
// others, of the fifty fields and the grid's columns, by caption or column name.
#include <QList>
#include <QString>
#include <QStringList>

namespace ondrevel::cli {

struct ListColumn {
  enum class Kind { Key, Text, Date };
  QString column;  // of Register
  QString title;   // the heading a table, CSV or workbook gives it
  Kind kind = Kind::Text;
};

// The search grid's columns, in its order, under its titles.
const QList<ListColumn>& gridColumns();

// The columns `names` names, separated by commas (the Chinese "，" and "、" too),
// each a grid title ("药品名称"), a field's caption or label ("受理日期",
// "委托方省份"), or a column or field name ("RegisterDate", letter case aside).
// A caption keeps the heading the user wrote; a name gets the column's caption.
// UsageError names a column that is none, with the captions there are.
QList<ListColumn> chosenColumns(const QString& names);

// Every caption --columns takes, one per column, in catalogue order after the grid's.
QStringList columnCaptions();

// The select list of `columns`.
QString selectList(const QList<ListColumn>& columns);

}  // namespace ondrevel::cli
