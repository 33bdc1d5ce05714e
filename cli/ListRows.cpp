#include "cli/ListRows.h"

#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/SearchStatement.h"
#include "db/StoreValues.h"
#include "record/DateRoutines.h"

namespace ondrevel::cli {

std::unique_ptr<ListRows> ListRows::run(Database& database, const BoundStatement& statement,
                                        const QList<ListColumn>& columns) {
  std::unique_ptr<Statement> rows = database.statement(statement.text);
  // A whole list: in pages on a server, memory flat however long it is.
  rows->readManyRows();
  for (const auto& [placeholder, value] : statement.values) rows->bind(placeholder, value);
  rows->execute();
  return std::make_unique<ListRows>(std::move(rows), columns);
}

ListRows::ListRows(std::unique_ptr<Statement> rows, const QList<ListColumn>& columns) : m_rows(std::move(rows)) {
  for (const ListColumn& column : columns) m_kinds << column.kind;
}

ListRows::~ListRows() = default;

bool ListRows::next() { return m_rows->next(); }

int ListRows::integer(int column) { return int(m_rows->integer(column)); }

bool ListRows::isNull(int column) { return m_rows->isNull(column); }

QDate ListRows::date(int column) { return m_rows->date(column); }

QByteArray ListRows::utf8(int column) {
  if (isDate(column)) return text(column).toUtf8();
  const QByteArrayView bytes = m_rows->utf8(column);
  if (bytes.isValidUtf8()) return bytes.toByteArray();
  return QString::fromUtf8(bytes).toUtf8();
}

QString ListRows::text(int column) {
  if (!isDate(column)) {
    const QString text = m_rows->text(column);
    return text.isNull() ? QString() : text;
  }
  const QDate date = m_rows->date(column);
  return date.isValid() ? isoDateText(date) : QString();
}

void ListRows::appendTsvField(QByteArray& out, int column) {
  const QByteArrayView bytes = m_rows->utf8(column);
  if (bytes.isNull()) return;
  if (isDate(column)) {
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
