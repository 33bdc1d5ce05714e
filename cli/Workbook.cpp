#include "cli/Workbook.h"

#include <dlfcn.h>
#include <xlsxwriter.h>

#include <QFile>
#include <cerrno>

#include "platform/Errors.h"

namespace ondrevel::cli {
namespace {

// The library is loaded when a workbook is first made, not with the companion:
// it brings OpenSSL's libcrypto and minizip, whose loading every other command
// would pay at its start.
struct XlsxWriter {
#define ONDREVEL_XLSX_FUNCTIONS(X) \
  X(chart_add_series) \
  X(chart_axis_set_major_unit) \
  X(chart_axis_set_min) \
  X(chart_axis_set_reverse) \
  X(chart_legend_set_position) \
  X(chart_series_set_labels) \
  X(chart_series_set_labels_options) \
  X(chart_series_set_labels_percentage) \
  X(chart_title_set_name) \
  X(format_set_bold) \
  X(format_set_num_format) \
  X(lxw_strerror) \
  X(workbook_add_chart) \
  X(workbook_add_format) \
  X(workbook_add_worksheet) \
  X(workbook_close) \
  X(workbook_new_opt) \
  X(worksheet_fit_to_pages) \
  X(worksheet_freeze_panes) \
  X(worksheet_insert_chart_opt) \
  X(worksheet_repeat_rows) \
  X(worksheet_set_column) \
  X(worksheet_set_landscape) \
  X(worksheet_set_paper) \
  X(worksheet_write_datetime) \
  X(worksheet_write_number) \
  X(worksheet_write_string) \

#define ONDREVEL_XLSX_MEMBER(name) decltype(&::name) name = nullptr;
  ONDREVEL_XLSX_FUNCTIONS(ONDREVEL_XLSX_MEMBER)
#undef ONDREVEL_XLSX_MEMBER
  QString failure;  // why the library could not be used; empty when it can
};

XlsxWriter loadXlsxWriter() {
  XlsxWriter functions;
  void* library = dlopen(ONDREVEL_XLSXWRITER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    functions.failure = QStringLiteral("无法载入 %1：%2")
                            .arg(QString::fromLatin1(ONDREVEL_XLSXWRITER_LIBRARY), QString::fromLocal8Bit(dlerror()));
    return functions;
  }
#define ONDREVEL_XLSX_TAKE(name)                                                                          \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(library, #name));                     \
  if (!functions.name && functions.failure.isEmpty())                                                     \
    functions.failure = QStringLiteral("%1 中没有 %2").arg(QString::fromLatin1(ONDREVEL_XLSXWRITER_LIBRARY), \
                                                          QStringLiteral(#name));
  ONDREVEL_XLSX_FUNCTIONS(ONDREVEL_XLSX_TAKE)
#undef ONDREVEL_XLSX_TAKE
  return functions;
}

// Throws OndrevelError with the loader's reason when the library is not there.
const XlsxWriter& xlsx() {
  static const XlsxWriter functions = loadXlsxWriter();
  if (!functions.failure.isEmpty()) throw OndrevelError(functions.failure);
  return functions;
}

// Widths are measured on the start of a value only: a column never gets wider
// than this many terminal columns, however long its texts.
constexpr int kWidestColumn = 60;

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether `utf8` holds "_xHHHH_" at `i`.
bool escapeAt(const QByteArray& utf8, qsizetype i) {
  return utf8[i] == '_' && i + 6 < utf8.size() && utf8[i + 1] == 'x' && isHexDigit(utf8[i + 2]) &&
         isHexDigit(utf8[i + 3]) && isHexDigit(utf8[i + 4]) && isHexDigit(utf8[i + 5]) && utf8[i + 6] == '_';
}

// A value as a cell holds it, at most `limit` characters (code points, as the
// format's limit counts them), and whether it had to be cut. The format writes a
// character it cannot hold in XML as "_xHHHH_" (the library does so for control
// characters), so a value that holds such a text itself keeps it by the format's
// escape of its "_", "_x005F", or a reader would turn it into the character it
// names. A line break is a line feed, as a cell's line break is (a reader drops
// a carriage return).
QByteArray cellText(const QByteArray& utf8, qsizetype limit, bool* cut) {
  *cut = false;
  if (utf8.size() <= limit && !utf8.contains("_x") && !utf8.contains('\r')) return utf8;
  QByteArray out;
  out.reserve(std::min<qsizetype>(utf8.size() + 16, limit * 4));
  qsizetype characters = 0;
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (starts) {
      const qsizetype needed = escapeAt(utf8, i) ? 7 : 1;
      if (characters + needed > limit) {
        *cut = true;
        break;
      }
      characters += needed;
      if (needed == 7) out += "_x005F";
    }
    if (c == '\r') {
      if (i + 1 >= utf8.size() || utf8[i + 1] != '\n') out += '\n';
      continue;
    }
    out += c;
  }
  return out;
}

// Terminal columns of the widest line at the start of a UTF-8 value: East Asian
// wide and full-width characters take two. Read from the bytes, as every cell of
// a long list is measured.
int displayColumns(QByteArrayView utf8) {
  int widest = 0;
  int line = 0;
  for (qsizetype i = 0; i < utf8.size() && widest < kWidestColumn; ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == '\n') {
      line = 0;
      continue;
    }
    if ((c & 0xC0) == 0x80) continue;
    // Lead bytes E3..E9 and EA..ED start U+3000..U+DFFF (CJK, kana, Hangul);
    // EF BC and EF BD the full-width forms; four-byte characters are mostly wide too.
    const bool wide = (c >= 0xE3 && c <= 0xED) ||
                      (c == 0xEF && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xFE) == 0xBC) ||
                      c >= 0xF0;
    line += wide ? 2 : 1;
    widest = std::max(widest, line);
  }
  return std::min(widest, kWidestColumn);
}

QString columnLetters(int column) {
  QString letters;
  for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
  return letters;
}

// A range of one column as a chart's formula names it.
QByteArray rangeFormula(const QString& sheet, int column, int firstRow, int lastRow) {
  QString quoted = sheet;
  quoted.replace(u'\'', QStringLiteral("''"));
  const QString letters = columnLetters(column);
  return QStringLiteral("='%1'!$%2$%3:$%2$%4").arg(quoted, letters).arg(firstRow + 1).arg(lastRow + 1).toUtf8();
}

}  // namespace

