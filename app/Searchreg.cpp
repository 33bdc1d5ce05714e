/*
 * Runs the modal search dialog: it turns the conditions band into a statement, shows the rows in a
 * grid, and lets the user choose or delete one. Showing it passes through setVisible, which makes
 * the controls if needed, and then showEvent, where FormShow either clears and searches afresh or
 * reopens the last statement at the row last chosen. Choosing a row stores its key and position in
 * public members before the dialog closes, for the caller to read. User actions run inside
 * guarded, while the handlers called directly can throw. Hiding the dialog closes the list, but
 * the connection and the store stay.
 */
#include "app/Searchreg.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

#include "app/Fdm.h"
#include "controls/Comboboxex.h"
#include "controls/Datepicker.h"
#include "controls/Digiedit.h"
#include "controls/DistinctElideDelegate.h"
#include "db/RegisterStore.h"
#include "db/SearchResultModel.h"
#include "platform/Clock.h"
#include "platform/Dialogs.h"
#include "platform/ErrorBox.h"
#include "platform/Errors.h"
#include "platform/Fonts.h"
#include "platform/Gb.h"
#include "platform/UserDateFormats.h"
#include "record/DateRoutines.h"

using namespace ondrevel;

TfrmSearchReg* frmSearchReg = nullptr;

namespace {

// Tops of the three rows of conditions, 26 pixels apart; the last row ends at 60 + 21 = 81, inside
// the band's fixed height of 88.
constexpr int kRowTop[3] = {8, 34, 60};
constexpr int kRowHeight = 21;

QLabel* label(QWidget* band, const QString& text, int x, int row, int width, QWidget* buddy = nullptr) {
  auto* l = new QLabel(text, band);
  l->setGeometry(x, kRowTop[row], width, kRowHeight);
  l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  if (buddy) l->setBuddy(buddy);
  return l;
}

template <typename W>
W* place(W* widget, const char* name, const QString& accessibleName, int x, int row, int width) {
  widget->setObjectName(QString::fromLatin1(name));
  widget->setAccessibleName(accessibleName);
  widget->setGeometry(x, kRowTop[row], width, kRowHeight);
  return widget;
}

QDateEdit* datePicker(QWidget* band, const char* name, const QString& accessibleName, int x) {
  auto* picker = place(new TDatePicker(band), name, accessibleName, x, 0, 96);
  picker->setDisplayFormat(shortDateFormat());
  return picker;
}

// The two key bounds take whole numbers only and show them flush right.
void makeIntegerField(TDigiEdit* edit) {
  edit->SetStyle(TDigiEdit::esInteger);
  edit->SetAlignment(TDigiEdit::taRightJustify);
}

}  // namespace

TfrmSearchReg::TfrmSearchReg(QWidget* parent, Building building) : QDialog(parent) {
  setUp(building);
}

// m_database is set before setUp runs, so FormCreate keeps this connection and does not look at
// the data module.
TfrmSearchReg::TfrmSearchReg(Database& database, QWidget* parent) : QDialog(parent), m_database(&database) {
  setUp(Building::Whole);
}

void TfrmSearchReg::setUp(Building building) {
  dressWindow();
  if (building == Building::Whole) buildControls();
  // A failure in FormCreate is reported rather than thrown out of the constructor; the dialog then
  // exists without a connection, and database() throws at the first search.
  guarded([this] { FormCreate(); });
}

void TfrmSearchReg::completeWindow() {
  // DBGrid stands for all the controls: it is null until buildControls has run, which must happen
  // only once.
  if (!DBGrid) buildControls();
}

// Every way of showing the dialog (exec, show, open) comes through here: the
// controls are there before the dialog is first laid out and painted.
void TfrmSearchReg::setVisible(bool visible) {
  if (visible) completeWindow();
  QDialog::setVisible(visible);
}

TfrmSearchReg::~TfrmSearchReg() {
  // Query is null if the controls were never made. As a child of the dialog it is still alive
  // here; Qt deletes it later, in the base destructor.
  if (Query) Query->close();
  if (frmSearchReg == this) frmSearchReg = nullptr;
}

void TfrmSearchReg::dressWindow() {
  setObjectName(QStringLiteral("frmSearchReg"));
  setWindowTitle(QStringLiteral("申报资料查询"));
  setAccessibleName(QStringLiteral("申报资料查询"));
  setFont(formFont(QStringLiteral("宋体"), 12));
  setFixedSize(792, 532);
  setSizeGripEnabled(false);
}

