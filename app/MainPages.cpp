// The form of the main window: its pages, the ruled tables that imitate the
// paper form, the fifty field controls built from the field catalogue, and the
// button row.
#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <limits>

#include "app/FieldControls.h"
#include "app/FormParts.h"
#include "app/FunctionResizeTools.h"
#include "app/Instructions.h"
#include "app/Main.h"
#include "app/SaveMessages.h"
#include "controls/Digiedit.h"
#include "db/RegisterStore.h"
#include "platform/Dialogs.h"
#include "platform/Fonts.h"

using ondrevel::ControlKind;
using ondrevel::FieldDef;
using ondrevel::FieldId;
using ondrevel::FormPage;

namespace {

// The visible width of a page at the window's design size (792 pixels of client
// area, the page frame and the vertical scroll bar taken off). Contents are
// centred in it; re-centring on resize keeps them so.
constexpr int kSheetWidth = 772;
constexpr int centredLeft(int width) { return (kSheetWidth - width) / 2; }

constexpr int kRow = 32;            // row height of the ruled tables
constexpr int kCaptionPixels = 19;  // captions, and what is typed
constexpr int kCoverPixels = 21;    // what is typed on the cover
constexpr int kLongCaptionPixels = 16;

QFont songti(int pixels, bool bold = false) { return ondrevel::formFont(QStringLiteral("宋体"), pixels, bold); }
QFont heiti(int pixels, bool bold = false) { return ondrevel::formFont(QStringLiteral("黑体"), pixels, bold); }

int captionPixels(const QString& caption) {
  static const QStringList longCaptions = {QStringLiteral("拟委托生产药品名称"),
                                           QStringLiteral("药品生产许可证编号"),
                                           QStringLiteral("药品GMP证书编号")};
  return longCaptions.contains(caption) ? kLongCaptionPixels : kCaptionPixels;
}

// A caption in `font`; the sheet's own caption font is inherited, not set again.
QLabel* makeLabel(QWidget* sheet, const QString& name, const QString& text, const QRect& rect,
                  const QFont& font, Qt::Alignment alignment = Qt::AlignCenter) {
  auto* label = new QLabel(text, sheet);
  label->setObjectName(name);
  if (font != sheet->font()) label->setFont(font);
  label->setAlignment(alignment);
  label->setGeometry(rect);
  return label;
}

// ---- Ruled tables (application and review pages) -------------------------

// How a field sits in its table row: the left or right pair of a two-pair row,
// the whole row, the whole row with a short control (the application kind), a
// tall row with a caption written downwards, or the seal date inside such a row.
enum class Cell { Left, Right, Whole, WholeShort, Tall, Seal };

struct Grid {
  int left;
  int tops[2];   // top of each table of the page
  int width;
  int caption;   // caption column
  int field;     // field column of a two-pair row
  int caption2;  // middle caption column
  int narrow;    // caption column of a tall row
};

const Grid kApplicationGrid = {centredLeft(697), {20, 20 + 15 * kRow + 24}, 697, 156, 255, 128, 0};
const Grid kReviewGrid = {centredLeft(680), {80, 0}, 680, 156, 0, 0, 60};

struct GridPlace {
  FieldId id;
  int table;
  int row;
  int rows;
  Cell cell;
  const char* caption;  // nullptr: the catalogue's caption
};

constexpr const char* kLicenceScope = "药品生产许可证\n生产范围";
constexpr const char* kGmpScope = "药品GMP证书\n认证范围";
constexpr const char* kEntrustIdea = "委托\n方所\n在地\n省级\n药品\n监督\n管理\n部门\n审查\n意见";
constexpr const char* kAcceptIdea = "受托\n方所\n在地\n省级\n药品\n监督\n管理\n部门\n审查\n意见";

const GridPlace kApplicationPlaces[] = {
    {FieldId::EntrustEntName, 0, 0, 1, Cell::Left, nullptr},
    {FieldId::EntrustProvince, 0, 0, 1, Cell::Right, nullptr},
    {FieldId::EntrustAddress, 0, 1, 1, Cell::Left, nullptr},
    {FieldId::EntrustZip, 0, 1, 1, Cell::Right, nullptr},
    {FieldId::EntrustType, 0, 2, 1, Cell::WholeShort, nullptr},
    {FieldId::EntrustFR, 0, 3, 1, Cell::Left, nullptr},
    {FieldId::EntrustFRZY, 0, 3, 1, Cell::Right, nullptr},
    {FieldId::EntrustZLFZR, 0, 4, 1, Cell::Left, nullptr},
    {FieldId::EntrustZLFZRZY, 0, 4, 1, Cell::Right, nullptr},
    {FieldId::EntrustLXR, 0, 5, 1, Cell::Left, nullptr},
    {FieldId::EntrustLXRDH, 0, 5, 1, Cell::Right, nullptr},
    {FieldId::EntrustLXRFax, 0, 6, 1, Cell::Left, nullptr},
    {FieldId::EntrustLXRSJ, 0, 6, 1, Cell::Right, nullptr},
    {FieldId::DrugName, 0, 7, 1, Cell::Whole, nullptr},
    {FieldId::DrugWH, 0, 8, 1, Cell::Left, nullptr},
    {FieldId::DrugJX, 0, 8, 1, Cell::Right, nullptr},
    {FieldId::DrugGG, 0, 9, 1, Cell::Whole, nullptr},
    {FieldId::EntrustXKZH, 0, 10, 1, Cell::Whole, nullptr},
    {FieldId::EntrustXKZFW, 0, 11, 4, Cell::Whole, kLicenceScope},
    {FieldId::AcceptEntName, 1, 0, 1, Cell::Left, nullptr},
    {FieldId::AcceptProvince, 1, 0, 1, Cell::Right, nullptr},
    {FieldId::AcceptAddress, 1, 1, 1, Cell::Left, nullptr},
    {FieldId::AcceptZip, 1, 1, 1, Cell::Right, nullptr},
    {FieldId::AcceptFR, 1, 2, 1, Cell::Left, nullptr},
    {FieldId::AcceptFRZY, 1, 2, 1, Cell::Right, nullptr},
    {FieldId::AcceptZLFZR, 1, 3, 1, Cell::Left, nullptr},
    {FieldId::AcceptZLFZRZY, 1, 3, 1, Cell::Right, nullptr},
    {FieldId::AcceptSCFZR, 1, 4, 1, Cell::Left, nullptr},
    {FieldId::AcceptSCFZRZY, 1, 4, 1, Cell::Right, nullptr},
    {FieldId::AcceptLXR, 1, 5, 1, Cell::Left, nullptr},
    {FieldId::AcceptLXRDH, 1, 5, 1, Cell::Right, nullptr},
    {FieldId::AcceptLXRFax, 1, 6, 1, Cell::Left, nullptr},
    {FieldId::AcceptLXRSJ, 1, 6, 1, Cell::Right, nullptr},
    {FieldId::AcceptXKZH, 1, 7, 1, Cell::Left, nullptr},
    {FieldId::AcceptGMPH, 1, 7, 1, Cell::Right, nullptr},
    {FieldId::AcceptXKZFW, 1, 8, 4, Cell::Whole, kLicenceScope},
    {FieldId::AcceptGMPFW, 1, 12, 4, Cell::Whole, kGmpScope},
    {FieldId::Memo, 1, 16, 4, Cell::Whole, nullptr},
};

const GridPlace kReviewPlaces[] = {
    {FieldId::EntName1, 0, 0, 1, Cell::Whole, nullptr},
    {FieldId::DrugName1, 0, 1, 1, Cell::Whole, nullptr},
    {FieldId::DrugWH1, 0, 2, 1, Cell::Whole, nullptr},
    {FieldId::DrugJX1, 0, 3, 1, Cell::Whole, nullptr},
    {FieldId::EntName2, 0, 4, 1, Cell::Whole, nullptr},
    {FieldId::Idea1, 0, 5, 11, Cell::Tall, kEntrustIdea},
    {FieldId::IdeaDate1, 0, 5, 11, Cell::Seal, nullptr},
    {FieldId::Idea2, 0, 16, 11, Cell::Tall, kAcceptIdea},
    {FieldId::IdeaDate2, 0, 16, 11, Cell::Seal, nullptr},
};

// Where a field and its caption go on its page.
struct Placement {
  QRect field;
  QRect caption;
  QString captionText;
  int captionPixels = kCaptionPixels;
  Qt::Alignment captionAlignment = Qt::AlignCenter;
};

constexpr int kSealBand = 76;  // bottom of a tall row: the seal mark and the date

Placement placeInGrid(const Grid& g, const GridPlace& p, const FieldDef& def) {
  const int top = g.tops[p.table] + p.row * kRow;
  const int height = p.rows * kRow;
  const int rightCaption = g.left + g.caption + g.field;
  QRect caption;
  QRect cell;
  switch (p.cell) {
    case Cell::Left:
      caption = QRect(g.left, top, g.caption, height);
      cell = QRect(g.left + g.caption, top, g.field, height);
      break;
    case Cell::Right:
      caption = QRect(rightCaption, top, g.caption2, height);
      cell = QRect(rightCaption + g.caption2, top, g.left + g.width - rightCaption - g.caption2, height);
      break;
    case Cell::Whole:
      caption = QRect(g.left, top, g.caption, height);
      cell = QRect(g.left + g.caption, top, g.width - g.caption, height);
      break;
    case Cell::WholeShort:
      caption = QRect(g.left, top, g.caption, height);
      cell = QRect(g.left + g.caption, top, g.field, height);
      break;
    case Cell::Tall:
      caption = QRect(g.left, top, g.narrow, height);
      cell = QRect(g.left + g.narrow, top, g.width - g.narrow, height - kSealBand);
      break;
    case Cell::Seal: {
      const int right = g.left + g.width - 12;
      Placement seal;
      seal.captionText = def.captionText();
      seal.caption = QRect(right - 150, top + height - kSealBand + 4, 150, 30);
      seal.field = QRect(right - 140, top + height - 38, 130, 26);
      return seal;
    }
  }
  Placement place;
  place.caption = caption;
  place.captionText = p.caption ? QString::fromUtf8(p.caption) : def.captionText();
  place.captionPixels = captionPixels(place.captionText);
  const bool singleLine = def.control_kind != ControlKind::Memo;
  place.field = singleLine ? QRect(cell.left() + 3, cell.top() + 2, cell.width() - 6, 28)
                           : cell.adjusted(3, 3, -3, -3);
  return place;
}

// The lines of a page's ruled tables, drawn from the same places as its fields.
QVector<QLine> gridLines(const Grid& g, const GridPlace* places, std::size_t count) {
  QVector<QLine> lines;
  const int right = g.left + g.width;
  auto vertical = [&](int x, int top, int bottom) { lines.append(QLine(x, top, x, bottom)); };
  for (std::size_t i = 0; i < count; ++i) {
    const GridPlace& p = places[i];
    if (p.cell == Cell::Seal) continue;
    const int top = g.tops[p.table] + p.row * kRow;
    const int bottom = top + p.rows * kRow;
    lines.append(QLine(g.left, top, right, top));
    lines.append(QLine(g.left, bottom, right, bottom));
    vertical(g.left, top, bottom);
    vertical(right, top, bottom);
    switch (p.cell) {
      case Cell::Left: vertical(g.left + g.caption, top, bottom); break;
      case Cell::Right:
        vertical(g.left + g.caption + g.field, top, bottom);
        vertical(g.left + g.caption + g.field + g.caption2, top, bottom);
        break;
      case Cell::Whole:
      case Cell::WholeShort: vertical(g.left + g.caption, top, bottom); break;
      case Cell::Tall: vertical(g.left + g.narrow, top, bottom); break;
      case Cell::Seal: break;
    }
  }
  return lines;
}

// ---- Cover page -----------------------------------------------------------

constexpr int kCoverLeft = centredLeft(600);

struct CoverPlace {
  FieldId id;
  QRect field;
  QRect caption;
};

const CoverPlace kCoverPlaces[] = {
    {FieldId::SerialNumber, QRect(kCoverLeft + 420, 28, 180, 30), QRect(kCoverLeft + 300, 28, 120, 30)},
    {FieldId::EntName, QRect(kCoverLeft + 170, 300, 330, 30), QRect(kCoverLeft, 300, 170, 30)},
    {FieldId::RegisterDate, QRect(kCoverLeft + 170, 370, 230, 30), QRect(kCoverLeft, 370, 170, 30)},
};

Placement placeOnCover(const FieldDef& def) {
  for (const CoverPlace& p : kCoverPlaces) {
    if (p.id != def.id) continue;
    Placement place;
    place.field = p.field;
    place.caption = p.caption;
    place.captionText = def.captionText();
    place.captionAlignment = Qt::AlignRight | Qt::AlignVCenter;
    return place;
  }
  return {};
}

Placement placementOf(const FieldDef& def) {
  switch (def.page) {
    case FormPage::Cover: return placeOnCover(def);
    case FormPage::Application:
      for (const GridPlace& p : kApplicationPlaces)
        if (p.id == def.id) return placeInGrid(kApplicationGrid, p, def);
      break;
    case FormPage::Review:
      for (const GridPlace& p : kReviewPlaces)
        if (p.id == def.id) return placeInGrid(kReviewGrid, p, def);
      break;
  }
  return {};
}

// A page's sheet gives its captions and fields their font and colours: captions
// in black (window text), what is typed in blue (text); the controls inherit both.
void dressSheet(QWidget* sheet) {
  sheet->setFont(songti(kCaptionPixels));
  QPalette palette = sheet->palette();
  palette.setColor(QPalette::Text, Qt::blue);
  palette.setColor(QPalette::ButtonText, Qt::blue);
  sheet->setPalette(palette);
}

// Black text, as the window's own: for what is not typed in (the instructions)
// and for the review page's dates, which keep the window's default font.
void plainColours(QWidget* control, const QPalette& window) {
  QPalette palette = control->palette();
  palette.setColor(QPalette::Text, window.color(QPalette::Text));
  palette.setColor(QPalette::ButtonText, window.color(QPalette::ButtonText));
  control->setPalette(palette);
}

struct PageDef {
  const char* caption;
  QSize extent;
};

// The tab of each page of the form (the instructions, tab 1, hold no field).
int tabOf(FormPage page) {
  switch (page) {
    case FormPage::Cover: return 0;
    case FormPage::Application: return 2;
    case FormPage::Review: return 3;
  }
  return 0;
}

const PageDef kPages[4] = {
    {"申请书封面", QSize(643, 600)},
    {"填报说明", QSize(700, 850)},
    {"申请书", QSize(724, 1200)},
    {"初审意见表", QSize(713, 950)},
};

struct ButtonDef {
  QPushButton* TfrmMain::*member;
  const char* name;
  const char* caption;
  bool right;  // anchored to the right edge
  void (TfrmMain::*handler)();
};

// A button's caption without its closing accelerator mark ("导入(&I)" -> "导入").
QString withoutAccelerator(const QString& caption) {
  const qsizetype n = caption.size();
  if (n >= 4 && caption.at(n - 4) == u'(' && caption.at(n - 3) == u'&' && caption.at(n - 1) == u')')
    return caption.left(n - 4);
  return caption;
}

const ButtonDef kButtons[] = {
    {&TfrmMain::btnLoad, "btnLoad", "导入(&I)", false, &TfrmMain::btnLoadClick},
    {&TfrmMain::btnSave, "btnSave", "保存(&S)", false, &TfrmMain::btnSaveClick},
    {&TfrmMain::btnExport, "btnExport", "导出(&E)", false, &TfrmMain::btnExportClick},
    {&TfrmMain::btnSearch, "btnSearch", "查询(&F)", true, &TfrmMain::btnSearchClick},
    {&TfrmMain::btnPrint, "btnPrint", "打印(&P)", true, &TfrmMain::btnPrintClick},
    {&TfrmMain::btnClear, "btnClear", "清除界面(&C)", true, &TfrmMain::btnClearClick},
    {&TfrmMain::btnClose, "btnClose", "退出(&X)", true, &TfrmMain::btnCloseClick},
};

}  // namespace

