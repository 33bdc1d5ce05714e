#include "db/ConnectionSettings.h"

#include "db/SqlDialect.h"
#include "platform/Errors.h"
#include "platform/IniFile.h"

namespace ondrevel {

ConnectionSettings readServerSettings(const QString& programFolder) {
  const QString path = programFolder + QStringLiteral("server.ini");
  const QString section = QStringLiteral("server");
  ConnectionSettings settings;
  const QString text = readIniFile(path);
  const auto value = [&text, &section](const QString& key, const QString& fallback = QString()) {
    return readIniValueFromText(text, section, key, fallback);
  };
  // No driver is SQL Server; a value naming neither driver is an error, never a
  // silent SQL Server (a comment after the value is part of it, as Windows reads it).
  const QString driver = value(QStringLiteral("driver"));
  if (driver.isEmpty() || driver.compare(QStringLiteral("sqlserver"), Qt::CaseInsensitive) == 0)
    settings.engine = DbEngine::SqlServer;
  else if (driver.compare(QStringLiteral("postgresql"), Qt::CaseInsensitive) == 0)
    settings.engine = DbEngine::PostgreSql;
  else
    throw OndrevelError(QStringLiteral("%1中driver的值“%2”无效：应为sqlserver或postgresql").arg(path, driver));
  settings.host = value(QStringLiteral("host"), QStringLiteral("127.0.0.1"));
  settings.port = value(QStringLiteral("port")).toInt();
  settings.user = value(QStringLiteral("user"));
  settings.database = value(QStringLiteral("database"), settings.database);
  const QString timeout = value(QStringLiteral("timeout"));
  if (!timeout.isEmpty()) {
    bool ok = false;
    settings.timeoutSeconds = timeout.toInt(&ok);
    if (!ok || settings.timeoutSeconds < 1 || settings.timeoutSeconds > 3600)
      throw OndrevelError(QStringLiteral("server.ini 中的 timeout=%1 无效：应为 1 到 3600 之间的秒数").arg(timeout));
  }
  return settings;
}

ConnectionSettings readConnectionSettings(const QString& programFolder) {
  const QString configPath = programFolder + QStringLiteral("config.ini");
  // No file is the server, as on Windows; a file that is there but cannot be read
  // stops the start with its name and why.
  if (readIniValue(configPath, QStringLiteral("environment"), QStringLiteral("connect")) == QStringLiteral("access"))
    return ConnectionSettings{};
  return readServerSettings(programFolder);
}

QString engineName(DbEngine engine) { return SqlDialect::of(engine).name(); }

bool ConnectionSettings::isLocalFile() const { return !SqlDialect::of(engine).isServer(); }

}  // namespace ondrevel
