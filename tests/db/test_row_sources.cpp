// The one row source of the program on a real local file: the engine's own
// handle (what the store, the search list and the companion's list read through
// there) and Qt's driver bind, read and fail alike, value for value; and the
// engine's handle is only used with the library the driver uses. On a real
// PostgreSQL the same for the server's library beside the driver.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <optional>

#include "cli/ListRows.h"
#include "db/DriverStatement.h"
#include "db/LibSqlite.h"
#include "db/PostgresStatement.h"
#include "db/SearchStatement.h"
#include "db/SqliteStatement.h"
#include "db/StoreValues.h"
#include "platform/Errors.h"
#include "record/DateRoutines.h"
#include "tests/db/DbTestSupport.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

enum class Source { Native, Driver };

std::unique_ptr<Statement> prepare(Database& db, Source source, const QString& text) {
  if (source == Source::Native) return std::make_unique<SqliteStatement>(db, text);
  return std::make_unique<DriverStatement>(db, text);
}

class RowSourceTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    QString skip;
    m_db = TestDatabase::create(DbEngine::Sqlite, &skip);
    ASSERT_TRUE(m_db) << skip.toStdString();
    ASSERT_TRUE(SqliteStatement::available(m_db->db())) << "the local file takes statements on its own handle";
  }
  std::unique_ptr<Statement> run(const QString& text, const QList<QPair<QString, QVariant>>& values = {}) {
    std::unique_ptr<Statement> statement = prepare(m_db->db(), GetParam(), text);
    for (const auto& [placeholder, value] : values) statement->bind(placeholder, value);
    statement->execute();
    return statement;
  }
  std::unique_ptr<TestDatabase> m_db;
};

// A null text is NULL, an empty text is a text, an invalid date is NULL: as Qt's
// driver binds them.
TEST_P(RowSourceTest, ANullTextBindsAsNullAndAnEmptyTextAsText) {
  const std::unique_ptr<Statement> row =
      run(QStringLiteral("select :null is null, :empty is null, length(:empty), :date is null, typeof(:number), "
                         "typeof(:bytes)"),
          {{QStringLiteral(":null"), QVariant(QString())},
           {QStringLiteral(":empty"), QVariant(QStringLiteral(""))},
           {QStringLiteral(":date"), dateParameter(QDate(), DbEngine::Sqlite)},
           {QStringLiteral(":number"), QVariant(42)},
           {QStringLiteral(":bytes"), QVariant(QByteArray("\x01\x02", 2))}});
  ASSERT_TRUE(row->next());
  EXPECT_EQ(row->integer(0), 1);
  EXPECT_EQ(row->integer(1), 0);
  EXPECT_EQ(row->integer(2), 0);
  EXPECT_EQ(row->integer(3), 1);
  EXPECT_EQ(row->text(4), QStringLiteral("integer"));
  EXPECT_EQ(row->text(5), QStringLiteral("blob"));
  EXPECT_FALSE(row->next());
}

// What the engine refuses keeps its code, so that the caller is told the value's
// own problem from a fault of the database.
TEST_P(RowSourceTest, AFailureKeepsTheEnginesCode) {
  const std::unique_ptr<Statement> row = prepare(m_db->db(), GetParam(), QStringLiteral("select zeroblob(:size)"));
  row->bind(QStringLiteral(":size"), QVariant(qlonglong(2000000000)));
  try {
    row->execute();
    row->next();
    FAIL() << "a value too big was read";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::ValueRefused) << error.what();
    EXPECT_FALSE(messageOf(error).isEmpty());
  }
  // Written, a refused value says so too.
  m_db->db().exec(QStringLiteral("create table OnlyOnce (Value integer unique)"));
  const std::unique_ptr<Statement> insert =
      prepare(m_db->db(), GetParam(), QStringLiteral("insert into OnlyOnce (Value) values (:value)"));
  insert->bind(QStringLiteral(":value"), 1);
  insert->execute();
  EXPECT_EQ(insert->rowsAffected(), 1);
  try {
    insert->execute();
    FAIL() << "the same value went in twice";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.kind(), DatabaseError::Kind::ValueRefused) << error.what();
  }
}