void TfrmMain::buildForm(Building building) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(kMainDesignCaption);
  setFont(songti(12));

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  auto* column = new QVBoxLayout(client);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  sptabRegister = new QTabWidget(client);
  sptabRegister->setObjectName(QStringLiteral("sptabRegister"));
  sptabRegister->tabBar()->setFont(songti(16));
  sptabRegister->setDocumentMode(false);
  for (int i = 0; i < 4; ++i) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tabRegister%1").arg(i + 1));
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    auto* box = new TScrollBox(kPages[i].extent, page);
    box->setObjectName(QStringLiteral("ScrollBox%1").arg(i + 1));
    box->sheet()->setObjectName(QStringLiteral("ScrollSheet%1").arg(i + 1));
    dressSheet(box->sheet());
    fill->addWidget(box);
    sptabRegister->addTab(page, QString::fromUtf8(kPages[i].caption));
    tabRegister[i] = page;
    ScrollBox[i] = box;
  }
  column->addWidget(sptabRegister, 1);

  buildFields(true);
  // The other pages before the buttons, so that Tab reaches the buttons last;
  // built later, they are put before the buttons then (buildFields).
  if (building == Building::Whole) buildFields(false);

  buildButtonPanel();
  column->addWidget(pnlButtons);
  setCentralWidget(client);
  resize(792, 567);
}

