#include "db/PartyLookup.h"

#include <QScopeGuard>
#include <QSqlQuery>

#include "db/Database.h"
#include "db/SqliteStatement.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "platform/Gb.h"
#include "record/FieldCatalogue.h"

namespace ondrevel {
namespace {

using F = FieldId;

constexpr FieldId kEntrustingDetails[] = {
    F::EntrustProvince, F::EntrustAddress, F::EntrustZip,   F::EntrustFR,     F::EntrustFRZY,
    F::EntrustZLFZR,    F::EntrustZLFZRZY, F::EntrustLXR,   F::EntrustLXRDH,  F::EntrustLXRFax,
    F::EntrustLXRSJ,    F::EntrustXKZH,    F::EntrustXKZFW,
};
constexpr FieldId kEntrustedDetails[] = {
    F::AcceptProvince, F::AcceptAddress, F::AcceptZip,     F::AcceptFR,     F::AcceptFRZY,   F::AcceptZLFZR,
    F::AcceptZLFZRZY,  F::AcceptSCFZR,   F::AcceptSCFZRZY, F::AcceptLXR,    F::AcceptLXRDH,  F::AcceptLXRFax,
    F::AcceptLXRSJ,    F::AcceptXKZH,    F::AcceptGMPH,    F::AcceptXKZFW,  F::AcceptGMPFW,
};

QString nameColumn(Party party) { return fieldDef(partyNameField(party)).columnName(); }

QString indexName(Party party) {
  return party == Party::Entrusting ? QStringLiteral("Register_EntrustParty") : QStringLiteral("Register_AcceptParty");
}

// SQL Server indexes a computed column, not an expression; its statements write
// the column's expression, which it matches to the column's index (and which
// works without the column where it could not be added).
QString keyColumn(Party party) {
  return party == Party::Entrusting ? QStringLiteral("EntrustPartyKey") : QStringLiteral("AcceptPartyKey");
}

// The next name after :After (the first one from the typed start when `first`)
// that begins with the typed text: one seek in the index. Its key and the name.
QString nextNameStatement(Party party, const SqlDialect& dialect, bool first) {
  return dialect.nextByPrefixStatement(QStringLiteral("Register"), nameColumn(party), first);
}

QString latestStatement(Party party, const SqlDialect& dialect) {
  QStringList columns{QStringLiteral("SerialNo"), QStringLiteral("RegDate"), nameColumn(party)};
  for (const FieldId id : partyDetailFields(party)) columns << fieldDef(id).columnName();
  return dialect.selectFirstRow(
      columns.join(QStringLiteral(", ")),
      QStringLiteral("from Register where %1 = %2 and %3 = :Name "
                     "order by case when RegDate is null then 1 else 0 end, RegDate desc, SerialNo desc")
          .arg(dialect.prefixKey(nameColumn(party)), dialect.prefixKeyOf(QStringLiteral(":Key")), nameColumn(party)));
}

QDateTime stampOf(const QVariant& value) {
  if (value.isNull()) return {};
  if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime();
  const QString text = value.toString().trimmed();
  const QDateTime plain = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return plain.isValid() ? plain : QDateTime::fromString(text, Qt::ISODate);
}

}  // namespace

QString partyNameStatement(Party party, DbEngine engine, bool first) {
  return nextNameStatement(party, SqlDialect::of(engine), first);
}
QString partyLatestStatement(Party party, DbEngine engine) { return latestStatement(party, SqlDialect::of(engine)); }

FieldId partyNameField(Party party) { return party == Party::Entrusting ? F::EntrustEntName : F::AcceptEntName; }

std::span<const FieldId> partyDetailFields(Party party) {
  if (party == Party::Entrusting) return kEntrustingDetails;
  return kEntrustedDetails;
}

QStringList partyIndexStatements(const SqlDialect& dialect) {
  QStringList statements;
  for (const Party party : {Party::Entrusting, Party::Entrusted})
    statements << dialect.prefixKeyIndex(indexName(party), QStringLiteral("Register"), nameColumn(party),
                                         keyColumn(party));
  return statements;
}

bool hasPartyIndexes(Database& database) {
  return database.hasIndex(QStringLiteral("Register"), indexName(Party::Entrusting)) &&
         database.hasIndex(QStringLiteral("Register"), indexName(Party::Entrusted));
}

// ---- The look-ups ---------------------------------------------------------------

struct PartyLookup::Statements {
  // [party][first seek, later seeks, latest application]
  std::optional<QSqlQuery> queries[2][3];
  std::unique_ptr<SqliteStatement> native[2][3];
};

PartyLookup::PartyLookup(Database& database) : m_database(database), m_statements(std::make_unique<Statements>()) {}

PartyLookup::~PartyLookup() = default;

// A statement the server prepared before another program changed the table
// (the upgrade of a table from an earlier version changes its columns' types)
// is refused from then on: it is prepared again, once.
template <typename Work>
auto PartyLookup::preparedAgainOnce(Work work) -> decltype(work()) {
  try {
    return work();
  } catch (const DatabaseError& error) {
    if (!m_database.dialect().preparedStatementsGoStale() || error.kind() == DatabaseError::Kind::ConnectionLost) throw;
    m_statements = std::make_unique<Statements>();
    return work();
  }
}

QStringList PartyLookup::names(Party party, const QString& typed, int limit) {
  return preparedAgainOnce([&] { return namesOnce(party, typed, limit); });
}

std::optional<PartyApplication> PartyLookup::latest(Party party, const QString& name) {
  return preparedAgainOnce([&] { return latestOnce(party, name); });
}

QStringList PartyLookup::namesOnce(Party party, const QString& typed, int limit) {
  QString prefix = typed;
  while (!prefix.isEmpty() && prefix.front().unicode() <= 32) prefix.remove(0, 1);
  // What the index holds of a name: a longer start is looked up by that much.
  prefix.truncate(SqlDialect::kPrefixKeyLength - 1);
  if (prefix.isEmpty() || limit <= 0) return {};
  const SqlDialect& dialect = m_database.dialect();
  const int p = party == Party::Entrusting ? 0 : 1;
  QStringList found;
  QString after;
  for (int step = 0; step < limit; ++step) {
    const bool first = step == 0;
    QString key, name;
    bool more = false;
    if (SqliteStatement::available(m_database)) {
      SqliteStatement& statement = SqliteStatement::preparedOnce(
          m_statements->native[p][first ? 0 : 1], m_database, [&] { return nextNameStatement(party, dialect, first); });
      const auto done = qScopeGuard([&] { statement.reset(); });
      for (const auto& [placeholder, value] : dialect.nextByPrefixValues(prefix, after, first))
        statement.bind(placeholder, value);
      more = statement.next();
      if (more) {
        key = statement.text(0);
        name = statement.text(1);
      }
    } else {
      QSqlQuery& query =
          m_statements->queries[p][first ? 0 : 1]
              ? *m_statements->queries[p][first ? 0 : 1]
              : m_database.preparedOnce(m_statements->queries[p][first ? 0 : 1], nextNameStatement(party, dialect, first));
      const auto done = qScopeGuard([&] { query.finish(); });
      for (const auto& [placeholder, value] : dialect.nextByPrefixValues(prefix, after, first))
        query.bindValue(placeholder, value);
      m_database.exec(query);
      more = m_database.next(query);
      if (more) {
        key = query.value(0).toString();
        name = query.value(1).toString();
      }
    }
    if (!more) break;
    after = key;
    const QString shown = trimControlAndBlanks(name);
    if (!shown.isEmpty() && !found.contains(shown)) found << shown;
  }
  return found;
}

std::optional<PartyApplication> PartyLookup::latestOnce(Party party, const QString& name) {
  if (name.isEmpty()) return std::nullopt;
  const SqlDialect& dialect = m_database.dialect();
  const int p = party == Party::Entrusting ? 0 : 1;
  const std::span<const FieldId> details = partyDetailFields(party);
  PartyApplication found;
  const auto readRow = [&](auto&& text, auto&& value) {
    found.serialNo = value(0).toInt();
    found.savedAt = stampOf(value(1));
    found.record.setText(partyNameField(party), trimControlAndBlanks(text(2)));
    for (size_t i = 0; i < details.size(); ++i) {
      const FieldDef& def = fieldDef(details[i]);
      const QString value = text(int(i) + 3);
      found.record.setText(def.id, def.kind == FieldKind::LongText ? value : trimControlAndBlanks(value));
    }
  };
  if (SqliteStatement::available(m_database)) {
    SqliteStatement& statement = SqliteStatement::preparedOnce(m_statements->native[p][2], m_database,
                                                               [&] { return latestStatement(party, dialect); });
    const auto done = qScopeGuard([&] { statement.reset(); });
    statement.bind(QStringLiteral(":Key"), name);
    statement.bind(QStringLiteral(":Name"), name);
    if (!statement.next()) return std::nullopt;
    readRow([&](int column) { return statement.text(column); }, [&](int column) { return statement.value(column); });
    return found;
  }
  QSqlQuery& query = m_statements->queries[p][2] ? *m_statements->queries[p][2]
                                                 : m_database.preparedOnce(m_statements->queries[p][2],
                                                                           latestStatement(party, dialect));
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Key"), name);
  query.bindValue(QStringLiteral(":Name"), name);
  m_database.exec(query);
  if (!m_database.next(query)) return std::nullopt;
  readRow([&](int column) { return query.value(column).toString(); }, [&](int column) { return query.value(column); });
  return found;
}

}  // namespace ondrevel
