#pragma once
// A question put to a running office over its pipe by the office's own Python:
// what the office itself holds, not what the program's side believes it holds.
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ondrevel::testing {

// Runs `body` with `desktop` bound to the office listening on `pipe` and
// sys.argv[2:] set to `arguments`; gives what it printed (errors included), or
// "no answer" when it did not end within a minute.
inline QString askOffice(const QString& pipe, const char* body, const QStringList& arguments) {
  const QString script = QStringLiteral(R"py(
import sys, uno
local = uno.getComponentContext()
remote = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local).resolve(
    "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % sys.argv[1])
desktop = remote.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", remote)
)py") + QString::fromUtf8(body);
  QProcess python;
  python.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script, pipe} + arguments);
  if (!python.waitForFinished(60000)) return QStringLiteral("no answer");
  return QString::fromUtf8(python.readAllStandardOutput() + python.readAllStandardError()).trimmed();
}

}  // namespace ondrevel::testing
