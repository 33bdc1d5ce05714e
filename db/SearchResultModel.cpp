#include "db/SearchResultModel.h"

#include <QSqlError>
#include <limits>

#include "db/Database.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "platform/UserDateFormats.h"
#include "record/DateRoutines.h"

namespace ondrevel {
namespace {

constexpr int kFetchChunk = SearchResultModel::kFirstRead;

struct GridColumn {
  const char* title;  // UTF-8
  int width;
};
constexpr std::array<GridColumn, kSearchGridColumnCount> kGridColumns = {{
    {"唯一编号", 54},
    {"受理编号", 58},
    {"委托生产类型", 100},
    {"委托方企业名称", 187},
    {"药品名称", 96},
    {"药品规格", 83},
    {"药品批准文号", 110},
    {"剂型", 73},
    {"受托方企业名称", 200},
    {"填报日期", 71},
    {"保存日期", 73},
}};

// A date in the user's short form; the program's own form "yyyy-MM-dd" is
// written by hand, as the grid writes two dates for every row it paints.
QString shortDateText(QDate date) {
  const QString format = shortDateFormat();
  return format == kRequiredShortDateFormat ? isoDateText(date) : date.toString(format);
}

bool isDateColumn(int column) {
  return column == static_cast<int>(SearchColumn::WriteDate) || column == static_cast<int>(SearchColumn::RegDate);
}

// Where a date column's date is kept in a row.
int dateSlot(int column) { return column == static_cast<int>(SearchColumn::WriteDate) ? 0 : 1; }

}  // namespace

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractTableModel(parent) {}

SearchResultModel::~SearchResultModel() = default;

QString SearchResultModel::columnTitle(int column) {
  if (column < 0 || column >= kSearchGridColumnCount) return {};
  return QString::fromUtf8(kGridColumns[column].title);
}

int SearchResultModel::columnWidth(int column) {
  if (column < 0 || column >= kSearchGridColumnCount) return 0;
  return kGridColumns[column].width;
}

void SearchResultModel::open(Database& database, const BoundStatement& statement) {
  m_database = &database;
  m_statement = statement;
  reopen();
}

void SearchResultModel::reopen() {
  if (!m_database || m_statement.text.isEmpty()) return;
  // One reset for the whole change: the grid drops the old rows and takes the
  // new ones in one go.
  beginResetModel();
  struct EndReset {
    SearchResultModel* model;
    ~EndReset() { model->endResetModel(); }
  } endReset{this};
  dropResult();
  // A server that ended the session since the last search gets a new one first.
  m_database->reconnectIfBroken();
  std::unique_ptr<Statement> statement = takePrepared(m_statement.text);
  if (!statement) statement = m_database->statement(m_statement.text);
  for (const auto& [placeholder, value] : m_statement.values) statement->bind(placeholder, value);
  statement->execute();
  m_result = std::move(statement);
  m_open = true;
  // The local file is read row by row as the grid scrolls; a server's
  // connection must not stay busy with a half-read result.
  m_rows = readBatch(m_database->dialect().readsResultsAsAsked() ? kFetchChunk : std::numeric_limits<int>::max());
}

void SearchResultModel::close() {
  if (!m_open && !m_result && m_rows.empty()) return;
  beginResetModel();
  dropResult();
  endResetModel();
}

void SearchResultModel::dropResult() {
  m_open = false;
  keepPrepared();
  m_rows.clear();
}

void SearchResultModel::keepPrepared() {
  if (!m_result) return;
  // Finished first: a statement left mid-result would hold the local file's
  // read transaction, and a server's session.
  m_result->finish();
  m_prepared = std::move(m_result);
}

std::unique_ptr<Statement> SearchResultModel::takePrepared(const QString& text) {
  std::unique_ptr<Statement> kept = std::move(m_prepared);
  // A statement of another connection, or one whose connection or session has
  // gone since, is not used again.
  if (!kept || !kept->runs(text, *m_database)) return nullptr;
  return kept;
}

// The next row of the open result into `row`; false after the last, when the
// result is let go. Throws OndrevelError when reading fails.
bool SearchResultModel::nextRow(Row& row) {
  if (!m_result) return false;
  bool more = false;
  try {
    more = m_result->next();
  } catch (...) {
    m_result.reset();
    throw;
  }
  if (!more) {
    keepPrepared();
    return false;
  }
  // Each text as the grid shows it (a number as its digits), the dates as dates.
  for (int i = 0; i < kSearchColumnCount; ++i) {
    if (isDateColumn(i))
      row.dates[dateSlot(i)] = m_result->date(i);
    else
      row.texts[i] = m_result->text(i);
  }
  return true;
}

std::vector<SearchResultModel::Row> SearchResultModel::readBatch(int count) {
  std::vector<Row> fresh;
  if (!m_result) return fresh;
  if (count <= kFetchChunk) fresh.reserve(count);
  Row row;
  while (static_cast<int>(fresh.size()) < count && nextRow(row)) fresh.push_back(std::move(row));
  return fresh;
}

void SearchResultModel::readRows(int count) {
  std::vector<Row> fresh = readBatch(count);
  if (fresh.empty()) return;
  const int first = static_cast<int>(m_rows.size());
  beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
  m_rows.insert(m_rows.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  endInsertRows();
}

void SearchResultModel::fetchThrough(int row) {
  while (m_result && row >= static_cast<int>(m_rows.size())) readRows(std::max(kFetchChunk, row + 1 - static_cast<int>(m_rows.size())));
}

int SearchResultModel::serialNo(int row) const { return value(row, SearchColumn::SerialNo).toInt(); }

QString SearchResultModel::enterpriseName(int row) const {
  return value(row, SearchColumn::EnterpriseName).toString();
}

QVariant SearchResultModel::value(int row, SearchColumn column) const {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return {};
  const int at = static_cast<int>(column);
  if (!isDateColumn(at)) return m_rows[row].texts[at];
  const QDate date = m_rows[row].dates[dateSlot(at)];
  return date.isValid() ? QVariant(date) : QVariant();
}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SearchResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kSearchGridColumnCount;
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  // Straight from the row, not through value(): the grid asks for every cell it
  // paints, and the round trip of a date through a QVariant showed in the search's time.
  const int row = index.row();
  const int column = index.column();
  if (row >= static_cast<int>(m_rows.size()) || column >= kSearchColumnCount) return {};
  if (!isDateColumn(column)) return m_rows[row].texts[column];
  const QDate date = m_rows[row].dates[dateSlot(column)];
  return date.isValid() ? shortDateText(date) : QString();
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return columnTitle(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  return {};
}

bool SearchResultModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && m_result != nullptr;
}

void SearchResultModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  // Asked by the grid as it scrolls: a failure here has no caller to go to, and
  // goes to whoever shows the list.
  try {
    readRows(kFetchChunk);
  } catch (const std::exception& error) {
    emit readFailed(messageOf(error));
  }
}

}  // namespace ondrevel
