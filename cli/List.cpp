// list: the search dialog's result grid on the command line, built by the same
// search statement from the same conditions.
#include <unistd.h>

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/Csv.h"
#include "cli/ListColumns.h"
#include "cli/ListResubmissions.h"
#include "cli/ListRows.h"
#include "cli/ListWorkbook.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/SearchStatement.h"
#include "platform/Errors.h"
#include "record/FieldCatalogue.h"

namespace ondrevel::cli {
namespace {

// Columns a cell of the table takes at most: a value longer than this (an
// enterprise name is up to 100 characters) shows its start and "…".
constexpr int kCellWidth = 60;

QStringList titlesOf(const QList<ListColumn>& columns) {
  QStringList titles;
  for (const ListColumn& column : columns) titles << column.title;
  return titles;
}

// stdout in large pieces: a row is encoded as it is written, and the bytes go out
// whenever a piece is full (in the terminal's character set, or as UTF-8 for JSON).
// A piece always ends with a whole row, so no character is cut between two.
class Output {
 public:
  enum class Charset { Terminal, Utf8 };
  explicit Output(Charset charset)
      : m_charset(charset == Charset::Terminal ? &TerminalCharset::current() : nullptr) {
    m_bytes.reserve(kPiece + 4096);
  }
  ~Output() { flush(); }
  void write(QStringView text) { write(text.toUtf8()); }
  void write(QByteArrayView bytes) {
    m_bytes += bytes;
    if (m_bytes.size() >= kPiece) flush();
  }
  // The row being written, in place; done() ends it.
  QByteArray& row() { return m_bytes; }
  void done() {
    if (m_bytes.size() >= kPiece) flush();
  }
  void flush() {
    writeOut(m_charset && !m_charset->isUtf8() ? m_charset->encodeUtf8(m_bytes) : m_bytes);
    m_bytes.clear();
  }