// Every value, whatever the engine holds, as Qt's driver gives it: the two
// sources side by side.
TEST(RowSources, EveryValueReadsAlikeThroughTheEngineAndTheDriver) {
  QString skip;
  std::unique_ptr<TestDatabase> db = TestDatabase::create(DbEngine::Sqlite, &skip);
  ASSERT_TRUE(db) << skip.toStdString();
  const char* const values[] = {
      "0.1 + 0.2", "2.5e300", "1e-7", "-0.0", "12345678901", "-5", "x'41ff42c0af'", "'é中文'", "''", "null",
      "'2004-03-05'", "'2004-03-05 10:11:12'", "' 2004-03-05 '", "'2004-02-30'", "'0000-01-01'", "20040305",
  };
  // Each as an expression, and as a text column holds it.
  db->db().exec(QStringLiteral("create table Texts (Value VARCHAR(40))"));
  QStringList statements;
  for (const char* value : values) {
    statements << QStringLiteral("select ") + QLatin1String(value);
    const int key = int(statements.size());
    db->db().exec(QStringLiteral("insert into Texts (rowid, Value) values (%1, %2)").arg(key).arg(QLatin1String(value)));
    statements << QStringLiteral("select Value from Texts where rowid = %1").arg(key);
  }
  for (const QString& text : statements) {
    SCOPED_TRACE(text.toStdString());
    const std::unique_ptr<Statement> native = prepare(db->db(), Source::Native, text);
    const std::unique_ptr<Statement> driver = prepare(db->db(), Source::Driver, text);
    native->execute();
    driver->execute();
    ASSERT_TRUE(native->next());
    ASSERT_TRUE(driver->next());
    EXPECT_EQ(native->isNull(0), driver->isNull(0));
    EXPECT_EQ(native->value(0), driver->value(0));
    EXPECT_EQ(native->text(0), driver->text(0));
    EXPECT_EQ(native->text(0).isNull(), driver->text(0).isNull());
    EXPECT_EQ(native->utf8(0).toByteArray(), driver->utf8(0).toByteArray());
    EXPECT_EQ(native->utf8(0).isNull(), driver->utf8(0).isNull());
    EXPECT_EQ(native->integer(0), driver->integer(0));
    EXPECT_EQ(native->date(0), driver->date(0));
    EXPECT_FALSE(native->next());
    EXPECT_FALSE(driver->next());
  }
}

// The companion's list over each source: each stored date as the search grid
// writes it, the same through both.
TEST(RowSources, TheCompanionsListWritesEachStoredDateAsTheGridDoes) {
  QString skip;
  std::unique_ptr<TestDatabase> db = TestDatabase::create(DbEngine::Sqlite, &skip);
  ASSERT_TRUE(db) << skip.toStdString();
  struct Case {
    const char* stored;
    const char* written;
  };
  const Case cases[] = {
      {"'2004-03-05'", "2004-03-05"},
      {"'2004-03-05 10:11:12'", "2004-03-05"},
      {"'2004-03-05T10:11:12'", "2004-03-05"},
      {"' 2004-03-05 '", "2004-03-05"},
      {"'0005-01-02'", "0005-01-02"},
      {"'2004-02-30'", "1899-12-30"},
      {"'0000-01-01'", "1899-12-30"},
      {"'2004-3-5'", "1899-12-30"},
      {"'2004-03-05x'", "1899-12-30"},
      {"''", "1899-12-30"},
      {"20040305", "1899-12-30"},
      {"20040305.5", "1899-12-30"},
      {"null", ""},
  };
  int key = 1;
  for (const Case& c : cases) {
    QSqlQuery insert(db->db().connection());
    ASSERT_TRUE(insert.exec(QStringLiteral("insert into Register (SerialNo, DrugName, WriteDate, RegDate) values "
                                           "(%1, 'x', %2, %2)")
                                .arg(key++)
                                .arg(QLatin1String(c.stored))))
        << c.stored;
  }
  const BoundStatement search = buildSearchStatement(SearchConditions{}, DbEngine::Sqlite);
  std::vector<std::unique_ptr<cli::ListRows>> lists;
  for (Source source : {Source::Native, Source::Driver}) {
    std::unique_ptr<Statement> rows = prepare(db->db(), source, search.text);
    rows->execute();
    lists.push_back(std::make_unique<cli::ListRows>(std::move(rows)));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    for (const auto& list : lists) {
      ASSERT_TRUE(list->next());
      QByteArray field;
      list->appendTsvField(field, int(SearchColumn::WriteDate));
      EXPECT_EQ(field, QByteArray(c.written));
      EXPECT_EQ(list->text(int(SearchColumn::RegDate)), QString::fromLatin1(c.written));
    }
  }
  for (const auto& list : lists) EXPECT_FALSE(list->next());
}

