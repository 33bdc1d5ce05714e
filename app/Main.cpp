#include "app/Main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>

#include "app/ComparisonDialog.h"
#include "app/DialogFolders.h"
#include "app/Fdm.h"
#include "app/FieldControls.h"
#include "app/FormParts.h"
#include "app/FunctionPartyFill.h"
#include "app/FunctionResizeTools.h"
#include "app/FunctionRuleCheck.h"
#include "app/LookupLists.h"
#include "app/PageKeys.h"
#include "app/PrintBusy.h"
#include "app/RecentFiles.h"
#include "app/SaveMessages.h"
#include "app/Searchreg.h"
#include "controls/Comboboxex.h"
#include "controls/Digiedit.h"
#include "db/RegisterStore.h"
#include "db/SchemaUpgrade.h"
#include "db/SubmissionKeys.h"
#include "exchange/ExchangeFile.h"
#include "exchange/ExchangeMessages.h"
#include "platform/BoundedFile.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ErrorBox.h"
#include "platform/ForeignFileList.h"
#include "platform/Errors.h"
#include "platform/Gb.h"
#include "platform/IniFile.h"
#include "platform/NativeFileName.h"
#include "platform/ProgramFolder.h"
#include "print/PrintApplication.h"

using ondrevel::ApplicationRecord;
using ondrevel::FieldDef;
using ondrevel::FieldId;
using ondrevel::guarded;

TfrmMain* frmMain = nullptr;

namespace {

const QString kInformationTitle = QStringLiteral("信息");
const QString kQuestionTitle = QStringLiteral("询问");
const QString kErrorTitle = QStringLiteral("错误");

// The five review-page copies: which handler copies which source.
struct LinkedField {
  FieldId source;
  void (TfrmMain::*handler)();
};
const LinkedField kLinkedFields[] = {
    {FieldId::EntrustEntName, &TfrmMain::edtEntrustEntNameChange},
    {FieldId::AcceptEntName, &TfrmMain::edtAcceptEntNameChange},
    {FieldId::DrugName, &TfrmMain::edtDrugNameChange},
    {FieldId::DrugWH, &TfrmMain::edtDrugWHChange},
    {FieldId::DrugJX, &TfrmMain::edtDrugJXChange},
};

// Lists in the order the window fills them; each goes into every box of the
// catalogue that names it, in catalogue order.
const char* const kLookupOrder[] = {"Duty", "JiXing", "GuiGe", "Province"};

}  // namespace

TfrmMain::TfrmMain(QWidget* parent, Building building, MainWindowLinks links)
    : QMainWindow(parent), m_links(std::move(links)), m_wordRun(nullptr, nullptr) {
  buildForm(building);
  m_printBusy = std::make_unique<PrintBusy>(this, btnPrint);
  m_recovery = std::make_unique<FunctionRecovery>(static_cast<RecoveryWindow&>(*this), this);
  connect(sptabRegister, &QTabWidget::currentChanged, this, &TfrmMain::keepRecovery);
  new FunctionPageKeys(sptabRegister, this);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = geometry();
    area.moveCenter(screen->availableGeometry().center());
    move(area.topLeft());
  }
  // A failure here ends the creation handler only: the window is still made.
  guarded([this] { FormCreate(); });
  setUpDesktop();
  if (building == Building::Whole) completeForm();
}

// The pages beyond the cover: their controls, the review page's copies, the
// lookup lists and the rule check, which follows every field. Until then the
// window holds the empty application, which the new controls are given.
void TfrmMain::completeForm() {
  if (m_pages == Pages::Complete || m_pages == Pages::Completing) return;
  m_pages = Pages::Completing;
  const bool built = m_fields[ondrevel::indexOf(FieldId::DrugName)] != nullptr;
  if (!built) buildFields(false);
  m_pages = Pages::Complete;
  connectLinkedFields();
  if (!built) clearBuiltFields(false);
  for (const auto& [id, entries] : m_lookupEntries)
    AppendLookupEntries(static_cast<TComboBoxEx*>(m_fields[ondrevel::indexOf(id)]), entries);
  m_lookupEntries.clear();
  // After the lookup lists are in: filling them is not the user's typing.
  m_ruleCheck = std::make_unique<FunctionRuleCheck>(static_cast<RuleCheckView&>(*this));
  m_partyFill = std::make_unique<FunctionPartyFill>(static_cast<PartyFillView&>(*this));
  // Settled before these pages were built: the reference is taken now that they
  // hold the empty application.
  if (m_recovery->awaitsReference()) m_recovery->takeReference(unsavedWindow());
}

