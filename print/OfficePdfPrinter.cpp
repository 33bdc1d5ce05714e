#include "print/OfficePdfPrinter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <atomic>

#include "platform/BoundedFile.h"
#include "platform/Errors.h"
#include "platform/RunLeftovers.h"
#include "print/FunctionWordRun.h"
#include "print/PrintApplication.h"

namespace ondrevel {

namespace {

// Word's ExportAsFixedFormat(OutputFileName, wdExportFormatPDF).
constexpr std::int32_t kWdExportFormatPdf = 17;

// Used both to find leftovers and to name the new profile; if the two differed, old profiles would
// no longer be found.
const QString kProfilePrefix = QStringLiteral("profile-");

// The filled form is a few pages of text: some hundred KB.
constexpr qint64 kMaxPrintedPdfSize = qint64(256) << 20;

}  // namespace

OfficePdfPrinter::OfficePdfPrinter(const PdfPrinterSettings& settings) : m_templatePath(settings.templatePath) {
  const QString folder = privateRunFolder(QStringLiteral("ondrevel-print"));
  removeLeftoversOfEndedRuns(folder, kProfilePrefix, QString());
  m_profile = std::make_unique<QTemporaryDir>(runOwnedTemplate(folder, kProfilePrefix, QString()));
  if (!m_profile->isValid())
    throw OndrevelError(QStringLiteral("无法创建 LibreOffice 的临时配置目录：%1").arg(m_profile->errorString()));
  static std::atomic<int> serial{0};
  m_office.headless = true;
  m_office.endWithCaller = true;
  m_office.profileFolder = m_profile->filePath(QStringLiteral("profile"));
  // The office's own temporary files go with the profile, even when it is killed.
  m_office.temporaryFolder = m_profile->filePath(QStringLiteral("tmp"));
  // The process id separates processes and the serial separates printers within one: the first two
  // in process 4321 get ondrevel_pdf_4321_1 and ondrevel_pdf_4321_2.
  m_office.pipeName = QStringLiteral("ondrevel_pdf_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
  m_office.officeProgram = settings.officeProgram;
  m_office.startTimeoutMs = settings.startTimeoutMs;
  m_office.callTimeoutMs = settings.callTimeoutMs;
  m_backend = std::make_shared<OfficeBackend>(m_office);
  m_scratch = std::make_unique<QTemporaryDir>(m_profile->filePath(QStringLiteral("pdf-XXXXXX")));
}

// m_profile stays null here, so finish() removes only the scratch folder. The backend is built
// from m_office, which is declared before it and so is already set; `office` has been moved from
// by then.
OfficePdfPrinter::OfficePdfPrinter(QString templatePath, OfficeOptions office)
    : m_templatePath(std::move(templatePath)), m_office(std::move(office)),
      m_scratch(std::make_unique<QTemporaryDir>()), m_backend(std::make_shared<OfficeBackend>(m_office)) {}

OfficePdfPrinter::~OfficePdfPrinter() { finish(); }

// The office goes first because its profile and temporary files may lie in these folders. The
// pointers are kept, so the destructor repeats these steps after an explicit call.
void OfficePdfPrinter::finish() {
  // Ends an office this printer had to start (never one it attached to).
  if (m_backend) m_backend->stopLaunchedOffice();
  if (m_scratch) m_scratch->remove();
  if (m_profile) m_profile->remove();
}

qint64 OfficePdfPrinter::officeProcessId() { return m_backend ? m_backend->launchedProcessId() : 0; }

OfficePdfPrinter::Attempt OfficePdfPrinter::attempt(const ApplicationRecord& record) {
  Attempt result;
  FunctionWordRun wordRun(m_backend, [&result](const QString& message) { result.failures << message; });
  wordRun.setReportsCauses(true);
  try {
    printApplication(wordRun, record, m_templatePath);
  } catch (const std::exception& error) {
    result.failures << messageOf(error);
  }
  result.officeReached = wordRun.WordApp() != nullptr;
  // A fresh FunctionWordRun holds a document only when the template was opened.
  if (const ObjectRef document = wordRun.WordDoc()) {
    if (result.failures.isEmpty()) {
      const QString stored = m_scratch->filePath(QStringLiteral("print.pdf"));
      QFile::remove(stored);
      try {
        callMethod(document, QStringLiteral("ExportAsFixedFormat"), {stored, kWdExportFormatPdf});
        result.pdf = readWholeFile(stored, kMaxPrintedPdfSize, AtLink::Refuse);
      } catch (const std::exception& error) {
        result.failures << QStringLiteral("保存PDF文件失败。出错信息[%1]").arg(messageOf(error));
      }
      QFile::remove(stored);
    }
    try {
      // Close(wdDoNotSaveChanges): the filled document is not kept in the office.
      callMethod(document, QStringLiteral("Close"), {false});
    } catch (const std::exception&) {
      // Left open in the office; the result does not depend on it.
    }
  }
  return result;
}

// Runs at most two rounds. If the office stops answering in round 0, it is stopped and round 1
// starts; a second such failure returns with round 1's messages.
PdfPrintOutcome OfficePdfPrinter::print(const ApplicationRecord& record) {
  PdfPrintOutcome outcome;
  for (int round = 0;; ++round) {
    Attempt tried = attempt(record);
    if (tried.failures.isEmpty()) {
      outcome.printed = true;
      outcome.pdf = std::move(tried.pdf);
      return outcome;
    }
    outcome.failure = tried.failures.join(QLatin1Char('\n'));
    if (!tried.officeReached) {
      // Not even started: the next print would only wait as long again.
      outcome.officeUnavailable = true;
      return outcome;
    }
    if (m_backend->officeAnswers()) return outcome;  // the application's own failure
    // The office died or hung under the print: a new one, and one more try.
    m_backend->stopLaunchedOffice();
    // Tested after the stop, so the last failed round also ends its unresponsive office.
    if (round > 0) return outcome;
  }
}

void printApplicationToPdf(const ApplicationRecord& record, const QString& templatePath, const QString& pdfPath,
                           const std::optional<OfficeOptions>& office) {
  std::unique_ptr<OfficePdfPrinter> printer;
  if (office) {
    printer = std::make_unique<OfficePdfPrinter>(templatePath, *office);
  } else {
    PdfPrinterSettings settings;
    settings.templatePath = templatePath;
    printer = std::make_unique<OfficePdfPrinter>(settings);
  }
  const PdfPrintOutcome outcome = printer->print(record);
  if (!outcome.printed) throw OndrevelError(outcome.failure);
  // Opened only once the print has succeeded, so a failed print leaves an existing file at this
  // path untouched.
  QFile file(pdfPath);
  // Buffered bytes may fail to reach the disk only at flush(); left to the destructor, that error
  // would go unnoticed.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(outcome.pdf) != outcome.pdf.size() ||
      !file.flush())
    throw OndrevelError(QStringLiteral("保存PDF文件[%1]失败。出错信息[%2]").arg(pdfPath, file.errorString()));
}

}  // namespace ondrevel
