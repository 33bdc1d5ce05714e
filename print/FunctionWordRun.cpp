#include "print/FunctionWordRun.h"

#include <QFileInfo>

#include "platform/BoundedFile.h"
#include "print/PluginOfficeBackend.h"

namespace ondrevel {

namespace {

const QString kWordProgId = QStringLiteral("Word.Application");

// Word's GoTo arguments: what = wdGoToLine, which = wdGoToFirst.
constexpr std::int32_t kGoToLine = 3;
constexpr std::int32_t kGoToFirst = 1;

}  // namespace

// The office's client comes with the print plug-in at the first print; a visible
// office on the user's own profile, left running for the user.
FunctionWordRun::FunctionWordRun(Reporter reporter)
    : FunctionWordRun(std::make_shared<PluginOfficeBackend>(), std::move(reporter)) {}

FunctionWordRun::FunctionWordRun(std::shared_ptr<AutomationBackend> backend, Reporter reporter)
    : m_backend(std::move(backend)), m_reporter(std::move(reporter)) {}

// Releases the two references only: the word processor keeps running with every
// document made here.
FunctionWordRun::~FunctionWordRun() = default;

// Takes effect at the next OpenTemplate; an application and document already held still come from
// the former backend.
void FunctionWordRun::setBackend(std::shared_ptr<AutomationBackend> backend) {
  m_backend = std::move(backend);
}

void FunctionWordRun::setReporter(Reporter reporter) { m_reporter = std::move(reporter); }

void FunctionWordRun::report(const QString& message) const {
  if (m_reporter) m_reporter(message);
}

void FunctionWordRun::report(const QString& message, const QString& cause) const {
  if (m_reportsCauses && !cause.isEmpty()) {
    report(message + QStringLiteral("出错信息[") + cause + QLatin1Char(']'));
    return;
  }
  report(message);
}

// Both lists are cleared together because FillBookmarks reads them with one index.
void FunctionWordRun::ClearValues() {
  m_bookmarkNames.clear();
  m_bookmarkValues.clear();
}

void FunctionWordRun::AddValue(const QString& bookmarkName, const QString& text) {
  m_bookmarkNames.append(bookmarkName);
  m_bookmarkValues.append(text);
}

int FunctionWordRun::OpenTemplate(const QString& templatePath) {
  // The office opens it; what has the name is looked at here first, so that a
  // pipe or a device never reaches the office. A folder is no template file either.
  const FileRead found = checkFileBounded(templatePath, kMaxTemplateFileSize);
  if (found.outcome == FileRead::Outcome::Missing || QFileInfo(templatePath).isDir()) {
    report(kWordTemplateMissingMessage);
    return -1;
  }
  if (!found.ok()) {
    report(kWordTemplateOpenFailedMessage + QStringLiteral("出错信息[") + found.message + QLatin1Char(']'));
    return -1;
  }

  ObjectRef app;
  try {
    app = m_backend->getActiveObject(kWordProgId);
  } catch (const std::exception&) {
    app = nullptr;
  }
  // Why the word processor could not be started (none running to attach to is
  // the usual case, not a cause).
  QString cause;
  if (!app) {
    try {
      app = m_backend->createObject(kWordProgId);
    } catch (const std::exception& error) {
      app = nullptr;
      cause = messageOf(error);
    }
  }
  if (!app) {
    report(kWordStartFailedMessage, cause);
    return -1;
  }
  m_wordApp = app;

  try {
    const ObjectRef documents = objectOf(getProperty(m_wordApp, QStringLiteral("Documents")),
                                         QStringLiteral("Documents"));
    m_wordDoc = objectOf(callMethod(documents, QStringLiteral("Add"), {templatePath}), QStringLiteral("Add"));
  } catch (const std::exception& error) {
    report(kWordTemplateOpenFailedMessage, messageOf(error));
    return -1;
  }
  return 0;
}

void FunctionWordRun::FillBookmarks() {
  const qsizetype count = m_bookmarkNames.size();
  for (qsizetype i = 0; i < count; ++i) {
    // The try block covers one whole pair: if the second of three names is unknown, the first
    // stays written and the third is never tried.
    try {
      // The collection is fetched afresh for every pair: nothing is kept between pairs.
      const ObjectRef bookmarks = objectOf(getProperty(m_wordDoc, QStringLiteral("Bookmarks")),
                                           QStringLiteral("Bookmarks"));
      const ObjectRef bookmark = objectOf(callMethod(bookmarks, QStringLiteral("Item"), {m_bookmarkNames[i]}),
                                          QStringLiteral("Item"));
      callMethod(bookmark, QStringLiteral("Select"));
      const ObjectRef range = objectOf(getProperty(bookmark, QStringLiteral("Range")), QStringLiteral("Range"));
      putProperty(range, QStringLiteral("Text"), m_bookmarkValues[i]);
    } catch (const std::exception& error) {
      report(messageOf(error));
      return;
    }
  }
}

void FunctionWordRun::ShowWord(bool visible) {
  const ObjectRef selection = objectOf(getProperty(m_wordApp, QStringLiteral("Selection")),
                                       QStringLiteral("Selection"));
  // With OfficeBackend, the selects and texts from FillBookmarks may still be queued; this call
  // carries them and then moves to the start. A write that fails there therefore throws out of
  // ShowWord instead of being reported.
  callMethod(selection, QStringLiteral("GoTo"), {kGoToLine, kGoToFirst});
  // Set last, so the window appears with the texts in place, and not at all if the move fails.
  putProperty(m_wordApp, QStringLiteral("Visible"), visible);
}

}  // namespace ondrevel