// Stacks four bands without gaps: the title 25, the grid, the conditions 88 and the buttons 36
// pixels high. In the fixed window of 532 the grid gets the remaining 383. The control members are
// null until this has run, so nothing may use them earlier.
void TfrmSearchReg::buildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // Title band.
  lblTitle = new QLabel(QStringLiteral("委托生产资料查询"), this);
  lblTitle->setObjectName(QStringLiteral("lblTitle"));
  lblTitle->setAlignment(Qt::AlignCenter);
  lblTitle->setFixedHeight(25);
  lblTitle->setFont(formFont(QStringLiteral("楷体_GB2312"), 24, true));
  QPalette titlePalette = lblTitle->palette();
  titlePalette.setColor(QPalette::WindowText, Qt::blue);
  lblTitle->setPalette(titlePalette);
  layout->addWidget(lblTitle);

  // Result grid.
  Query = new SearchResultModel(this);
  DBGrid = new QTableView(this);
  DBGrid->setObjectName(QStringLiteral("DBGrid"));
  DBGrid->setAccessibleName(QStringLiteral("查询结果"));
  DBGrid->setModel(Query);
  DBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid->setSortingEnabled(false);
  // Tab leaves the list for the conditions and buttons (not cell by cell);
  // Enter chooses the current row (keyPressEvent below).
  DBGrid->setTabKeyNavigation(false);
  DBGrid->installEventFilter(this);
  DBGrid->setWordWrap(false);
  DBGrid->verticalHeader()->setDefaultSectionSize(18);
  DBGrid->verticalHeader()->setFixedWidth(12);
  DBGrid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  DBGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  QPalette gridPalette = DBGrid->palette();
  gridPalette.setColor(QPalette::Base, Qt::white);
  DBGrid->setPalette(gridPalette);
  // Widths are set after the model is attached, because the header takes its columns from the
  // model.
  for (int column = 0; column < kSearchGridColumnCount; ++column)
    DBGrid->setColumnWidth(column, SearchResultModel::columnWidth(column));
  // A value longer than its column keeps in view what tells it from its neighbours.
  DBGrid->setItemDelegate(new TDistinctElideDelegate(DBGrid));
  layout->addWidget(DBGrid, 1);
  connect(DBGrid, &QTableView::doubleClicked, this, [this] { guarded([this] { DBGridDblClick(); }); });
  // Rows the grid asks for as it scrolls have no handler of their own to fail in.
  connect(Query, &SearchResultModel::readFailed, this, [](const QString& message) { showStandardErrorBox(message); });
  // A new list stands on its first row, as a fresh result set does.
  connect(Query, &QAbstractItemModel::modelReset, this, [this] {
    if (Query->rowCount() > 0) DBGrid->setCurrentIndex(Query->index(0, 0));
  });

  // Conditions band.
  auto* band = new QFrame(this);
  band->setObjectName(QStringLiteral("pnlConditions"));
  band->setFrameShape(QFrame::Box);
  band->setFixedHeight(88);
  layout->addWidget(band);

  // Left block: the date range, the acceptance numbers, the keys.
  dtpBegDate = datePicker(band, "dtpBegDate", QStringLiteral("受理日期起"), 82);
  dtpEndDate = datePicker(band, "dtpEndDate", QStringLiteral("受理日期止"), 198);
  label(band, QStringLiteral("受理日期"), 8, 0, 72, dtpBegDate);
  label(band, QStringLiteral("至"), 182, 0, 14);
  cbCheck = place(new QCheckBox(QStringLiteral("时间无效"), band), "cbCheck", QStringLiteral("时间无效"), 298, 0, 76);

  edtBegSerialNumber = place(new TDigiEdit(band), "edtBegSerialNumber", QStringLiteral("受理编号起"), 82, 1, 96);
  edtEndSerialNumber = place(new TDigiEdit(band), "edtEndSerialNumber", QStringLiteral("受理编号止"), 198, 1, 96);
  label(band, QStringLiteral("受理编号"), 8, 1, 72, edtBegSerialNumber);
  label(band, QStringLiteral("至"), 182, 1, 14);

  edtBegSerialNo = place(new TDigiEdit(band), "edtBegSerialNo", QStringLiteral("唯一编号起"), 82, 2, 96);
  edtEndSerialNo = place(new TDigiEdit(band), "edtEndSerialNo", QStringLiteral("唯一编号止"), 198, 2, 96);
  makeIntegerField(edtBegSerialNo);
  makeIntegerField(edtEndSerialNo);
  label(band, QStringLiteral("唯一编号"), 8, 2, 72, edtBegSerialNo);
  label(band, QStringLiteral("至"), 182, 2, 14);

  // Middle block.
  edtDrugName = place(new TDigiEdit(band), "edtDrugName", QStringLiteral("药品名称"), 458, 0, 120);
  label(band, QStringLiteral("药品名称"), 380, 0, 76, edtDrugName);
  edtDrugWH = place(new TDigiEdit(band), "edtDrugWH", QStringLiteral("药品批准文号"), 458, 1, 120);
  label(band, QStringLiteral("药品批准文号"), 380, 1, 76, edtDrugWH);
  cbEntrustType = place(new TComboBoxEx(TComboBoxEx::DropDownList, band), "cbEntrustType", QStringLiteral("委托生产类型"), 458, 2, 120);
  // The empty entry must stay at index 2, which btnClearClick selects by number.
  cbEntrustType->addItems({kEntrustTypeContract, kEntrustTypeExtension, QString()});
  label(band, QStringLiteral("委托生产类型"), 380, 2, 76, cbEntrustType);

  // Right block.
  edtAcceptEntName = place(new TDigiEdit(band), "edtAcceptEntName", QStringLiteral("受托方名称"), 652, 0, 130);
  label(band, QStringLiteral("受托方名称"), 586, 0, 64, edtAcceptEntName);
  edtEntrustEntName = place(new TDigiEdit(band), "edtEntrustEntName", QStringLiteral("委托方名称"), 652, 1, 130);
  label(band, QStringLiteral("委托方名称"), 586, 1, 64, edtEntrustEntName);
  edtDrugJX = place(new TDigiEdit(band), "edtDrugJX", QStringLiteral("剂型类别"), 652, 2, 130);
  label(band, QStringLiteral("剂型类别"), 586, 2, 64, edtDrugJX);

  // The keyboard's road: the list, the conditions row by row, then the buttons.
  setTabOrder(DBGrid, dtpBegDate);
  setTabOrder(dtpBegDate, dtpEndDate);
  setTabOrder(dtpEndDate, cbCheck);
  setTabOrder(cbCheck, edtDrugName);
  setTabOrder(edtDrugName, edtAcceptEntName);
  setTabOrder(edtAcceptEntName, edtBegSerialNumber);
  setTabOrder(edtBegSerialNumber, edtEndSerialNumber);
  setTabOrder(edtEndSerialNumber, edtDrugWH);
  setTabOrder(edtDrugWH, edtEntrustEntName);
  setTabOrder(edtEntrustEntName, edtBegSerialNo);
  setTabOrder(edtBegSerialNo, edtEndSerialNo);
  setTabOrder(edtEndSerialNo, cbEntrustType);
  setTabOrder(cbEntrustType, edtDrugJX);

  connect(cbCheck, &QCheckBox::toggled, this, [this] { guarded([this] { cbCheckClick(); }); });

  // Button band.
  auto* buttons = new QWidget(this);
  buttons->setObjectName(QStringLiteral("pnlButtons"));
  buttons->setFixedHeight(36);
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(8, 5, 12, 6);
  row->setSpacing(8);
  row->addStretch(1);
  // The outer lambda may capture by reference because it is used only within this function. The
  // inner one is called at each click, long afterwards, and so holds the handler by value.
  const auto button = [&](QPushButton*& target, const char* name, const QString& caption,
                          void (TfrmSearchReg::*handler)()) {
    target = new QPushButton(caption, buttons);
    target->setObjectName(QString::fromLatin1(name));
    target->setAccessibleName(caption);
    target->setFixedSize(75, 25);
    // Push buttons in a dialog otherwise answer to Enter, so Enter typed in a condition field
    // would set one of them off.
    target->setAutoDefault(false);
    row->addWidget(target);
    connect(target, &QPushButton::clicked, this, [this, handler] { guarded([this, handler] { (this->*handler)(); }); });
  };
  button(btnSearch, "btnSearch", QStringLiteral("查询"), &TfrmSearchReg::btnSearchClick);
  button(btnSelect, "btnSelect", QStringLiteral("选定"), &TfrmSearchReg::btnSelectClick);
  button(btnClear, "btnClear", QStringLiteral("清除界面"), &TfrmSearchReg::btnClearClick);
  button(btnDelete, "btnDelete", QStringLiteral("删除"), &TfrmSearchReg::btnDeleteClick);
  button(btnClose, "btnClose", QStringLiteral("退出"), &TfrmSearchReg::btnCloseClick);
  layout->addWidget(buttons);
  setTabOrder(edtDrugJX, btnSearch);
  setTabOrder(btnSearch, btnSelect);
  setTabOrder(btnSelect, btnClear);
  setTabOrder(btnClear, btnDelete);
  setTabOrder(btnDelete, btnClose);
}

