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

// The first characters of a name that the servers' indexes hold: a name's input limit.
constexpr int kKeyLength = 100;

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

// What the index holds of a row's name, as the statements must write it for the
// planner to use the index.
QString keyExpression(Party party, DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite: return nameColumn(party) + QStringLiteral(" COLLATE NOCASE");
    case DbEngine::PostgreSql:
      return QStringLiteral("lower(left(%1, %2)) COLLATE \"C\"").arg(nameColumn(party)).arg(kKeyLength);
    case DbEngine::SqlServer:
      return QStringLiteral("CAST(LEFT(%1, %2) AS NVARCHAR(%2))").arg(nameColumn(party)).arg(kKeyLength);
  }
  return {};
}

// The same of a bound name.
QString boundKey(const QString& placeholder, DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite: return placeholder;
    case DbEngine::PostgreSql: return QStringLiteral("lower(left(%1, %2))").arg(placeholder).arg(kKeyLength);
    case DbEngine::SqlServer: return QStringLiteral("CAST(LEFT(%1, %2) AS NVARCHAR(%2))").arg(placeholder).arg(kKeyLength);
  }
  return {};
}

// A name's start as a LIKE pattern that matches it literally ("!" escapes).
QString prefixPattern(const QString& prefix) {
  QString pattern;
  for (const QChar c : prefix) {
    if (c == u'!' || c == u'%' || c == u'_' || c == u'[') pattern += u'!';
    pattern += c;
  }
  return pattern + u'%';
}

// The next name after `:After` (the first one from `:Low` when `first`) that
// begins with the typed text: one seek in the index. Its key and the name.
// SQLite and PostgreSQL take the names between the typed text and the same text
// followed by the last character there is; SQL Server, whose collations do not
// order that character, a LIKE of the start, which it seeks in the index too.
QString nextNameStatement(Party party, DbEngine engine, bool first) {
  const QString key = keyExpression(party, engine);
  const QString column = nameColumn(party);
  if (engine == DbEngine::SqlServer) {
    return QStringLiteral("select top 1 %1, %2 from Register where %1 like :Pattern escape '!'%3 order by %1")
        .arg(key, column, first ? QString() : QStringLiteral(" and %1 > :After").arg(key));
  }
  // The typed text is no longer than the key: its bounds are folded, not cut.
  const auto bound = [engine](const char* placeholder) {
    return engine == DbEngine::PostgreSql ? QStringLiteral("lower(%1)").arg(QLatin1String(placeholder))
                                          : QString::fromLatin1(placeholder);
  };
  const QString low = first ? key + QStringLiteral(" >= ") + bound(":Low") : key + QStringLiteral(" > :After");
  return QStringLiteral("select %1, %2 from Register where %3 and %1 < %4 order by %1 limit 1")
      .arg(key, column, low, bound(":High"));
}

QString latestStatement(Party party, DbEngine engine) {
  QStringList columns{QStringLiteral("SerialNo"), QStringLiteral("RegDate"), nameColumn(party)};
  for (const FieldId id : partyDetailFields(party)) columns << fieldDef(id).columnName();
  const QString top = engine == DbEngine::SqlServer ? QStringLiteral("top 1 ") : QString();
  const QString limit = engine == DbEngine::SqlServer ? QString() : QStringLiteral(" limit 1");
  return QStringLiteral("select %1%2 from Register where %3 = %4 and %5 = :Name "
                        "order by case when RegDate is null then 1 else 0 end, RegDate desc, SerialNo desc%6")
      .arg(top, columns.join(QStringLiteral(", ")), keyExpression(party, engine),
           boundKey(QStringLiteral(":Key"), engine), nameColumn(party), limit);
}

// The largest character there is: every name that begins with the typed text
// sorts before the typed text followed by it (in code point order, and in SQLite's
// and PostgreSQL's "C" order of UTF-8 bytes alike).
const QString kLast = QString::fromUcs4(U"\U0010FFFF", 1);

QDateTime stampOf(const QVariant& value) {
  if (value.isNull()) return {};
  if (value.metaType().id() == QMetaType::QDateTime) return value.toDateTime();
  const QString text = value.toString().trimmed();
  const QDateTime plain = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return plain.isValid() ? plain : QDateTime::fromString(text, Qt::ISODate);
}

QString indexCountStatement(DbEngine engine) {
  switch (engine) {
    case DbEngine::Sqlite:
      return QStringLiteral(
          "select count(*) from sqlite_master where type = 'index' and lower(name) in "
          "('register_entrustparty', 'register_acceptparty')");
    case DbEngine::PostgreSql:
      return QStringLiteral(
          "select count(*) from pg_indexes where lower(indexname) in ('register_entrustparty', 'register_acceptparty') "
          "and lower(tablename) = 'register'");
    case DbEngine::SqlServer:
      return QStringLiteral(
          "select count(*) from sys.indexes where object_id = OBJECT_ID('Register') and lower(name) in "
          "('register_entrustparty', 'register_acceptparty')");
  }
  return {};
}

}  // namespace

QString partyNameStatement(Party party, DbEngine engine, bool first) { return nextNameStatement(party, engine, first); }
QString partyLatestStatement(Party party, DbEngine engine) { return latestStatement(party, engine); }

