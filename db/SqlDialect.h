#pragma once
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>

#include "db/ConnectionSettings.h"
#include "db/DatabaseError.h"

class QSqlDatabase;
class QSqlError;
struct sqlite3;

namespace ondrevel {

class Database;
class Statement;

// Everything in which the three engines the program runs on differ, each engine
// in one class of its own (SqliteDialect.cpp, PostgresDialect.cpp,
// SqlServerDialect.cpp): how a connection is set up and watched, what its
// failures mean, the types of the columns, the statements that differ in their
// words (how an insert hands back its key, LIKE and its escapes, the first row
// only, an insert that happens once), the triggers, and what each step that
// brings an older database up to date runs. The rest of the program asks the
// dialect of its connection (Database::dialect()) and never which engine it is.
//
// The dialects hold no state: a connection keeps what it knows of its session.
class SqlDialect {
 public:
  static const SqlDialect& of(DbEngine engine);
  virtual ~SqlDialect() = default;

  virtual DbEngine engine() const = 0;
  // The engine's name as the user reads it ("SQLite", "PostgreSQL", "SQL Server").
  virtual QString name() const = 0;

  // ---- The connection -----------------------------------------------------------

  // Qt's driver for the engine.
  virtual QString driverName() const = 0;
  // A server, reached over the network: a session it ends is replaced, requests
  // are bounded by the settings' timeout. The other is the local file, which is
  // always there.
  virtual bool isServer() const = 0;
  // Before the driver is made: refuses what must never be opened (a local file
  // that is not a regular file). Throws OndrevelError.
  virtual void refuseBeforeOpening(const ConnectionSettings& settings) const;
  // Once the driver is made, before anything is opened: whether statements may
  // run on the engine's own handle beside it (the local engine's library is the
  // one the driver uses; the layer under it is then installed).
  virtual bool takesNativeStatements(const QSqlDatabase& db) const;
  // Where the connection goes and with which options.
  virtual void configure(QSqlDatabase& db, const ConnectionSettings& settings, Access access) const = 0;
  // What a new session does first (throws DatabaseError or OndrevelError).
  virtual void setUpSession(Database& database, const ConnectionSettings& settings, Access access) const = 0;
  // The engine's own handle under the driver; nullptr where there is none.
  virtual sqlite3* nativeHandle(const QSqlDatabase& db) const;

  // ---- The session on a server ----------------------------------------------------

  // Whether requests are bounded from outside by the watchdog, and the socket
  // it cuts (-1: none).
  virtual bool watchesRequests() const;
  virtual int requestSocket(const QSqlDatabase& db) const;
  // Sends what the server says to the session that it is ending it to
  // `*endedByServer` (a FATAL notice).
  virtual void listenForServerEnd(QSqlDatabase& db, bool* endedByServer) const;
  // Whether the driver knows the session is over.
  virtual bool sessionGone(const QSqlDatabase& db) const;
  // Whether an idle session has been ended by the server, from what has arrived
  // on it, without a request; nothing where only a request can tell.
  virtual std::optional<bool> endedWhileIdle(QSqlDatabase& db, bool* endedByServer) const;
  // Whether the driver says nothing when the link to the server broke under a
  // failed request (the next action asks the server first).
  virtual bool hidesLostLinks() const;

  // ---- Failures --------------------------------------------------------------------

  // What a failure means for the caller (a refused value, a lost connection ...).
  virtual DatabaseError::Kind kindOf(const QSqlError& error) const = 0;
  // The failure as the local file words it (its own reason, where the layer
  // under the engine refused the request); nothing on a server, where the
  // connection words it from the state of its session.
  virtual std::optional<DatabaseError> localFailure(const QSqlError& error) const;

  // ---- Transactions whose commit went unanswered ---------------------------------

  // The number of the transaction now open, readable in any of its statements;
  // empty where the server keeps no record of transactions.
  virtual QString transactionIdExpression() const;
  // The statement that asks what became of the transaction numbered :id, and
  // what its one value means.
  virtual QString transactionStatusStatement() const;
  virtual TransactionOutcome outcomeOf(const QVariant& status) const;

  // ---- The catalogue ---------------------------------------------------------------

  // How many tables are named :name (letter case ignored).
  virtual QString tableCountStatement() const = 0;
  // How many columns the table :table has, and how many of them are named
  // :column (0 or 1). Names are given in lower case.
  virtual QString columnCountStatement() const = 0;
  // How many indexes of the table :table are named :index (names in lower case).
  virtual QString indexCountStatement() const = 0;
  // Throws OndrevelError saying plainly what the database is instead of the
  // program's (an empty file, another program's database).
  virtual void explainMissingProgramTables(Database& database) const = 0;