// The window's first painting is on the screen: the remaining pages are built
// now, before the user can reach them.
void TfrmMain::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  if (m_pages != Pages::Cover) return;
  m_pages = Pages::CompletionPosted;
  QTimer::singleShot(0, this, [this] { completeForm(); });
}

// Destroys the FunctionResizeTools, the FunctionWordRun and the recovery (whose
// file goes, unless the exit left it) with the window.
TfrmMain::~TfrmMain() {
  if (frmMain == this) frmMain = nullptr;
}

// ---- Creation -----------------------------------------------------------------

void TfrmMain::FormCreate() {
  m_resizeTools = std::make_unique<FunctionResizeTools>();
  m_wordRun = createWordRun();
  loadSkin();
  loadLookupLists();
  setWindowTitle(windowTitle() + VersionText);
  m_query = std::make_unique<QSqlQuery>(connection().connection());
}

void TfrmMain::loadSkin() {
  const QString path = ondrevel::programFolder() + QStringLiteral("skin/skin.ini");
  const ondrevel::FileRead ini = ondrevel::readFileBounded(path, ondrevel::kMaxSettingsFileSize);
  if (ini.outcome == ondrevel::FileRead::Outcome::Missing) {
    ondrevel::showMessage(nullptr, kSkinMissingMessage, kInformationTitle, ondrevel::MessageIcon::Information);
    ondrevel::endProcess(0);
    return;
  }
  if (!ini.ok()) throw ondrevel::OndrevelError(QStringLiteral("界面文件[%1]载入不成功：%2").arg(path, ini.message));
  const QString text = QString::fromUtf8(ini.bytes);
  const QString sheetName = ondrevel::readIniValueFromText(text, QStringLiteral("skin"), QStringLiteral("stylesheet"));
  QString styleSheet;
  if (!sheetName.isEmpty()) {
    // The style sheet lies beside skin.ini: a name that leads elsewhere is refused.
    if (QFileInfo(sheetName).fileName() != sheetName || sheetName == QStringLiteral(".."))
      throw ondrevel::OndrevelError(QStringLiteral("界面文件[%1]载入不成功：样式表名称[%2]无效").arg(path, sheetName));
    const QString sheetPath = QFileInfo(path).absolutePath() + u'/' + sheetName;
    const ondrevel::FileRead sheet = ondrevel::readFileBounded(sheetPath, ondrevel::kMaxStyleSheetSize);
    if (!sheet.ok())
      throw ondrevel::OndrevelError(QStringLiteral("界面文件[%1]载入不成功：%2").arg(sheetPath, sheet.message));
    styleSheet = QString::fromUtf8(sheet.bytes);
  }
  // The skin draws the page control's tabs and the button panel; the pages and
  // their fields keep the plain style (and so are not restyled one by one).
  sptabRegister->tabBar()->setStyleSheet(styleSheet);
  pnlButtons->setStyleSheet(styleSheet);
  m_skinLoaded = true;
}

// Boxes not made yet get their entries when they are (completeForm); a failure
// is one of the creation handler all the same.
void TfrmMain::loadLookupLists() {
  for (const char* kind : kLookupOrder) {
    const QString kindText = QString::fromLatin1(kind);
    for (const FieldDef& def : ondrevel::fieldCatalogue()) {
      if (!def.lookup_list || kindText != QLatin1String(def.lookup_list)) continue;
      if (auto* box = qobject_cast<TComboBoxEx*>(m_fields[ondrevel::indexOf(def.id)])) {
        LoadLookupList(box, kindText);
        continue;
      }
      ReadLookupList(kindText, m_lookupEntries.emplace_back(def.id, QStringList()).second);
    }
  }
}

// ---- Fields -------------------------------------------------------------------

QWidget* TfrmMain::fieldControl(FieldId id) {
  completeForm();
  return m_fields[ondrevel::indexOf(id)];
}

