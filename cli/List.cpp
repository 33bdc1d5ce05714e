// list: the search dialog's result grid on the command line, built by the same
// search statement from the same conditions.
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/ListRows.h"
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

// The grid's column titles, in its order.
const QStringList& columnTitles() {
  static const QStringList titles = {
      QStringLiteral("唯一编号"),     QStringLiteral("受理编号"), QStringLiteral("委托生产类型"),
      QStringLiteral("委托方企业名称"), QStringLiteral("药品名称"), QStringLiteral("药品规格"),
      QStringLiteral("药品批准文号"),   QStringLiteral("剂型"),     QStringLiteral("受托方企业名称"),
      QStringLiteral("填报日期"),     QStringLiteral("保存日期")};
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
void writeJson(ListRows& rows, Output& out) {
  out.write(u"[\n");
  bool first = true;
  QString line;
  while (rows.next()) {
    QJsonObject object;
    for (int column = 0; column < kSearchGridColumnCount; ++column) {
      const QString key = searchColumnName(static_cast<SearchColumn>(column));
      if (column == int(SearchColumn::SerialNo))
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

void writeTsv(ListRows& rows, Output& out) {
  out.write(columnTitles().join(u'\t') + u'\n');
  while (rows.next()) {
    QByteArray& line = out.row();
    for (int column = 0; column < kSearchGridColumnCount; ++column) {
      if (column > 0) line += '\t';
      rows.appendTsvField(line, column);
    }
    line += '\n';
    out.done();
  }
}

// The table: a first reading for the columns' widths, a second that writes. A cell
// is cut to a bounded width, so neither reading holds more than a row.
void writeTable(Database& database, const BoundStatement& statement, Output& out) {
  // Characters the terminal cannot show go out escaped: measured as they will show.
  const TerminalCharset& charset = TerminalCharset::current();
  const auto cell = [&charset](ListRows& rows, int column) {
    return charset.visible(tableCell(rows.text(column), kCellWidth));
  };
  QList<int> widths(kSearchGridColumnCount, 0);
  for (int column = 0; column < kSearchGridColumnCount; ++column) widths[column] = displayWidth(columnTitles()[column]);
  bool any = false;
  {
    const auto rows = ListRows::run(database, statement);
    while (rows->next()) {
      any = true;
      for (int column = 0; column < kSearchGridColumnCount; ++column)
        widths[column] = std::max(widths[column], displayWidth(cell(*rows, column)));
    }
  }
  QString line;
  const auto writeLine = [&](const auto& cell) {
    line.clear();
    for (int column = 0; column < kSearchGridColumnCount; ++column) {
      if (column > 0) line += QLatin1StringView("  ");
      const QString text = cell(column);
      line += column + 1 < kSearchGridColumnCount ? padToWidth(text, widths[column]) : text;
    }
    while (line.endsWith(u' ')) line.chop(1);
    line += u'\n';
    out.write(line);
  };
  writeLine([](int column) { return columnTitles()[column]; });
  if (any) {
    const auto rows = ListRows::run(database, statement);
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
      "按唯一编号排序，列与查询窗口的表格相同。文字条件只要在该列中出现即可；\n"
      "--type 须完全一致。"));
  addDatabaseOption(parser);
  addSearchOptions(parser);
  parser.addOption({QStringLiteral("tsv"),
                    QStringLiteral("以制表符分隔的文本输出，首行为列标题；值中的控制字符写作 \\t、\\n、\\xHH 等，\\ 写作 \\\\，"
                                   "终端字符集中没有的字符写作 \\uXXXX。")});
  parser.addOption({QStringLiteral("json"), QStringLiteral("以JSON格式（UTF-8）输出，每条记录一个对象。")});
  if (!parseCommandLine(parser, QStringLiteral("list"), args)) return 0;
  if (!parser.positionalArguments().isEmpty())
    throw UsageError{QStringLiteral("list 只接受选项，不接受参数（见 --help）")};
  const bool tsv = parser.isSet(QStringLiteral("tsv"));
  const bool json = parser.isSet(QStringLiteral("json"));
  if (tsv && json) throw UsageError{QStringLiteral("--tsv 与 --json 不能同时使用")};
  const SearchConditions conditions = searchConditionsFrom(parser);

  auto database = openDatabase(parser);
  // One read: the table's two readings see the same rows, and a server's rows
  // come in pages of a cursor.
  Transaction reading(*database);
  const BoundStatement statement = buildSearchStatement(conditions, database->engine());
  Output out(json ? Output::Charset::Utf8 : Output::Charset::Terminal);
  if (json || tsv) {
    const auto rows = ListRows::run(*database, statement);
    json ? writeJson(*rows, out) : writeTsv(*rows, out);
  } else {
    writeTable(*database, statement, out);
  }
  return 0;
}

}  // namespace ondrevel::cli