// The controls of the cover (`cover`) or of the three other pages: the rulings
// first, so that every caption and field lies above them, then the fields in
// catalogue order (which is also the Tab order).
void TfrmMain::buildFields(bool cover) {
  if (cover) {
    buildCoverPage(ScrollBox[0]->sheet());
  } else {
    buildInstructionsPage(ScrollBox[1]->sheet());
    buildApplicationPage(ScrollBox[2]->sheet());
    buildReviewPage(ScrollBox[3]->sheet());
  }
  QWidget* last = nullptr;
  for (const FieldDef& def : ondrevel::fieldCatalogue()) {
    if ((def.page == FormPage::Cover) != cover) continue;
    QWidget* sheet = ScrollBox[tabOf(def.page)]->sheet();
    const Placement place = placementOf(def);
    QLabel* caption = nullptr;
    if (!place.captionText.isEmpty())
      caption = makeLabel(sheet, QStringLiteral("lbl") + def.nameText(), place.captionText, place.caption,
                          songti(place.captionPixels), place.captionAlignment);
    QWidget* control = makeFieldControl(def, sheet);
    control->setGeometry(place.field);
    // The caption labels its field for assistive technology (a labelled-by relation).
    if (caption) caption->setBuddy(control);
    m_fields[ondrevel::indexOf(def.id)] = control;
    last = control;
  }
  if (cover) {
    // The key of the saved application and a spare field: never shown.
    QWidget* sheet = ScrollBox[0]->sheet();
    auto* keyCaption = makeLabel(sheet, QStringLiteral("lblSerialNo"), QStringLiteral("申报唯一序号："),
                                 QRect(kCoverLeft, 560, 140, 24), songti(kCaptionPixels));
    keyCaption->hide();
    edtSerialNo = new TDigiEdit(sheet);
    edtSerialNo->setObjectName(QStringLiteral("edtSerialNo"));
    edtSerialNo->setAccessibleName(QStringLiteral("申报唯一序号"));
    edtSerialNo->setReadOnly(true);
    edtSerialNo->setGeometry(kCoverLeft + 140, 560, 120, 24);
    edtSerialNo->hide();
    keyCaption->setBuddy(edtSerialNo);
    edtId = new TDigiEdit(sheet);
    edtId->setObjectName(QStringLiteral("edtId"));
    edtId->setAccessibleName(QStringLiteral("内部编号"));
    edtId->setGeometry(kCoverLeft + 280, 560, 120, 24);
    edtId->hide();
  } else if (pnlButtons && last) {
    // Made after the buttons: Tab still goes from the fields to the buttons.
    QWidget* previous = last;
    for (const ButtonDef& b : kButtons) {
      setTabOrder(previous, this->*b.member);
      previous = this->*b.member;
    }
  }
}