  // ---- Column types ----------------------------------------------------------------

  // A text of at most `width` characters.
  virtual QString textType(int width) const = 0;
  // A text of any length.
  virtual QString longTextType() const = 0;
  // Register's single-line texts: the servers take any length, as an import
  // applies no length limits and the local file keeps whatever it is given;
  // SQLite enforces no declared length, and keeps the input limit as a note.
  virtual QString lineTextType(int inputLimit) const = 0;
  // A calendar date (on SQL Server a date and time at midnight).
  virtual QString dateType() const = 0;
  // A time of day and date the database sets when a row is inserted.
  virtual QString timestampType() const = 0;
  // The column definition of an integer key the database assigns, never reused.
  virtual QString autoKeyColumn(const QString& column) const = 0;
  // Register's version column (db/RegisterVersioning.h).
  virtual QString rowVersionColumn() const = 0;
  // A nullable SMALLINT column that only takes the values `check` allows.
  virtual QString checkedColumn(const QString& table, const QString& column, const QString& check) const;
  // ---- The acceptance number's search index -----------------------------------------

  // The statements that make the index `index` by which the search finds a range
  // of `column`, a single-line text of any length. On the servers it holds the
  // column's start (SqlDialect::kPrefixKeyLength characters; on SQL Server in a
  // computed column `keyColumn`): a B-tree key has a size limit (about 2.7 kB on
  // PostgreSQL, 1.7 kB on SQL Server) that a long imported value would break, and
  // with it the import of that file.
  virtual QStringList textKeyIndex(const QString& index, const QString& table, const QString& column,
                                   const QString& keyColumn) const = 0;
  // `column` compared with the text bound to `placeholder` (`comparison`: "<=",
  // ">=" or "="), in the order of the characters' code points on every engine
  // (SQLite's own), in words that let the planner take that index.
  virtual QString textKeyComparison(const QString& column, const QString& comparison,
                                    const QString& placeholder) const = 0;
  // `column` between the texts bound to `beg` and `end`, both inclusive, in the
  // same order and words; an empty placeholder leaves that side open.
  virtual QString textKeyRange(const QString& column, const QString& beg, const QString& end) const;

  // ---- Statements --------------------------------------------------------------------

  virtual QString createTableIfMissing(const QString& table, const QString& columns) const;
  virtual QString addColumn(const QString& table, const QString& definition) const;
  virtual QString dropIndexIfExists(const QString& index, const QString& table) const;
  // An insert of one row that does nothing when a row with that key exists;
  // `key` is the key column, `keyValue` the key's value as written in `values`.
  virtual QString insertOnce(const QString& table, const QStringList& columns, const QStringList& values,
                             const QString& key, const QString& keyValue) const = 0;
  // An insert of one row whose new key comes back: as a row of its result where
  // insertGivesKeyAsRow(), else as the driver's last inserted id.
  virtual QString insertReturningKey(const QString& table, const QStringList& columns, const QStringList& values,
                                     const QString& key) const = 0;
  virtual bool insertGivesKeyAsRow() const = 0;
  // An insert of one row that hands back the `returned` expressions of the new
  // row as a row of its result, in the same request; empty where the engine
  // hands back only the key.
  virtual QString insertReturningRow(const QString& table, const QStringList& columns, const QStringList& values,
                                     const QStringList& returned) const;
  // `columns` and the rest of a select (from ...), of its first row only.
  virtual QString selectFirstRow(const QString& columns, const QString& rest) const = 0;
  // The same, of its first `count` rows (the rest ends with its order).
  virtual QString selectFirstRows(const QString& columns, const QString& rest, int count) const;
  // The same, of the one row after the first rows to the number bound to
  // `placeholder` (0: the first row).
  virtual QString selectRowAfter(const QString& columns, const QString& rest, const QString& placeholder) const;
  // A condition that `column` contains the LIKE pattern bound to `placeholder`,
  // escaped with kLikeEscape, without regard to the letter case of A to Z.
  virtual QString containsCondition(const QString& column, const QString& placeholder) const;
  // Whether `c` must be escaped to stand for itself in a LIKE pattern.
  virtual bool isLikeWildcard(QChar c) const;
  static constexpr QChar kLikeEscape = u'!';
  // A date as a statement parameter; an invalid date gives NULL.
  virtual QVariant dateParameter(QDate date) const = 0;
  // Whether a statement the server prepared can be refused later because
  // another program changed the table under it (it is then prepared again).
  virtual bool preparedStatementsGoStale() const;
  // A statement on the engine's own client library beside Qt's driver, where
  // the dialect has one (nothing: Qt's driver carries it).
  virtual std::unique_ptr<Statement> ownStatement(Database& database, const QString& text) const;
  // Whether a result can be left half read while the connection does other
  // work (the local file: the result only holds a read snapshot); a server's
  // session stays busy with it.
  virtual bool readsResultsAsAsked() const;

