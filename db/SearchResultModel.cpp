#include "db/SearchResultModel.h"

#include <QSqlError>
#include <limits>

#include "db/Database.h"
#include "db/StoreValues.h"
#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/UserDateFormats.h"

namespace ondrevel {
namespace {

// Rows read from the local file per request of the grid: more than a screenful.
constexpr int kFetchChunk = 128;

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

bool isDateColumn(int column) {
  return column == static_cast<int>(SearchColumn::WriteDate) || column == static_cast<int>(SearchColumn::RegDate);
}

}  // namespace

SearchResultModel::SearchResultModel(QObject* parent) : QAbstractTableModel(parent) {}

QString SearchResultModel::columnTitle(int column) {
  if (column < 0 || column >= kSearchGridColumnCount) return {};
  return QString::fromUtf8(kGridColumns[column].title);
}

int SearchResultModel::columnWidth(int column) {
  if (column < 0 || column >= kSearchGridColumnCount) return 0;
  return kGridColumns[column].width;
}

void SearchResultModel::open(Database& database, const BoundStatement& statement) {
  close();
  m_database = &database;
  m_statement = statement;
  reopen();
}

void SearchResultModel::reopen() {
  if (!m_database || m_statement.text.isEmpty()) return;
  close();
  QSqlQuery query(m_database->connection());
  // Only the local file is read row by row as the grid scrolls; a server's
  // connection must not stay busy with a half-read result.
  const bool lazy = m_database->engine() == DbEngine::Sqlite;
  query.setForwardOnly(true);
  m_statement.prepareOn(query);
  m_database->exec(query);
  m_query.emplace(std::move(query));
  m_open = true;
  readRows(lazy ? kFetchChunk : std::numeric_limits<int>::max());
}

void SearchResultModel::close() {
  m_open = false;
  if (m_query) {
    m_query->finish();
    m_query.reset();
  }
  clearRows();
}

void SearchResultModel::clearRows() {
  if (m_rows.empty()) return;
  beginRemoveRows({}, 0, static_cast<int>(m_rows.size()) - 1);
  m_rows.clear();
  endRemoveRows();
}

void SearchResultModel::readRows(int count) {
  if (!m_query) return;
  std::vector<Row> fresh;
  while (static_cast<int>(fresh.size()) < count) {
    if (!m_query->next()) {
      const QSqlError error = m_query->lastError();
      m_query->finish();
      m_query.reset();
      if (error.isValid()) throw OndrevelError(databaseErrorText(error));
      break;
    }
    Row row;
    for (int i = 0; i < kSearchColumnCount; ++i) {
      QVariant value = m_query->value(i);
      if (isDateColumn(i)) value = value.isNull() ? QVariant() : QVariant(dateFromColumn(value));
      row[i] = std::move(value);
    }
    fresh.push_back(std::move(row));
  }
  if (fresh.empty()) return;
  const int first = static_cast<int>(m_rows.size());
  beginInsertRows({}, first, first + static_cast<int>(fresh.size()) - 1);
  m_rows.insert(m_rows.end(), std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
  endInsertRows();
}

void SearchResultModel::fetchThrough(int row) {
  while (m_query && row >= static_cast<int>(m_rows.size())) readRows(std::max(kFetchChunk, row + 1 - static_cast<int>(m_rows.size())));
}

int SearchResultModel::serialNo(int row) const { return value(row, SearchColumn::SerialNo).toInt(); }

QString SearchResultModel::enterpriseName(int row) const {
  return value(row, SearchColumn::EnterpriseName).toString();
}

QVariant SearchResultModel::value(int row, SearchColumn column) const {
  if (row < 0 || row >= static_cast<int>(m_rows.size())) return {};
  return m_rows[row][static_cast<int>(column)];
}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int SearchResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kSearchGridColumnCount;
}

QVariant SearchResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const QVariant stored = value(index.row(), static_cast<SearchColumn>(index.column()));
  if (isDateColumn(index.column())) return stored.isNull() ? QString() : stored.toDate().toString(shortDateFormat());
  return stored.toString();
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return columnTitle(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  return {};
}

bool SearchResultModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && m_query.has_value(); }

void SearchResultModel::fetchMore(const QModelIndex& parent) {
  // Asked by the grid as it scrolls: a failure here has no caller to go to.
  if (!parent.isValid()) guarded([this] { readRows(kFetchChunk); });
}

}  // namespace ondrevel