void TfrmMain::buildCoverPage(QWidget* sheet) {
  // The fields of the cover are underlined, not framed.
  QVector<QLine> underlines;
  for (const CoverPlace& p : kCoverPlaces)
    underlines.append(QLine(p.field.left(), p.field.bottom() + 1, p.field.right(), p.field.bottom() + 1));
  new TRuling(underlines, sheet);

  makeLabel(sheet, QStringLiteral("lblTitle"), QStringLiteral("Ondrevel"), QRect(kCoverLeft, 110, 600, 64),
            heiti(40, true));
  makeLabel(sheet, QStringLiteral("lblSeal"), QStringLiteral("（公章）"), QRect(kCoverLeft + 505, 300, 95, 30),
            songti(kCaptionPixels), Qt::AlignLeft | Qt::AlignVCenter);
  makeLabel(sheet, QStringLiteral("lblMaker"), QStringLiteral("Sarvique制"), QRect(kCoverLeft, 500, 600, 48),
            heiti(29, true));
}

void TfrmMain::buildInstructionsPage(QWidget* sheet) {
  const int left = centredLeft(649);
  makeLabel(sheet, QStringLiteral("lblInstructions"), QStringLiteral("填 报 说 明"), QRect(left, 20, 649, 36),
            songti(24, true));
  memo = new TDeferredTextEdit(sheet);
  memo->setObjectName(QStringLiteral("memo"));
  memo->setAccessibleName(QStringLiteral("填报说明"));
  memo->setFont(songti(20));
  plainColours(memo, palette());
  memo->setFrameShape(QFrame::NoFrame);
  memo->setReadOnly(true);
  memo->setAcceptRichText(false);
  // The lines are already broken at 32 characters: no second wrapping.
  memo->setLineWrapMode(QTextEdit::NoWrap);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* text = new QTextDocument(memo);
  text->setDocumentMargin(2);
  text->setDefaultFont(memo->font());
  QString problem;
  text->setPlainText(ondrevel::installedInstructionsText(&problem));
  // Said once the page is made, not in the middle of making the window.
  if (!problem.isEmpty())
    QTimer::singleShot(0, this, [this, problem] {
      ondrevel::showMessage(this, installSettingsUnreadMessage(problem), ondrevel::saveMessages::kWarningTitle,
                            ondrevel::MessageIcon::Warning);
    });
  // Lines one font height apart (宋体 has no extra leading), so the whole text fits.
  QTextCursor all(text);
  all.select(QTextCursor::Document);
  QTextBlockFormat spacing;
  spacing.setLineHeight(20, QTextBlockFormat::FixedHeight);
  all.mergeBlockFormat(spacing);
  memo->setDeferredDocument(text);
  memo->setGeometry(left, 70, 649, 718);
}

