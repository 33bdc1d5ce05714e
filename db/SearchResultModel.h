#pragma once
#include <QAbstractTableModel>
#include <QVariant>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "db/SearchStatement.h"

namespace ondrevel {

class Database;
class Statement;

// The search dialog's result list: runs a search statement and gives its rows to
// the grid, which shows the first ones at once however many there are. On the
// local file the rows are read from the open result as the grid asks for them.
// On a server no result is left half read (the session would stay busy with it,
// and the window's own Save and Delete with it): the rows are read a page at a
// time by their key (SearchPages), each page a whole request, and only the pages
// near what the grid shows are kept, so that scrolling to the last of a million
// rows works and memory stays bounded. The number of rows is asked for when the
// grid first goes past the first page. The statement and its values are kept
// after closing, so the same search can be run again.
class SearchResultModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit SearchResultModel(QObject* parent = nullptr);
  ~SearchResultModel() override;

  // Rows read from the local file when a list opens, and at each request of the
  // grid as it scrolls: a few screenfuls; on a server the rows of one page.
  static constexpr int kFirstRead = 64;
  // Pages of a server's list kept at most (the rest is read again when needed).
  static constexpr int kKeptPages = 32;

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
  static void readRow(Statement& rows, Row& row);
  // A server's list, by pages.
  struct Page {
    std::vector<Row> rows;
    quint64 used = 0;  // when it was last asked for
  };
  void openPaged();
  const Row* rowAt(int row) const;    // a server's row, its page read if need be (throws)
  const Row* cachedRow(int row) const;
  Page& loadPage(int page) const;     // throws OndrevelError
  std::vector<Row> readPage(std::optional<qint64> after) const;
  std::optional<qint64> keyAtOffset(qint64 offset) const;
  void learnCount();                  // throws OndrevelError
  void forgetFarPages(int keep) const;
  Statement& pageStatement(std::unique_ptr<Statement>& slot, const QString& text) const;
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
  // A server's list.
  bool m_paged = false;
  SearchPages m_pages;
  int m_known = 0;      // rows known to be there while the count is not known
  qint64 m_count = -1;  // how many rows the list has; -1: not asked yet
  mutable std::map<int, Page> m_cached;         // by page number
  mutable std::map<int, qint64> m_pageAfter;    // the key before each page read so far
  mutable quint64 m_uses = 0;
  mutable bool m_failed = false;                // reading a page for the grid failed: told once
  mutable std::unique_ptr<Statement> m_firstRows, m_pageRows, m_keyAt, m_counted;
};

}  // namespace ondrevel
