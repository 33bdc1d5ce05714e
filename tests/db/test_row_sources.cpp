// The one row source of the program on a real local file: the engine's own
// handle (what the store, the search list and the companion's list read through
// there) and Qt's driver bind, read and fail alike, value for value; and the
// engine's handle is only used with the library the driver uses.
#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlQuery>

#include "cli/ListRows.h"
#include "db/DriverStatement.h"
#include "db/LibSqlite.h"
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

INSTANTIATE_TEST_SUITE_P(Sources, RowSourceTest, ::testing::Values(Source::Native, Source::Driver),
                         [](const auto& info) {
                           return std::string(info.param == Source::Native ? "EnginesHandle" : "QtsDriver");
                         });

}  // namespace
