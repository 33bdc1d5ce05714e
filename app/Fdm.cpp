#include "app/Fdm.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <optional>

#include "db/ConnectionReport.h"
#include "platform/Dialogs.h"
#include "platform/Errors.h"
#include "platform/UserDateFormats.h"

Tdm* dm = nullptr;
bool ConnectionOk = false;

Tdm::Tdm(const QString& programFolder) { DataModuleCreate(programFolder); }

Tdm::~Tdm() {
  m_query.reset();
  m_connection.reset();
  if (dm == this) dm = nullptr;
}

QSqlQuery& Tdm::Query() {
  if (m_query->driver() != m_connection->connection().driver()) *m_query = QSqlQuery(m_connection->connection());
  return *m_query;
}

void Tdm::DataModuleCreate(const QString& programFolder) {
  using namespace ondrevel;
  std::optional<ConnectionSettings> settings;
  try {
    settings = readConnectionSettings(programFolder);
    m_connection = Database::open(*settings);
    m_query = std::make_unique<QSqlQuery>(m_connection->connection());
    m_settings = *settings;
    // The working directory the local file was found in is the one that counts.
    if (m_settings.isLocalFile())
      m_settings.sqlitePath = QFileInfo(m_settings.sqlitePath).absoluteFilePath();
  } catch (const std::exception& error) {
    m_connection.reset();
    // The message starts as it always has; then which database, why, and what to do.
    QString text = kConnectionFailedMessage + messageOf(error);
    if (settings) text += connectionFailureAdvice(*settings, programFolder);
    showMessage(nullptr, text, QStringLiteral("信息"), MessageIcon::Information);
    ConnectionOk = false;
    return;
  }
  applyRequiredDateFormats();
  ConnectionOk = true;
}
