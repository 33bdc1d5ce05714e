// The names of the parties completed from 100,000 saved applications, in the main
// window, on the local file and on a PostgreSQL server: from the key that types the
// last character of a name's start to the list of names painted under the field.
//
// Beside it the same work without the program: a plain Qt line edit whose list of
// names is filled by the same statements run on the engine itself (the bare sqlite3
// C API on a second connection to the same file, or libpq on a second connection to
// the same server), painted the same way. The typed characters come as an input
// method commits them (Chinese), one per measured key.
//
// Goals: the list appears within 50 ms (`latency_ms`, the program's median), and
// the program takes at most twice the bare side's time (`ratio`). The party fill
// (the most recent application of the chosen name, read and put into the window)
// is measured for information.
//
// Each entry runs pairs in turn (bare, program, bare, program ...). BENCH_QUICK=1
// runs fewer pairs; ONDREVEL_BENCH_ROWS=n makes a smaller database. The server runs
// on the test PostgreSQL of scripts/pg-test-server.sh (ONDREVEL_TEST_PG*); without
// one its entries are skipped.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "app/Fdm.h"
#include "app/FunctionPartyFill.h"
#include "app/Main.h"
#include "bench/support/BenchSupport.h"
#include "controls/Digiedit.h"
#include "db/Database.h"
#include "db/PartyLookup.h"
#include "db/Schema.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"

using namespace ondrevel;

namespace {

int applications() {
  static const int rows =
      qEnvironmentVariableIsSet("ONDREVEL_BENCH_ROWS") ? qEnvironmentVariableIntValue("ONDREVEL_BENCH_ROWS") : 100000;
  return rows;
}
int pairs(int normal) { return qEnvironmentVariableIsSet("BENCH_QUICK") ? std::max(5, normal / 20) : normal; }

constexpr double kLatencyGoalMs = 50;
constexpr double kRatioGoal = 2.0;

// Enterprises as many file with: 2,000 entrusting ones (50 applications each) and
// 500 entrusted ones, their names beginning with a province's.
const char* const kPlaces[] = {"江苏", "浙江", "山东", "广东", "四川", "河南", "湖北", "北京"};
QString entrusting(int n) {
  return QString::fromUtf8(kPlaces[n % 8]) + QStringLiteral("恒远制药有限公司%1").arg(n % 2000, 4, 10, QLatin1Char('0'));
}
QString entrusted(int n) {
  return QString::fromUtf8(kPlaces[(n + 3) % 8]) + QStringLiteral("康泰药业股份有限公司%1").arg(n % 500, 3, 10, QLatin1Char('0'));
}

// What a person types before the list shows what they look for: a province, a
// province and the firm's word, more of the name.
QStringList startsOfLength(int length) {
  QStringList starts;
  for (int place = 0; place < 8; ++place) {
    const QString name = entrusting(place * 7);
    starts << name.left(length);
  }
  return starts;
}

// The fifty columns of one application, every text near a realistic length.
QStringList rowValues(int n) {
  QStringList values;
  const QString scope = QStringLiteral("片剂、硬胶囊剂、颗粒剂（含中药前处理提取），口服溶液剂；\r\n").repeated(4);
  for (const FieldDef& def : fieldCatalogue()) {
    switch (def.kind) {
      case FieldKind::Date: values << QDate(2000, 1, 1).addDays(n % 3650).toString(Qt::ISODate); break;
      case FieldKind::Choice: values << (n % 3 ? kEntrustTypeContract : kEntrustTypeExtension); break;
      case FieldKind::LongText: values << scope; break;
      case FieldKind::LineText: values << QString::fromUtf8(kPlaces[n % 8]) + QStringLiteral("%1-%2").arg(def.name).arg(n); break;
    }
  }
  values[indexOf(FieldId::EntName)] = entrusting(n);
  values[indexOf(FieldId::EntrustEntName)] = entrusting(n);
  values[indexOf(FieldId::AcceptEntName)] = entrusted(n);
  return values;
}

QString insertStatement(const QString& placeholderPrefix) {
  QStringList columns, placeholders;
  for (const FieldDef& def : fieldCatalogue()) {
    columns << def.columnName();
    placeholders << placeholderPrefix + QString::number(indexOf(def.id) + 1);
  }
  return QStringLiteral("insert into Register (%1) values (%2)").arg(columns.join(u','), placeholders.join(u','));
}

// ---- The engines, bare ----------------------------------------------------------------

// The statements of the look-up with the engine's own numbered parameters.
QString numbered(QString statement, DbEngine engine) {
  const QString mark = engine == DbEngine::PostgreSql ? QStringLiteral("$") : QStringLiteral("?");
  // Each names() step binds (:Low or :After) first, then :High.
  statement.replace(QStringLiteral(":Low"), mark + u'1').replace(QStringLiteral(":After"), mark + u'1');
  return statement.replace(QStringLiteral(":High"), mark + u'2');
}

const QString kLast = QString::fromUcs4(U"\U0010FFFF", 1);

// The bare look-up: up to 12 seeks, each the next name after the one before.
class BareNames {
 public:
  virtual ~BareNames() = default;
  virtual QStringList names(const QString& start) = 0;
};

class BareSqlite final : public BareNames {
 public:
  explicit BareSqlite(const QString& path) {
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      std::abort();
    sqlite3_exec(m_db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
    for (int first = 0; first < 2; ++first) {
      const QString text = numbered(partyNameStatement(Party::Entrusting, DbEngine::Sqlite, first == 0), DbEngine::Sqlite);
      if (sqlite3_prepare16_v2(m_db, text.utf16(), -1, &m_steps[first], nullptr) != SQLITE_OK) std::abort();
    }
  }
  ~BareSqlite() override {
    for (sqlite3_stmt* st : m_steps) sqlite3_finalize(st);
    sqlite3_close(m_db);
  }
  QStringList names(const QString& start) override {
    QStringList found;
    QString after;
    const QString high = start + kLast;
    for (int step = 0; step < FunctionPartyFill::kOfferedNames; ++step) {
      sqlite3_stmt* st = m_steps[step == 0 ? 0 : 1];
      const QString& low = step == 0 ? start : after;
      sqlite3_bind_text16(st, 1, low.utf16(), int(low.size() * 2), SQLITE_TRANSIENT);
      sqlite3_bind_text16(st, 2, high.utf16(), int(high.size() * 2), SQLITE_TRANSIENT);
      const bool row = sqlite3_step(st) == SQLITE_ROW;
      if (row) {
        after = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), sqlite3_column_bytes(st, 0));
        found << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)), sqlite3_column_bytes(st, 1));
      }
      sqlite3_reset(st);
      if (!row) break;
    }
    return found;
  }

 private:
  sqlite3* m_db = nullptr;
  sqlite3_stmt* m_steps[2] = {};
};

