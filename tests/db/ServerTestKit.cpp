/*
 * Gives tests a PostgreSQL server to work with and ways to disturb its sessions. Settings come
 * either from the environment, for the shared server, or from a PrivatePostgres, which drives the
 * server script and reads back the port and password it wrote. Neither puts the password in the
 * settings: both place it in ONDREVEL_DB_PASSWORD, which is shared by the whole process, so the
 * last one to write it decides. CommitAnswerCutter sits between client and server, with one thread
 * accepting connections and one more for each session.
 */
#include "tests/db/ServerTestKit.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "db/Database.h"
#include "db/Schema.h"

namespace ondrevel::testing {

std::optional<ConnectionSettings> sharedServerSettings(const QString& database, QString* skipReason) {
  if (qEnvironmentVariableIsEmpty("ONDREVEL_TEST_PGHOST")) {
    if (skipReason) *skipReason = QStringLiteral("no test PostgreSQL (run scripts/test.sh)");
    return std::nullopt;
  }
  ConnectionSettings settings;
  settings.engine = DbEngine::PostgreSql;
  settings.host = qEnvironmentVariable("ONDREVEL_TEST_PGHOST");
  // Gives 0 when the variable is missing or is not a number.
  settings.port = qEnvironmentVariableIntValue("ONDREVEL_TEST_PGPORT");
  settings.user = qEnvironmentVariable("ONDREVEL_TEST_PGUSER");
  settings.database = database;
  // This happens on each successful call, so calling it while a PrivatePostgres lives replaces
  // that server's password in the environment.
  qputenv("ONDREVEL_DB_PASSWORD", qgetenv("ONDREVEL_TEST_PGPASSWORD"));
  return settings;
}

std::unique_ptr<PrivatePostgres> PrivatePostgres::start(QString* skipReason) {
  // Wherever the script's server runs, this machine can run one more.
  if (qEnvironmentVariableIsEmpty("ONDREVEL_TEST_PGHOST")) {
    if (skipReason) *skipReason = QStringLiteral("no test PostgreSQL (run scripts/test.sh)");
    return nullptr;
  }
  std::unique_ptr<PrivatePostgres> server(new PrivatePostgres);
  server->m_dir = server->m_folder.filePath(QStringLiteral("pg"));
  // Run as root, the script hands the server to the postgres user, who must reach its folder.
  QFile::setPermissions(server->m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                     QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                     QFileDevice::ExeOther);
  // Read before anything can throw, because the destructor writes it back even after a failed
  // start.
  server->m_previousPassword = qgetenv("ONDREVEL_DB_PASSWORD");
  // Stopped (and its folder removed) at the end even when starting fails halfway.
  server->m_started = true;
  server->run(QStringLiteral("start"));
  QFile env(server->m_dir + QStringLiteral("/env"));
  if (!env.open(QIODevice::ReadOnly)) throw std::runtime_error("the private server wrote no env file");
  for (const QByteArray& line : env.readAll().split('\n')) {
    // The line may be a shell assignment with or without export; 7 is the length of "export ".
    // Cutting at the first equals sign keeps any later ones in the value: export NAME=a=b gives
    // NAME and a=b.
    const QByteArray assignment = line.startsWith("export ") ? line.mid(7) : line;
    const qsizetype equals = assignment.indexOf('=');
    if (equals < 0) continue;
    const QByteArray name = assignment.left(equals);
    const QByteArray value = assignment.mid(equals + 1);
    if (name == "ONDREVEL_TEST_PGPORT") server->m_port = value.toInt();
    if (name == "ONDREVEL_TEST_PGPASSWORD") server->m_password = QString::fromUtf8(value);
  }
  // toInt() gives 0 for text that is not a number, so a missing port and an unreadable one are
  // both caught here.
  if (server->m_port <= 0 || server->m_password.isEmpty()) throw std::runtime_error("the private server's env file is incomplete");
  qputenv("ONDREVEL_DB_PASSWORD", server->m_password.toUtf8());
  return server;
}

// The server is stopped in the body, before the members go, so m_folder is removed only
// afterwards. A failing stop is swallowed, and the earlier password is put back either way.
PrivatePostgres::~PrivatePostgres() {
  if (m_started) {
    try {
      run(QStringLiteral("stop"));
    } catch (const std::exception&) {
    }
  }
  qputenv("ONDREVEL_DB_PASSWORD", m_previousPassword);
}

// Runs one script command to its end and throws unless it exits with 0 within two minutes. The
// channels are merged so that the script's error output gets into the message, along with the last
// 2000 bytes of the server's log if that can be opened.
void PrivatePostgres::run(const QString& command) {
  QProcess script;
  script.setProcessChannelMode(QProcess::MergedChannels);
  script.start(QStringLiteral(ONDREVEL_SOURCE_DIR "/scripts/pg-test-server.sh"), {command, m_dir});
  if (!script.waitForFinished(120000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
  {
    QFile log(m_dir + QStringLiteral("/server.log"));
    const QByteArray tail = log.open(QIODevice::ReadOnly) ? log.readAll().right(2000) : QByteArray();
    throw std::runtime_error(("pg-test-server.sh " + command.toStdString() + " failed: ") +
                             script.readAll().toStdString() + "\nserver.log: " + tail.toStdString());
  }
}

ConnectionSettings PrivatePostgres::settings(const QString& database) const {
  ConnectionSettings settings;
  settings.engine = DbEngine::PostgreSql;
  settings.host = QStringLiteral("127.0.0.1");
  settings.port = m_port;
  settings.user = QStringLiteral("postgres");
  settings.database = database;
  return settings;
}

void PrivatePostgres::restart() { run(QStringLiteral("restart")); }
void PrivatePostgres::halt() { run(QStringLiteral("halt")); }
void PrivatePostgres::resume() { run(QStringLiteral("resume")); }

// The name goes into the statement unquoted, and PostgreSQL folds such a name to lower case while
// the settings keep it as given, so it must be a plain lower-case identifier. The connection that
// creates the schema is a temporary and closes with that statement, leaving no session on the new
// database.
ConnectionSettings createServerDatabase(Database& admin, const ConnectionSettings& adminSettings,
                                        const QString& database) {
  admin.exec(QStringLiteral("CREATE DATABASE ") + database + QStringLiteral(" ENCODING 'UTF8'"));
  ConnectionSettings settings = adminSettings;
  settings.database = database;
  createSchema(*Database::open(settings));
  return settings;
}

// The count is taken when the sessions are told to end, so it does not depend on how fast they go.
// The caller's own backend is left out, or the call would cut its own connection.
int terminateSessions(Database& admin, const QString& database) {
  QSqlQuery query(admin.connection());
  query.prepare(QStringLiteral("select count(pg_terminate_backend(pid)) from pg_stat_activity "
                               "where datname = :name and pid <> pg_backend_pid()"));
  query.bindValue(QStringLiteral(":name"), database);
  admin.exec(query);
  const int count = admin.next(query) ? query.value(0).toInt() : 0;
  query.finish();
  // A terminated backend takes a moment to end; its client sees the end only then.
  QElapsedTimer waited;
  waited.start();
  QSqlQuery left(admin.connection());
  left.prepare(QStringLiteral("select count(*) from pg_stat_activity where datname = :name and pid <> pg_backend_pid()"));
  left.bindValue(QStringLiteral(":name"), database);
  // Asks again every 10 milliseconds, for ten seconds at most; after that the count is returned
  // all the same.
  while (waited.elapsed() < 10000) {
    admin.exec(left);
    const int remaining = admin.next(left) ? left.value(0).toInt() : 0;
    left.finish();
    if (remaining == 0) break;
    QThread::msleep(10);
  }
  return count;
}

// The address has port 0, which lets the system pick a free one; getsockname() reads back which.
// The thread starts last, when the listener and the port are set.
CommitAnswerCutter::CommitAnswerCutter(int serverPort) : m_serverPort(serverPort) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("the relay cannot listen");
  m_port = ntohs(address.sin_port);
  m_acceptor = std::thread([this] { acceptLoop(); });
}

CommitAnswerCutter::~CommitAnswerCutter() {
  // Set before the shutdown, so that the acceptor, woken by its failing accept, sees it and
  // returns. Only after that thread has been joined can no further relay be added, and the
  // listener be closed without a thread still waiting on it.
  m_stopping = true;
  ::shutdown(m_listener, SHUT_RDWR);
  m_acceptor.join();
  ::close(m_listener);
  std::lock_guard lock(m_mutex);
  for (std::thread& relay : m_relays) relay.join();
}

void CommitAnswerCutter::acceptLoop() {
  while (!m_stopping) {
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (m_stopping) return;
      continue;
    }
    // Finished relays stay in the list too; the destructor joins them all.
    std::lock_guard lock(m_mutex);
    m_relays.emplace_back([this, client] { relay(client); });
  }
}

void CommitAnswerCutter::relay(int client) {
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(quint16(m_serverPort));
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(client);
    if (server >= 0) ::close(server);
    return;
  }
  bool cutting = false;  // the COMMIT went on; its answer is to be dropped
  char buffer[65536];
  while (!m_stopping) {
    pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    // The 200 millisecond limit lets an idle session notice m_stopping.
    if (::poll(ends, 2, 200) < 0) break;
    // Any event counts, not just data: after a hang-up or an error read() returns 0 or less, which
    // ends the session.
    if (ends[0].revents) {
      const ssize_t n = ::read(client, buffer, sizeof(buffer));
      if (n <= 0) break;
      // A simple query 'Q' whose text is COMMIT (the driver's own).
      if (m_armed && QByteArray::fromRawData(buffer, int(n)).contains(QByteArrayLiteral("COMMIT"))) {
        // Disarmed at once, so that a COMMIT from another session passes normally.
        m_armed = false;
        cutting = true;
      }
      // The COMMIT itself is forwarded as well; the server has to receive it for the outcome to be
      // real but unknown to the client.
      if (::write(server, buffer, size_t(n)) != n) break;
    }
    if (ends[1].revents) {
      const ssize_t n = ::read(server, buffer, sizeof(buffer));
      if (n <= 0) break;
      // m_cut is set only once the server has answered, so a test that sees cut() knows the COMMIT
      // was processed. Leaving the loop closes both sockets, and the client finds its connection
      // gone instead of an answer.
      if (cutting) {
        // The server's answer to the COMMIT: dropped, and the session with it.
        m_cut = true;
        break;
      }
      if (::write(client, buffer, size_t(n)) != n) break;
    }
  }
  ::shutdown(client, SHUT_RDWR);
  ::close(client);
  ::close(server);
}

// One counter serves all prefixes: in process 4321 a first call with "a" gives a_4321_0 and a
// second with "b" gives b_4321_1.
QString uniqueServerDatabaseName(const char* prefix) {
  static QAtomicInt counter;
  return QStringLiteral("%1_%2_%3")
      .arg(QString::fromLatin1(prefix))
      .arg(QCoreApplication::applicationPid())
      .arg(counter.fetchAndAddRelaxed(1));
}

}  // namespace ondrevel::testing
