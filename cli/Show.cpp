// show: every field of one saved application under its caption, as the window
// shows it after opening the application.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "cli/CliDatabase.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/TerminalText.h"
#include "db/Database.h"
#include "db/RegisterStore.h"
#include "platform/Errors.h"
#include "record/ApplicationRecord.h"

namespace ondrevel::cli {
namespace {

// An invalid date formats as an empty string, so a date field without a value comes out empty like
// a text field. Both the JSON and the table take their values from here.
QString valueText(const ApplicationRecord& record, const FieldDef& def) {
  if (def.kind == FieldKind::Date) return record.date(def.id).toString(QStringLiteral("yyyy-MM-dd"));
  return record.text(def.id);
}

}  // namespace

int showApplication(const QStringList& args) {
  CommandLine parser;
  parser.setApplicationDescription(QStringLiteral(
      "按窗口上的标题逐项显示一份已保存申报资料的全部字段（窗口上标题相同的字段\n"
      "用其全称区分）。日期的形式为 yyyy-MM-dd。"));
  addDatabaseOption(parser);
  parser.addOption({QStringLiteral("json"), QStringLiteral("以JSON格式输出：各字段的名称、标题和值。")});
  parser.addPositionalArgument(QStringLiteral("唯一编号"), QStringLiteral("已保存申报资料的唯一编号。"),
                               QStringLiteral("唯一编号"));
  // A false result ends the command with status 0 before the arguments are checked or the database
  // is opened.
  if (!parseCommandLine(parser, QStringLiteral("show"), args)) return 0;
  // This check must come before front(), which needs a list that is not empty.
  if (parser.positionalArguments().size() != 1) throw UsageError{QStringLiteral("show 只接受一个唯一编号")};
  const int key = serialNoArgument(parser.positionalArguments().front());

  auto database = openDatabase(parser);
  RegisterStore store(*database);
  std::optional<ApplicationRecord> record = store.load(key);
  if (!record) throw OndrevelError(QStringLiteral("没有唯一编号为%1的申报资料").arg(key));
  // Replaces the loaded record before either form is written, so the JSON and the table show the
  // same values.
  record = asWindowHoldsIt(*record);

  if (parser.isSet(QStringLiteral("json"))) {
    QJsonArray fields;
    // Values go into the JSON without the visible escapes of the table, so a program reading it
    // gets the line breaks themselves.
    for (const FieldDef& def : fieldCatalogue())
      fields.append(QJsonObject{{QStringLiteral("name"), def.nameText()},
                                {QStringLiteral("caption"), fieldLabel(def.id)},
                                {QStringLiteral("value"), valueText(*record, def)}});
    printUtf8(jsonText(
        QJsonDocument(QJsonObject{{QStringLiteral("SerialNo"), key}, {QStringLiteral("fields"), fields}})));
    return 0;
  }

  const QString keyLabel = QStringLiteral("唯一编号");
  // Widths are terminal columns, not characters: the four characters of this label take 8.
  // Starting from it keeps the key's own row in line when every caption is shorter.
  int width = displayWidth(keyLabel);
  for (const FieldDef& def : fieldCatalogue()) width = std::max(width, displayWidth(fieldLabel(def.id)));
  // The 2 matches the two blanks between label and value. With a widest label of 8 columns, values
  // and continuation lines both begin after 10.
  const QString indent(width + 2, u' ');
  QString text = padToWidth(keyLabel, width) + QStringLiteral("  ") + QString::number(key) + u'\n';
  for (const FieldDef& def : fieldCatalogue()) {
    QString value = valueText(*record, def);
    if (def.kind == FieldKind::LongText) {
      // Each line of a long text under the first, lined up with it.
      value = fromCrLf(value);
      // A carriage return still in the text becomes a line break too; visibleText would otherwise
      // print it as a literal "\r".
      value.replace(u'\r', u'\n');
      // Splitting has to come before visibleText, which writes a line feed as "\n" and would leave
      // no lines to indent.
      QStringList lines = value.split(u'\n');
      for (QString& line : lines) line = visibleText(line);
      value = lines.join(u'\n' + indent);
    } else {
      // A tab or a line break inside a one-line value is shown as what it is.
      value = visibleText(value);
    }
    const QString& label = fieldLabel(def.id);
    // A field without a value prints its label alone, unpadded, so the row has no trailing blanks.
    text += (value.isEmpty() ? label : padToWidth(label, width) + QStringLiteral("  ") + value) + u'\n';
  }
  printOut(text);
  return 0;
}

}  // namespace ondrevel::cli