class BarePostgres final : public BareNames {
 public:
  explicit BarePostgres(const QByteArray& conninfo) {
    m_pg = PQconnectdb(conninfo.constData());
    if (PQstatus(m_pg) != CONNECTION_OK) {
      std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(m_pg));
      std::abort();
    }
    for (int first = 0; first < 2; ++first) {
      const QByteArray text =
          numbered(partyNameStatement(Party::Entrusting, DbEngine::PostgreSql, first == 0), DbEngine::PostgreSql).toUtf8();
      PGresult* prepared = PQprepare(m_pg, first == 0 ? "step_first" : "step_next", text.constData(), 2, nullptr);
      if (PQresultStatus(prepared) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(m_pg));
        std::abort();
      }
      PQclear(prepared);
    }
  }
  ~BarePostgres() override { PQfinish(m_pg); }
  QStringList names(const QString& start) override {
    QStringList found;
    QByteArray after;
    const QByteArray low = start.toUtf8();
    const QByteArray high = (start + kLast).toUtf8();
    for (int step = 0; step < FunctionPartyFill::kOfferedNames; ++step) {
      const char* values[2] = {step == 0 ? low.constData() : after.constData(), high.constData()};
      PGresult* result = PQexecPrepared(m_pg, step == 0 ? "step_first" : "step_next", 2, values, nullptr, nullptr, 0);
      const bool row = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1;
      if (row) {
        after = QByteArray(PQgetvalue(result, 0, 0));
        found << QString::fromUtf8(PQgetvalue(result, 0, 1));
      }
      PQclear(result);
      if (!row) break;
    }
    return found;
  }

 private:
  PGconn* m_pg = nullptr;
};

// ---- Typing and seeing the list -------------------------------------------------------

