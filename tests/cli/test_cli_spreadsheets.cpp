// list --csv and list --xlsx opened in a real LibreOffice Calc (headless, a
// profile of the test's own) and written back as CSV: every cell equals the
// stored value, for memos with line breaks, quotes and commas, characters
// outside GB2312, blanks around values, values that look like numbers, dates or
// formulas, empty and missing dates. And report --xlsx: a sheet per grouping with
// its counts and one native chart each, checked in the workbook's parts and in
// what Calc reads of it.
#include <QRegularExpression>
#include <QSqlError>
#include <QStandardPaths>

#include "tests/cli/CliSqlKit.h"
#include "tests/cli/CliTestKit.h"

namespace ondrevel::testing {
namespace {

QVariant null() { return QVariant(QMetaType::fromType<QString>()); }

// Rows of (SerialNo, SerialNumber, RegisterDate, EntrustProvince, DrugName, DrugJX, Memo, IdeaDate1, EntrustZip).
QList<QVariantList> awkwardRows() {
  return {
      {1, "苏WT040001", "2004-03-05", "江苏", "复方甘草片", "片剂", "第一行\r\n第二行\n第三行", "2004-03-20", "210009"},
      {2, "WT\"quoted\", comma", null(), "", "𠮷野家 emoji 😀 é", "胶囊剂", "", null(), "0012"},
      {3, "  blanks around  ", "", null(), "=1+1", "+86 25 1234", "-", "2004-13-01", "@SUM(A1)"},
      {4, "2004-03-05", "2004-03-06 10:20:30", "浙江", "a_x0041_b", "\t tab", "line\rcarriage", "1899-12-30", "1e5"},
      {5, null(), "9999-12-31", "上海", "", null(), QString(QStringLiteral("长")).repeated(5000), "", "00123"},
  };
}

// One CSV file as RFC 4180 reads it: rows of fields.
QList<QStringList> parseCsv(QString text) {
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  QList<QStringList> rows;
  QStringList row;
  QString field;
  bool quoted = false;
  bool any = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
        field += u'"';
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u'"') {
      quoted = any = true;
    } else if (c == u',') {
      row << field;
      field.clear();
    } else if (c == u'\n' || c == u'\r') {
      if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      row << field;
      rows << row;
      row.clear();
      field.clear();
    } else {
      field += c;
      any = true;
    }
  }
  if (!field.isEmpty() || !row.isEmpty()) rows << (row << field);
  return rows;
}

class CliSpreadsheetTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    m_office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    ASSERT_FALSE(m_office.isEmpty()) << "LibreOffice Calc is needed (scripts/setup.sh installs it)";
    onDatabaseFile(path("t.db"), [](QSqlQuery& insert) {
      ASSERT_TRUE(insert.prepare("insert into Register (SerialNo, SerialNumber, RegisterDate, EntrustProvince, DrugName, "
                                 "DrugJX, Memo, IdeaDate1, EntrustZip, EnterpriseName, EntrustType) "
                                 "values (?,?,?,?,?,?,?,?,?, '甲', '药品委托生产')"));
      for (const QVariantList& row : awkwardRows()) {
        for (int i = 0; i < row.size(); ++i) insert.bindValue(i, row[i]);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
      }
    });
  }

  // `file` opened in Calc and saved as CSV (UTF-8, every text quoted, cells as
  // shown): each sheet's rows, by sheet name. A CSV is read with its quoted fields as text.
  QMap<QString, QList<QStringList>> throughCalc(const QString& file) {
    QDir out(path("calc-" + QFileInfo(file).completeBaseName()));
    out.removeRecursively();
    EXPECT_TRUE(QDir().mkpath(out.path()));
    QStringList args{"-env:UserInstallation=file://" + path("calc-profile"), "--headless", "--norestore",
                     "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1,,1033,true,true,true,false,false,-1",
                     "--outdir", out.path()};
    if (file.endsWith(".csv")) args << "--infilter=Text - txt - csv (StarCalc):44,34,76,1,,1033,true,true";
    args << path(file);
    QProcess office;
    office.start(m_office, args);
    EXPECT_TRUE(office.waitForFinished(120000)) << "Calc did not finish";
    EXPECT_EQ(office.exitCode(), 0) << office.readAllStandardError().toStdString();
    QMap<QString, QList<QStringList>> sheets;
    for (const QFileInfo& csv : out.entryInfoList({"*.csv"}, QDir::Files)) {
      QFile read(csv.filePath());
      EXPECT_TRUE(read.open(QIODevice::ReadOnly));
      const QString base = QFileInfo(file).completeBaseName();
      QString sheet = csv.completeBaseName();
      sheet = sheet == base ? QString() : sheet.mid(base.size() + 1);  // "<file>-<sheet>.csv" for each sheet
      sheets.insert(sheet, parseCsv(QString::fromUtf8(read.readAll())));
    }
    EXPECT_FALSE(sheets.isEmpty()) << "Calc wrote no CSV";
    return sheets;
  }

  // `file` printed by Calc to PDF, as the office prints the workbook: the text of
  // each page (pdftotext ends each page with a form feed).
  QStringList pdfPagesThroughCalc(const QString& file) {
    QDir out(path("pdf-" + QFileInfo(file).completeBaseName()));
    out.removeRecursively();
    EXPECT_TRUE(QDir().mkpath(out.path()));
    QProcess office;
    office.start(m_office, {"-env:UserInstallation=file://" + path("calc-profile"), "--headless", "--norestore",
                            "--convert-to", "pdf", "--outdir", out.path(), path(file)});
    EXPECT_TRUE(office.waitForFinished(120000)) << "Calc did not finish";
    EXPECT_EQ(office.exitCode(), 0) << office.readAllStandardError().toStdString();
    const QString pdf = out.filePath(QFileInfo(file).completeBaseName() + ".pdf");
    QProcess text;
    text.start("pdftotext", {"-enc", "UTF-8", pdf, "-"});
    EXPECT_TRUE(text.waitForFinished(60000));
    EXPECT_EQ(text.exitCode(), 0) << text.readAllStandardError().toStdString();
    QStringList pages = QString::fromUtf8(text.readAllStandardOutput()).split(u'\f');
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty()) pages.removeLast();
    return pages;
  }

  // A part of a workbook (zip) as text.
  QByteArray part(const QString& workbook, const QString& name) {
    QProcess unzip;
    unzip.start("unzip", {"-p", path(workbook), name});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    return unzip.readAllStandardOutput();
  }
  QStringList parts(const QString& workbook) {
    QProcess unzip;
    unzip.start("unzip", {"-Z1", path(workbook)});
    EXPECT_TRUE(unzip.waitForFinished(30000));
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  }

  // What Calc holds of each stored value: its texts with line breaks as a line
  // feed (a cell has no other line break; the workbook writes them so).
  static QString asCalcHoldsIt(const QString& value) {
    QString text = value;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text;
  }

  QString m_office;
};

const QString kColumns = QStringLiteral("唯一编号,受理编号,受理日期,委托方省份,药品名称,剂型,备注,委托方所在地审查意见日期,委托方邮编");