Database& TfrmSearchReg::database() {
  if (!m_database) throw OndrevelError(QStringLiteral("数据库没有连接"));
  return *m_database;
}

// Resolves the connection, then makes the store, which needs it. The row of -1 makes the first
// FormShow start with a fresh search.
void TfrmSearchReg::FormCreate() {
  LastRecNo = -1;
  if (!m_database) {
    if (!dm || !dm->isConnected()) throw OndrevelError(QStringLiteral("数据库没有连接"));
    m_database = &dm->Connection();
  }
  m_store = std::make_unique<RegisterStore>(*m_database);
}

void TfrmSearchReg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A spontaneous show comes from the window system, for example when a minimised window is
  // restored; the list and the position must then stay as they are.
  if (event->spontaneous()) return;
  // Centred on the first showing only, so a later one leaves the dialog where the user moved it.
  if (!m_centred) {
    m_centred = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  guarded([this] { FormShow(); });
  // The list first: Enter chooses its current row, Tab goes on to the conditions.
  DBGrid->setFocus(Qt::OtherFocusReason);
}

// Enter (or Return) on a row chooses it, as 选定 does.
bool TfrmSearchReg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == DBGrid && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Enter on the number pad carries the keypad modifier, so that one is masked out; with Ctrl,
    // Shift or Alt held the key goes on to the grid.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      guarded([this] { btnSelectClick(); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Escape leaves as 退出 does.
