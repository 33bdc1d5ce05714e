// The print plug-in of the command-line companion: the office client (UNO), the
// print code and what it needs, loaded only when something is printed.
#include <QtGlobal>

#include "platform/Errors.h"
#include "print/OfficePdfPrinter.h"

extern "C" Q_DECL_EXPORT ondrevel::PdfPrinter* ondrevel_make_pdf_printer(const ondrevel::PdfPrinterSettings& settings,
                                                                          QString* failure) {
  try {
    return new ondrevel::OfficePdfPrinter(settings);
  } catch (const std::exception& error) {
    if (failure) *failure = ondrevel::messageOf(error);
    return nullptr;
  }
}