TEST_F(CliSpreadsheetTest, EveryCellOfTheCsvAndTheWorkbookIsTheStoredValue) {
  const CliRun csv = cli({"list", "--db", "t.db", "--columns", kColumns, "--csv"}, {}, {},
                         [this](QProcess& process) { process.setStandardOutputFile(path("list.csv")); });
  ASSERT_EQ(csv.exitCode, 0) << describe(csv);
  const QByteArray bytes = readBytes("list.csv");
  EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF\"唯一编号\",\"受理编号\"")) << bytes.left(40).toStdString();
  EXPECT_EQ(bytes.count("\r\n"), 6 + 1) << "a CR LF after each row, and the memo's own";
  const CliRun xlsx = cli({"list", "--db", "t.db", "--columns", kColumns, "--xlsx", "list.xlsx"});
  ASSERT_EQ(xlsx.exitCode, 0) << describe(xlsx);
  EXPECT_EQ(xlsx.out, "list.xlsx：5份申报资料\n");

  // The stored values, as list reads them (dates as yyyy-MM-dd, one that reads as
  // no date as 1899-12-30, a missing one empty).
  const QJsonArray rows = listed({"--columns", kColumns});
  ASSERT_EQ(rows.size(), 5);
  const QStringList names = {"SerialNo", "SerialNumber", "RegisterDate", "EntrustProvince", "DrugName",
                             "DrugJX",   "Memo",         "IdeaDate1",    "EntrustZip"};
  for (const bool isCsv : {true, false}) {
    SCOPED_TRACE(isCsv ? "csv" : "xlsx");
    const QList<QStringList> cells = throughCalc(isCsv ? "list.csv" : "list.xlsx").first();
    ASSERT_EQ(cells.size(), 6);
    EXPECT_EQ(cells[0], kColumns.split(u','));
    for (int r = 0; r < rows.size(); ++r) {
      const QJsonObject row = rows[r].toObject();
      for (int c = 0; c < names.size(); ++c) {
        SCOPED_TRACE(QStringLiteral("row %1, %2").arg(r + 1).arg(names[c]).toStdString());
        const QJsonValue value = row.value(names[c]);
        QString expected = value.isDouble() ? QString::number(value.toInt()) : asCalcHoldsIt(value.toString());
        // In the CSV a text that starts as a formula does has a "'" before it, and keeps it.
        if (isCsv && !value.isDouble() && names[c] != "RegisterDate" && names[c] != "IdeaDate1" &&
            QStringLiteral("=+-@\t\r").contains(expected.left(1)) && !expected.isEmpty())
          expected.prepend(u'\'');
        ASSERT_LT(c, cells[r + 1].size());
        EXPECT_EQ(cells[r + 1][c], expected);
      }
    }
  }

  // In the workbook's parts: texts are text cells (inline strings), dates date
  // cells (numbers in the date style), a missing date no cell; the header row frozen.
  const QString sheet = QString::fromUtf8(part("list.xlsx", "xl/worksheets/sheet1.xml"));
  EXPECT_TRUE(sheet.contains(R"(<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>)")) << sheet.left(600).toStdString();
  EXPECT_TRUE(sheet.contains(R"(<c r="C2" s="2"><v>38051</v></c>)")) << "2004-03-05 as a date cell";
  EXPECT_FALSE(sheet.contains(R"(<c r="C3")")) << "no cell for a missing date";
  EXPECT_TRUE(sheet.contains(R"(<c r="I2" t="inlineStr"><is><t>210009</t></is></c>)")) << "a zip code stays text";
  EXPECT_TRUE(sheet.contains(R"(<c r="E4" t="inlineStr"><is><t>=1+1</t></is></c>)")) << "a formula's text stays text";
  EXPECT_TRUE(sheet.contains(R"(<c r="H4" t="inlineStr"><is><t>1899-12-30</t></is></c>)"))
      << "a date that reads as none, as the list shows it";
  // Columns as wide as their Chinese text: the acceptance number's is wider than its ten characters.
  const QRegularExpression column(R"re(<col min="2" max="2" width="([0-9.]+)")re");
  const QRegularExpressionMatch width = column.match(sheet);
  ASSERT_TRUE(width.hasMatch()) << sheet.left(800).toStdString();
  EXPECT_GT(width.captured(1).toDouble(), 18.0);
}