TDigiEdit* TfrmMain::edit(FieldId id) { return qobject_cast<TDigiEdit*>(fieldControl(id)); }
TComboBoxEx* TfrmMain::combo(FieldId id) { return qobject_cast<TComboBoxEx*>(fieldControl(id)); }
QPlainTextEdit* TfrmMain::memoField(FieldId id) { return qobject_cast<QPlainTextEdit*>(fieldControl(id)); }
QDateEdit* TfrmMain::datePicker(FieldId id) { return qobject_cast<QDateEdit*>(fieldControl(id)); }

ApplicationRecord TfrmMain::readRecord() {
  completeForm();
  ApplicationRecord record;
  for (const FieldDef& def : ondrevel::fieldCatalogue())
    controlAdapter(def.control_kind).read(m_fields[ondrevel::indexOf(def.id)], def, record);
  return record;
}

void TfrmMain::writeRecord(const ApplicationRecord& record) {
  completeForm();
  const FunctionRuleCheck::ProgramWrite whole(m_ruleCheck.get());
  // Catalogue order: every review-page copy comes after its source, so the copy
  // made while the source is written is replaced by the copy's own value.
  for (const FieldDef& def : ondrevel::fieldCatalogue()) writeField(def, record);
}

void TfrmMain::writeFields(const ApplicationRecord& record, const QList<FieldId>& ids) {
  completeForm();
  for (const FieldId id : ids) writeField(ondrevel::fieldDef(id), record);
}

// The empty application into the controls of the cover or of the other pages,
// whichever are built, without building the rest.
void TfrmMain::clearBuiltFields(bool cover) {
  const ApplicationRecord empty = ApplicationRecord::empty(ondrevel::today());
  for (const FieldDef& def : ondrevel::fieldCatalogue())
    if ((def.page == ondrevel::FormPage::Cover) == cover && m_fields[ondrevel::indexOf(def.id)]) writeField(def, empty);
}

void TfrmMain::writeField(const FieldDef& def, const ApplicationRecord& record) {
  controlAdapter(def.control_kind).write(m_fields[ondrevel::indexOf(def.id)], def, record);
}

void TfrmMain::ClearForm() {
  edtSerialNo->clear();
  m_loaded.reset();
  m_loadedProven = false;
  // Pages not built yet hold the empty application already.
  if (isFormComplete())
    writeRecord(ApplicationRecord::empty(ondrevel::today()));
  else
    clearBuiltFields(true);
  for (TScrollBox* box : ScrollBox) box->verticalScrollBar()->setValue(0);
  if (m_ruleCheck) m_ruleCheck->formCleared();
}

// The caller has cleared the window; a key that no row has leaves it cleared.
// A store failure goes to the caller's error box.
void TfrmMain::LoadRegister(int serialNo) {
  const std::optional<ondrevel::StoredApplication> stored = store().loadStored(serialNo);
  if (stored) putStored(*stored);
}

// The window has read the row in this state: its Save may go over it.
void TfrmMain::putStored(const ondrevel::StoredApplication& stored) {
  edtSerialNo->setText(QString::number(stored.stamp.serialNo));
  m_loaded = stored.stamp;
  m_loadedProven = true;
  writeRecord(stored.record);
}

Tdm* TfrmMain::dataModule() const { return m_links.dataModule ? m_links.dataModule() : nullptr; }

ondrevel::Database& TfrmMain::connection() const {
  Tdm* data = dataModule();
  if (!data || !data->isConnected()) throw ondrevel::OndrevelError(QStringLiteral("数据库未连接"));
  return data->Connection();
}

ondrevel::Database* TfrmMain::database() {
  Tdm* data = dataModule();
  return data && data->isConnected() ? &data->Connection() : nullptr;
}

ondrevel::RegisterStore& TfrmMain::store() {
  ondrevel::Database& database = connection();
  if (!m_store || m_storeDatabase != &database) {
    m_store.reset();
    m_store = std::make_unique<ondrevel::RegisterStore>(database);
    m_storeDatabase = &database;
  }
  return *m_store;
}

// ---- Linked fields --------------------------------------------------------------

void TfrmMain::connectLinkedFields() {
  for (const LinkedField& link : kLinkedFields) {
    QWidget* source = fieldControl(link.source);
    if (auto* box = qobject_cast<TComboBoxEx*>(source)) {
      // Only what the user types or picks, and before the box completes it.
      connect(box, &TComboBoxEx::userChanged, this, link.handler);
    } else if (auto* line = qobject_cast<TDigiEdit*>(source)) {
      // Every change, also the program's own (clearing, loading, importing).
      connect(line, &QLineEdit::textChanged, this, link.handler);
    }
  }
  // A province picked or typed copies the dosage form again.
  connect(combo(FieldId::EntrustProvince), &TComboBoxEx::userChanged, this, &TfrmMain::edtDrugJXChange);
  connect(combo(FieldId::AcceptProvince), &TComboBoxEx::userChanged, this, &TfrmMain::edtDrugJXChange);
}

