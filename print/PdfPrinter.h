#pragma once
// Printing applications to PDF files, as the command line does it, seen from a
// caller that does not load the office client: this header needs QtCore and the
// application record only. The office side is the print plug-in
// (print/PrintPlugin.h), loaded for `print` alone.
#include <QByteArray>
#include <QString>
#include <memory>

#include "record/ApplicationRecord.h"

namespace ondrevel {

struct PdfPrinterSettings {
  QString templatePath;   // the print template
  QString officeProgram;  // the office to start; empty: the installed soffice
  int startTimeoutMs = 45000;
  int callTimeoutMs = 20000;
};

struct PdfPrintOutcome {
  bool printed = false;
  QByteArray pdf;                  // the PDF file's bytes, when printed
  QString failure;                 // why not, when not printed
  bool officeUnavailable = false;  // no office could be started: later prints would fail alike
};

// Prints applications one after another into new documents from the template of
// one private headless office (its own profile and pipe), started at the first
// print and ended by finish() or with the printer, and when this process ends
// however it ends. An office that dies or hangs during a print is replaced by a
// new one and the print is tried once more.
class PdfPrinter {
 public:
  virtual ~PdfPrinter() = default;
  // Fills the template with `record` as the window prints it and gives the
  // document as PDF. The office stores it in a folder of the printer's own (it
  // writes beside the file it stores, and leaves its temporary file there when it
  // dies): where the PDF goes is the caller's business.
  virtual PdfPrintOutcome print(const ApplicationRecord& record) = 0;
  // Ends the office and removes its profile.
  virtual void finish() = 0;
  // Process id of the office now running for this printer, else 0.
  virtual qint64 officeProcessId() = 0;
};

// The print template beside the program: programFolder() + "dot/Ondrevel.dot".
QString printTemplatePath();

// Loads the print plug-in from the executable's folder (once; it stays loaded)
// and makes a printer. Throws OndrevelError with the reason when it cannot.
std::unique_ptr<PdfPrinter> loadPdfPrinter(const PdfPrinterSettings& settings);

}  // namespace ondrevel
