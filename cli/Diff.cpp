// diff: what changed between two applications, each a saved one or an exchange
// file: the fields that differ under their captions, the older value beside the
// newer, a long text line by line; the same comparison as the window shows
// beside an import that may be a resubmission.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeFile.h"
#include "platform/Errors.h"
#include "platform/NativeFileName.h"
#include "record/ApplicationDiff.h"

namespace ondrevel::cli {
namespace {

// The widest the older side is laid out; a longer value goes on over more lines.
constexpr int kSideWidth = 40;

// One side of the comparison: a saved application or a file.
struct Side {
  // Set for a saved application and empty for a file. title() and json() choose by this alone;
  // keySide() leaves `file` empty.
  std::optional<int> key;
  QString file;
  ApplicationRecord record;

  QString title() const {
    return key ? QStringLiteral("唯一编号 %1").arg(*key) : visibleText(shownFileName(file));
  }
  QJsonObject json() const {
    // Both members are written whichever kind of side it is, and the one that doesn't apply is
    // null, so a reader can rely on finding them.
    return QJsonObject{{QStringLiteral("key"), key ? QJsonValue(*key) : QJsonValue()},
                       {QStringLiteral("file"), key ? QJsonValue() : QJsonValue(shownFileName(file))}};
  }
};

// A whole number names a saved application; anything else a file (a file named
// like a number is given as ./12).
bool isKey(const QString& argument) {
  // The pattern must match the whole trimmed argument: "12" and "-3" are keys, while "./12" and
  // "12.xml" are files. A minus sign is let through so that "-3" is not looked for as a file.
  static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
  return number.match(argument.trimmed()).hasMatch();
}

// Parses the file into a register and turns that into a record. asWindowHoldsIt() is applied here
// and in keySide(), so both sides are compared in the same form and a file doesn't differ merely
// because it was never opened in the window.
Side fileSide(const QString& file) {
  EntrustRegister reg;
  const ParseResult parsed = ParseExchangeFile(file, reg);
  if (!parsed.ok()) throw OndrevelError(QStringLiteral("%1: 读取不成功：%2").arg(shownFileName(file), parsed.reason));
  return Side{std::nullopt, file, asWindowHoldsIt(recordFromRegister(reg))};
}

// A key with no application is thrown as an error, which diffApplications() turns into exit status
// 2 and not into a difference.
Side keySide(RegisterStore& store, int key) {
  std::optional<ApplicationRecord> record = store.load(key);
  if (!record) throw OndrevelError(QStringLiteral("没有唯一编号为%1的申报资料").arg(key));
  return Side{key, QString(), asWindowHoldsIt(*record)};
}

// A text cut into pieces of at most `width` terminal columns (at least one piece).
QStringList pieces(const QString& text, int width) {
  QStringList result;
  QString piece;
  int used = 0;
  for (qsizetype i = 0; i < text.size();) {
    // A surrogate pair is taken as one character, so a cut never falls between its halves. A high
    // surrogate at the very end of the text is taken alone, which keeps the index within range.
    const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString c = text.mid(i, length);
    const int w = displayWidth(c);
    // The width is checked before the character is added: with a width of 8 and 7 columns used, a
    // character two columns wide starts the next piece. The test for an empty piece lets a
    // character wider than the whole width stand alone, instead of putting an empty piece before
    // it.
    if (used + w > width && !piece.isEmpty()) {
      result << piece;
      piece.clear();
      used = 0;
    }
    piece += c;
    used += w;
    i += length;
  }
  // Added even when empty, so an empty text gives one empty piece and row() still prints a line
  // for a value that exists only on the newer side.
  result << piece;
  return result;
}

// Rows of two columns: the older side laid out in `width` columns, a mark, the newer.
class SideBySide {
 public:
  explicit SideBySide(int width) : m_width(width) {}
  // Only the older text is cut to the column. The mark and the whole newer text go on the first
  // line, and further lines carry just the rest of the older text.
  void row(const QString& older, QChar mark, const QString& newer) {
    const QStringList left = pieces(older, m_width);
    for (qsizetype i = 0; i < left.size(); ++i) {
      QString line = QStringLiteral("  ") + padToWidth(left[i], m_width) + u' ' + (i == 0 ? mark : u' ');
      if (i == 0 && !newer.isEmpty()) line += u' ' + newer;
      while (line.endsWith(u' ')) line.chop(1);
      m_text += line + u'\n';
    }
  }
  void heading(const QString& text) { m_text += text + u'\n'; }
  const QString& text() const { return m_text; }

