/*
 * Lists groups of saved applications that may be resubmissions of one another, as JSON,
 * tab-separated text or an aligned table. SubmissionKeys gives the groups as lists of keys,
 * narrowed to the search conditions if there are any; the grid's rows for those keys are then read
 * in batches into one hash, and each form walks the groups in order and looks its rows up there.
 * Groups and rows come from separate statements, so a key may have no row by then, and each form
 * passes over it.
 */
#include "cli/ListResubmissions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "cli/Console.h"
#include "cli/ListRows.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/SearchStatement.h"
#include "db/SubmissionKeys.h"
#include "platform/Errors.h"

namespace ondrevel::cli {
namespace {

constexpr int kCellWidth = 60;  // as list's table cuts a cell
// Bounds the length of one "in (...)" list: 1200 keys take three statements, of 500, 500 and 200.
constexpr qsizetype kKeysPerStatement = 500;

// The grid's column titles, in its order.
QStringList gridTitles() {
  QStringList titles;
  for (const ListColumn& column : gridColumns()) titles << column.title;
  return titles;
}

struct GroupRow {
  int group;
  QStringList cells;  // the grid's columns as list shows them
  int serialNo;
};

// Ends inside the open bracket; gridRows() adds the numbers and closes it. Columns are selected in
// the order of SearchColumn, so its values serve as indexes into the result and into the cells
// kept from it.
QString gridSelect() {
  QStringList columns;
  for (int i = 0; i < kSearchGridColumnCount; ++i) columns << searchColumnName(static_cast<SearchColumn>(i));
  return QStringLiteral("select ") + columns.join(u',') + QStringLiteral(" from Register where SerialNo in (");
}

// The grid's row of each of `keys`, by key. The keys are the database's own
// integers, written into the statement as numbers.
QHash<int, QStringList> gridRows(Database& database, const QList<int>& keys) {
  QHash<int, QStringList> rows;
  // With no keys the loop does not run, so no statement with an empty list is sent. A key without
  // a row is simply absent from the hash.
  for (qsizetype from = 0; from < keys.size(); from += kKeysPerStatement) {
    QStringList numbers;
    for (int key : keys.mid(from, kKeysPerStatement)) numbers << QString::number(key);
    BoundStatement statement;
    statement.text = gridSelect() + numbers.join(u',') + QStringLiteral(") order by SerialNo");
    const auto result = ListRows::run(database, statement);
    while (result->next()) {
      QStringList cells;
      for (int column = 0; column < kSearchGridColumnCount; ++column) cells << result->text(column);
      rows.insert(result->integer(int(SearchColumn::SerialNo)), cells);
    }
  }
  return rows;
}

// Names the fields the group's members share. Both reasons can hold at once, which gives four
// names.
QJsonArray sameMembers(const SubmissionGroup& group) {
  QJsonArray same;
  if (group.sameNumber) same.append(QStringLiteral("SerialNumber"));
  if (group.sameSubject)
    for (const char* name : {"DrugWH", "EntrustEntName", "AcceptEntName"}) same.append(QString::fromLatin1(name));
  return same;
}

QString groupTitle(int number, const SubmissionGroup& group) {
  QStringList same;
  if (group.sameNumber) same << QStringLiteral("受理编号相同");
  if (group.sameSubject) same << QStringLiteral("药品批准文号、委托方和受托方相同");
  return QStringLiteral("第%1组，%2份：%3").arg(number).arg(group.serialNos.size()).arg(same.join(QStringLiteral("；")));
}

}  // namespace

int listResubmissions(Database& database, const SearchConditions* selection, ListForm form) {
  SubmissionKeys keys(database);
  // Checked before anything is read, so a missing table gives a message that says how it comes to
  // be, not a bare SQL error.
  if (!keys.available())
    throw OndrevelError(QStringLiteral("数据库中还没有查找重复报送所需的表 SubmissionKey："
                                       "它由这一版本程序的第一次保存或导入建立"));
  // A null selection means no conditions were given and groups() runs without a filter. Conditions
  // that match nothing are different: the filter is still passed and refuses every key.
  QSet<int> selected;
  if (selection)
    for (int key : selectedKeys(database, *selection)) selected.insert(key);
  const QList<SubmissionGroup> groups =
      selection ? keys.groups([&](int serialNo) { return selected.contains(serialNo); }) : keys.groups();
  // Keys of all groups are gathered first so that the rows are read in batches rather than with a
  // statement per group.
  QList<int> members;
  for (const SubmissionGroup& group : groups) members << group.serialNos;
  const QHash<int, QStringList> rows = gridRows(database, members);

  if (form == ListForm::Json) {
    QJsonArray out;
    for (qsizetype g = 0; g < groups.size(); ++g) {
      QJsonArray applications;
      for (int key : groups[g].serialNos) {
        const auto row = rows.constFind(key);
        if (row == rows.constEnd()) continue;  // deleted since
        QJsonObject object;
        for (int column = 0; column < kSearchGridColumnCount; ++column) {
          const QString name = searchColumnName(static_cast<SearchColumn>(column));
          // The key goes out as a number, the other columns as the text the grid shows.
          if (column == int(SearchColumn::SerialNo))
            object.insert(name, key);
          else
            object.insert(name, (*row)[column]);
        }
        applications.append(object);
      }
      // Groups are numbered from 1 by their place in the list, as in the other two forms, so a
      // number means the same group in each for the same data.
      out.append(QJsonObject{{QStringLiteral("group"), int(g + 1)},
                             {QStringLiteral("same"), sameMembers(groups[g])},
                             {QStringLiteral("applications"), applications}});
    }
    printUtf8(jsonText(QJsonDocument(out)));
    return 0;
  }

  if (form == ListForm::Tsv) {
    // Written even when there are no groups, so a script finds the heading line in any case; the
    // group number is an extra first column.
    QString text = QStringLiteral("组\t") + gridTitles().join(u'\t') + u'\n';
    for (qsizetype g = 0; g < groups.size(); ++g)
      for (int key : groups[g].serialNos) {
        const auto row = rows.constFind(key);
        if (row == rows.constEnd()) continue;
        QStringList cells;
        for (const QString& cell : *row) cells << tsvField(cell);
        text += QString::number(g + 1) + u'\t' + cells.join(u'\t') + u'\n';
      }
    printOut(text);
    return 0;
  }

  // Only the table says in words that nothing was found, on stderr so that stdout stays empty; it
  // is not a failure, hence 0.
  if (groups.isEmpty()) {
    printErr(QStringLiteral("没有可能重复报送的申报资料\n"));
    return 0;
  }
  // Each group under its title, its rows lined up with those of every group.
  const TerminalCharset& charset = TerminalCharset::current();
  QList<int> widths;
  for (const QString& title : gridTitles()) widths << displayWidth(title);
  QHash<int, QStringList> shown;
  // Widths are taken over the rows of all groups before a line is written. The hash gives them in
  // no set order, which does not matter for a maximum.
  for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
    QStringList cells;
    for (int column = 0; column < kSearchGridColumnCount; ++column) {
      // Cut and escaped first, then measured, since the width that counts is that of the text as
      // it will show.
      cells << charset.visible(tableCell(it.value()[column], kCellWidth));
      widths[column] = std::max(widths[column], displayWidth(cells.back()));
    }
    shown.insert(it.key(), cells);
  }
  const auto line = [&](const QStringList& cells) {
    QString text;
    for (int column = 0; column < kSearchGridColumnCount; ++column) {
      if (column > 0) text += QStringLiteral("  ");
      // The last column is not padded, and spaces left by empty cells at the end are trimmed
      // below, so lines carry no trailing blanks.
      text += column + 1 < kSearchGridColumnCount ? padToWidth(cells[column], widths[column]) : cells[column];
    }
    while (text.endsWith(u' ')) text.chop(1);
    return text + u'\n';
  };
  QString text;
  for (qsizetype g = 0; g < groups.size(); ++g) {
    if (g > 0) text += u'\n';
    text += groupTitle(int(g + 1), groups[g]) + u'\n' + line(gridTitles());
    // Follows the group's own order of keys, not the hash's.
    for (int key : groups[g].serialNos)
      if (shown.contains(key)) text += line(shown[key]);
  }
  printOut(text);
  return 0;
}

}  // namespace ondrevel::cli
