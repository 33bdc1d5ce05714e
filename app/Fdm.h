#pragma once
#include <QSqlQuery>
#include <QString>
#include <memory>

#include "db/Database.h"
#include "platform/ProgramFolder.h"

// The data module: the program's one connection and the shared query of the
// lookup lists. Its creation reads config.ini, opens the connection, tells the
// user when that failed, and puts the user's date formats in order.
class Tdm {
 public:
  explicit Tdm(const QString& programFolder = ondrevel::programFolder());
  ~Tdm();
  Tdm(const Tdm&) = delete;
  Tdm& operator=(const Tdm&) = delete;

  // Valid only after a successful creation (ConnectionOk).
  ondrevel::Database& Connection() { return *m_connection; }
  // Bound to the connection's current session (a new one after a server restart).
  QSqlQuery& Query();
  bool isConnected() const { return m_connection != nullptr; }
  // What the connection was opened with (a local file by its absolute path).
  const ondrevel::ConnectionSettings& settings() const { return m_settings; }

 private:
  void DataModuleCreate(const QString& programFolder);

  std::unique_ptr<ondrevel::Database> m_connection;
  std::unique_ptr<QSqlQuery> m_query;
  ondrevel::ConnectionSettings m_settings;
};

// The program-wide data module, and whether its connection opened.
extern Tdm* dm;
extern bool ConnectionOk;

inline const QString kConnectionFailedMessage = QStringLiteral("数据库连接失败，程序启动不成功.错误消息:");
