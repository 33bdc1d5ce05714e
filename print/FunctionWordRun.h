#pragma once
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "print/Automation.h"

namespace ondrevel {

// Fills a Word template with texts at named bookmarks and hands the new document
// to the user in the word processor. It knows nothing of applications: the
// caller gives (bookmark, text) pairs and the template's path.
//
// One print: ClearValues, AddValue per pair, OpenTemplate; only when that gave 0,
// FillBookmarks and ShowWord(true).
class FunctionWordRun {
 public:
  // Where failures are told: the window shows them in an error box
  // (app/WordRunFactory.h), the command line collects them. Print code never
  // shows a window itself.
  using Reporter = std::function<void(const QString& message)>;

  // Talks to the user's word processor (LibreOffice Writer, shown on screen),
  // through the print plug-in, loaded at the first print (PluginOfficeBackend).
  explicit FunctionWordRun(Reporter reporter);
  // Talks to `backend` instead (a recording backend, a headless office).
  FunctionWordRun(std::shared_ptr<AutomationBackend> backend, Reporter reporter);
  ~FunctionWordRun();

  FunctionWordRun(const FunctionWordRun&) = delete;
  FunctionWordRun& operator=(const FunctionWordRun&) = delete;

  void setBackend(std::shared_ptr<AutomationBackend> backend);
  const std::shared_ptr<AutomationBackend>& backend() const { return m_backend; }

  void setReporter(Reporter reporter);
  // Whether a failure to get the word processor or to open the template is told
  // with its cause after the fixed text: "LibreOffice Writer 启动失败。出错信息[...]".
  // The window tells the fixed text alone.
  void setReportsCauses(bool reportsCauses) { m_reportsCauses = reportsCauses; }

  void ClearValues();
  void AddValue(const QString& bookmarkName, const QString& text);
  // Gets the word processor (attach, else start) and makes a new document from
  // the template. 0 on success; -1 after the user has been told why not.
  int OpenTemplate(const QString& templatePath);
  // Writes every pair into WordDoc in list order; the first failure is told and
  // ends the filling (pairs before it stay written).
  void FillBookmarks();
  // Moves the selection to the start of the document, then sets the word
  // processor's visibility. A failure here is not told: it propagates.
  void ShowWord(bool visible);

  const QStringList& BookmarkNames() const { return m_bookmarkNames; }
  const QStringList& BookmarkValues() const { return m_bookmarkValues; }
  const ObjectRef& WordApp() const { return m_wordApp; }
  const ObjectRef& WordDoc() const { return m_wordDoc; }

 private:
  void report(const QString& message) const;
  void report(const QString& message, const QString& cause) const;

  QStringList m_bookmarkNames;
  QStringList m_bookmarkValues;
  ObjectRef m_wordApp;
  ObjectRef m_wordDoc;
  std::shared_ptr<AutomationBackend> m_backend;
  Reporter m_reporter;
  bool m_reportsCauses = false;
};

// The texts FunctionWordRun tells the user. They name the word processor the
// program drives on this platform, LibreOffice Writer.
inline const QString kWordTemplateMissingMessage = QStringLiteral("LibreOffice Writer模板文件未找到，启动失败。");
inline const QString kWordStartFailedMessage = QStringLiteral("LibreOffice Writer 启动失败。");
inline const QString kWordTemplateOpenFailedMessage = QStringLiteral("打开LibreOffice Writer模板文件失败。");

}  // namespace ondrevel
