#include "print/PrintPlugin.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "platform/BoundedFile.h"
#include "platform/Errors.h"

namespace ondrevel {

QFunctionPointer printPluginEntry(const char* symbol) {
  // The plug-in belongs to the executable: one built or installed with it.
  static QLibrary plugin(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kPrintPluginFileName)));
  // Looked at before it is loaded: loading a pipe would hold the print for ever.
  if (!plugin.isLoaded()) {
    const FileRead found = checkFileBounded(plugin.fileName(), kAnySize);
    if (!found.ok() && found.outcome != FileRead::Outcome::Missing)
      throw OndrevelError(QStringLiteral("无法载入打印组件：%1").arg(found.message));
  }
  const QFunctionPointer entry = plugin.resolve(symbol);
  if (!entry) throw OndrevelError(QStringLiteral("无法载入打印组件：%1").arg(plugin.errorString()));
  return entry;
}

}  // namespace ondrevel