 private:
  int m_width;
  QString m_text;
};

QString numberedLine(int number, const QString& text, int digits) {
  if (number == 0) return {};
  return QStringLiteral("%1 ").arg(number, digits) + visibleText(text);
}

// Works in two passes: the first measures the older values as they will be shown, the second
// writes the rows. The measuring has to go through visibleText() and numberedLine() as the writing
// does, or the column would be sized for a different text.
QString differencesText(const Side& a, const Side& b, const QList<FieldDifference>& differences) {
  int width = 0;
  int digits = 1;
  for (const FieldDifference& d : differences) {
    if (d.lines.isEmpty()) {
      width = std::max(width, displayWidth(visibleText(d.oldValue)));
      continue;
    }
    for (const LineDifference& line : d.lines) digits = std::max(digits, int(QString::number(line.oldLine).size()));
    for (const LineDifference& line : d.lines)
      width = std::max(width, displayWidth(numberedLine(line.oldLine, line.oldText, digits)));
  }
  // The column fits the widest older value within limits: a widest value of 5 columns gives 8, 23
  // gives 23, and 70 gives 40 with the value going on over two lines.
  SideBySide out(std::clamp(width, 8, kSideWidth));
  out.heading(QStringLiteral("--- ") + a.title());
  out.heading(QStringLiteral("+++ ") + b.title());
  for (const FieldDifference& d : differences) {
    out.heading(fieldLabel(d.field));
    if (d.lines.isEmpty()) {
      out.row(visibleText(d.oldValue), u'|', visibleText(d.newValue));
      continue;
    }
    for (const LineDifference& line : d.lines) {
      // Line number 0 counts as false: old 4 and new 6 give '|', old 4 and new 0 give '<', old 0
      // and new 6 give '>'.
      const QChar mark = line.oldLine && line.newLine ? u'|' : line.oldLine ? u'<' : u'>';
      out.row(numberedLine(line.oldLine, line.oldText, digits), mark,
              numberedLine(line.newLine, line.newText, digits));
    }
  }
  return out.text();
}

// Null says that the line is missing on that side, where 0 could be taken for a position.
QJsonValue lineNumber(int number) { return number ? QJsonValue(number) : QJsonValue(); }

// The values go in as the record holds them, without visibleText(), which serves only the
// terminal; a program reading the JSON gets the real text.
QString differencesJson(const Side& a, const Side& b, const QList<FieldDifference>& differences) {
  QJsonArray fields;
  for (const FieldDifference& d : differences) {
    QJsonObject field{{QStringLiteral("name"), fieldDef(d.field).nameText()},
                      {QStringLiteral("caption"), fieldLabel(d.field)},
                      {QStringLiteral("a"), d.oldValue},
                      {QStringLiteral("b"), d.newValue}};
    // The kind of the field decides, so "lines" is there for a long text even if the list is
    // empty. Within it a missing line has null as its text, which keeps it apart from an empty
    // line.
    if (fieldDef(d.field).kind == FieldKind::LongText) {
      QJsonArray lines;
      for (const LineDifference& line : d.lines)
        lines.append(QJsonObject{{QStringLiteral("aLine"), lineNumber(line.oldLine)},
                                 {QStringLiteral("bLine"), lineNumber(line.newLine)},
                                 {QStringLiteral("a"), line.oldLine ? QJsonValue(line.oldText) : QJsonValue()},
                                 {QStringLiteral("b"), line.newLine ? QJsonValue(line.newText) : QJsonValue()}});
      field.insert(QStringLiteral("lines"), lines);
    }
    fields.append(field);
  }
  return jsonText(QJsonDocument(QJsonObject{{QStringLiteral("a"), a.json()},
                                            {QStringLiteral("b"), b.json()},
                                            {QStringLiteral("equal"), differences.isEmpty()},
                                            {QStringLiteral("differences"), fields}}));
}

}  // namespace

int diffApplications(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "比较两份申报资料，每份是已保存申报资料的唯一编号或一个交换文件（名称像数字的\n"
      "文件写作 ./12）。按窗口上的标题列出不同的字段，左边是第一份的值，右边是第二份的；\n"
      "多行的字段逐行比较，只列出不同的行（“|”改动，“<”只在第一份，“>”只在第二份）。\n"
      "相同的字段不列出；值按保存时的样子比较（单行的值不计首尾空白）。\n"
      "退出状态：0 相同，1 不同，2 用法错误或有一份读取不成功。"));
  addDatabaseOption(parser);
  parser.addOption({QStringLiteral("json"), QStringLiteral("以JSON格式（UTF-8）输出不同的字段。")});
  parser.addPositionalArgument(QStringLiteral("甲"), QStringLiteral("第一份：唯一编号或交换文件。"), QStringLiteral("甲"));
  parser.addPositionalArgument(QStringLiteral("乙"), QStringLiteral("第二份：唯一编号或交换文件。"), QStringLiteral("乙"));
  if (!parseCommandLine(parser, QStringLiteral("diff"), args)) return 0;
  const QStringList given = parser.positionalArguments();
  // Thrown outside the try block below, so wrong usage reaches the caller as a UsageError.
  if (given.size() != 2) throw UsageError{QStringLiteral("diff 要比较的是两份申报资料（唯一编号或交换文件）")};

  std::optional<Side> sides[2];
  try {
    // Opened at the first key only, so two files are compared without a database and two keys
    // share one connection. The store refers to the database and is declared after it, so that it
    // is destroyed first.
    std::unique_ptr<Database> database;
    std::unique_ptr<RegisterStore> store;
    for (int i = 0; i < 2; ++i) {
      if (!isKey(given[i])) {
        sides[i] = fileSide(given[i]);
        continue;
      }
      if (!store) {
        database = openDatabase(parser);
        store = std::make_unique<RegisterStore>(*database);
      }
      sides[i] = keySide(*store, serialNoArgument(given[i]));
    }
  } catch (const std::exception& error) {
    // 1 says that they differ: a comparison that could not be made is 2, as diff(1) says it.
    printErr(QStringLiteral("ondrevel-cli diff: %1\n").arg(oneLine(messageOf(error))));
    return 2;
  }
  // Both sides are set by now, since a failure on either has already returned 2.
  const QList<FieldDifference> differences = compareApplications(sides[0]->record, sides[1]->record);
  if (parser.isSet(QStringLiteral("json")))
    printUtf8(differencesJson(*sides[0], *sides[1], differences));
  else if (!differences.isEmpty())
    printOut(differencesText(*sides[0], *sides[1], differences));
  // Equal applications print nothing as text, while --json still writes an object with "equal"
  // true; the status is the same in both forms.
  return differences.isEmpty() ? 0 : 1;
}

}  // namespace ondrevel::cli