void TfrmMain::buildApplicationPage(QWidget* sheet) {
  new TRuling(gridLines(kApplicationGrid, kApplicationPlaces, std::size(kApplicationPlaces)), sheet);
}

void TfrmMain::buildReviewPage(QWidget* sheet) {
  new TRuling(gridLines(kReviewGrid, kReviewPlaces, std::size(kReviewPlaces)), sheet);
  makeLabel(sheet, QStringLiteral("lblReviewTitle"), QStringLiteral("省级药品监督管理部门审查意见"),
            QRect(kReviewGrid.left, 20, kReviewGrid.width, 48), songti(32, true));
}

QWidget* TfrmMain::makeFieldControl(const FieldDef& def, QWidget* sheet) {
  QWidget* control = controlAdapter(def.control_kind).make(def, sheet);
  control->setObjectName(def.controlName());
  control->setAccessibleName(def.accessibleName());
  // Input text is larger on the cover; the review page's two dates keep the
  // window's own font and colour.
  if (def.page == FormPage::Cover) {
    control->setFont(songti(kCoverPixels));
  } else if (def.page == FormPage::Review && def.control_kind == ControlKind::DatePicker) {
    control->setFont(font());
    plainColours(control, palette());
  }
  // The acceptance number is filled in by the accepting office: Tab passes it by.
  if (def.id == FieldId::SerialNumber) control->setFocusPolicy(Qt::ClickFocus);
  return control;
}

