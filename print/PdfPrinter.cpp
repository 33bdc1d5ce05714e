/*
 * Turns the plug-in's raw pointer and failure text into an owned printer or an OndrevelError.
 */
#include "print/PdfPrinter.h"

#include "platform/Errors.h"
#include "platform/ProgramFolder.h"
#include "print/PrintPlugin.h"

namespace ondrevel {

QString printTemplatePath() { return programFolder() + QStringLiteral("dot/Ondrevel.dot"); }

std::unique_ptr<PdfPrinter> loadPdfPrinter(const PdfPrinterSettings& settings) {
  const auto make = reinterpret_cast<MakePdfPrinter>(printPluginEntry(kMakePdfPrinterSymbol));
  QString failure;
  std::unique_ptr<PdfPrinter> printer(make(settings, &failure));
  // The plug-in fills `failure` only when it gives null, hence the check.
  if (!printer) throw OndrevelError(failure);
  return printer;
}

}  // namespace ondrevel
