#include "db/SearchResultModel.h"

#include <QScopeGuard>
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
  if (!m_database->dialect().readsResultsAsAsked()) {
    openPaged();
    return;
  }
  std::unique_ptr<Statement> statement = takePrepared(m_statement.text);
  if (!statement) statement = m_database->statement(m_statement.text);
  for (const auto& [placeholder, value] : m_statement.values) statement->bind(placeholder, value);
  statement->execute();
  m_result = std::move(statement);
  m_open = true;
  // The local file is read row by row as the grid scrolls.
  m_rows = readBatch(kFetchChunk);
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
  m_paged = false;
  m_known = 0;
  m_count = -1;
  m_cached.clear();
  m_pageAfter.clear();
  m_failed = false;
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
  readRow(*m_result, row);
  return true;
}

// Each text as the grid shows it (a number as its digits), the dates as dates.
void SearchResultModel::readRow(Statement& rows, Row& row) {
  for (int i = 0; i < kSearchColumnCount; ++i) {
    if (isDateColumn(i))
      row.dates[dateSlot(i)] = rows.date(i);
    else
      row.texts[i] = rows.text(i);
  }
}

// ---- A server's list, by pages ------------------------------------------------------

void SearchResultModel::openPaged() {
  m_pages = searchPages(m_statement, m_database->dialect(), kFetchChunk);
  m_paged = true;
  m_open = true;
  const Page& first = loadPage(0);
  m_known = int(first.rows.size());
  // A first page that is not full is the whole list.
  if (m_known < kFetchChunk) m_count = m_known;
}

Statement& SearchResultModel::pageStatement(std::unique_ptr<Statement>& slot, const QString& text) const {
  if (!slot || !slot->runs(text, *m_database)) {
    slot.reset();
    slot = m_database->statement(text);
  }
  for (const auto& [placeholder, value] : m_statement.values) slot->bind(placeholder, value);
  return *slot;
}

// One page of rows: the first of the list, or those after the key `after`; each
// page a whole request, so the session is free again when it is read.
std::vector<SearchResultModel::Row> SearchResultModel::readPage(std::optional<qint64> after) const {
  Statement& rows = after ? pageStatement(m_pageRows, m_pages.page) : pageStatement(m_firstRows, m_pages.first);
  const auto done = qScopeGuard([&] { rows.finish(); });
  if (after) rows.bind(QStringLiteral(":PageAfter"), *after);
  rows.execute();
  std::vector<Row> page;
  page.reserve(kFetchChunk);
  Row row;
  while (rows.next()) {
    readRow(rows, row);
    page.push_back(std::move(row));
  }
  return page;
}

// The key of the row at `offset` (0: the first) of the list; nothing when the
// list is shorter.
std::optional<qint64> SearchResultModel::keyAtOffset(qint64 offset) const {
  Statement& key = pageStatement(m_keyAt, m_pages.keyAt);
  const auto done = qScopeGuard([&] { key.finish(); });
  key.bind(QStringLiteral(":PageOffset"), offset);
  key.execute();
  if (!key.next()) return std::nullopt;
  return key.integer(0);
}

// Reads page `page`: after the last key of the page before where that page is
// at hand and full, after the same key as when it was read before, else after
// the key a jump to the last row of the page before finds (the key's index is
// gone through, not the rows).
SearchResultModel::Page& SearchResultModel::loadPage(int page) const {
  const auto cached = m_cached.find(page);
  if (cached != m_cached.end()) {
    cached->second.used = ++m_uses;
    return cached->second;
  }
  Page fresh;
  if (page == 0) {
    fresh.rows = readPage(std::nullopt);
  } else {
    std::optional<qint64> after;
    if (const auto before = m_cached.find(page - 1);
        before != m_cached.end() && int(before->second.rows.size()) == kFetchChunk)
      after = before->second.rows.back().texts[int(SearchColumn::SerialNo)].toLongLong();
    else if (const auto known = m_pageAfter.find(page); known != m_pageAfter.end())
      after = known->second;
    else
      after = keyAtOffset(qint64(page) * kFetchChunk - 1);
    // No such row: the list has become shorter than this page.
    if (after) {
      m_pageAfter[page] = *after;
      fresh.rows = readPage(after);
    }
  }
  fresh.used = ++m_uses;
  forgetFarPages(page);
  return m_cached[page] = std::move(fresh);
}