Sheet::Sheet(Workbook& book, lxw_worksheet* sheet, const QString& name) : m_book(book), m_sheet(sheet), m_name(name) {}

void Sheet::check(int error, int row) const {
  if (error == LXW_NO_ERROR) return;
  if (row >= kMaxRows || error == LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE)
    throw OndrevelError(QStringLiteral("工作表“%1”最多只能有%2行").arg(m_name).arg(kMaxRows));
  throw OndrevelError(QStringLiteral("无法写入工作表“%1”：%2").arg(m_name, QString::fromUtf8(xlsx().lxw_strerror(lxw_error(error)))));
}

void Sheet::measure(int column, const QByteArray& utf8) {
  if (column >= m_widths.size()) m_widths.resize(column + 1, 0);
  if (m_widths[column] < kWidestColumn) m_widths[column] = std::max(m_widths[column], displayColumns(utf8));
}

void Sheet::header(const QStringList& titles) {
  for (int column = 0; column < titles.size(); ++column) boldText(0, column, titles[column]);
  xlsx().worksheet_freeze_panes(m_sheet, 1, 0);
}

void Sheet::text(int row, int column, const QByteArray& utf8) {
  if (row >= kMaxRows) check(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, row);
  measure(column, utf8);
  if (utf8.isEmpty()) return;  // an empty text is an empty cell
  bool cut = false;
  const QByteArray cell = cellText(utf8, kMaxCellCharacters, &cut);
  if (cut) {
    if (m_firstCut.size() < 5) m_firstCut << QStringLiteral("%1%2").arg(columnLetters(column)).arg(row + 1);
    ++m_cutCells;
  }
  check(xlsx().worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), cell.constData(), nullptr), row);
}

void Sheet::number(int row, int column, double value) {
  measure(column, QByteArray::number(value, 'g', 15));
  check(xlsx().worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), value, nullptr), row);
}

void Sheet::date(int row, int column, QDate date) {
  if (!date.isValid()) {
    measure(column, {});
    return;
  }
  if (date < QDate(1900, 3, 1)) {
    text(row, column, date.toString(QStringLiteral("yyyy-MM-dd")).toUtf8());
    return;
  }
  measure(column, QByteArrayLiteral("2004-03-05"));
  lxw_datetime value{date.year(), uint8_t(date.month()), uint8_t(date.day()), 0, 0, 0};
  check(xlsx().worksheet_write_datetime(m_sheet, lxw_row_t(row), lxw_col_t(column), &value, m_book.m_date), row);
}

void Sheet::boldText(int row, int column, const QString& text) {
  bool cut = false;
  const QByteArray utf8 = cellText(text.toUtf8(), kMaxCellCharacters, &cut);
  measure(column, utf8);
  check(xlsx().worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(column), utf8.constData(), m_book.m_bold), row);
}

void Sheet::boldNumber(int row, int column, double value) {
  measure(column, QByteArray::number(value, 'g', 15));
  check(xlsx().worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(column), value, m_book.m_bold), row);
}

void Sheet::setPrinting(Printing printing) {
  xlsx().worksheet_set_landscape(m_sheet);
  xlsx().worksheet_set_paper(m_sheet, 9);  // A4
  if (printing == Printing::OnePage) {
    xlsx().worksheet_fit_to_pages(m_sheet, 1, 1);
  } else {
    xlsx().worksheet_fit_to_pages(m_sheet, 1, 0);
    xlsx().worksheet_repeat_rows(m_sheet, 0, 0);
  }
}

