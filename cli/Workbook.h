#pragma once
// Workbooks a spreadsheet opens as they are (xlsx, through libxlsxwriter): text
// cells as text, whatever they hold, dates as date cells, a bold header row that
// stays in view, columns as wide as their Chinese text, and native charts. Rows
// are written out as they come (the library's constant-memory mode), so a sheet
// of any length costs the same memory.
#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <memory>

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace ondrevel::cli {

class Workbook;

class Sheet {
 public:
  // The most rows a sheet holds (the format's limit), header included.
  static constexpr int kMaxRows = 1048576;
  // The most characters a cell holds; a longer value is cut there (cutCells()).
  static constexpr int kMaxCellCharacters = 32767;

  // Row 0: the titles, bold; the sheet scrolls below it.
  void header(const QStringList& titles);
  // Cells of `row`, rows in ascending order. Throws OndrevelError past the last row.
  void text(int row, int column, const QByteArray& utf8);
  void number(int row, int column, double value);
  // Before 1 March 1900 (the first date every spreadsheet counts alike) as its text.
  void date(int row, int column, QDate date);
  void boldText(int row, int column, const QString& text);
  void boldNumber(int row, int column, double value);

  enum class ChartKind { Columns, Bars, Pie };
  // A chart of the counts in `valueColumn` by the names in `nameColumn`, rows
  // `firstRow` to `lastRow`, placed at the right of the table; `largest` is the
  // largest count (whole numbers on the axis however small it is).
  void chart(ChartKind kind, const QString& title, int nameColumn, int valueColumn, int firstRow, int lastRow,
             double largest);

  // How the sheet prints: across the page, on one page (a table with its chart),
  // or as wide as one page with the header on every page (a long list).
  enum class Printing { OnePage, OnePageWide };
  void setPrinting(Printing printing);

  const QString& name() const { return m_name; }
  // Cells whose value was longer than a cell holds: "row:column" of the first few, and how many.
  int cutCells() const { return m_cutCells; }
  const QStringList& firstCutCells() const { return m_firstCut; }

 private:
  friend class Workbook;
  Sheet(Workbook& book, lxw_worksheet* sheet, const QString& name);
  void check(int error, int row) const;
  void measure(int column, const QByteArray& utf8);
  void setWidths();

  Workbook& m_book;
  lxw_worksheet* m_sheet;
  QString m_name;
  QList<int> m_widths;  // terminal columns of each column's widest value, bounded
  int m_columnsAtRight = 0;
  int m_chartsPlaced = 0;
  int m_cutCells = 0;
  QStringList m_firstCut;
};

class Workbook {
 public:
  // A new workbook to be written to `path` at close(); throws OndrevelError.
  explicit Workbook(const QString& path);
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;

  Sheet& addSheet(const QString& name);
  // Writes the file; throws OndrevelError with the reason it could not.
  void close();

 private:
  friend class Sheet;
  lxw_workbook* m_book = nullptr;
  lxw_format* m_bold = nullptr;
  lxw_format* m_date = nullptr;
  QString m_path;
  std::vector<std::unique_ptr<Sheet>> m_sheets;
};

}  // namespace ondrevel::cli