void TfrmMain::copyToFollower(FieldId source) {
  const FieldDef& from = ondrevel::fieldDef(source);
  ApplicationRecord shown;
  controlAdapter(from.control_kind).read(fieldControl(source), from, shown);
  const QString text = ondrevel::trimControlAndBlanks(shown.text(source));
  for (const FieldDef& def : ondrevel::fieldCatalogue())
    if (def.follows == ondrevel::indexOf(source)) edit(def.id)->setText(text);
}

void TfrmMain::edtEntrustEntNameChange() {
  guarded([this] { copyToFollower(FieldId::EntrustEntName); });
}
void TfrmMain::edtAcceptEntNameChange() {
  guarded([this] { copyToFollower(FieldId::AcceptEntName); });
}
void TfrmMain::edtDrugNameChange() {
  guarded([this] { copyToFollower(FieldId::DrugName); });
}
void TfrmMain::edtDrugWHChange() {
  guarded([this] { copyToFollower(FieldId::DrugWH); });
}
void TfrmMain::edtDrugJXChange() {
  guarded([this] { copyToFollower(FieldId::DrugJX); });
}

// ---- Showing, closing, resizing ------------------------------------------------

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous()) return;  // a restore from the task bar is no new showing
  guarded([this] { FormShow(); });
  if (!m_shownBefore) {
    m_shownBefore = true;
    m_recovery->start();
    // Asked once the window is on the screen and the message loop runs.
    QTimer::singleShot(0, this, [this] {
      importStartFile();
      guarded([this] { m_recovery->offerLeftWork(); });
    });
    // The skin frame shows its own caption from the first showing on.
    if (m_skinLoaded) setWindowTitle(kSkinCaption);
  }
}

void TfrmMain::FormShow() {
  ClearForm();
  sptabRegister->setCurrentIndex(0);
  settle();
}

// The usual question, unless the window holds work that cannot be saved now
// (the server is gone): then the question says so, and Yes leaves the work in
// the recovery file for the next start instead of giving it up.
bool TfrmMain::FormCloseQuery() {
  if (const std::optional<bool> answer = m_recovery->askExitWithUnsavableWork()) return *answer;
  return ondrevel::showMessage(this, kExitQuestion, kQuestionTitle, ondrevel::MessageIcon::Question,
                               ondrevel::MessageButtons::YesNo) == ondrevel::MessageAnswer::Yes;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  bool canClose = false;
  guarded([&] { canClose = FormCloseQuery(); });
  if (canClose) {
    m_recovery->windowClosed();
    event->accept();
  } else {
    event->ignore();
  }
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  scheduleResize();
}

// The pages take their new size only once the page control has laid them out,
// which happens after the window's own resize event: re-centre after that.
void TfrmMain::scheduleResize() {
  if (m_resizePending) return;
  m_resizePending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_resizePending = false;
        guarded([this] { FormResize(); });
      },
      Qt::QueuedConnection);
}

// Only the current page is laid out by the page control; the others are given its
// size here, so that every scroll box is measured at the size it will show with.
void TfrmMain::fitPages() {
  QWidget* current = sptabRegister->currentWidget();
  if (!current) return;
  const QRect area = current->geometry();
  for (int i = 0; i < 4; ++i) {
    if (tabRegister[i]->geometry() != area) tabRegister[i]->setGeometry(area);
    if (ScrollBox[i]->geometry() != tabRegister[i]->rect()) ScrollBox[i]->setGeometry(tabRegister[i]->rect());
  }
}

void TfrmMain::FormResize() {
  if (!m_resizeTools) return;  // creation did not get as far
  fitPages();
  m_resizeTools->TakeFirstWidth(ScrollBox[0]);
  for (TScrollBox* box : ScrollBox) m_resizeTools->Recentre(box);
  m_resizeTools->RememberWidth(ScrollBox[0]);
}

// ---- Buttons ------------------------------------------------------------------

