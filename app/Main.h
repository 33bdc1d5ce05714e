#pragma once
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/FormViews.h"
#include "app/FunctionRecovery.h"
#include "app/RecoveryFile.h"
#include "record/ApplicationRecord.h"
#include "record/FieldCatalogue.h"

class ComparisonDialog;
class QComboBox;
class QDateEdit;
class QFileDialog;
class QFrame;
class QLabel;
class QPlainTextEdit;
class TDeferredTextEdit;
class QPushButton;
class QSqlQuery;
class QTabWidget;
class TComboBoxEx;
class TDigiEdit;
class TScrollBox;
class Tdm;
class TfrmSearchReg;
class FunctionResizeTools;
class FunctionRuleCheck;
class FunctionPartyFill;
class PrintBusy;

namespace ondrevel {
class Database;
class RegisterStore;
struct SaveOutcome;
struct StoredApplication;
}

#include "app/WordRunFactory.h"

// The version text the splash sets; the caption carries it.
extern QString VersionText;

// What the main window works with that start-up makes beside it: the data
// module, whose connection every Save, Load and look-up of the window uses, and
// the search dialog, which is made after the window. Each is asked for when it is
// needed; nullptr while there is none.
struct MainWindowLinks {
  std::function<Tdm*()> dataModule;
  std::function<TfrmSearchReg*()> searchDialog;
  // The program-wide ones, by the names start-up gives them (`dm`, `frmSearchReg`).
  static MainWindowLinks programWide();
};

