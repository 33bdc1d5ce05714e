#pragma once
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "print/OfficeBackend.h"
#include "print/PdfPrinter.h"

namespace ondrevel {

// PdfPrinter on LibreOffice: the window's own print (FunctionWordRun, fifty
// pairs, template, fill, show), then the document stored as PDF and closed.
class OfficePdfPrinter final : public PdfPrinter {
 public:
  // A private office: headless, with a profile, a temporary folder and a pipe of
  // its own, ending with this process. Profiles that killed runs left behind are
  // removed first. Throws OndrevelError when no private folder can be had.
  explicit OfficePdfPrinter(const PdfPrinterSettings& settings);
  // The office `office` describes (attached to, or started like that).
  OfficePdfPrinter(QString templatePath, OfficeOptions office);
  ~OfficePdfPrinter() override;

  PdfPrintOutcome print(const ApplicationRecord& record) override;
  void finish() override;
  qint64 officeProcessId() override;

 private:
  struct Attempt {
    QByteArray pdf;
    QStringList failures;
    bool officeReached = false;  // the office was there when the print began
  };
  Attempt attempt(const ApplicationRecord& record);

  QString m_templatePath;
  OfficeOptions m_office;
  std::unique_ptr<QTemporaryDir> m_profile;  // the private office's, else none
  std::unique_ptr<QTemporaryDir> m_scratch;  // where the office stores each PDF
  std::shared_ptr<OfficeBackend> m_backend;
};

// One print to the PDF file `pdfPath`. Without `office`: in a private office
// started and ended by the call. With it: in that office, ended only if the call
// had to start it. Throws OndrevelError with the reason when it fails, also when
// a bookmark could not be filled.
void printApplicationToPdf(const ApplicationRecord& record, const QString& templatePath, const QString& pdfPath,
                           const std::optional<OfficeOptions>& office = std::nullopt);

}  // namespace ondrevel