// Keeps at most kKeptPages pages (`keep` among them), the least lately used go.
void SearchResultModel::forgetFarPages(int keep) const {
  while (int(m_cached.size()) >= kKeptPages) {
    auto oldest = m_cached.end();
    for (auto it = m_cached.begin(); it != m_cached.end(); ++it)
      if (it->first != keep && (oldest == m_cached.end() || it->second.used < oldest->second.used)) oldest = it;
    if (oldest == m_cached.end()) return;
    m_cached.erase(oldest);
  }
}

const SearchResultModel::Row* SearchResultModel::cachedRow(int row) const {
  const auto page = m_cached.find(row / kFetchChunk);
  if (page == m_cached.end()) return nullptr;
  const int at = row % kFetchChunk;
  return at < int(page->second.rows.size()) ? &page->second.rows[at] : nullptr;
}

const SearchResultModel::Row* SearchResultModel::rowAt(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  if (const Row* found = cachedRow(row)) return found;
  const Page& page = loadPage(row / kFetchChunk);
  const int at = row % kFetchChunk;
  return at < int(page.rows.size()) ? &page.rows[at] : nullptr;
}

// The grid goes past the rows known so far: every row of the list is there to
// scroll to from now on, each page read when it is shown.
void SearchResultModel::learnCount() {
  if (!m_paged || m_count >= 0) return;
  Statement& counted = pageStatement(m_counted, m_pages.count);
  qint64 count = 0;
  {
    const auto done = qScopeGuard([&] { counted.finish(); });
    counted.execute();
    if (counted.next()) count = counted.integer(0);
  }
  count = std::min<qint64>(count, std::numeric_limits<int>::max());
  if (count > m_known) {
    beginInsertRows({}, m_known, int(count) - 1);
    m_count = count;
    endInsertRows();
  } else {
    // Rows deleted since the first page was read: the list ends where it is known.
    m_count = m_known;
  }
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
  if (m_paged) {
    if (m_count < 0 && row >= m_known) learnCount();
    if (rowCount() > 0) rowAt(std::min(row, rowCount() - 1));
    return;
  }
  while (m_result && row >= static_cast<int>(m_rows.size())) readRows(std::max(kFetchChunk, row + 1 - static_cast<int>(m_rows.size())));
}

int SearchResultModel::serialNo(int row) const { return value(row, SearchColumn::SerialNo).toInt(); }

QString SearchResultModel::enterpriseName(int row) const {
  return value(row, SearchColumn::EnterpriseName).toString();
}

QVariant SearchResultModel::value(int row, SearchColumn column) const {
  const Row* found = nullptr;
  if (m_paged)
    found = rowAt(row);
  else if (row >= 0 && row < static_cast<int>(m_rows.size()))
    found = &m_rows[row];
  if (!found) return {};
  const int at = static_cast<int>(column);
  if (!isDateColumn(at)) return found->texts[at];
  const QDate date = found->dates[dateSlot(at)];
  return date.isValid() ? QVariant(date) : QVariant();
}

int SearchResultModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  if (m_paged) return m_count >= 0 ? int(m_count) : m_known;
  return static_cast<int>(m_rows.size());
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
  if (column >= kSearchColumnCount) return {};
  const Row* found = nullptr;
  if (!m_paged) {
    if (row >= static_cast<int>(m_rows.size())) return {};
    found = &m_rows[row];
  } else if (!(found = cachedRow(row))) {
    // A page the grid scrolled to: read now. A failure is told once, after the
    // painting (which cannot show a message), and not tried again for this list.
    if (m_failed) return {};
    try {
      found = rowAt(row);
    } catch (const std::exception& error) {
      m_failed = true;
      const QString message = messageOf(error);
      QMetaObject::invokeMethod(
          const_cast<SearchResultModel*>(this), [this, message] { emit const_cast<SearchResultModel*>(this)->readFailed(message); },
          Qt::QueuedConnection);
      return {};
    }
    if (!found) return {};
  }
  if (!isDateColumn(column)) return found->texts[column];
  const QDate date = found->dates[dateSlot(column)];
  return date.isValid() ? shortDateText(date) : QString();
}

QVariant SearchResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return columnTitle(section);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  return {};
}

bool SearchResultModel::canFetchMore(const QModelIndex& parent) const {
  if (parent.isValid()) return false;
  if (m_paged) return m_count < 0;
  return m_result != nullptr;
}

void SearchResultModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  // Asked by the grid as it scrolls: a failure here has no caller to go to, and
  // goes to whoever shows the list.
  try {
    if (m_paged)
      learnCount();
    else
      readRows(kFetchChunk);
  } catch (const std::exception& error) {
    emit readFailed(messageOf(error));
  }
}

}  // namespace ondrevel