// The companion's list, the store and the search list all run on the engine's
// handle: a placeholder the statement does not have is a mistake, never passed
// over.
TEST(RowSources, AValueForAPlaceholderTheStatementLacksIsRefused) {
  QString skip;
  std::unique_ptr<TestDatabase> db = TestDatabase::create(DbEngine::Sqlite, &skip);
  ASSERT_TRUE(db) << skip.toStdString();
  BoundStatement statement = buildSearchStatement(SearchConditions{}, DbEngine::Sqlite);
  statement.values.append({QStringLiteral(":DrugNmae"), QStringLiteral("错字")});
  try {
    cli::ListRows::run(db->db(), statement);
    FAIL() << "a misspelt placeholder was passed over";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(messageOf(error).contains(QStringLiteral(":DrugNmae"))) << error.what();
  }
  EXPECT_THROW(db->db().run(statement), DatabaseError);
}

// The engine's own handle is used only with the sqlite3 library that Qt's driver
// calls; a driver that does not call this library is never given its functions.
TEST(RowSources, TheEnginesHandleIsOnlyUsedWithTheDriversOwnLibrary) {
  {
    QSqlDatabase sqlite = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("library-check-sqlite"));
    EXPECT_TRUE(libsqlite::servesDriver(sqlite.driver()));
    QSqlDatabase postgres = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("library-check-psql"));
    ASSERT_TRUE(postgres.isValid());
    EXPECT_FALSE(libsqlite::servesDriver(postgres.driver()));
    EXPECT_FALSE(libsqlite::servesDriver(nullptr));
  }
  QSqlDatabase::removeDatabase(QStringLiteral("library-check-sqlite"));
  QSqlDatabase::removeDatabase(QStringLiteral("library-check-psql"));
}

// ---- On a server: libpq beside Qt's driver ----------------------------------------

#define SERVER_DATABASE(db)                                                        \
  QString skip;                                                                  \
  std::unique_ptr<TestDatabase> db = TestDatabase::create(DbEngine::PostgreSql, &skip); \
  if (!db) GTEST_SKIP() << skip.toStdString()

// Every kind of value the program reads from a server, as Qt's driver gives it,
// the server's library and the driver side by side: only a date and time's UTF-8
// is the server's own text (the local file's form), which the list writes as the
// grid's date all the same.
TEST(ServerRowSources, EveryValueReadsAlikeThroughTheServersLibraryAndTheDriver) {
  SERVER_DATABASE(db);
  const char* const values[] = {
      "1::int4", "-5::int2", "12345678901::int8", "null::int4", "'é中文'::text", "''::text", "null::text",
      "'x'::varchar(10)", "'2004-03-05'::date", "null::date", "'0005-01-02'::date",
      "'2004-03-05 10:11:12'::timestamp(0)", "'2004-03-05 10:11:12.345678'::timestamp", "null::timestamp(0)",
      "true", "false", "null::bool", "2.5::float8", "'\\x41ff'::bytea", "txid_current()", "'a''b'::text",
  };
  for (const char* value : values) {
    const QString text = QStringLiteral("select ") + QLatin1String(value);
    SCOPED_TRACE(text.toStdString());
    std::unique_ptr<Statement> own = db->db().statement(text);
    ASSERT_EQ(dynamic_cast<DriverStatement*>(own.get()), nullptr) << "the server's library carries statements";
    const std::unique_ptr<Statement> driver = std::make_unique<DriverStatement>(db->db(), text);
    own->execute();
    driver->execute();
    ASSERT_TRUE(own->next());
    ASSERT_TRUE(driver->next());
    EXPECT_EQ(own->isNull(0), driver->isNull(0));
    if (QByteArray(value) != "txid_current()") {
      EXPECT_EQ(own->value(0), driver->value(0));
      EXPECT_EQ(own->value(0).metaType(), driver->value(0).metaType());
      EXPECT_EQ(own->integer(0), driver->integer(0));
      // NULL is a null text (the driver writes a number's or a truth's zero).
      if (own->isNull(0))
        EXPECT_TRUE(own->text(0).isNull());
      else
        EXPECT_EQ(own->text(0), driver->text(0));
    }
    EXPECT_EQ(own->date(0), driver->date(0));
    if (own->isNull(0))
      EXPECT_TRUE(own->utf8(0).isNull());
    else if (own->value(0).metaType().id() == QMetaType::QDateTime || QByteArray(value) == "txid_current()")
      EXPECT_EQ(dateFromColumnUtf8(own->utf8(0)), dateFromColumnUtf8(driver->utf8(0)));
    else
      EXPECT_EQ(own->utf8(0).toByteArray(), driver->utf8(0).toByteArray());
    EXPECT_FALSE(own->next());
    EXPECT_FALSE(driver->next());
  }
}

