// check: what would become of exchange files on import, and what in them is
// doubtful, without writing to the database. Whether a file is refused is the
// import's own verdict (ParseExchangeFile); the element-level walk only says why
// and adds the warnings. An application the import accepts is then checked
// against the rules table, as the window would show it after the import.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <array>

#include "cli/CliDatabase.h"
#include "cli/FileList.h"
#include "cli/Commands.h"
#include "cli/ItemRun.h"
#include "cli/RuleReport.h"
#include "cli/SearchOptions.h"
#include "cli/TerminalText.h"
#include "db/RegisterStore.h"
#include "exchange/ExchangeStructure.h"
#include "exchange/ExchangeFile.h"
#include "db/Database.h"
#include "platform/Errors.h"
#include "platform/NativeFileName.h"
#include "platform/Gb.h"
#include "record/ApplicationRecord.h"
#include "record/DateRoutines.h"

namespace ondrevel::cli {
namespace {

// One problem found in a file. A line of 0 means that no position is known, and both the text and
// the JSON output then leave it out.
struct Finding {
  bool error = false;
  QString code;
  QString element;  // empty when the finding is about the whole file
  int line = 0;
  QString message;
};

// Errors and warnings share one list in the order they were found. Rule points stay apart, and
// hasError does not look at them.
struct FileReport {
  QString file;
  QList<Finding> findings;
  QList<RulePoint> points;  // of the application the import would show
  bool hasError() const {
    for (const Finding& f : findings)
      if (f.error) return true;
    return false;
  }
  void error(const QString& code, const QString& message, const QString& element = {}, int line = 0) {
    findings << Finding{true, code, element, line, message};
  }
  void warning(const QString& code, const QString& message, const QString& element = {}, int line = 0) {
    findings << Finding{false, code, element, line, message};
  }
};

// The cut is made on the raw value, before visibleText can lengthen it: 60 characters are kept
// whole, 61 become the first 59 and an ellipsis.
QString quoted(const QString& value) {
  // A tab or a line break in a value is what a check must let the user see.
  const bool cut = value.size() > 60;
  const QString shown = visibleText(cut ? value.left(59) : value) + (cut ? QStringLiteral("…") : QString());
  return QStringLiteral("“") + shown + QStringLiteral("”");
}

// The field of a known element, or of one that differs from it only in letter case.
const FieldDef* fieldIgnoringCase(const QString& name) {
  for (const FieldDef& def : fieldCatalogue())
    if (name.compare(def.nameText(), Qt::CaseInsensitive) == 0) return &def;
  return nullptr;
}

// The characters a field's control would hold: a memo counts each line break once.
qsizetype inputLength(const FieldDef& def, const QString& fileText) {
  // The file form is decoded first and its CR LF pairs reduced, so two lines of one letter each
  // count as 3 characters, not 4.
  if (def.kind == FieldKind::LongText) return fromCrLf(DecodeMemoText(fileText)).size();
  return fileText.size();
}

// Dates leave through their own branch; the other kinds go on to the length and blank checks below
// the switch, so one value can collect several warnings.
void checkValues(FileReport& report, const FieldDef& def, const QString& text, int line) {
  const QString name = def.nameText();
  switch (def.kind) {
    case FieldKind::Date: {
      try {
        DateFromText(text, 2);
      } catch (const std::exception& error) {
        report.error(QStringLiteral("bad-date"),
                     QStringLiteral("%1的值%2不能读作日期：%3").arg(name, quoted(text), messageOf(error)),
                     name, line);
        return;
      }
      // The form is judged by its length in GB bytes, where a Chinese character takes two:
      // 2004-03-05 has 10, and 2004年03月05日 has 8 digits and 3 characters, so 14. The blank test
      // comes first because an empty text would otherwise be reported as a wrong form.
      const qsizetype bytes = gbLength(text);
      if (trimControlAndBlanks(text).isEmpty())
        report.warning(QStringLiteral("empty-date"),
                       QStringLiteral("%1为空：申报资料将没有日期（1899-12-30）").arg(name), name, line);
      else if (bytes != 10 && bytes != 14)
        report.warning(QStringLiteral("date-ignored"),
                       QStringLiteral("%1的值%2既不是2004-03-05也不是2004年03月05日的形式："
                                      "读作没有日期（1899-12-30）")
                           .arg(name, quoted(text)),
                       name, line);
      return;
    }
    // Blanks around the value and letter case are forgiven, so the warning means that neither type
    // matches; a blank value gets it as well.
    case FieldKind::Choice: {
      const QString wanted = trimControlAndBlanks(text);
      if (wanted.compare(kEntrustTypeContract, Qt::CaseInsensitive) != 0 &&
          wanted.compare(kEntrustTypeExtension, Qt::CaseInsensitive) != 0)
        report.warning(QStringLiteral("unknown-entrust-type"),
                       QStringLiteral("%1的值%2既不是%3也不是%4：申报资料将没有委托生产类型")
                           .arg(name, quoted(text), kEntrustTypeContract, kEntrustTypeExtension),
                       name, line);
      break;
    }
    case FieldKind::LineText:
    case FieldKind::LongText: break;
  }
  // A limit of 0 or less means the field has no length to check. A value exactly as long as its
  // limit passes.
  if (def.input_limit > 0) {
    const qsizetype length = inputLength(def, text);
    if (length > def.input_limit)
      report.warning(QStringLiteral("too-long"),
                     QStringLiteral("%1有%2个字符，其输入框最多只能输入%3个")
                         .arg(name)
                         .arg(length)
                         .arg(def.input_limit),
                     name, line);
  }
  if (def.isSingleLine() && trimControlAndBlanks(text) != text)
    report.warning(QStringLiteral("blanks"),
                   QStringLiteral("%1的值%2首尾有空白（保存时会去掉）").arg(name, quoted(text)),
                   name, line);
}

// None ends up as not-xml too, since the caller asks only when the structure is not well formed.
// With no default label, a compiler can point out a new ReadProblem value that has no case.
QString problemCode(ReadProblem problem) {
  switch (problem) {
    case ReadProblem::Unreadable: return QStringLiteral("unreadable");
    case ReadProblem::Empty: return QStringLiteral("empty");
    case ReadProblem::TooLarge: return QStringLiteral("too-large");
    case ReadProblem::Encoding: return QStringLiteral("encoding");
    case ReadProblem::Doctype: return QStringLiteral("doctype");
    case ReadProblem::Limit: return QStringLiteral("limit");
    case ReadProblem::NotXml:
    case ReadProblem::None: break;
  }
  return QStringLiteral("not-xml");
}

// Works in stages. A file that is not well formed or has the wrong root gets that single error and
// returns, because there are no elements worth explaining. Otherwise the Register elements, their
// contents and the fields are examined in turn, before the import's verdict has the last word.
FileReport checkFile(const QString& path, const RuleLists& lists) {
  FileReport report;
  report.file = shownFileName(path);

  // The import's own reading of the file: its verdict, and what it found element by
  // element. Everything below explains or adds to the verdict.
  EntrustRegister reg;
  ExchangeStructure structure;
  const ParseResult verdict = ParseExchangeFile(path, reg, &structure);
  if (!structure.wellFormed) {
    // The parser's own message is preferred, then the import's reason, then a general sentence, so
    // the error is not left without text.
    QString message = structure.parseError.isEmpty() ? verdict.reason : structure.parseError;
    if (message.isEmpty()) message = QStringLiteral("不是格式正确的XML文件");
    report.error(problemCode(structure.problem), message, {}, structure.parseErrorLine);
    return report;
  }
  // The root name is compared in capitals, so entrustregister passes here, whereas Register below
  // must match letter for letter.
  if (structure.rootName.toUpper() != QStringLiteral("ENTRUSTREGISTER")) {
    report.error(QStringLiteral("wrong-root"),
                 QStringLiteral("根元素是“%1”，不是EntrustRegister：不是交换文件").arg(structure.rootName));
    return report;
  }

  for (const RawElement& other : structure.otherElements) {
    const QString hint = other.name.compare(QStringLiteral("Register"), Qt::CaseInsensitive) == 0
                             ? QStringLiteral("（只读取名称恰为Register的元素，大小写须一致）")
                             : QString();
    report.warning(QStringLiteral("ignored-element"),
                   QStringLiteral("Register之外的元素%1被忽略").arg(other.name) + hint, other.name,
                   other.line);
  }
  // Both cases are errors even where the import accepts the file, because nothing would be saved.
  // EntName is tested only when there is a Register, so one cause does not give two errors.
  if (structure.registers.isEmpty())
    report.error(QStringLiteral("no-register"),
                 QStringLiteral("没有Register元素：导入后将是一份空的申报资料，不会保存"));
  else if (verdict.ok() && trimControlAndBlanks(reg[FieldId::EntName]).isEmpty())
    report.error(QStringLiteral("nothing-to-save"),
                 QStringLiteral("EntName为空：%1导入时不会保存").arg(kNothingToSave),
                 QStringLiteral("EntName"));
  if (structure.registers.size() > 1)
    report.warning(QStringLiteral("several-registers"),
                   QStringLiteral("有%1个Register元素：每个字段读取最后一个含有该字段的Register")
                       .arg(structure.registers.size()),
                   QStringLiteral("Register"), structure.registers[1].line);

  // For each field: the element that is read (the first of its name in a Register,
  // the last Register that has one) and where it stands.
  std::array<const RawElement*, kFieldCount> chosen{};
  // The loops go by reference because chosen keeps pointers into structure.registers; copied
  // elements would leave them dangling by the time the fields are checked.
  for (const RawRegister& r : structure.registers) {
    // A new set for each Register: a name repeated inside one is a warning, but the same name in a
    // later Register is not.
    QSet<QString> seen;
    for (const RawElement& element : r.elements) {
      const FieldDef* def = findField(element.name);
      if (!def) {
        const FieldDef* like = fieldIgnoringCase(element.name);
        report.warning(QStringLiteral("unknown-element"),
                       QStringLiteral("未知元素%1被忽略").arg(element.name) +
                           (like ? QStringLiteral("（元素名区分大小写：是否应为%1？）").arg(like->nameText())
                                 : QString()),
                       element.name, element.line);
        continue;
      }
      if (seen.contains(element.name)) {
        report.warning(QStringLiteral("repeated-element"),
                       QStringLiteral("元素%1重复出现，只读取第一个").arg(element.name),
                       element.name, element.line);
        continue;
      }
      seen.insert(element.name);
      // A later Register overwrites the slot of an earlier one. With EntName in the first and
      // third of three, the third's element stays chosen; a field that only the first has keeps
      // the first's.
      chosen[indexOf(def->id)] = &element;
    }
  }

  for (const FieldDef& def : fieldCatalogue()) {
    const RawElement* element = chosen[indexOf(def.id)];
    if (!element) {
      // Without a Register the file already has its no-register error, and a warning for every
      // field would only bury it.
      if (!structure.registers.isEmpty())
        report.warning(QStringLiteral("missing-element"),
                       QStringLiteral("缺少元素%1：对应字段为空").arg(def.nameText()),
                       def.nameText());
      continue;
    }
    // The values the import itself read, whenever it accepted the file.
    checkValues(report, def, verdict.ok() ? reg[def.id] : element->text, element->line);
  }

  // Whatever the walk may not have explained, the import's refusal stands.
  if (!verdict.ok() && !report.hasError()) report.error(QStringLiteral("refused"), verdict.reason);
  // Points are worked out for an accepted file only; a refused one keeps an empty list, which the
  // outputs show as no points.
  if (verdict.ok()) report.points = checkApplication(asWindowHoldsIt(recordFromRegister(reg)), lists.context());
  return report;
}

// Splits the single list into two arrays, each in the order found. Only errors turn ok to false: a
// file with warnings or points alone still has ok true.
QJsonObject toJson(const FileReport& report) {
  QJsonArray errors;
  QJsonArray warnings;
  for (const Finding& f : report.findings) {
    QJsonObject o{{QStringLiteral("code"), f.code}, {QStringLiteral("message"), f.message}};
    if (!f.element.isEmpty()) o.insert(QStringLiteral("element"), f.element);
    if (f.line > 0) o.insert(QStringLiteral("line"), f.line);
    (f.error ? errors : warnings).append(o);
  }
  return QJsonObject{{QStringLiteral("file"), report.file},
                     {QStringLiteral("ok"), !report.hasError()},
                     {QStringLiteral("errors"), errors},
                     {QStringLiteral("warnings"), warnings},
                     {QStringLiteral("points"), pointsJson(report.points)}};
}

// The report in one word: "errors", "warnings" (points included) or "passed".
QString verdict(const FileReport& report) {
  if (report.hasError()) return QStringLiteral("errors");
  return report.findings.isEmpty() && report.points.isEmpty() ? QStringLiteral("passed") : QStringLiteral("warnings");
}

// Writes one line per finding, such as a.xml:12: 错误：… [bad-date], followed by the rule points. The
// part with the line number is dropped when it is 0.
QString toText(const FileReport& report) {
  const QString file = visibleText(report.file);
  if (report.findings.isEmpty() && report.points.isEmpty()) return file + QStringLiteral(": 通过\n");
  QString text;
  for (const Finding& f : report.findings) {
    text += file;
    if (f.line > 0) text += u':' + QString::number(f.line);
    text += f.error ? QStringLiteral(": 错误：") : QStringLiteral(": 警告：");
    text += visibleText(f.message) + QStringLiteral(" [") + f.code + QStringLiteral("]\n");
  }
  return text + pointLines(file, report.points);
}

// The lists from the database the program would use, when it opens: files need
// no database, so without one only the list entries go unchecked. A database
// named with --db must open.
std::unique_ptr<RuleLists> listsForFiles(const CommandLine& parser) {
  // With --db, a failure to open leaves this function as an exception and ends the check before
  // any file is examined.
  if (parser.isSet(QStringLiteral("db"))) {
    const std::unique_ptr<Database> named = openDatabase(parser);
    // The database closes when this returns, here and at the end of the function, so the lists
    // must not need the connection afterwards.
    return std::make_unique<RuleLists>(*named);
  }
  std::unique_ptr<Database> database;
  // UsageError is a plain struct outside std::exception, so it needs its own handler; either way
  // the reason goes into the RuleLists and the files are still checked.
  try {
    database = openDatabase(parser);
  } catch (const UsageError& error) {
    return std::make_unique<RuleLists>(error.message);
  } catch (const std::exception& error) {
    return std::make_unique<RuleLists>(messageOf(error));
  }
  return std::make_unique<RuleLists>(*database);
}

}  // namespace

// Option conflicts are refused before any database is opened. The lists are then read once for the
// whole run, and batch.end gives the exit status.
int checkFiles(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "检查交换文件（不写数据库），或用 --saved 检查已保存的申报资料。\n"
      "错误：使导入不成功的问题（文件不存在或无法读取、过大、编码不受支持、不是XML\n"
      "文件、结构超出限制、根元素不对、日期无法读取），以及没有Register元素或\n"
      "EntName为空（无资料可保存）。\n"
      "警告：元素缺少、未知或重复，EntrustType既不是药品委托生产也不是药品委托生产\n"
      "延期，值超过其输入框的长度，单行的值首尾有空白；以及与窗口相同的核对规则\n"
      "（必填项目、邮编、电话、手机、批准文号等的格式）。剂型和所学专业是否为下拉\n"
      "列表中的项，按数据库中的列表核对；打不开数据库时不核对这两项，并给出提示。\n"
      "退出状态：有任何文件有错误（或 --saved 时有唯一编号不存在）时为 1；\n"
      "用 --strict 时，有需要补充或核对的项目也为 1。"));
  addDatabaseOption(parser);
  parser.addOption({QStringLiteral("json"), QStringLiteral("以JSON格式输出报告。")});
  addRuleCheckOptions(parser);
  addFileListOptions(parser);
  parser.addPositionalArgument(QStringLiteral("文件"),
                               QStringLiteral("交换文件（.xml），“-”为从标准输入读取的文件名；用 --saved 时为唯一编号。"),
                               QStringLiteral("文件..."));
  if (!parseCommandLine(parser, QStringLiteral("check"), args)) return 0;
  if (parser.isSet(QStringLiteral("saved"))) {
    if (parser.isSet(QStringLiteral("files-from")) || parser.isSet(QStringLiteral("null")))
      throw UsageError{QStringLiteral("--files-from 和 -0 不与 --saved 一起使用")};
    // The saved branch leaves before search conditions are refused, since they are valid only
    // there.
    return checkSavedApplications(parser);
  }
  if (anySearchOption(parser)) throw UsageError{QStringLiteral("查询条件只能与 --saved 一起使用")};
  if (parser.positionalArguments().isEmpty() && !parser.isSet(QStringLiteral("files-from")))
    throw UsageError{QStringLiteral("没有给出要检查的文件")};
  const QStringList files = givenFiles(parser);
  const bool json = parser.isSet(QStringLiteral("json"));
  const bool strict = parser.isSet(QStringLiteral("strict"));
  const std::unique_ptr<RuleLists> lists = listsForFiles(parser);
  noteMissingLists(*lists);

  QJsonArray reports;
  int withErrors = 0;
  int withPoints = 0;
  ItemRun batch;
  batch.run(files, [&](const QString& file) {
    const FileReport report = checkFile(file, *lists);
    if (report.hasError()) ++withErrors;
    if (!report.points.isEmpty()) ++withPoints;
    // Strict looks at rule points only: a file with nothing but a missing-element warning still
    // counts as done.
    const bool fails = report.hasError() || (strict && !report.points.isEmpty());
    if (json) reports.append(toJson(report));
    // With --json the outcome carries no text, because the reports are printed as one document
    // after the run.
    ItemOutcome outcome(fails ? ItemOutcome::Result::Failed : ItemOutcome::Result::Done, verdict(report),
                        json ? QString() : toText(report));
    outcome.file = file;
    return outcome;
  });
  if (json)
    printUtf8(jsonText(QJsonDocument(QJsonObject{{QStringLiteral("files"), reports},
                                                 {QStringLiteral("filesWithErrors"), withErrors},
                                                 {QStringLiteral("filesWithPoints"), withPoints},
                                                 {QStringLiteral("lookupListsChecked"), lists->read()}})));
  return batch.end([](const RunTally& tally) {
    return QStringLiteral("已中断：%1个文件中有%2个未检查\n").arg(tally.total).arg(tally.left());
  });
}

}  // namespace ondrevel::cli