TEST_F(CliSpreadsheetTest, AWorkbookIsNeverWrittenOverWithoutForceNorLeftHalfWritten) {
  ASSERT_TRUE(writeBytes("kept.xlsx", "older"));
  const CliRun refused = cli({"list", "--db", "t.db", "--xlsx", "kept.xlsx"});
  EXPECT_EQ(refused.exitCode, 1) << describe(refused);
  EXPECT_TRUE(refused.err.contains("已存在")) << describe(refused);
  EXPECT_EQ(readBytes("kept.xlsx"), "older");
  const CliRun replaced = cli({"list", "--db", "t.db", "--xlsx", "kept.xlsx", "--force"});
  EXPECT_EQ(replaced.exitCode, 0) << describe(replaced);
  EXPECT_TRUE(readBytes("kept.xlsx").startsWith("PK"));
  // Into a folder that is not there: nothing, and no temporary file anywhere.
  const CliRun failed = cli({"report", "--db", "t.db", "--xlsx", "no/such/folder/r.xlsx"});
  EXPECT_EQ(failed.exitCode, 1) << describe(failed);
  EXPECT_EQ(QDir(work.path()).entryList({".ondrevel-part-*"}, QDir::Files | QDir::Hidden), QStringList());
}

// A value longer than a cell holds (32,767 characters) is cut there in the
// workbook, with a warning that names the cell; the CSV keeps it whole.
TEST_F(CliSpreadsheetTest, AValueLongerThanACellIsCutWithAWarning) {
  onDatabaseFile(path("t.db"), [](QSqlQuery& query) {
    ASSERT_TRUE(query.exec(QStringLiteral("update Register set Memo = '%1' where SerialNo = 2")
                               .arg(QString(QStringLiteral("长_x0041_")).repeated(5000))));
  });
  const CliRun run = cli({"list", "--db", "t.db", "--columns", "唯一编号,备注", "--xlsx", "long.xlsx"});
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_TRUE(run.err.contains("B3")) << describe(run);
  const QString sheet = QString::fromUtf8(part("long.xlsx", "xl/worksheets/sheet1.xml"));
  const qsizetype start = sheet.indexOf("<c r=\"B3\"");
  ASSERT_GE(start, 0);
  const QString cell = sheet.mid(start, sheet.indexOf("</t>", start) - start).section(u'>', 3);
  // As many characters as a cell holds, escapes included, but never half an escape.
  EXPECT_LE(cell.size(), 32767);
  EXPECT_GT(cell.size(), 32767 - 7);
  EXPECT_TRUE(cell.endsWith(QStringLiteral("_x005F_x0041_")) || cell.endsWith(QStringLiteral("长")))
      << cell.right(20).toStdString();
  EXPECT_TRUE(cell.startsWith(QStringLiteral("长_x005F_x0041_"))) << cell.left(20).toStdString();
  const CliRun csv = cli({"list", "--db", "t.db", "--columns", "备注", "--csv", "--serial-from", "2", "--serial-to", "2"});
  EXPECT_TRUE(csv.out.contains(QString(QStringLiteral("长_x0041_")).repeated(5000)));
}