// Named values become the server's numbered ones: a name used twice is one value,
// casts, quoted texts and names are left alone; a value binds as the driver binds it.
TEST(ServerRowSources, NamedValuesBindAsTheDriverBindsThem) {
  SERVER_DATABASE(db);
  std::unique_ptr<Statement> row = db->db().statement(QStringLiteral(
      "select :a::int + :a::int, ':b', \"Quoted:c\".x, :date::date, :null::text is null, :empty::text is null, "
      ":text::text from (select 1 as x) as \"Quoted:c\" -- :d\n where :flag::bool"));
  row->bind(QStringLiteral(":a"), 20);
  row->bind(QStringLiteral(":date"), dateParameter(QDate(2004, 3, 5), DbEngine::PostgreSql));
  row->bind(QStringLiteral(":null"), QVariant(QString()));
  row->bind(QStringLiteral(":empty"), QVariant(QStringLiteral("")));
  row->bind(QStringLiteral(":text"), QStringLiteral("甲'乙"));
  row->bind(QStringLiteral(":flag"), true);
  row->execute();
  ASSERT_TRUE(row->next());
  EXPECT_EQ(row->integer(0), 40);
  EXPECT_EQ(row->text(1), QStringLiteral(":b"));
  EXPECT_EQ(row->integer(2), 1);
  EXPECT_EQ(row->text(3), QStringLiteral("2004-03-05"));
  EXPECT_EQ(row->text(4), QStringLiteral("true"));
  EXPECT_EQ(row->text(5), QStringLiteral("false"));
  EXPECT_EQ(row->text(6), QStringLiteral("甲'乙"));
  EXPECT_FALSE(row->next());
}

// Many rows: in pages of a cursor inside a transaction, row by row outside one;
// either way every row comes once, a result left half read frees the connection
// for the next request, and a failure says the server's reason.
TEST(ServerRowSources, ManyRowsComeInPagesAndAHalfReadResultFreesTheConnection) {
  SERVER_DATABASE(db);
  Database& database = db->db();
  const int count = 3 * PostgresStatement::kPageRows + 17;
  const QString text = QStringLiteral("select g, 'row ' || g from generate_series(1, :count) g order by g");
  for (const bool inTransaction : {true, false}) {
    SCOPED_TRACE(inTransaction ? "in a transaction" : "outside a transaction");
    std::optional<Transaction> transaction;
    if (inTransaction) transaction.emplace(database);
    std::unique_ptr<Statement> rows = database.statement(text);
    rows->readManyRows();
    rows->bind(QStringLiteral(":count"), count);
    rows->execute();
    int seen = 0;
    while (rows->next()) {
      ++seen;
      ASSERT_EQ(rows->integer(0), seen);
      ASSERT_EQ(rows->text(1), QStringLiteral("row %1").arg(seen));
    }
    EXPECT_EQ(seen, count);
    // Half read, then let go: the connection answers the next question.
    rows->execute();
    for (int i = 0; i < PostgresStatement::kPageRows + 5; ++i) ASSERT_TRUE(rows->next());
    rows->finish();
    const auto one = database.run({QStringLiteral("select 7"), {}});
    ASSERT_TRUE(one->next());
    EXPECT_EQ(one->integer(0), 7);
    // Run again from its start.
    rows->execute();
    ASSERT_TRUE(rows->next());
    EXPECT_EQ(rows->integer(0), 1);
    rows->finish();
    if (transaction) transaction->commit();
  }
  std::unique_ptr<Statement> failing = database.statement(QStringLiteral("select 1 / (g - 2000) from generate_series(1, 3000) g"));
  failing->readManyRows();
  try {
    failing->execute();
    while (failing->next()) {
    }
    FAIL() << "a division by zero went unseen";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(messageOf(error).contains(QStringLiteral("division by zero"))) << error.what();
  }
  const auto after = database.run({QStringLiteral("select 8"), {}});
  ASSERT_TRUE(after->next());
  EXPECT_EQ(after->integer(0), 8);
}

INSTANTIATE_TEST_SUITE_P(Sources, RowSourceTest, ::testing::Values(Source::Native, Source::Driver),
                         [](const auto& info) {
                           return std::string(info.param == Source::Native ? "EnginesHandle" : "QtsDriver");
                         });

}  // namespace
