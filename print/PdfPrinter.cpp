/*
 * Gets the printer factory out of the plug-in at run time and turns a failure to load, to find the
 * symbol or to make the printer into an OndrevelError, so the caller never receives a null
 * printer.
 */
#include "print/PdfPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "platform/Errors.h"
#include "platform/ProgramFolder.h"

namespace ondrevel {

QString printTemplatePath() { return programFolder() + QStringLiteral("dot/Ondrevel.dot"); }

std::unique_ptr<PdfPrinter> loadPdfPrinter(const PdfPrinterSettings& settings) {
  // The plug-in belongs to the executable, wherever the program folder is said to be.
  static QLibrary plugin(QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(kPrintPluginFileName)));
  // resolve() loads the library first when needed, so a missing file and a missing symbol both
  // show up as null.
  const auto make = reinterpret_cast<MakePdfPrinter>(plugin.resolve(kMakePdfPrinterSymbol));
  if (!make) throw OndrevelError(QStringLiteral("无法载入打印组件：%1").arg(plugin.errorString()));
  QString failure;
  std::unique_ptr<PdfPrinter> printer(make(settings, &failure));
  if (!printer) throw OndrevelError(failure);
  return printer;
}

}  // namespace ondrevel