void TfrmMain::buildButtonPanel() {
  pnlButtons = new QFrame(centralWidget() ? centralWidget() : this);
  pnlButtons->setObjectName(QStringLiteral("pnlButtons"));
  pnlButtons->setFixedHeight(46);
  auto* row = new QHBoxLayout(pnlButtons);
  row->setContentsMargins(8, 0, 8, 0);
  row->setSpacing(8);
  bool stretched = false;
  for (const ButtonDef& b : kButtons) {
    if (b.right && !stretched) {
      row->addStretch(1);
      stretched = true;
    }
    const QString caption = QString::fromUtf8(b.caption);
    auto* button = new QPushButton(caption, pnlButtons);
    button->setObjectName(QString::fromLatin1(b.name));
    button->setAccessibleName(withoutAccelerator(caption));
    button->setFixedSize(75, 25);
    button->setAutoDefault(false);
    row->addWidget(button, 0, Qt::AlignVCenter);
    this->*b.member = button;
    connect(button, &QPushButton::clicked, this, b.handler);
  }
}

void TfrmMain::showFieldPage(FieldId id) {
  const int page = tabOf(ondrevel::fieldDef(id).page);
  QWidget* control = fieldControl(id);
  sptabRegister->setCurrentIndex(page);
  ScrollBox[page]->ensureWidgetVisible(control, 20, 40);
}

// In the room the panel keeps between the left and the right buttons.
void TfrmMain::placeCountLine(const std::function<QWidget*(QWidget* parent)>& make) {
  QWidget* line = make(pnlButtons);
  auto* row = qobject_cast<QBoxLayout*>(pnlButtons->layout());
  const int right = row ? row->indexOf(btnSearch) : -1;
  if (right < 0) {
    if (row) row->addWidget(line, 1);
    return;
  }
  int at = right;
  if (at > 0 && row->itemAt(at - 1)->spacerItem()) {
    delete row->takeAt(at - 1);
    --at;
  }
  row->insertWidget(at, line, 1);
}