// The main window: the paper form on four tabbed pages (cover, instructions,
// application, provincial review) over a row of seven buttons. Its fifty field
// controls are built from the field catalogue and carry the catalogue's control
// names as objectName and its accessible names.
class TfrmMain : public QMainWindow,
                 private RuleCheckView,
                 private PartyFillView,
                 private RecoveryWindow {
  Q_OBJECT
 public:
  // Whole: every page is built at once. CoverFirst (the program's start-up):
  // only the cover, which the window shows first, is built before the window is
  // first painted; the other pages follow right after that painting, or as soon
  // as anything asks for one of their controls.
  enum class Building { Whole, CoverFirst };
  explicit TfrmMain(QWidget* parent = nullptr, Building building = Building::Whole,
                    MainWindowLinks links = MainWindowLinks::programWide());
  ~TfrmMain() override;

  // Builds the pages not built yet (nothing when all are).
  void completeForm();
  bool isFormComplete() const { return m_pages == Pages::Complete; }

  // The window's content as values: texts as they stand in the controls, memos
  // with CR LF, the application kind as the shown item's text (empty when none
  // is chosen), the three dates. Builds the pages not built yet.
  ondrevel::ApplicationRecord readRecord() override;
  // Puts a whole application into the controls in catalogue order, so every
  // review-page copy is written after its source and keeps its own value. The
  // application kind selects the item equal to the trimmed value (letter case
  // ignored) or nothing; memos take LF line breaks; no input limit is applied.
  void writeRecord(const ondrevel::ApplicationRecord& record);
  // Puts only the given fields of `record` into their controls, as writeRecord()
  // does, as a change of the user's (the party fill).
  void writeFields(const ondrevel::ApplicationRecord& record, const QList<ondrevel::FieldId>& ids) override;

  // Returns the window to the empty application: texts empty, the first
  // application kind, the three dates today, no key, every page at its top.
  void ClearForm();
  // Loads the saved application with the given key into the window.
  void LoadRegister(int serialNo);

  // An exchange file given on the command line: imported when the window first
  // shows, before a left recovery file is offered (so that taking that back is
  // never undone by the import).
  void setStartFile(const QString& path) { m_startFile = path; }
  // Imports `fileName` as the Import button does once its dialog has chosen it
  // (the same messages; a file that cannot be used leaves the window as it was);
  // true when the window now shows the file. The command line's file and a file
  // dropped on the window come in here.
  bool importFile(const QString& fileName);
  // The comparison of the imported application with an earlier one, when the
  // user asked for it after the import (nullptr otherwise); it closes with the window.
  ComparisonDialog* comparisonDialog() const;
  // The program's name, version, database and files (F1).
  void showAbout();
  // The dialog the Search button shows (start-up makes it after the window).
  void setSearchDialog(TfrmSearchReg* dialog);

  // The version of the saved application's row that the window read or last
  // wrote (0 while it shows a new application); its next Save writes only over
  // that version.
  qint64 rowVersion() const { return m_loaded ? m_loaded->version : 0; }
  // The saved row the window's application started from (nothing for a new
  // one), and whether this run has seen the row in that state: a key restored
  // from a recovery copy is used only once the database proves it is that row.
  const std::optional<ondrevel::RowStamp>& loadedRow() const { return m_loaded; }
  bool isLoadedRowProven() const { return m_loadedProven; }

  // Crash recovery (FunctionRecovery): the unsaved work kept in the window's
  // recovery file, and the copies earlier runs left offered after the first showing.
  static constexpr int kRecoveryInterval = FunctionRecovery::kInterval;  // milliseconds
  const ondrevel::RecoveryFile* recoveryFile() const { return &m_recovery->file(); }
  // What the window holds now, as the recovery file keeps it.
  ondrevel::UnsavedWindow unsavedWindow() override;
  // Brings the recovery file up to date with the window (normally on the timer).
  void keepRecovery();

  // The control of a field, and the controls by kind. Asking for one builds the
  // pages not built yet.
  QWidget* fieldControl(ondrevel::FieldId id) override;
  TDigiEdit* edit(ondrevel::FieldId id);
  TComboBoxEx* combo(ondrevel::FieldId id);
  QPlainTextEdit* memoField(ondrevel::FieldId id);
  QDateEdit* datePicker(ondrevel::FieldId id);

  // The key of the saved application shown (empty: not saved yet).
  TDigiEdit* edtSerialNo = nullptr;
  TDigiEdit* edtId = nullptr;  // belongs to no field; nothing reads or writes it

  QTabWidget* sptabRegister = nullptr;
  std::array<QWidget*, 4> tabRegister{};    // tabRegister1 .. tabRegister4
  std::array<TScrollBox*, 4> ScrollBox{};   // ScrollBox1 .. ScrollBox4
  TDeferredTextEdit* memo = nullptr;        // the filling-in instructions

  QFrame* pnlButtons = nullptr;
  QPushButton* btnLoad = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnExport = nullptr;
  QPushButton* btnSearch = nullptr;
  QPushButton* btnPrint = nullptr;
  QPushButton* btnClear = nullptr;
  QPushButton* btnClose = nullptr;

  // The window's query, bound to the data module's connection during creation
  // (nullptr when creation stopped before that step).
  QSqlQuery* Query() const { return m_query.get(); }
  // The export and import file dialogs (made on first use).
  QFileDialog* SaveDialog();
  QFileDialog* OpenDialog();
  ondrevel::FunctionWordRun* WordRun() const { return m_wordRun.get(); }
  FunctionResizeTools* ResizeTools() const { return m_resizeTools.get(); }
  // The check of the application against the rules, with its markers and count line.
  FunctionRuleCheck* RuleCheck() const { return m_ruleCheck.get(); }
  // The busy state while a print runs.
  PrintBusy* printBusy() const { return m_printBusy.get(); }
  // The parties' names completed, and their fields filled, from earlier applications.
  FunctionPartyFill* PartyFill() const { return m_partyFill.get(); }

 public slots:
  void btnLoadClick();
  void btnSaveClick();
  void btnExportClick();
  void btnSearchClick();
  void btnPrintClick();
  void btnClearClick();
  void btnCloseClick();

  // The review page's copies of the application page.
  void edtEntrustEntNameChange();
  void edtAcceptEntNameChange();
  void edtDrugNameChange();
  void edtDrugWHChange();
  void edtDrugJXChange();  // also raised by the two province boxes

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // How far the pages are built: the cover only; the rest asked for at the first
  // painting; being built; all of them.
  enum class Pages { Cover, CompletionPosted, Completing, Complete };

  void buildForm(Building building);
  void buildFields(bool cover);
  void writeField(const ondrevel::FieldDef& def, const ondrevel::ApplicationRecord& record);
  void clearBuiltFields(bool cover);
  void buildCoverPage(QWidget* sheet);
  void buildInstructionsPage(QWidget* sheet);
  void buildApplicationPage(QWidget* sheet);
  void buildReviewPage(QWidget* sheet);
  void buildButtonPanel();
  QWidget* makeFieldControl(const ondrevel::FieldDef& def, QWidget* sheet);
  void connectLinkedFields();

  void FormCreate();
  void FormShow();
  bool FormCloseQuery();
  void FormResize();
  void loadSkin();
  void loadLookupLists();
  Tdm* dataModule() const;
  ondrevel::Database& connection() const;
  ondrevel::RegisterStore& store();
  void copyToFollower(ondrevel::FieldId source);
  void putStored(const ondrevel::StoredApplication& stored);
  void loadStoredVersion(const QString& key);
  ondrevel::SaveOutcome saveToStore(const ondrevel::ApplicationRecord& record, const QString& key);
  ondrevel::SaveOutcome refuseUnproven(const QString& key);
  bool proveLoadedRow(const QString& key);
  void reportSave(const ondrevel::SaveOutcome& outcome, const QString& key, bool asNew);
  void settle();
  void fitPages();
  void scheduleResize();
  void setUpDesktop();
  void importStartFile();
  void takeKeyboardBack();
  // After an import: when saved applications share the imported one's acceptance
  // number, or its approval number and parties, says so and offers the comparison.
  void offerComparison(const QString& fileName);

  // What the window's helpers see of it (FormViews.h, FunctionRecovery.h).
  QWidget* formWindow() override { return this; }
  void showFieldPage(ondrevel::FieldId id) override;
  void placeCountLine(const std::function<QWidget*(QWidget* parent)>& make) override;
  ondrevel::Database* database() override;
  std::optional<ondrevel::StoredApplication> storedApplication(int serialNo) override;
  bool canSaveNow() override;
  void restoreUnsaved(const ondrevel::UnsavedWindow& copy) override;
  void openSaved(int serialNo) override;

  MainWindowLinks m_links;
  std::array<QWidget*, ondrevel::kFieldCount> m_fields{};
  std::unique_ptr<FunctionResizeTools> m_resizeTools;
  // Goes before the controls whose changes it follows.
  std::unique_ptr<FunctionRuleCheck> m_ruleCheck;
  std::unique_ptr<FunctionPartyFill> m_partyFill;
  WordRunOwner m_wordRun;
  std::unique_ptr<PrintBusy> m_printBusy;
  std::unique_ptr<QSqlQuery> m_query;
  // Keeps its statements prepared from one Save or Load to the next.
  std::unique_ptr<ondrevel::RegisterStore> m_store;
  // Null once the dialog is gone, whoever deleted it (the user closing it, or the
  // window taking its children along as it goes).
  QPointer<ComparisonDialog> m_comparison;
  ondrevel::Database* m_storeDatabase = nullptr;
  std::unique_ptr<FunctionRecovery> m_recovery;
  QFileDialog* m_saveDialog = nullptr;
  QFileDialog* m_openDialog = nullptr;
  QString m_startFile;
  Pages m_pages = Pages::Cover;
  // Lookup entries read during creation for boxes of pages not built yet.
  std::vector<std::pair<ondrevel::FieldId, QStringList>> m_lookupEntries;
  bool m_skinLoaded = false;
  bool m_shownBefore = false;
  bool m_resizePending = false;

  // The saved row the window's application started from, and whether this run
  // has seen that row in that state (see loadedRow()).
  std::optional<ondrevel::RowStamp> m_loaded;
  bool m_loadedProven = false;
};

extern TfrmMain* frmMain;

// The texts of the window.
inline const QString kMainDesignCaption = QStringLiteral("Ondrevel电子填报");
inline const QString kSkinCaption = QStringLiteral("Ondrevel电子填报系统");
inline const QString kSkinMissingMessage = QStringLiteral("所需界面图片信息未找到,程序载入不成功!");
inline const QString kExitQuestion = QStringLiteral("是否退出该系统？");
inline QString installSettingsUnreadMessage(const QString& reason) {
  return QStringLiteral("无法读取安装设置，填报说明中的网站和电子邮件地址为默认值。出错信息[") + reason + u']';
}
inline const QString kSaveDialogFilter = QStringLiteral("企业委托生产导出电子申报资料XML文件(*.xml)");
inline const QString kOpenDialogFilter = QStringLiteral("导入企业电子申报资料XML文件(*.xml)");
inline const QString kAllFilesFilter = QStringLiteral("所有文件(*)");