// Import: the chosen exchange file replaces the window's content; a file that
// cannot be used is reported and the window keeps what it showed.
void TfrmMain::btnLoadClick() {
  guarded([this] {
    // Once the dialog and the boxes have closed, the keyboard is the window's again.
    const auto keyboardBack = qScopeGuard([this] { takeKeyboardBack(); });
    const std::optional<QString> fileName = ondrevel::runFileDialog(*OpenDialog());
    if (!fileName) return;
    ondrevel::rememberDialogFolder(ondrevel::DialogKind::Import, *fileName);
    importFile(*fileName);
  });
}

bool TfrmMain::importFile(const QString& fileName) {
  bool imported = false;
  guarded([&] {
    const std::optional<ApplicationRecord> record = ondrevel::importWithMessages(this, fileName);
    if (!record) return;
    ClearForm();
    writeRecord(*record);
    settle();
    imported = true;
    ondrevel::addRecentFile(fileName);
    // A new application in the window: it is read, and typed on, from its start.
    sptabRegister->setCurrentIndex(0);
    fieldControl(FieldId::EntName)->setFocus(Qt::OtherFocusReason);
    offerComparison(fileName);
  });
  return imported;
}

// The office receives corrected files again and again: the import says which
// saved applications this one may repeat, and shows beside the window what
// changed against the latest of them. The import stands whatever the database
// says; without one nothing earlier is named.
void TfrmMain::offerComparison(const QString& fileName) {
  if (m_comparison) {
    // The earlier import's: it goes (once the event loop deletes it).
    m_comparison->close();
    m_comparison = nullptr;
  }
  const ApplicationRecord imported = readRecord();
  QList<ondrevel::EarlierSubmission> earlier;
  int found = 0;
  try {
    ondrevel::Database& database = store().database();
    // A database from before the keys gets them now, as its first Save would.
    database.schema().bringUpToDate(ondrevel::SchemaUse::Save);
    ondrevel::SubmissionKeys keys(database);
    earlier = keys.earlier(imported, ondrevel::SubmissionKeys::kMostNamed, &found);
  } catch (const std::exception&) {
    return;
  }
  if (earlier.isEmpty()) return;
  const int latest = earlier.back().serialNo;
  const QString text = QStringLiteral("此申报资料可能是重新报送：") + ondrevel::earlierSubmissionsText(earlier, found) + u'。';
  const QString detail = QStringLiteral("导入的申报资料还没有保存，保存后是一份新的申报资料。"
                                        "选择“查看不同之处”，列出它与唯一编号 %1（最近保存的一份）不同的项目。")
                             .arg(latest);
  const int choice = ondrevel::askChoice(this, text, detail, kInformationTitle, ondrevel::MessageIcon::Information,
                                         {QStringLiteral("查看不同之处"), QStringLiteral("关闭")});
  if (choice != 0) return;
  std::optional<ApplicationRecord> saved;
  try {
    saved = store().load(latest);
  } catch (const std::exception& error) {
    ondrevel::showMessage(this, QStringLiteral("无法读取唯一编号 %1 的申报资料。出错信息[%2]").arg(latest).arg(ondrevel::messageOf(error)),
                          kErrorTitle, ondrevel::MessageIcon::Error);
    return;
  }
  if (!saved) {
    ondrevel::showMessage(this, QStringLiteral("唯一编号 %1 的申报资料已被删除。").arg(latest), kInformationTitle,
                          ondrevel::MessageIcon::Information);
    return;
  }
  auto* dialog = new ComparisonDialog(this, QStringLiteral("唯一编号 %1（已保存）").arg(latest),
                                      ondrevel::asWindowHoldsIt(*saved),
                                      QStringLiteral("导入的文件 %1").arg(QFileInfo(ondrevel::shownFileName(fileName)).fileName()),
                                      imported);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  m_comparison = dialog;
  dialog->show();
}

ComparisonDialog* TfrmMain::comparisonDialog() const { return m_comparison.data(); }