  // ---- Register -----------------------------------------------------------------------

  // RegDate and RowVersion on every update; on PostgreSQL also the key generator
  // kept ahead of keys inserted explicitly (SQLite's AUTOINCREMENT and SQL
  // Server's IDENTITY keep themselves ahead).
  virtual QStringList registerTriggers() const = 0;
  // From the table the first init-db made to one with row versions: the version
  // column (every row at the first version) and its trigger; on the servers the
  // single-line texts without length limits and the key generator past every key.
  virtual QStringList rowVersionUpgrade(const QStringList& singleLineColumns) const = 0;

  // ---- The record of imported files (db/ImportedFiles.h) ------------------------------

  // The indexes by which one import holds a content, `marked` being the column
  // that is 1 for the holder and NULL for every other row. `withKeyIndex`: also
  // the index that finds a key's rows (table_key), where the holders' index cannot.
  virtual QStringList uniqueMarkIndexes(const QString& index, const QString& table, const QString& key,
                                        const QString& marked, bool withKeyIndex) const = 0;
  // After uniqueMarkIndexes() on a table that had the index on the key alone
  // (table_key): that index dropped where the holders' index finds a key's rows.
  virtual QStringList dropKeyIndexAfterMarks(const QString& table, const QString& key) const = 0;
  // The claim: an insert of a holder row that writes nothing while another row
  // holds the key bound to each of claimKeyPlaceholders(). Whether it wrote is
  // told by a returned row where insertGivesKeyAsRow(), else by the rows it changed.
  virtual QString claimStatement(const QString& table, const QStringList& columns, const QStringList& values,
                                 const QString& key, const QString& marked, const QString& returned) const = 0;
  virtual QStringList claimKeyPlaceholders(const QString& keyPlaceholder) const;

  // ---- Names looked up by their start (db/PartyLookup.h) -------------------------------

  // The first characters of a name that a look-up by its start compares, on the
  // servers the part of the name their index holds (a B-tree key is bounded, an
  // imported name is not): a name's input limit.
  static constexpr int kPrefixKeyLength = 100;

  // What an index holds of a name for a look-up by its start, letters A to Z in
  // either case alike, and how a statement writes it of `column` and of a bound
  // value, so that the planner takes the index.
  virtual QString prefixKey(const QString& column) const = 0;
  virtual QString prefixKeyOf(const QString& placeholder) const = 0;
  // The statements that make that index (on SQL Server over a computed column
  // `keyColumn`).
  virtual QStringList prefixKeyIndex(const QString& index, const QString& table, const QString& column,
                                     const QString& keyColumn) const = 0;
  // The next name after :After (the first one from the typed start when
  // `first`) whose key begins with the typed start: its key and the name.
  virtual QString nextByPrefixStatement(const QString& table, const QString& column, bool first) const = 0;
  // The values of that statement for the typed start (no longer than the key): by
  // default the bounds :Low (the typed start) and :High (the same start followed by
  // the last character there is), or :After for the next name.
  virtual QList<QPair<QString, QVariant>> nextByPrefixValues(const QString& prefix, const QString& after,
                                                            bool first) const;

  // ---- The schema version --------------------------------------------------------------

  // Where a database keeps the version of its tables: by default (the servers) in
  // the one-row table SchemaVersion; the local file in its header (user_version).
  virtual bool keepsSchemaVersionInTable() const;
  // The statements that make that table (nothing on the local file).
  virtual QStringList schemaVersionTable() const;
  // The statement that reads the recorded version (one integer).
  virtual QString readSchemaVersion() const;
  // The statement that records `version` (never lowering a higher one, where the
  // engine can say so in the statement).
  virtual QString recordSchemaVersion(int version) const;

  // ---- Counting by groups (the companion's report) --------------------------------------

  // The "yyyy-MM" of a date column, NULL where the column holds no date (NULL, or
  // on the local file a text that reads as no date, as dateFromColumnText() reads it).
  virtual QString monthOf(const QString& dateColumn) const = 0;
  // A text column without the blanks and line ends around it, NULL where that
  // leaves nothing.
  virtual QString trimmedOrNull(const QString& column) const = 0;
};

}  // namespace ondrevel
