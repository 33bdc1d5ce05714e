#include "db/PartyLookup.h"

#include <QScopeGuard>
#include <QSqlQuery>

#include "db/Database.h"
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
  std::unique_ptr<Statement> kept[2][3];
};

// A look-up runs up to a dozen seeks while a name is typed: a statement already
// prepared is taken as it is (a session the server has replaced since makes it
// fail, and preparedAgainOnce() prepares it again).
template <typename MakeText>
Statement& PartyLookup::statement(std::unique_ptr<Statement>& slot, MakeText makeText) {
  return slot ? *slot : m_database.prepared(slot, makeText);
}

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
    Statement& seek =
        statement(m_statements->kept[p][first ? 0 : 1], [&] { return nextNameStatement(party, dialect, first); });
    const auto done = qScopeGuard([&] { seek.finish(); });
    for (const auto& [placeholder, value] : dialect.nextByPrefixValues(prefix, after, first)) seek.bind(placeholder, value);
    seek.execute();
    if (!seek.next()) break;
    after = seek.text(0);
    const QString shown = trimControlAndBlanks(seek.text(1));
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
  Statement& row = statement(m_statements->kept[p][2], [&] { return latestStatement(party, dialect); });
  const auto done = qScopeGuard([&] { row.finish(); });
  row.bind(QStringLiteral(":Key"), name);
  row.bind(QStringLiteral(":Name"), name);
  row.execute();
  if (!row.next()) return std::nullopt;
  found.serialNo = int(row.integer(0));
  found.savedAt = stampOf(row.value(1));
  found.record.setText(partyNameField(party), trimControlAndBlanks(row.text(2)));
  for (size_t i = 0; i < details.size(); ++i) {
    const FieldDef& def = fieldDef(details[i]);
    const QString value = row.text(int(i) + 3);
    found.record.setText(def.id, def.kind == FieldKind::LongText ? value : trimControlAndBlanks(value));
  }
  return found;
}

}  // namespace ondrevel
