#include "print/PrintPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "platform/Errors.h"

namespace ondrevel {

QFunctionPointer printPluginEntry(const char* symbol) {
  // The plug-in belongs to the executable: one built or installed with it.
  static QLibrary plugin(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kPrintPluginFileName)));
  const QFunctionPointer entry = plugin.resolve(symbol);
  if (!entry) throw OndrevelError(QStringLiteral("无法载入打印组件：%1").arg(plugin.errorString()));
  return entry;
}

}  // namespace ondrevel