void TfrmSearchReg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    guarded([this] { btnCloseClick(); });
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfrmSearchReg::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Whichever way the dialog went, the next showing runs the statement again;
  // an open list would only keep the local file's read snapshot alive meanwhile.
  if (!event->spontaneous()) Query->close();
}

// Selected goes back to false first, so a dialog left without a choice does not report an old one.
// While LastRecNo is negative, no row has been chosen yet and each showing clears the conditions
// and searches anew. Afterwards the last statement runs again, and conditions edited since then
// wait for 查询.
void TfrmSearchReg::FormShow() {
  Selected = false;
  if (LastRecNo < 0) {
    btnClearClick();
    btnSearchClick();
  } else {
    ReopenAt(Query, LastRecNo);
  }
}

void TfrmSearchReg::btnClearClick() {
  // The namespace is needed: the new local variable already hides the function's name in its own
  // initialiser.
  const QDate today = ondrevel::today();
  // Taking the first of the month before going back six months avoids days that a shorter month
  // lacks: any day in August gives 1 February.
  dtpBegDate->setDate(QDate(today.year(), today.month(), 1).addMonths(-6));
  dtpEndDate->setDate(today);
  dtpBegDate->setEnabled(false);
  dtpEndDate->setEnabled(false);
  for (TDigiEdit* edit : {edtDrugName, edtAcceptEntName, edtBegSerialNumber, edtEndSerialNumber, edtDrugWH,
                          edtEntrustEntName, edtBegSerialNo, edtEndSerialNo, edtDrugJX})
    edit->clear();
  cbEntrustType->setCurrentIndex(2);
  // The box emits toggled only if it was unchecked, so the date fields are also disabled directly
  // above.
  cbCheck->setChecked(true);
  Query->close();
}

void TfrmSearchReg::cbCheckClick() {
  const bool dated = !cbCheck->isChecked();
  dtpBegDate->setEnabled(dated);
  dtpEndDate->setEnabled(dated);
}

