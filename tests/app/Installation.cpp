/*
 * Installs the program in a temporary folder, on a SQLite file or a PostgreSQL database of its
 * own, then starts, ends or kills it and swaps its database. The constructor lays out files and
 * database before it switches the working and program folders. start() builds the data module and
 * then the window, end() takes them down in reverse, and the globals dm and frmMain follow. On a
 * server, m_admin stays connected to a different database, from which the installed one can be
 * created, copied, renamed and dropped. PrivateServer runs a separate server that can be stopped
 * and restarted.
 */
#include "tests/app/Installation.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <stdexcept>

#include "app/Fdm.h"
#include "app/Main.h"
#include "db/Database.h"
#include "db/Schema.h"
#include "tests/db/ServerTestKit.h"

namespace ondrevel::testing {
namespace {

QString newestPostgresBin() {
  QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  // Compared as numbers, since as text 9 would come after 16. A name that is not a whole number
  // counts as 0 and sorts to the front.
  std::sort(versions.begin(), versions.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
  if (versions.isEmpty()) throw std::runtime_error("no PostgreSQL in /usr/lib/postgresql");
  return QStringLiteral("/usr/lib/postgresql/%1/bin").arg(versions.last());
}

// A shell command, as the server's owner when the test runs as root (the
// server refuses to run as root).
void runAsServerOwner(const QString& command) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  if (::geteuid() == 0)
    process.start(QStringLiteral("su"), {QStringLiteral("postgres"), QStringLiteral("-s"), QStringLiteral("/bin/bash"),
                                         QStringLiteral("-c"), command});
  else
    process.start(QStringLiteral("/bin/bash"), {QStringLiteral("-c"), command});
  // A timeout, a crash and a nonzero exit code all throw. The message holds stderr too, because
  // the channels are merged.
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    throw std::runtime_error(
        ("server command failed: " + command + u'\n' + QString::fromLocal8Bit(process.readAll())).toStdString());
}

}  // namespace

std::optional<ConnectionSettings> testServer(const QString& database) {
  return sharedServerSettings(database, nullptr);
}

// ---- A server of the test's own ------------------------------------------------------

PrivateServer::PrivateServer() {
  // Directly below /tmp: the server's owner must reach it.
  m_folder = QStringLiteral("/tmp/ondrevel-stoppable-pg-%1-%2")
                 .arg(QCoreApplication::applicationPid())
                 .arg(QRandomGenerator::system()->generate());
  QProcess script;
  script.setProcessChannelMode(QProcess::MergedChannels);
  script.start(QStringLiteral(ONDREVEL_SOURCE_DIR "/scripts/pg-test-server.sh"), {QStringLiteral("start"), m_folder});
  if (!script.waitForFinished(180000) || script.exitCode() != 0)
    throw std::runtime_error(
        ("pg-test-server.sh did not start: " + QString::fromLocal8Bit(script.readAll())).toStdString());
  QFile env(m_folder + QStringLiteral("/env"));
  if (!env.open(QIODevice::ReadOnly)) throw std::runtime_error("the server's env file cannot be read");
  // A line such as "export ONDREVEL_TEST_PGPORT=5433" loses its first 7 characters and is split at
  // the first "=", which gives port 5433. A password may therefore contain "=" itself.
  for (const QByteArray& line : env.readAll().split('\n')) {
    const QByteArray assignment = line.startsWith("export ") ? line.mid(7) : line;
    const int equals = assignment.indexOf('=');
    if (equals < 0) continue;
    const QByteArray name = assignment.left(equals), value = assignment.mid(equals + 1).trimmed();
    if (name == "ONDREVEL_TEST_PGPORT") m_port = value.toInt();
    if (name == "ONDREVEL_TEST_PGUSER") m_user = QString::fromUtf8(value);
    if (name == "ONDREVEL_TEST_PGPASSWORD") m_password = value;
  }
  // 0 covers both a missing port line and a value that toInt() could not read.
  if (m_port == 0) throw std::runtime_error("the server's env file names no port");
}

PrivateServer::~PrivateServer() {
  QProcess::execute(QStringLiteral(ONDREVEL_SOURCE_DIR "/scripts/pg-test-server.sh"),
                    {QStringLiteral("stop"), m_folder});
}

// Sets no password: password() hands it out separately, to go into Installation's third argument.
ConnectionSettings PrivateServer::settings(const QString& database) const {
  ConnectionSettings settings;
  settings.engine = DbEngine::PostgreSql;
  settings.host = QStringLiteral("127.0.0.1");
  settings.port = m_port;
  settings.user = m_user;
  settings.database = database;
  settings.timeoutSeconds = 5;
  return settings;
}

void PrivateServer::pgCtl(const QString& arguments) {
  runAsServerOwner(QStringLiteral("'%1/pg_ctl' -D '%2/data' %3").arg(newestPostgresBin(), m_folder, arguments));
}

// With -w, pg_ctl returns only after the shutdown is complete, so the server is already gone when
// this call returns.
void PrivateServer::stop() { pgCtl(QStringLiteral("-m fast -w stop")); }

// Reuses m_port, so settings handed out before a stop still hold. pg_ctl waits up to 60 seconds
// for the server, which stays within the 120 seconds runAsServerOwner() allows.
void PrivateServer::start() {
  pgCtl(QStringLiteral(
            "-l '%1/server.log' -w -t 60 -o \"-p %2 -k '%1' -c listen_addresses=127.0.0.1 -c fsync=off\" start")
            .arg(m_folder)
            .arg(m_port));
}

// ---- The installation -------------------------------------------------------------------

Installation::Installation(DbEngine engine, std::optional<ConnectionSettings> server, const QByteArray& password)
    : m_engine(engine) {
  static int counter = 0;
  copyProgramFiles(programFolder());
  if (engine == DbEngine::Sqlite) {
    createLocalDatabase(databasePath());
  } else {
    if (!server) throw std::runtime_error("a server installation needs a server");
    // Set before the first open, as the server.ini written below names no password. An empty
    // argument falls back to the shared test server's password.
    qputenv("ONDREVEL_DB_PASSWORD", password.isEmpty() ? qgetenv("ONDREVEL_TEST_PGPASSWORD") : password);
    m_server = *server;
    // Opened before m_server.database changes: PostgreSQL refuses to drop the database a session
    // is connected to, so this session must live in another one.
    m_admin = Database::open(m_server);
    // The process id separates test processes running side by side, the counter the installations
    // within one: the second in process 4711 gets ondrevel_installed_4711_2.
    m_server.database =
        QStringLiteral("ondrevel_installed_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter);
    createServerDatabase();
    writeTextFile(programFolder() + QStringLiteral("config.ini"), "[environment]\r\nconnect=server\r\n");
    writeTextFile(programFolder() + QStringLiteral("server.ini"),
                  QStringLiteral("[server]\r\ndriver=postgresql\r\nhost=%1\r\nport=%2\r\nuser=%3\r\ndatabase=%4\r\n"
                                 "timeout=%5\r\n")
                      .arg(m_server.host)
                      .arg(m_server.port)
                      .arg(m_server.user, m_server.database)
                      .arg(m_server.timeoutSeconds)
                      .toUtf8());
  }
  m_workingDirectory = std::make_unique<ScopedWorkingDirectory>(m_folder.path() + QStringLiteral("/work"));
  m_programFolder = std::make_unique<ScopedProgramFolder>(programFolder());
}

// Ends the program first, so its own connections are closed before the drops. The copy exists only
// if takeCopy() ran without a later replaceByCopy(), hence IF EXISTS.
Installation::~Installation() {
  end();
  if (m_admin) {
    for (const QString& name : {m_server.database, m_server.database + QStringLiteral("_copy")}) {
      // An exception leaving a destructor would terminate the test run. With the try inside the
      // loop, a failed first drop does not prevent the second.
      try {
        m_admin->exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
      } catch (const std::exception&) {
      }
    }
  }
}

std::unique_ptr<Database> Installation::connect() const {
  if (m_engine == DbEngine::Sqlite) {
    ConnectionSettings settings;
    settings.sqlitePath = databasePath();
    return Database::open(settings);
  }
  return Database::open(m_server);
}

TfrmMain& Installation::start() {
  m_data = std::make_unique<Tdm>(programFolder());
  if (!m_data->isConnected()) throw std::runtime_error("the data module did not connect");
  // Set before the window is built, so that code in the window's constructor already finds the
  // data module.
  dm = m_data.get();
  m_window = std::make_unique<TfrmMain>();
  frmMain = m_window.get();
  m_window->show();
  QCoreApplication::processEvents();
  return *m_window;
}

void Installation::exitNormally() {
  m_window->close();
  end();
}

// Needs a running window. The text is held in memory across end() and written back afterwards
// under a fixed name, so the result does not depend on what the window does with its own file as
// it goes.
QByteArray Installation::kill() {
  m_window->keepRecovery();
  QFile kept(m_window->recoveryFile()->path());
  if (!kept.open(QIODevice::ReadOnly)) throw std::runtime_error("the window kept no recovery file");
  const QByteArray text = kept.readAll();
  kept.close();
  end();
  leaveRecoveryFile(QStringLiteral("window-1-1"), text);
  return text;
}

// The window goes while dm still points to a live data module. A second call does nothing harmful,
// which the destructor relies on after exitNormally() or kill().
void Installation::end() {
  m_window.reset();
  frmMain = nullptr;
  if (m_data) {
    dm = nullptr;
    m_data.reset();
  }
}

// VACUUM INTO refuses a target that already has content, so on SQLite this works once per
// installation. PostgreSQL refuses to copy a template that has other sessions; m_admin does not
// count, being connected elsewhere.
void Installation::takeCopy() {
  if (m_engine == DbEngine::Sqlite)
    connect()->exec(QStringLiteral("VACUUM INTO '%1'").arg(copyPath()));
  else
    m_admin->exec(QStringLiteral("CREATE DATABASE %1_copy TEMPLATE %1").arg(m_server.database));
}

void Installation::replaceByCopy() {
  if (m_engine == DbEngine::Sqlite) {
    // QFile::copy() does not overwrite, so the old file must be gone first.
    removeLocalFiles();
    if (!QFile::copy(copyPath(), databasePath())) throw std::runtime_error("the copy did not go into place");
  } else {
    // The name must be free before the rename. The rename uses the copy up, so on a server each
    // replacement needs a new takeCopy(), while the SQLite copy file stays.
    m_admin->exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_server.database));
    m_admin->exec(QStringLiteral("ALTER DATABASE %1_copy RENAME TO %1").arg(m_server.database));
  }
}

void Installation::replaceByNew() {
  if (m_engine == DbEngine::Sqlite) {
    removeLocalFiles();
    createLocalDatabase(databasePath());
  } else {
    m_admin->exec(QStringLiteral("DROP DATABASE %1 WITH (FORCE)").arg(m_server.database));
    createServerDatabase();
  }
}

void Installation::createServerDatabase() {
  m_admin->exec(QStringLiteral("CREATE DATABASE %1 ENCODING 'UTF8'").arg(m_server.database));
  // The temporary connection closes at the end of this statement and so does not block a later
  // takeCopy().
  createSchema(*connect());
}

void Installation::removeLocalFiles() {
  // The empty suffix is the database itself. A write-ahead log left behind belongs to the old file
  // and must not meet the new one.
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(databasePath() + QString::fromLatin1(suffix));
}

}  // namespace ondrevel::testing