// The file dialog's name field completes what is typed in a drop-down list, and
// Enter in it accepts the dialog with the list still open: the dialog goes and
// its list stays the application's active popup, which keeps every key and the
// activation of the window for itself, so the next key goes nowhere. What the
// dialogs left open goes; then the window asks for the keyboard, should the
// window manager not hand it back.
void TfrmMain::takeKeyboardBack() {
  for (int i = 0; i < 8; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
  if (!isVisible()) return;
  raise();
  activateWindow();
}

// Save: the application in the window becomes a new row, or goes over the row
// whose key the window holds, as long as that row is still the one the window
// read: nobody else has saved it since, and (for a key brought back from a
// recovery copy) the database proves it is the very row the copy came from.
// Otherwise nothing is written and the window asks what to do.
void TfrmMain::btnSaveClick() {
  namespace text = ondrevel::saveMessages;
  using ondrevel::MessageIcon;
  using ondrevel::SaveOutcome;
  guarded([this] {
    auto name = [this] { return ondrevel::trimControlAndBlanks(edit(FieldId::EntName)->text()); };
    if (name().isEmpty()) {
      ondrevel::showMessage(this, text::kNothingToSave, text::kInformationTitle, MessageIcon::Information);
      return;
    }
    if (ondrevel::showMessage(this, text::confirm(name()), text::kQuestionTitle, MessageIcon::Information,
                              ondrevel::MessageButtons::YesNo) != ondrevel::MessageAnswer::Yes)
      return;
    const QString key = edtSerialNo->text();
    const ApplicationRecord record = readRecord();
    const bool keyed = !ondrevel::trimControlAndBlanks(key).isEmpty();
    SaveOutcome outcome = keyed && !proveLoadedRow(key) ? refuseUnproven(key) : saveToStore(record, key);
    bool asNew = false;
    if (outcome.status == SaveOutcome::Status::Changed) {
      const int choice =
          ondrevel::askChoice(this, text::changed(outcome.changedAt), text::kChangedDetail, text::kWarningTitle,
                              MessageIcon::Warning,
                              {text::kLoadStoredChoice, text::kSaveAsNewChoice, text::kKeepTypingChoice});
      if (choice == 0) {
        loadStoredVersion(key);
        return;
      }
      if (choice != 1) return;  // keep typing: nothing written, nothing lost
      outcome = saveToStore(record, QString());
      asNew = true;
    } else if (outcome.status == SaveOutcome::Status::MissingKey) {
      // The row is gone (deleted elsewhere, or never in this database): the
      // window's application can still become a new one.
      const int choice = ondrevel::askChoice(this, text::missingKey(ondrevel::trimControlAndBlanks(key)),
                                             text::kMissingKeyDetail, text::kWarningTitle, MessageIcon::Warning,
                                             {text::kSaveAsNewChoice, text::kKeepTypingChoice});
      if (choice != 0) return;
      outcome = saveToStore(record, QString());
      asNew = true;
    }
    reportSave(outcome, key, asNew);
  });
}

// Whether the key in the window names the row the window's application came
// from, in the state it came from. A row this run loaded or wrote is that row
// (the Save's version test sees to later changes); a key restored from a
// recovery copy first needs the database's word: the same identity, key,
// version, stamps and values as when the copy's window read it.
bool TfrmMain::proveLoadedRow(const QString& key) {
  bool isNumber = false;
  const int serialNo = ondrevel::trimControlAndBlanks(key).toInt(&isNumber);
  if (!isNumber || !m_loaded || m_loaded->serialNo != serialNo) return false;
  if (m_loadedProven) return true;
  try {
    const std::optional<ondrevel::StoredApplication> stored = store().loadStored(serialNo);
    m_loadedProven = stored && m_loaded->proves(stored->stamp);
  } catch (const std::exception&) {
    return false;  // unproven: the refusal that follows says what the database said
  }
  return m_loadedProven;
}

// A key the window cannot prove it loaded is treated as a changed row (or a
// missing one): nothing is written.
ondrevel::SaveOutcome TfrmMain::refuseUnproven(const QString& key) {
  ondrevel::SaveOutcome outcome;
  bool isNumber = false;
  const int serialNo = ondrevel::trimControlAndBlanks(key).toInt(&isNumber);
  try {
    const std::optional<ondrevel::StoredApplication> stored = isNumber ? store().loadStored(serialNo) : std::nullopt;
    outcome.status = stored ? ondrevel::SaveOutcome::Status::Changed : ondrevel::SaveOutcome::Status::MissingKey;
    if (stored) outcome.changedAt = stored->stamp.savedAt();
  } catch (const std::exception& error) {
    outcome.status = ondrevel::SaveOutcome::Status::Failed;
    outcome.error = ondrevel::messageOf(error);
  }
  return outcome;
}

// The write itself. Just before the commit the recovery copy learns what the
// row will be once committed, so that a kill between the commit and the
// window's next step never offers the work again as unsaved.
ondrevel::SaveOutcome TfrmMain::saveToStore(const ApplicationRecord& record, const QString& key) {
  const bool keyed = !ondrevel::trimControlAndBlanks(key).isEmpty();
  ondrevel::SaveGuard guard;
  if (keyed && m_loaded) guard.database = m_loaded->database;
  ondrevel::UnsavedWindow copy = unsavedWindow();
  copy.record = record;
  copy.serialNo = keyed ? key : QString();
  if (!keyed) copy.loaded.reset();
  guard.beforeCommit = [&](const ondrevel::RowStamp& pending) {
    copy.saving = pending;
    m_recovery->keepSaving(copy);
  };
  const ondrevel::SaveOutcome outcome = store().save(record, key, keyed ? rowVersion() : 0, guard);
  if (outcome.status != ondrevel::SaveOutcome::Status::Saved && copy.saving) m_recovery->saveNotCommitted();
  return outcome;
}

void TfrmMain::reportSave(const ondrevel::SaveOutcome& outcome, const QString& key, bool asNew) {
  namespace text = ondrevel::saveMessages;
  using ondrevel::MessageIcon;
  using ondrevel::SaveOutcome;
  const QString name = ondrevel::trimControlAndBlanks(edit(FieldId::EntName)->text());
  switch (outcome.status) {
    case SaveOutcome::Status::Saved:
      edtSerialNo->setText(QString::number(outcome.serialNo));
      m_loaded = outcome.stamp;
      m_loadedProven = true;
      settle();
      ondrevel::showMessage(this, asNew ? text::savedAsNew(name, outcome.serialNo) : text::saved(name),
                            text::kInformationTitle, MessageIcon::Information);
      break;
    case SaveOutcome::Status::MissingKey:
    case SaveOutcome::Status::Changed:  // never after a new row; the row the key names is not there as read
      ondrevel::showMessage(this, text::missingKey(ondrevel::trimControlAndBlanks(key)), text::kWarningTitle,
                            MessageIcon::Warning);
      break;
    case SaveOutcome::Status::Failed:
      ondrevel::showMessage(this, text::failed(name, outcome.error), text::kErrorTitle, MessageIcon::Error);
      break;
  }
}

// The stored version replaces the window's changes. Should the row have gone
// meanwhile, the window keeps what it holds and says so.
void TfrmMain::loadStoredVersion(const QString& key) {
  bool isNumber = false;
  const int serialNo = ondrevel::trimControlAndBlanks(key).toInt(&isNumber);
  const std::optional<ondrevel::StoredApplication> stored = isNumber ? store().loadStored(serialNo) : std::nullopt;
  if (!stored) {
    ondrevel::SaveOutcome gone;
    gone.status = ondrevel::SaveOutcome::Status::MissingKey;
    reportSave(gone, key, false);
    return;
  }
  ClearForm();
  putStored(*stored);
  settle();
}

// Export: the application on screen, saved or not, into the chosen exchange file.
void TfrmMain::btnExportClick() {
  guarded([this] {
    const auto keyboardBack = qScopeGuard([this] { takeKeyboardBack(); });
    const std::optional<QString> fileName = ondrevel::runFileDialog(*SaveDialog());
    if (!fileName) return;
    ondrevel::rememberDialogFolder(ondrevel::DialogKind::Export, *fileName);
    if (ondrevel::exportWithMessages(this, *fileName, readRecord()))
      ondrevel::addRecentFile(ondrevel::exchangeFileName(*fileName));
  });
}

// Print: the application on screen into a new document from the print template,
// shown in the word processor for the user to print.
// The window shows that it is working meanwhile, and a second press is dropped.
void TfrmMain::btnPrintClick() {
  m_printBusy->run([this] {
    guarded([this] {
      if (!m_wordRun) throw ondrevel::OndrevelError(QStringLiteral("打印组件未创建"));
      ondrevel::printApplication(*m_wordRun, readRecord(), ondrevel::printTemplatePath());
    });
    return m_wordRun && m_wordRun->WordApp() != nullptr;
  });
}

void TfrmMain::btnSearchClick() {
  guarded([this] {
    TfrmSearchReg* search = m_links.searchDialog ? m_links.searchDialog() : nullptr;
    if (!search) throw ondrevel::OndrevelError(QStringLiteral("查询窗口未创建"));
    search->exec();
    if (search->Selected) openSaved(search->SelectedSerialNo);
  });
}

void TfrmMain::setSearchDialog(TfrmSearchReg* dialog) {
  m_links.searchDialog = [dialog = QPointer<TfrmSearchReg>(dialog)] { return dialog.data(); };
}

// A saved application replaces what the window holds.
void TfrmMain::openSaved(int serialNo) {
  ClearForm();
  LoadRegister(serialNo);
  settle();
}

void TfrmMain::btnClearClick() {
  guarded([this] {
    ClearForm();
    settle();
  });
}

void TfrmMain::btnCloseClick() {
  guarded([this] { close(); });
}

// ---- File dialogs ---------------------------------------------------------------

QFileDialog* TfrmMain::SaveDialog() {
  if (!m_saveDialog) {
    m_saveDialog = new QFileDialog(this);
    m_saveDialog->setObjectName(QStringLiteral("SaveDialog"));
    m_saveDialog->setOption(QFileDialog::DontUseNativeDialog);
    m_saveDialog->setAcceptMode(QFileDialog::AcceptSave);
    m_saveDialog->setFileMode(QFileDialog::AnyFile);
    m_saveDialog->setOption(QFileDialog::DontConfirmOverwrite);
    m_saveDialog->setDefaultSuffix(QStringLiteral("xml"));
    m_saveDialog->setNameFilters({kSaveDialogFilter, kAllFilesFilter});
    m_saveDialog->setDirectory(ondrevel::dialogStartFolder(ondrevel::DialogKind::Export));
  }
  return m_saveDialog;
}

QFileDialog* TfrmMain::OpenDialog() {
  if (!m_openDialog) {
    m_openDialog = new QFileDialog(this);
    m_openDialog->setObjectName(QStringLiteral("OpenDialog"));
    m_openDialog->setOption(QFileDialog::DontUseNativeDialog);
    m_openDialog->setAcceptMode(QFileDialog::AcceptOpen);
    m_openDialog->setFileMode(QFileDialog::AnyFile);  // a missing file is the import's to report
    m_openDialog->setDefaultSuffix(QStringLiteral("xml"));
    m_openDialog->setNameFilters({kOpenDialogFilter, kAllFilesFilter});
    m_openDialog->setDirectory(ondrevel::dialogStartFolder(ondrevel::DialogKind::Import));
    ondrevel::addForeignFileList(*m_openDialog);
  }
  return m_openDialog;
}

// ---- Crash recovery ---------------------------------------------------------------

ondrevel::UnsavedWindow TfrmMain::unsavedWindow() {
  ondrevel::UnsavedWindow window;
  window.record = readRecord();
  window.serialNo = edtSerialNo->text();
  window.loaded = m_loaded;
  window.page = sptabRegister->currentIndex();
  return window;
}

void TfrmMain::keepRecovery() { m_recovery->keep(); }

// The window now holds nothing unsaved: what it holds is the reference, and the
// recovery file goes.
void TfrmMain::settle() {
  // Reading the window would build its later pages before its first painting:
  // the reference is taken once they are built (completeForm).
  if (isFormComplete())
    m_recovery->settle(unsavedWindow());
  else
    m_recovery->settle(std::nullopt);
}

std::optional<ondrevel::StoredApplication> TfrmMain::storedApplication(int serialNo) {
  return store().loadStored(serialNo);
}

// Whether a Save could reach the database now. The local file always can be
// tried; a server connection that is gone cannot.
bool TfrmMain::canSaveNow() {
  Tdm* data = dataModule();
  if (!data || !data->isConnected()) return false;
  // A server that does not answer is waited for up to its timeout.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
  return !data->Connection().connectionLost();
}

// The key comes back too, but a Save uses it only once the database proves the
// row is still the one the copy's window read (proveLoadedRow).
void TfrmMain::restoreUnsaved(const ondrevel::UnsavedWindow& window) {
  ClearForm();
  writeRecord(window.record);
  edtSerialNo->setText(ondrevel::trimControlAndBlanks(window.serialNo));
  m_loaded = window.loaded;
  m_loadedProven = false;
  m_recovery->unsettle();  // restored is not saved
  if (window.page >= 0 && window.page < sptabRegister->count()) sptabRegister->setCurrentIndex(window.page);
}