TEST_F(CliSpreadsheetTest, TheReportWorkbookHoldsASheetAndANativeChartForEachGrouping) {
  const CliRun json = cli({"report", "--db", "t.db", "--json"});
  ASSERT_EQ(json.exitCode, 0) << describe(json);
  const CliRun run = cli({"report", "--db", "t.db", "--xlsx", "report.xlsx"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(run.out, "report.xlsx：5种统计，5份申报资料\n");

  // One chart per grouping, each drawn on its own sheet, of the kind it should be.
  const QStringList all = parts("report.xlsx");
  EXPECT_EQ(all.filter(QRegularExpression("^xl/charts/chart[0-9]+\\.xml$")).size(), 5) << all.join(' ').toStdString();
  const QStringList kinds = {"<c:barDir val=\"col\"/>", "<c:barDir val=\"bar\"/>", "<c:barDir val=\"bar\"/>",
                             "<c:pieChart>", "<c:barDir val=\"bar\"/>"};
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(part("report.xlsx", QStringLiteral("xl/charts/chart%1.xml").arg(i + 1)).contains(kinds[i].toUtf8()));
    EXPECT_TRUE(part("report.xlsx", QStringLiteral("xl/worksheets/sheet%1.xml").arg(i + 1)).contains("<drawing r:id="));
  }
  EXPECT_FALSE(part("report.xlsx", "xl/worksheets/sheet6.xml").contains("<drawing"));

  // What Calc reads: each sheet's counts are report's, the total under them; the
  // last sheet lists the applications counted.
  const QMap<QString, QList<QStringList>> sheets = throughCalc("report.xlsx");
  const QJsonObject counts = QJsonDocument::fromJson(json.out.toUtf8()).object();
  const QMap<QString, QString> sheetOf = {{"month", "按受理月份"}, {"province", "按委托方省份"}, {"dosage-form", "按剂型"},
                                          {"item", "按申请项目"}, {"entrusted-enterprise", "按受托方企业"}};
  const QMap<QString, QString> missingOf = {{"month", "（无受理日期）"}, {"province", "（未填省份）"},
                                            {"dosage-form", "（未填剂型）"}, {"item", "（未选申请项目）"},
                                            {"entrusted-enterprise", "（未填受托方）"}};
  for (auto grouping = sheetOf.cbegin(); grouping != sheetOf.cend(); ++grouping) {
    SCOPED_TRACE(grouping.key().toStdString());
    ASSERT_TRUE(sheets.contains(grouping.value())) << sheets.keys().join(' ').toStdString();
    const QList<QStringList> cells = sheets[grouping.value()];
    const QJsonArray expected = counts.value(grouping.key()).toArray();
    ASSERT_EQ(cells.size(), expected.size() + 2);
    qint64 total = 0;
    for (int i = 0; i < expected.size(); ++i) {
      const QJsonObject entry = expected[i].toObject();
      const QString value = entry.value("value").isNull() ? missingOf[grouping.key()] : entry.value("value").toString();
      EXPECT_EQ(cells[i + 1].mid(0, 2), (QStringList{value, QString::number(entry.value("count").toInteger())}));
      total += entry.value("count").toInteger();
    }
    EXPECT_EQ(cells.back().mid(0, 2), (QStringList{"合计", QString::number(total)}));
    EXPECT_EQ(total, 5);
  }
  ASSERT_TRUE(sheets.contains("申报资料"));
  EXPECT_EQ(sheets["申报资料"].size(), 6);
  EXPECT_EQ(sheets["申报资料"][1].value(1), "苏WT040001");

  // Printed: each grouping's sheet on one page of its own, its table with its chart
  // drawn beside it (the chart's title, its axis or its shares are only in the
  // chart), then the list of the applications.
  const QStringList pages = pdfPagesThroughCalc("report.xlsx");
  ASSERT_GE(pages.size(), 6);
  const QStringList order = {"month", "province", "dosage-form", "item", "entrusted-enterprise"};
  for (int i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(order[i].toStdString());
    const QString page = pages[i];
    const QString sheetName = sheetOf[order[i]];
    EXPECT_TRUE(page.contains(QStringLiteral("申报资料数：") + sheetName)) << page.toStdString();
    for (const QJsonValue& entry : counts.value(order[i]).toArray()) {
      const QJsonValue value = entry.toObject().value("value");
      EXPECT_TRUE(page.contains(value.isNull() ? missingOf[order[i]] : value.toString())) << page.toStdString();
    }
    EXPECT_TRUE(page.contains("合计")) << page.toStdString();
    // A pie shows shares, the others an axis of counts from 0.
    if (order[i] == "item")
      EXPECT_TRUE(page.contains(QRegularExpression("\\b[0-9]+%"))) << page.toStdString();
    else
      EXPECT_TRUE(page.contains(QRegularExpression("(^|\\s)0(\\s|$)"))) << page.toStdString();
  }
  EXPECT_TRUE(pages[5].contains("苏WT040001")) << pages[5].toStdString();
}

}  // namespace
}  // namespace ondrevel::testing