 private:
  static constexpr qsizetype kPiece = 64 * 1024;
  const TerminalCharset* m_charset;
  QByteArray m_bytes;
};

// --json: an array written one object at a time, laid out as a whole indented
// document lays it out.
void writeJson(ListRows& rows, const QList<ListColumn>& columns, Output& out) {
  out.write(u"[\n");
  bool first = true;
  QString line;
  while (rows.next()) {
    QJsonObject object;
    for (int column = 0; column < columns.size(); ++column) {
      const QString& key = columns[column].column;
      if (columns[column].kind == ListColumn::Kind::Key)
        object.insert(key, rows.integer(column));
      else
        object.insert(key, rows.text(column));
    }
    // The object alone, each of its lines moved in one level, as inside the array;
    // its last line end is the array's to write.
    const QString text = jsonText(QJsonDocument(object));
    line.clear();
    if (!first) line += u",\n";
    first = false;
    for (QStringView objectLine : QStringView(text).chopped(1).split(u'\n')) {
      line += QLatin1StringView("    ");
      line += objectLine;
      line += u'\n';
    }
    line.chop(1);
    out.write(line);
  }
  out.write(first ? u"]\n" : u"\n]\n");
}

void writeTsv(ListRows& rows, const QList<ListColumn>& columns, Output& out) {
  out.write(titlesOf(columns).join(u'\t') + u'\n');
  while (rows.next()) {
    QByteArray& line = out.row();
    for (int column = 0; column < columns.size(); ++column) {
      if (column > 0) line += '\t';
      rows.appendTsvField(line, column);
    }
    line += '\n';
    out.done();
  }
}

// --csv: UTF-8 whatever the terminal's character set, as a spreadsheet reads it.
// The key and the dates go unquoted, so that a spreadsheet takes them as a number
// and dates; every text is quoted (Csv.h).
void writeCsv(ListRows& rows, const QList<ListColumn>& columns, Output& out) {
  out.write(QByteArrayView(kUtf8ByteOrderMark));
  {
    QByteArray& line = out.row();
    for (int column = 0; column < columns.size(); ++column) {
      if (column > 0) line += ',';
      appendCsvText(line, columns[column].title.toUtf8());
    }
    line += kCsvLineEnd;
    out.done();
  }
  while (rows.next()) {
    QByteArray& line = out.row();
    for (int column = 0; column < columns.size(); ++column) {
      if (column > 0) line += ',';
      switch (columns[column].kind) {
        case ListColumn::Kind::Key: line += QByteArray::number(rows.integer(column)); break;
        case ListColumn::Kind::Date: rows.appendTsvField(line, column); break;
        case ListColumn::Kind::Text:
          if (!rows.isNull(column)) appendCsvText(line, rows.utf8(column));
          break;
      }
    }
    line += kCsvLineEnd;
    out.done();
  }
}

// The table: a first reading for the columns' widths, a second that writes. A cell
// is cut to a bounded width, so neither reading holds more than a row.
void writeTable(Database& database, const BoundStatement& statement, const QList<ListColumn>& columns, Output& out) {
  // Characters the terminal cannot show go out escaped: measured as they will show.
  const TerminalCharset& charset = TerminalCharset::current();
  const auto cell = [&charset](ListRows& rows, int column) {
    return charset.visible(tableCell(rows.text(column), kCellWidth));
  };
  const int count = int(columns.size());
  QList<int> widths(count, 0);
  for (int column = 0; column < count; ++column) widths[column] = displayWidth(columns[column].title);
  bool any = false;
  {
    const auto rows = ListRows::run(database, statement, columns);
    while (rows->next()) {
      any = true;
      for (int column = 0; column < count; ++column)
        widths[column] = std::max(widths[column], displayWidth(cell(*rows, column)));
    }
  }
  QString line;
  const auto writeLine = [&](const auto& cell) {
    line.clear();
    for (int column = 0; column < count; ++column) {
      if (column > 0) line += QLatin1StringView("  ");
      const QString text = cell(column);
      line += column + 1 < count ? padToWidth(text, widths[column]) : text;
    }
    while (line.endsWith(u' ')) line.chop(1);
    line += u'\n';
    out.write(line);
  };
  writeLine([&columns](int column) { return columns[column].title; });
  if (any) {
    const auto rows = ListRows::run(database, statement, columns);
    while (rows->next()) writeLine([&](int column) { return cell(*rows, column); });
  }
  out.flush();
  if (!any) printErr(QStringLiteral("没有符合条件的申报资料\n"));
}

}  // namespace

int listApplications(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "像“申报资料查询”窗口一样列出已保存的申报资料：满足所给全部条件的记录，\n"
      "按唯一编号排序，列与查询窗口的表格相同（--columns 另选）。文字条件只要在\n"
      "该列中出现即可；--type 须完全一致。--csv 与 --xlsx 供电子表格打开，值完整。"));
  addDatabaseOption(parser);
  addSearchOptions(parser);
  parser.addOption({QStringLiteral("columns"),
                    QStringLiteral("要列出的列，以逗号分隔：查询窗口的列标题、五十个字段的标题（如 受理日期、"
                                   "委托方省份）或列名（如 RegisterDate）。"),
                    QStringLiteral("列,...")});
  parser.addOption({QStringLiteral("tsv"),
                    QStringLiteral("以制表符分隔的文本输出，首行为列标题；值中的控制字符写作 \\t、\\n、\\xHH 等，\\ 写作 \\\\，"
                                   "终端字符集中没有的字符写作 \\uXXXX。")});
  parser.addOption({QStringLiteral("json"), QStringLiteral("以JSON格式（UTF-8）输出，每条记录一个对象。")});
  parser.addOption({QStringLiteral("csv"),
                    QStringLiteral("以逗号分隔的文本（CSV，UTF-8 带字节顺序标记，CRLF 换行）输出到标准输出，"
                                   "文字加引号，日期为 yyyy-MM-dd；以 =、+、-、@ 开头的文字前加 '，"
                                   "使电子表格不把它当作公式。")});
  parser.addOption({QStringLiteral("xlsx"),
                    QStringLiteral("写成 Excel 工作簿（xlsx）：文字为文本单元格，日期为日期单元格，"
                                   "首行标题固定。文件写完整后才以其名字出现。"),
                    QStringLiteral("文件")});
  parser.addOption({QStringLiteral("force"), QStringLiteral("替换已有的 --xlsx 文件。")});
  parser.addOption({QStringLiteral("resubmissions"),
                    QStringLiteral("只列出可能重复报送的申报资料，按组列出：受理编号相同，或药品批准文号、委托方和"
                                   "受托方企业名称都相同的（不计空白、大小写和全角半角）。")});
  if (!parseCommandLine(parser, QStringLiteral("list"), args)) return 0;
  if (!parser.positionalArguments().isEmpty())
    throw UsageError{QStringLiteral("list 只接受选项，不接受参数（见 --help）")};
  QStringList forms;
  for (const char* form : {"tsv", "json", "csv", "xlsx"})
    if (parser.isSet(QString::fromLatin1(form))) forms << QStringLiteral("--") + QString::fromLatin1(form);
  if (forms.size() > 1) throw UsageError{QStringLiteral("%1 不能同时使用").arg(forms.join(QStringLiteral("、")))};
  const QString form = forms.value(0);
  const bool force = parser.isSet(QStringLiteral("force"));
  if (force && form != QStringLiteral("--xlsx")) throw UsageError{QStringLiteral("--force 只用于 --xlsx")};
  const QString workbook = parser.value(QStringLiteral("xlsx"));
  if (form == QStringLiteral("--xlsx") && workbook.isEmpty()) throw UsageError{QStringLiteral("--xlsx 后面需要文件名")};
  const QList<ListColumn> columns = parser.isSet(QStringLiteral("columns"))
                                        ? chosenColumns(parser.value(QStringLiteral("columns")))
                                        : gridColumns();
  const SearchConditions conditions = searchConditionsFrom(parser);
  const bool resubmissions = parser.isSet(QStringLiteral("resubmissions"));
  if (resubmissions && (parser.isSet(QStringLiteral("columns")) || form == QStringLiteral("--csv") ||
                        form == QStringLiteral("--xlsx")))
    throw UsageError{QStringLiteral("--resubmissions 只与表格、--tsv 或 --json 一起用，不与 --columns、--csv、--xlsx 一起用")};

  auto database = openDatabase(parser);
  if (resubmissions) {
    const ListForm listForm = form == QStringLiteral("--json")  ? ListForm::Json
                              : form == QStringLiteral("--tsv") ? ListForm::Tsv
                                                                : ListForm::Table;
    return listResubmissions(*database, anySearchOption(parser) ? &conditions : nullptr, listForm);
  }
  // One read: a table's two readings see the same rows, and a server's rows
  // come in pages of a cursor.
  Transaction reading(*database);
  const BoundStatement statement = buildSearchStatement(conditions, database->dialect(), selectList(columns),
                                                        SearchOrder::ByKey);
  if (form == QStringLiteral("--xlsx")) {
    const auto rows = ListRows::run(*database, statement, columns);
    const ListWorkbookOutcome written = writeListWorkbook(*rows, columns, workbook, force);
    printOut(QStringLiteral("%1：%2份申报资料\n").arg(oneLine(workbook)).arg(written.rows));
    if (!written.warning.isEmpty()) printErr(written.warning);
    return 0;
  }
  if (form == QStringLiteral("--csv") && ::isatty(STDOUT_FILENO) && !TerminalCharset::current().isUtf8())
    printErr(QStringLiteral("提示：CSV 为 UTF-8 编码，供电子表格打开，请写入文件：ondrevel-cli list --csv > 文件.csv\n"));
  const bool utf8 = form == QStringLiteral("--json") || form == QStringLiteral("--csv");
  Output out(utf8 ? Output::Charset::Utf8 : Output::Charset::Terminal);
  if (form.isEmpty()) {
    writeTable(*database, statement, columns, out);
    return 0;
  }
  const auto rows = ListRows::run(*database, statement, columns);
  if (form == QStringLiteral("--json"))
    writeJson(*rows, columns, out);
  else if (form == QStringLiteral("--csv"))
    writeCsv(*rows, columns, out);
  else
    writeTsv(*rows, columns, out);
  return 0;
}

}  // namespace ondrevel::cli
