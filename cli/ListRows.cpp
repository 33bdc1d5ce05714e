#include "cli/ListRows.h"

#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/SearchStatement.h"
#include "db/StoreValues.h"
#include "record/DateRoutines.h"

namespace ondrevel::cli {
namespace {

bool isDateColumn(int column) {
  return column == int(SearchColumn::WriteDate) || column == int(SearchColumn::RegDate);
}

}  // namespace

std::unique_ptr<ListRows> ListRows::run(Database& database, const BoundStatement& statement) {
  std::unique_ptr<Statement> rows = database.statement(statement.text);
  // A whole list: in pages on a server, memory flat however long it is.
  rows->readManyRows();
  for (const auto& [placeholder, value] : statement.values) rows->bind(placeholder, value);
  rows->execute();
  return std::make_unique<ListRows>(std::move(rows));
}

ListRows::ListRows(std::unique_ptr<Statement> rows) : m_rows(std::move(rows)) {}

ListRows::~ListRows() = default;

bool ListRows::next() { return m_rows->next(); }

int ListRows::integer(int column) { return int(m_rows->integer(column)); }

QString ListRows::text(int column) {
  if (!isDateColumn(column)) {
    const QString text = m_rows->text(column);
    return text.isNull() ? QString() : text;
  }
  const QDate date = m_rows->date(column);
  return date.isValid() ? isoDateText(date) : QString();
}

void ListRows::appendTsvField(QByteArray& out, int column) {
  const QByteArrayView bytes = m_rows->utf8(column);
  if (bytes.isNull()) return;
  if (isDateColumn(column)) {
    // A stored "yyyy-MM-dd" (with a time of day after it, or not) is those ten
    // bytes as the grid writes the date; anything else as its date reads.
    if (const std::optional<QByteArrayView> plain = isoDatePart(bytes))
      out.append(*plain);
    else
      out += isoDateText(dateFromColumnUtf8(bytes)).toUtf8();
    return;
  }
  const qsizetype start = out.size();
  if (appendTsvFieldUtf8(out, bytes)) return;
  // Bytes that are no UTF-8 (a blob, a file another program wrote) go out with the
  // replacement character, as Qt's driver reads them.
  out.truncate(start);
  appendTsvFieldUtf8(out, QString::fromUtf8(bytes).toUtf8());
}

}  // namespace ondrevel::cli
