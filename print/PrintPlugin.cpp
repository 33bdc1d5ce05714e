// The print plug-in: the office client (UNO), the office backend and the print
// to PDF, loaded only when something is printed (print/PrintPlugin.h). Nothing
// but these entry points is visible outside it; what they make is used through
// the automation layer's and the PdfPrinter's virtual calls, and its failures
// reach the executables as the exceptions the automation layer defines.
#include <QtGlobal>
#include <type_traits>

#include "platform/Errors.h"
#include "print/OfficeBackend.h"
#include "print/OfficePdfPrinter.h"
#include "print/PrintPlugin.h"

extern "C" Q_DECL_EXPORT ondrevel::PdfPrinter* ondrevel_make_pdf_printer(const ondrevel::PdfPrinterSettings& settings,
                                                                          QString* failure) {
  try {
    return new ondrevel::OfficePdfPrinter(settings);
  } catch (const std::exception& error) {
    if (failure) *failure = ondrevel::messageOf(error);
    return nullptr;
  }
}

extern "C" Q_DECL_EXPORT ondrevel::AutomationBackend* ondrevel_make_office_backend(
    const ondrevel::OfficeOptions& options, QString* failure) {
  try {
    return new ondrevel::OfficeBackend(options);
  } catch (const std::exception& error) {
    if (failure) *failure = ondrevel::messageOf(error);
    return nullptr;
  }
}

// The entry points keep the types the executables call them by.
static_assert(std::is_same_v<decltype(&ondrevel_make_pdf_printer), ondrevel::MakePdfPrinter>);
static_assert(std::is_same_v<decltype(&ondrevel_make_office_backend), ondrevel::MakeOfficeBackend>);
