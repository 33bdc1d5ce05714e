#include "print/PrintApplication.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>

#include "platform/ProgramFolder.h"
#include "record/DateRoutines.h"

namespace ondrevel {

QList<PrintPair> printPairs(const ApplicationRecord& record) {
  QList<PrintPair> pairs;
  pairs.reserve(kFieldCount);
  for (const FieldDef& field : fieldCatalogue()) {
    QString text;
    switch (field.id) {
      case FieldId::RegisterDate:
        text = coverPrintDateText(record.date(field.id));
        break;
      case FieldId::IdeaDate1:
      case FieldId::IdeaDate2:
        text = opinionPrintDateText(record.date(field.id));
        break;
      default:
        text = record.takenText(printSource(field.id));
        break;
    }
    pairs.append({field.nameText(), text});
  }
  return pairs;
}

QString printTemplatePath() { return programFolder() + QStringLiteral("dot/Ondrevel.dot"); }

void printApplication(FunctionWordRun& wordRun, const ApplicationRecord& record, const QString& templatePath) {
  // Every value is gathered before the word processor is contacted.
  wordRun.ClearValues();
  for (const PrintPair& pair : printPairs(record)) wordRun.AddValue(pair.bookmark, pair.text);
  if (wordRun.OpenTemplate(templatePath) != 0) return;
  wordRun.FillBookmarks();
  wordRun.ShowWord(true);
}

namespace {

void printToPdf(const ApplicationRecord& record, const QString& templatePath, const QString& pdfPath,
                const OfficeOptions& office) {
  const auto backend = std::make_shared<OfficeBackend>(office);
  // Ends an office this call had to start (never one it attached to), however the call ends.
  struct StopStarted {
    OfficeBackend& backend;
    ~StopStarted() { backend.stopLaunchedOffice(); }
  } stopStarted{*backend};

  QStringList failures;
  FunctionWordRun wordRun(backend);
  wordRun.setReporter([&failures](const QString& message) { failures << message; });
  try {
    printApplication(wordRun, record, templatePath);
  } catch (const std::exception& error) {
    failures << messageOf(error);
  }
  // A fresh FunctionWordRun holds a document only when the template was opened.
  if (const ObjectRef document = wordRun.WordDoc()) {
    if (failures.isEmpty()) {
      try {
        // Word's ExportAsFixedFormat(OutputFileName, wdExportFormatPDF).
        callMethod(document, QStringLiteral("ExportAsFixedFormat"),
                   {QFileInfo(pdfPath).absoluteFilePath(), std::int32_t(17)});
      } catch (const std::exception& error) {
        failures << QStringLiteral("保存PDF文件[%1]失败。出错信息[%2]").arg(pdfPath, messageOf(error));
      }
    }
    try {
      // Close(wdDoNotSaveChanges): the filled document is not kept in the office.
      callMethod(document, QStringLiteral("Close"), {false});
    } catch (const std::exception&) {
      // Left open in the office; the result does not depend on it.
    }
  }
  if (!failures.isEmpty()) throw OndrevelError(failures.join(QLatin1Char('\n')));
}

}  // namespace

void printApplicationToPdf(const ApplicationRecord& record, const QString& templatePath, const QString& pdfPath,
                           const OfficeOptions& office) {
  printToPdf(record, templatePath, pdfPath, office);
}

void printApplicationToPdf(const ApplicationRecord& record, const QString& templatePath, const QString& pdfPath) {
  QTemporaryDir profile;
  if (!profile.isValid()) throw OndrevelError(QStringLiteral("无法创建 LibreOffice 的临时配置目录。"));
  static std::atomic<int> serial{0};
  OfficeOptions office;
  office.headless = true;
  office.profileFolder = profile.path();
  office.pipeName = QStringLiteral("ondrevel_pdf_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
  printToPdf(record, templatePath, pdfPath, office);
}

}  // namespace ondrevel
