#pragma once
#include <QAbstractTableModel>
#include <QVariant>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "db/SearchStatement.h"

namespace ondrevel {

class Database;
class Statement;

// The search dialog's result list: runs a search statement and gives its rows to
// the grid. On the local file the rows are read as the grid asks for them, so a
// table of many thousand applications shows its first rows at once; on a server
// the whole result is taken at opening, so the connection is free for the next
// statement. The statement and its values are kept after closing, so the same
// search can be run again.
class SearchResultModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit SearchResultModel(QObject* parent = nullptr);
  ~SearchResultModel() override;

  // Rows read from the local file when a list opens, and at each request of the
  // grid as it scrolls: a few screenfuls.
  static constexpr int kFirstRead = 64;

  // Runs `statement` on `database`, replacing the rows (throws OndrevelError).
  void open(Database& database, const BoundStatement& statement);
  // Runs the kept statement again (throws OndrevelError; nothing when none).
  void reopen();
  // Empties the list; the statement is kept.
  void close();
  bool isOpen() const { return m_open; }
  const BoundStatement& statement() const { return m_statement; }

  // Reads rows until `row` (0-based) is loaded or the result ends.
  void fetchThrough(int row);

  int serialNo(int row) const;
  QString enterpriseName(int row) const;
  // A listed value as stored (dates as dates).
  QVariant value(int row, SearchColumn column) const;

  static QString columnTitle(int column);
  static int columnWidth(int column);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent = {}) const override;
  // A failure to read further rows is told through readFailed().
  void fetchMore(const QModelIndex& parent = {}) override;

 signals:
  // Reading rows the grid asked for as it scrolled failed, for this reason.
  void readFailed(const QString& message);

 private:
  // A listed row: each column's text as the grid shows it, but for the two
  // dates, which are kept as dates (invalid where the table holds NULL) and
  // written in the user's short form when shown.
  struct Row {
    std::array<QString, kSearchColumnCount> texts;
    std::array<QDate, 2> dates;
  };
  std::vector<Row> readBatch(int count);
  void readRows(int count);
  void dropResult();
  bool nextRow(Row& row);
  // The statement once its result is done with: kept prepared, as the next
  // search is mostly of the same conditions (查询 again, a sort, a reopen after
  // a delete), and preparing costs as much as reading a screenful.
  void keepPrepared();
  std::unique_ptr<Statement> takePrepared(const QString& text);

  Database* m_database = nullptr;
  BoundStatement m_statement;
  // The open result: on the local file read through the engine's own handle.
  std::unique_ptr<Statement> m_result;
  std::unique_ptr<Statement> m_prepared;  // done with, finished, ready for the same text
  std::vector<Row> m_rows;
  bool m_open = false;
};

}  // namespace ondrevel