FieldId partyNameField(Party party) { return party == Party::Entrusting ? F::EntrustEntName : F::AcceptEntName; }

std::span<const FieldId> partyDetailFields(Party party) {
  if (party == Party::Entrusting) return kEntrustingDetails;
  return kEntrustedDetails;
}

QStringList partyIndexStatements(DbEngine engine) {
  QStringList statements;
  for (const Party party : {Party::Entrusting, Party::Entrusted}) {
    switch (engine) {
      case DbEngine::Sqlite:
        statements << QStringLiteral("CREATE INDEX %1 ON Register (%2 COLLATE NOCASE)").arg(indexName(party), nameColumn(party));
        break;
      case DbEngine::PostgreSql:
        statements << QStringLiteral("CREATE INDEX %1 ON Register ((lower(left(%2, %3))) COLLATE \"C\")")
                          .arg(indexName(party), nameColumn(party))
                          .arg(kKeyLength);
        break;
      case DbEngine::SqlServer:
        statements << QStringLiteral("ALTER TABLE Register ADD %1 AS CAST(LEFT(%2, %3) AS NVARCHAR(%3))")
                          .arg(keyColumn(party), nameColumn(party))
                          .arg(kKeyLength)
                   << QStringLiteral("CREATE INDEX %1 ON Register (%2)").arg(indexName(party), keyColumn(party));
        break;
    }
  }
  return statements;
}

bool hasPartyIndexes(Database& database) {
  QSqlQuery query(database.connection());
  query.setForwardOnly(true);
  database.prepare(query, indexCountStatement(database.engine()));
  database.exec(query);
  const bool all = database.next(query) && query.value(0).toInt() >= 2;
  query.finish();
  return all;
}

void addPartyIndexes(Database& database) {
  if (hasPartyIndexes(database)) return;
  Transaction transaction(database);
  try {
    for (const QString& statement : partyIndexStatements(database.engine())) database.exec(statement);
    transaction.commit();
  } catch (const std::exception& error) {
    transaction.rollback();
    // Two programs may add them at once: the one that lost finds them there.
    if (hasPartyIndexes(database)) return;
    throw OndrevelError(QStringLiteral("申报资料表需要升级（增加企业名称的索引），升级不成功：") + messageOf(error));
  }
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
    if (m_database.engine() == DbEngine::Sqlite || error.kind() == DatabaseError::Kind::ConnectionLost) throw;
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
  prefix.truncate(kKeyLength - 1);
  if (prefix.isEmpty() || limit <= 0) return {};
  const DbEngine engine = m_database.engine();
  const int p = party == Party::Entrusting ? 0 : 1;
  QStringList found;
  QString after;
  for (int step = 0; step < limit; ++step) {
    const bool first = step == 0;
    QString key, name;
    bool more = false;
    if (SqliteStatement::available(m_database)) {
      SqliteStatement& statement = SqliteStatement::preparedOnce(
          m_statements->native[p][first ? 0 : 1], m_database, [&] { return nextNameStatement(party, engine, first); });
      const auto done = qScopeGuard([&] { statement.reset(); });
      statement.bind(first ? QStringLiteral(":Low") : QStringLiteral(":After"), first ? prefix : after);
      statement.bind(QStringLiteral(":High"), prefix + kLast);
      more = statement.next();
      if (more) {
        key = statement.text(0);
        name = statement.text(1);
      }
    } else {
      QSqlQuery& query =
          m_statements->queries[p][first ? 0 : 1]
              ? *m_statements->queries[p][first ? 0 : 1]
              : m_database.preparedOnce(m_statements->queries[p][first ? 0 : 1], nextNameStatement(party, engine, first));
      const auto done = qScopeGuard([&] { query.finish(); });
      if (engine == DbEngine::SqlServer) {
        query.bindValue(QStringLiteral(":Pattern"), prefixPattern(prefix));
      } else {
        query.bindValue(first ? QStringLiteral(":Low") : QStringLiteral(":After"), first ? prefix : after);
        query.bindValue(QStringLiteral(":High"), prefix + kLast);
      }
      if (!first && engine == DbEngine::SqlServer) query.bindValue(QStringLiteral(":After"), after);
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
  const DbEngine engine = m_database.engine();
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
                                                               [&] { return latestStatement(party, engine); });
    const auto done = qScopeGuard([&] { statement.reset(); });
    statement.bind(QStringLiteral(":Key"), name);
    statement.bind(QStringLiteral(":Name"), name);
    if (!statement.next()) return std::nullopt;
    readRow([&](int column) { return statement.text(column); }, [&](int column) { return statement.value(column); });
    return found;
  }
  QSqlQuery& query = m_statements->queries[p][2] ? *m_statements->queries[p][2]
                                                 : m_database.preparedOnce(m_statements->queries[p][2],
                                                                           latestStatement(party, engine));
  const auto done = qScopeGuard([&] { query.finish(); });
  query.bindValue(QStringLiteral(":Key"), name);
  query.bindValue(QStringLiteral(":Name"), name);
  m_database.exec(query);
  if (!m_database.next(query)) return std::nullopt;
  readRow([&](int column) { return query.value(column).toString(); }, [&](int column) { return query.value(column); });
  return found;
}

}  // namespace ondrevel