// Whether the list was painted since the last reset.
class PaintSeen : public QObject {
 public:
  bool seen = false;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) seen = true;
    return false;
  }
};

// Puts all of `start` but its last character in (as typed before), then types the
// last one as an input method commits it, and waits for the list to be painted.
// The time of that last character, in milliseconds.
double typeLastCharacter(QLineEdit* field, const QString& start, QAbstractItemView* list, PaintSeen& paint) {
  list->hide();
  field->setText(start.left(start.size() - 1));
  field->end(false);
  QCoreApplication::processEvents();
  paint.seen = false;
  QElapsedTimer timer;
  timer.start();
  QInputMethodEvent commit;
  commit.setCommitString(start.right(1));
  QApplication::sendEvent(field, &commit);
  QElapsedTimer bound;
  bound.start();
  while (!(list->isVisible() && paint.seen) && bound.elapsed() < 2000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double ms = bench::msSince(timer);
  if (!list->isVisible() || list->model()->rowCount() == 0) {
    std::fprintf(stderr, "no list for %s\n", qPrintable(start));
    std::abort();
  }
  return ms;
}

// The bare side's field: a Qt line edit and a list of names from the engine.
struct BareField {
  QWidget window;
  QLineEdit* edit = nullptr;
  QStringListModel names;
  QCompleter completer{&names};
  PaintSeen paint;
  BareNames* engine;
  explicit BareField(BareNames* bare) : engine(bare) {
    edit = new QLineEdit(&window);
    edit->setGeometry(10, 10, 300, 28);
    edit->setFont(QFont(QStringLiteral("AR PL UMing CN"), 19));
    completer.setWidget(edit);
    completer.setCompletionMode(QCompleter::PopupCompletion);
    completer.setCaseSensitivity(Qt::CaseInsensitive);
    completer.popup()->setFont(edit->font());
    completer.popup()->viewport()->installEventFilter(&paint);
    QObject::connect(edit, &QLineEdit::textEdited, [this](const QString& typed) {
      names.setStringList(engine->names(typed));
      completer.setCompletionPrefix(typed);
      completer.complete();
    });
    window.resize(400, 200);
    window.show();
    window.activateWindow();
    edit->setFocus();
  }
  double type(const QString& start) { return typeLastCharacter(edit, start, completer.popup(), paint); }
};

// No message box may wait for a person; the fill's question is answered yes.
class Yes : public MessageService {
 public:
  MessageAnswer show(const MessageRequest& request) override {
    if (request.buttons == MessageButtons::YesNo) return MessageAnswer::Yes;
    std::fprintf(stderr, "message: %s\n", qPrintable(request.text));
    std::_Exit(3);
  }
};

// ---- One installation: the database, the data module, the window --------------------

struct Installation {
  QTemporaryDir dir;
  DbEngine engine;
  QString serverDatabase;
  std::unique_ptr<Database> admin;
  std::unique_ptr<Tdm> data;
  std::unique_ptr<TfrmMain> window;
  std::unique_ptr<BareNames> bare;
  std::unique_ptr<BareField> bareField;
  PaintSeen paint;
  Yes yes;

  explicit Installation(DbEngine e) : engine(e) {
    const QString built = QStringLiteral(ONDREVEL_PROGRAM_DIR);
    QDir().mkpath(dir.filePath(QStringLiteral("skin")));
    for (const char* name : {"install.ini", "skin/skin.ini", "skin/skin.qss"})
      QFile::copy(built + u'/' + QLatin1String(name), dir.filePath(QLatin1String(name)));
    QDir::setCurrent(dir.path());
    setProgramFolderOverride(dir.path() + u'/');
    setMessageService(&yes);
    if (engine == DbEngine::Sqlite) makeLocal();
    else makeServer();
    data = std::make_unique<Tdm>(dir.path() + u'/');
    if (!data->isConnected()) std::abort();
    dm = data.get();
    window = std::make_unique<TfrmMain>();
    frmMain = window.get();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowExposed(window.get())) qFatal("the window was not shown");
    window->sptabRegister->setCurrentIndex(2);
    QCompleter* names = window->PartyFill()->completer(FieldId::EntrustEntName);
    names->popup()->viewport()->installEventFilter(&paint);
    window->edit(FieldId::EntrustEntName)->setFocus();
    bareField = std::make_unique<BareField>(bare.get());
  }
  ~Installation() {
    bareField.reset();
    bare.reset();
    window.reset();
    frmMain = nullptr;
    dm = nullptr;
    data.reset();
    setMessageService(nullptr);
    if (admin) {
      try {
        admin->exec(QStringLiteral("DROP DATABASE IF EXISTS ") + serverDatabase + QStringLiteral(" WITH (FORCE)"));
      } catch (const std::exception&) {
      }
    }
  }

  void makeLocal() {
    QFile::copy(QStringLiteral(ONDREVEL_PROGRAM_DIR "/config.ini"), dir.filePath(QStringLiteral("config.ini")));
    const QString path = dir.filePath(QStringLiteral("dbs/EntDBS.db"));
    createLocalDatabase(path);
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(db, "pragma journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    const QString insert = insertStatement(QStringLiteral("?"));
    sqlite3_prepare16_v2(db, insert.utf16(), -1, &st, nullptr);
    for (int n = 1; n <= applications(); ++n) {
      const QStringList values = rowValues(n);
      for (int i = 0; i < values.size(); ++i)
        sqlite3_bind_text16(st, i + 1, values[i].utf16(), int(values[i].size() * 2), SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE) std::abort();
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "analyze", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "pragma wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    bare = std::make_unique<BareSqlite>(path);
  }

  void makeServer() {
    serverDatabase = QStringLiteral("ondrevel_bench_party_%1").arg(QCoreApplication::applicationPid());
    ConnectionSettings settings;
    settings.engine = DbEngine::PostgreSql;
    settings.host = qEnvironmentVariable("ONDREVEL_TEST_PGHOST");
    settings.port = qEnvironmentVariableIntValue("ONDREVEL_TEST_PGPORT");
    settings.user = qEnvironmentVariable("ONDREVEL_TEST_PGUSER");
    qputenv("ONDREVEL_DB_PASSWORD", qgetenv("ONDREVEL_TEST_PGPASSWORD"));
    settings.database = QStringLiteral("postgres");
    admin = Database::open(settings);
    admin->exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(serverDatabase));
    settings.database = serverDatabase;
    {
      std::unique_ptr<Database> db = Database::open(settings);
      createSchema(*db);
    }
    const QByteArray conninfo = QStringLiteral("host=%1 port=%2 user=%3 dbname=%4")
                                    .arg(settings.host)
                                    .arg(settings.port)
                                    .arg(settings.user, serverDatabase)
                                    .toUtf8() +
                                " password=" + qgetenv("ONDREVEL_TEST_PGPASSWORD");
    // Filled on the engine itself, a statement per application in one transaction.
    PGconn* pg = PQconnectdb(conninfo.constData());
    if (PQstatus(pg) != CONNECTION_OK) {
      std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(pg));
      std::abort();
    }
    PQclear(PQexec(pg, "begin"));
    const QByteArray insert = insertStatement(QStringLiteral("$")).toUtf8();
    PQclear(PQprepare(pg, "insert", insert.constData(), kFieldCount, nullptr));
    for (int n = 1; n <= applications(); ++n) {
      const QStringList values = rowValues(n);
      std::vector<QByteArray> bytes;
      std::vector<const char*> pointers;
      for (const QString& v : values) bytes.push_back(v.toUtf8());
      for (const QByteArray& b : bytes) pointers.push_back(b.constData());
      PGresult* r = PQexecPrepared(pg, "insert", kFieldCount, pointers.data(), nullptr, nullptr, 0);
      if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        std::fprintf(stderr, "libpq: %s\n", PQerrorMessage(pg));
        std::abort();
      }
      PQclear(r);
    }
    PQclear(PQexec(pg, "commit"));
    PQclear(PQexec(pg, "analyze Register"));
    PQfinish(pg);
    QFile config(dir.filePath(QStringLiteral("config.ini")));
    config.open(QIODevice::WriteOnly);
    config.write("[environment]\r\nconnect=server\r\n");
    config.close();
    QFile server(dir.filePath(QStringLiteral("server.ini")));
    server.open(QIODevice::WriteOnly);
    server.write(QStringLiteral("[server]\r\ndriver=postgresql\r\nhost=%1\r\nport=%2\r\nuser=%3\r\ndatabase=%4\r\n")
                     .arg(settings.host)
                     .arg(settings.port)
                     .arg(settings.user, serverDatabase)
                     .toUtf8());
    server.close();
    bare = std::make_unique<BarePostgres>(conninfo);
  }

  double typeInWindow(const QString& start) {
    TDigiEdit* field = window->edit(FieldId::EntrustEntName);
    return typeLastCharacter(field, start, window->PartyFill()->completer(FieldId::EntrustEntName)->popup(), paint);
  }
};

