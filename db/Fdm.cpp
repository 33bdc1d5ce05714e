/*
 * Opens the connection from the settings in a folder and keeps one query on it. A failed opening
 * is shown, not thrown: ConnectionOk tells the result, and Query() needs it true.
 */
#include "db/Fdm.h"

#include <QSqlDriver>

#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/UserDateFormats.h"

Tdm* dm = nullptr;
bool ConnectionOk = false;

Tdm::Tdm(const QString& programFolder) { DataModuleCreate(programFolder); }

Tdm::~Tdm() {
  // The query goes first, since it runs on the connection's driver.
  m_query.reset();
  m_connection.reset();
  if (dm == this) dm = nullptr;
}

QSqlQuery& Tdm::Query() {
  // A replaced session can bring another driver; the new query has nothing prepared or bound.
  if (m_query->driver() != m_connection->connection().driver()) *m_query = QSqlQuery(m_connection->connection());
  return *m_query;
}

void Tdm::DataModuleCreate(const QString& programFolder) {
  using namespace ondrevel;
  try {
    m_connection = Database::open(readConnectionSettings(programFolder));
    m_query = std::make_unique<QSqlQuery>(m_connection->connection());
  } catch (const std::exception& error) {
    m_connection.reset();
    showMessage(nullptr, kConnectionFailedMessage + messageOf(error), QStringLiteral("信息"),
                MessageIcon::Information);
    ConnectionOk = false;
    return;
  }
  applyRequiredDateFormats();
  ConnectionOk = true;
}