// Takes the texts just as typed, key bounds included, with no check here. With nothing chosen in
// the type list the text is empty, the same as for its empty entry.
SearchConditions TfrmSearchReg::conditions() const {
  SearchConditions c;
  c.noDateCondition = cbCheck->isChecked();
  c.begDate = DateOnly(dtpBegDate->dateTime());
  c.endDate = DateOnly(dtpEndDate->dateTime());
  c.begSerialNo = edtBegSerialNo->text();
  c.endSerialNo = edtEndSerialNo->text();
  c.begSerialNumber = edtBegSerialNumber->text();
  c.endSerialNumber = edtEndSerialNumber->text();
  c.entrustEntName = edtEntrustEntName->text();
  c.acceptEntName = edtAcceptEntName->text();
  c.drugName = edtDrugName->text();
  c.entrustType = cbEntrustType->currentIndex() >= 0 ? cbEntrustType->currentText() : QString();
  c.drugWH = edtDrugWH->text();
  c.drugJX = edtDrugJX->text();
  return c;
}

void TfrmSearchReg::btnSearchClick() {
  // Opening lets the old list go first (one reset of the grid, not two); a
  // statement that fails leaves the grid empty all the same.
  Database& db = database();
  Query->open(db, buildSearchStatement(conditions(), db.dialect()));
}

int TfrmSearchReg::currentRecNo() const {
  // Query is null before the controls are made; testing it first keeps DBGrid from being used
  // then.
  if (!Query || !Query->isOpen() || Query->rowCount() == 0) return 0;
  const QModelIndex current = DBGrid->currentIndex();
  // With rows but no current index the first row counts, so the result is 1. Grid row 4, counted
  // from zero, gives 5.
  return current.isValid() ? current.row() + 1 : 1;
}

void TfrmSearchReg::btnSelectClick() {
  const int recNo = currentRecNo();
  if (recNo == 0) return;
  Selected = true;
  // The key is read while the list is still open. All results are in place before accept() ends
  // the modal loop and the caller looks at them.
  SelectedSerialNo = Query->serialNo(recNo - 1);
  LastRecNo = recNo;
  Query->close();
  accept();
}

void TfrmSearchReg::DBGridDblClick() { btnSelectClick(); }

void TfrmSearchReg::btnDeleteClick() {
  const int recNo = currentRecNo();
  if (recNo == 0) return;
  const QString name = trimControlAndBlanks(Query->enterpriseName(recNo - 1));
  const MessageAnswer answer =
      showMessage(this, QStringLiteral("是否删除[") + name + QStringLiteral("]企业的委托生产申报资料"),
                  QStringLiteral("询问"), MessageIcon::Question, MessageButtons::YesNo);
  if (answer != MessageAnswer::Yes) return;
  try {
    m_store->remove(Query->serialNo(recNo - 1));
    // Stands on the row that moved into the deleted one's place: after deleting row 3 of 5, that
    // is the old row 4. After deleting row 5 of 5, ReopenAt settles on row 4.
    ReopenAt(Query, recNo);
    showMessage(this, QStringLiteral("删除成功"), QStringLiteral("消息"), MessageIcon::Information);
  } catch (const std::exception& error) {
    // The store's delete has rolled its transaction back.
    showMessage(this, QStringLiteral("删除失败!出错信息[") + messageOf(error) + u']', QStringLiteral("错误"),
                MessageIcon::Error);
  }
}

void TfrmSearchReg::btnCloseClick() {
  Query->close();
  reject();
}

void TfrmSearchReg::ReopenAt(SearchResultModel* query, int recNo) {
  query->reopen();
  if (query->rowCount() == 0 || recNo <= 0) return;  // the list stands on its first row
  // The model reads rows as they are asked for, so its count is sure to cover the wanted row only
  // after fetching up to it. Without this a far row could be cut back to the last one read.
  query->fetchThrough(recNo - 1);
  // With recNo 120 and 150 rows the grid index is 119; with only 100 rows left it is 99.
  const int row = std::min(recNo, query->rowCount()) - 1;
  // The grid shows Query alone, and an index of another model would mean nothing to it.
  if (query == Query) {
    DBGrid->setCurrentIndex(Query->index(row, 0));
    DBGrid->scrollTo(Query->index(row, 0));
  }
}