std::unique_ptr<Installation> g_local, g_server;

Installation* installation(DbEngine engine, benchmark::State& state) {
  if (engine == DbEngine::PostgreSql) {
    if (qEnvironmentVariableIsEmpty("ONDREVEL_TEST_PGHOST")) {
      state.SkipWithError("no PostgreSQL: scripts/pg-test-server.sh start DIR, then source DIR/env");
      return nullptr;
    }
    if (!g_server) {
      g_local.reset();  // one window at a time
      std::fprintf(stderr, "making a server database of %d applications...\n", applications());
      g_server = std::make_unique<Installation>(DbEngine::PostgreSql);
    }
    return g_server.get();
  }
  if (!g_local) {
    g_server.reset();
    std::fprintf(stderr, "making a local database of %d applications...\n", applications());
    g_local = std::make_unique<Installation>(DbEngine::Sqlite);
  }
  return g_local.get();
}

void completion(benchmark::State& state, DbEngine engine) {
  Installation* in = installation(engine, state);
  if (!in) return;
  const QStringList starts = startsOfLength(int(state.range(0)));
  // Warm: the statements prepared, the pages read, the lists made once.
  for (const QString& start : starts) {
    in->typeInWindow(start);
    in->bareField->type(start);
  }
  std::vector<double> ratios, programMs, bareMs;
  int i = 0;
  for (auto _ : state) {
    const QString& start = starts[i++ % starts.size()];
    const double b = in->bareField->type(start);
    const double p = in->typeInWindow(start);
    state.SetIterationTime(p / 1e3);
    programMs.push_back(p);
    bareMs.push_back(b);
    ratios.push_back(p / b);
  }
  state.counters["program_ms"] = bench::median(programMs);
  state.counters["baseline_ms"] = bench::median(bareMs);
  state.counters["ratio"] = bench::median(ratios);
  state.counters["goal"] = kRatioGoal;
  state.counters["latency_ms"] = bench::median(programMs);
  state.counters["latency_goal_ms"] = kLatencyGoalMs;
  double worst = 0;
  for (double ms : programMs) worst = std::max(worst, ms);
  state.counters["worst_ms"] = worst;
}