void Sheet::chart(ChartKind kind, const QString& title, int nameColumn, int valueColumn, int firstRow, int lastRow,
                  double largest) {
  if (lastRow < firstRow) return;
  const uint8_t type = kind == ChartKind::Columns ? LXW_CHART_COLUMN : kind == ChartKind::Bars ? LXW_CHART_BAR : LXW_CHART_PIE;
  lxw_chart* chart = xlsx().workbook_add_chart(m_book.m_book, type);
  if (!chart) throw OndrevelError(QStringLiteral("无法在工作表“%1”中加入图表").arg(m_name));
  const QByteArray names = rangeFormula(m_name, nameColumn, firstRow, lastRow);
  const QByteArray values = rangeFormula(m_name, valueColumn, firstRow, lastRow);
  lxw_chart_series* series = xlsx().chart_add_series(chart, names.constData(), values.constData());
  if (!series) throw OndrevelError(QStringLiteral("无法在工作表“%1”中加入图表").arg(m_name));
  const QByteArray titleText = title.toUtf8();
  xlsx().chart_title_set_name(chart, titleText.constData());
  xlsx().chart_series_set_labels(series);
  if (kind == ChartKind::Pie) {
    xlsx().chart_series_set_labels_options(series, LXW_FALSE, LXW_TRUE, LXW_FALSE);
    xlsx().chart_series_set_labels_percentage(series);
  } else {
    xlsx().chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    // A bar chart's values run along its x axis.
    lxw_chart_axis* values = kind == ChartKind::Bars ? chart->x_axis : chart->y_axis;
    xlsx().chart_axis_set_min(values, 0);
    // Bars from the top down, in the table's order.
    if (kind == ChartKind::Bars) xlsx().chart_axis_set_reverse(chart->y_axis);
    if (largest < 10) xlsx().chart_axis_set_major_unit(values, 1);
  }
  const int points = lastRow - firstRow + 1;
  lxw_chart_options options{};
  options.x_scale = kind == ChartKind::Columns ? std::clamp(points / 12.0, 1.5, 4.0) : 1.5;
  options.y_scale = kind == ChartKind::Bars ? std::clamp(points / 12.0, 1.5, 6.0) : 1.5;
  options.object_position = LXW_OBJECT_DONT_MOVE_DONT_SIZE;
  const QByteArray description = title.toUtf8();
  options.description = const_cast<char*>(description.constData());
  check(xlsx().worksheet_insert_chart_opt(m_sheet, 1, lxw_col_t(std::max(nameColumn, valueColumn) + 2 + m_chartsPlaced * 8),
                                   chart, &options),
        1);
  ++m_chartsPlaced;
}

void Sheet::setWidths() {
  // A character of the default font's '0' is one unit; a Chinese character about two.
  for (int column = 0; column < m_widths.size(); ++column)
    xlsx().worksheet_set_column(m_sheet, lxw_col_t(column), lxw_col_t(column), std::max(m_widths[column], 4) * 1.1 + 1.5,
                         nullptr);
}

Workbook::Workbook(const QString& path) : m_path(path) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.use_zip64 = LXW_TRUE;
  const QByteArray name = QFile::encodeName(path);
  m_book = xlsx().workbook_new_opt(name.constData(), &options);
  if (!m_book) throw OndrevelError(QStringLiteral("无法创建工作簿“%1”").arg(path));
  m_bold = xlsx().workbook_add_format(m_book);
  xlsx().format_set_bold(m_bold);
  m_date = xlsx().workbook_add_format(m_book);
  xlsx().format_set_num_format(m_date, "yyyy-mm-dd");
}

Workbook::~Workbook() {
  // Ended by a failure: what the library holds is freed; the file it writes goes
  // with the temporary name it was given.
  if (m_book) xlsx().workbook_close(m_book);
}

Sheet& Workbook::addSheet(const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  lxw_worksheet* sheet = xlsx().workbook_add_worksheet(m_book, utf8.constData());
  if (!sheet) throw OndrevelError(QStringLiteral("无法在工作簿中加入工作表“%1”").arg(name));
  m_sheets.push_back(std::unique_ptr<Sheet>(new Sheet(*this, sheet, name)));
  return *m_sheets.back();
}

void Workbook::close() {
  for (const auto& sheet : m_sheets) sheet->setWidths();
  errno = 0;
  const lxw_error error = xlsx().workbook_close(m_book);
  m_book = nullptr;
  if (error == LXW_NO_ERROR) return;
  const int system = errno;
  throw OndrevelError(QStringLiteral("写入工作簿“%1”失败：%2")
                          .arg(m_path, system ? systemReason(system) : QString::fromUtf8(xlsx().lxw_strerror(error))));
}

}  // namespace ondrevel::cli
