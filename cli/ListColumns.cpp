/*
 * Holds the columns that can be listed and finds the ones a user names. The grid's columns come
 * from a fixed list of titles; known() merges them with the field catalogue into one table with
 * two indexes, by caption and by name, built at first use and shared from then on. chosenColumns()
 * looks names up there, and selectList() turns the result into SQL.
 */
#include "cli/ListColumns.h"

#include <QHash>

#include "cli/CommandLine.h"
#include "db/SearchStatement.h"
#include "record/FieldCatalogue.h"

namespace ondrevel::cli {
namespace {

using Kind = ListColumn::Kind;

// The grid's columns and every field, each once, under the heading it is shown by.
struct Known {
  // Both indexes hold positions in this list, so entries are appended but not moved or removed.
  QList<ListColumn> columns;
  QHash<QString, int> byCaption;    // exact
  QHash<QString, int> byName;       // column and field names in lower case
};

const Known& known() {
  static const Known k = [] {
    Known k;
    // Gives the position of a column already present instead of adding it again. The grid goes in
    // first, so a field that is also in the grid keeps the grid's title and kind.
    const auto add = [&k](const ListColumn& column) {
      for (int i = 0; i < k.columns.size(); ++i)
        if (k.columns[i].column == column.column) return i;
      k.columns << column;
      return int(k.columns.size() - 1);
    };
    for (const ListColumn& column : gridColumns()) {
      const int i = add(column);
      k.byCaption.insert(column.title, i);
      k.byName.insert(column.column.toLower(), i);
    }
    for (const FieldDef& def : fieldCatalogue()) {
      const Kind kind = def.kind == FieldKind::Date ? Kind::Date : Kind::Text;
      const int i = add({def.columnName(), fieldLabel(def.id), kind});
      for (const QString& caption : {fieldLabel(def.id), def.accessibleName()})
        if (!k.byCaption.contains(caption)) k.byCaption.insert(caption, i);
      // A column name overwrites what stands under that key, while a field name below only fills a
      // gap, so a column name finds its own column whatever the order of the catalogue.
      k.byName.insert(def.columnName().toLower(), i);
      if (!k.byName.contains(def.nameText().toLower())) k.byName.insert(def.nameText().toLower(), i);
    }
    return k;
  }();
  return k;
}

}  // namespace

const QList<ListColumn>& gridColumns() {
  static const QList<ListColumn> columns = [] {
    // Matched by position with the values of SearchColumn: a new grid column needs its title at
    // the same place here, or titles[i] is wrong or out of range.
    const QStringList titles = {
        QStringLiteral("唯一编号"),     QStringLiteral("受理编号"), QStringLiteral("委托生产类型"),
        QStringLiteral("委托方企业名称"), QStringLiteral("药品名称"), QStringLiteral("药品规格"),
        QStringLiteral("药品批准文号"),   QStringLiteral("剂型"),     QStringLiteral("受托方企业名称"),
        QStringLiteral("填报日期"),     QStringLiteral("保存日期")};
    QList<ListColumn> list;
    for (int i = 0; i < kSearchGridColumnCount; ++i) {
      const auto column = static_cast<SearchColumn>(i);
      const Kind kind = column == SearchColumn::SerialNo ? Kind::Key
                        : column == SearchColumn::WriteDate || column == SearchColumn::RegDate ? Kind::Date
                                                                                               : Kind::Text;
      list << ListColumn{searchColumnName(column), titles[i], kind};
    }
    return list;
  }();
  return columns;
}

QStringList columnCaptions() {
  QStringList captions;
  for (const ListColumn& column : known().columns) captions << column.title;
  return captions;
}

QList<ListColumn> chosenColumns(const QString& names) {
  QString text = names;
  text.replace(QChar(0xFF0C), u',').replace(QChar(0x3001), u',');
  QList<ListColumn> chosen;
  // Blank parts are passed over, so "药品名称，,RegisterDate、" gives two columns. A column named twice
  // is listed twice.
  for (const QString& part : text.split(u',')) {
    const QString name = part.trimmed();
    if (name.isEmpty()) continue;
    const Known& k = known();
    if (const auto caption = k.byCaption.constFind(name); caption != k.byCaption.cend()) {
      ListColumn column = k.columns[*caption];
      // Changes a copy, so the heading the user wrote does not reach the shared table.
      column.title = name;
      chosen << column;
    } else if (const auto byName = k.byName.constFind(name.toLower()); byName != k.byName.cend()) {
      chosen << k.columns[*byName];
    } else {
      throw UsageError{QStringLiteral("--columns 中的“%1”不是列的名称；可用的列：%2")
                           .arg(name, columnCaptions().join(QStringLiteral("、")))};
    }
  }
  if (chosen.isEmpty()) throw UsageError{QStringLiteral("--columns 没有给出列")};
  return chosen;
}

// The order here is the order of the result's columns, by which the writers in list read each
// value. The names come from the table of known columns, not from what the user typed, which lives
// on only in the titles.
QString selectList(const QList<ListColumn>& columns) {
  QStringList names;
  for (const ListColumn& column : columns) names << column.column;
  return names.join(u',');
}

}  // namespace ondrevel::cli