// Choosing a name and filling the party: its most recent application read, the
// question answered, the fields put in. For information.
void fill(benchmark::State& state, DbEngine engine) {
  Installation* in = installation(engine, state);
  if (!in) return;
  std::vector<double> ms;
  int i = 0;
  for (auto _ : state) {
    in->window->ClearForm();
    const QString name = entrusting(7 + 8 * (i++ % 200));
    QElapsedTimer timer;
    timer.start();
    in->window->PartyFill()->choose(FieldId::EntrustEntName, name);
    ms.push_back(bench::msSince(timer));
    state.SetIterationTime(ms.back() / 1e3);
    if (in->window->readRecord().text(FieldId::EntrustXKZFW).isEmpty()) std::abort();
  }
  state.counters["program_ms"] = bench::median(ms);
}

void BM_CompletionLocal(benchmark::State& state) { completion(state, DbEngine::Sqlite); }
void BM_CompletionServer(benchmark::State& state) { completion(state, DbEngine::PostgreSql); }
void BM_FillLocal(benchmark::State& state) { fill(state, DbEngine::Sqlite); }
void BM_FillServer(benchmark::State& state) { fill(state, DbEngine::PostgreSql); }

BENCHMARK(BM_CompletionLocal)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pairs(200));
BENCHMARK(BM_FillLocal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pairs(100));
BENCHMARK(BM_CompletionServer)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pairs(200));
BENCHMARK(BM_FillServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(pairs(100));

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The user's own folders stay out of it (a recovery file there would ask first).
  QTemporaryDir home;
  for (const char* variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    const QString folder = home.filePath(QString::fromLatin1(variable));
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(variable, QFile::encodeName(folder));
  }
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_local.reset();
  g_server.reset();
  return 0;
}
