// What `list` writes, byte for byte, in each of its three forms, for values that
// are awkward to write: empty and missing values, wide characters, tabs, line
// breaks and other control characters, backslashes and quotes, long values, dates
// stored in each way a database holds them. The expected outputs are saved files,
// so a faster way of writing the list has to write exactly the same bytes.
#include <QFile>
#include <QSqlError>

#include "tests/cli/CliSqlKit.h"
#include "tests/cli/CliTestKit.h"

namespace ondrevel::testing {
namespace {

QVariant null() { return QVariant(QMetaType::fromType<QString>()); }

// SerialNo, SerialNumber, EntrustType, EntrustEntName, DrugName, DrugGG, DrugWH,
// DrugJX, AcceptEntName, WriteDate, RegDate.
QList<QVariantList> awkwardRows() {
  const QString longChinese = QString(QStringLiteral("委托方企业名称很长")).repeated(12);
  const QString longAscii = QString(QStringLiteral("Long-Name_0123456789 ")).repeated(8);
  return {
      {1, "WT040001", "药品委托生产", "甲药业股份有限公司", "阿莫西林胶囊", "0.25g*24粒", "国药准字H20040001",
       "胶囊剂", "乙制药有限公司", "2004-03-05 10:20:30", "2004-03-06 08:00:00"},
      {2, "", "", "", "", "", "", "", "", null(), null()},
      {3, null(), null(), null(), null(), null(), null(), null(), null(), "", ""},
      {4, "tab\there", "line\nbreak", "cr\r\nlf", "back\\slash \"quoted\"", "esc\x1b[31mred",
       QString::fromUtf16(u"del\u007f c1\u009b nel\u0085 ls\u2028 ps\u2029"), "\x01\x02\x1f", " lead and trail ",
       "2004-03-05T01:02:03", "2004-03-05"},
      {5, "WT" + QString::fromUtf16(u"\u00e9e\u0301"), QString::fromUtf16(u"emoji \U0001F600 zero\u200bwidth"), longChinese, longAscii,
       longChinese + longAscii, QString::fromUtf16(u"全角ＡＢＣ１２３"), QString::fromUtf16(u"\u3000ideographic space"),
       QString::fromUtf16(u"Ǆ \u0483combining"), "2004/03/05", "abc"},
      {2147483647, "WT999999", "药品委托生产延期", "戊", "", "x", "H9", "片剂", "己",
       "9999-12-31 23:59:59", 20040305},
      {7, "0001-01-01", "    ", "\t", "\n", "\\", "\\t", "\\n", "%_!", "0001-01-01", "1899-12-30"},
  };
}

class CliListOutputTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    onDatabaseFile(path("t.db"), [](QSqlQuery& insert) {
      ASSERT_TRUE(insert.prepare(
          "insert into Register (SerialNo, SerialNumber, EntrustType, EntrustEntName, DrugName, DrugGG, DrugWH, "
          "DrugJX, AcceptEntName, WriteDate, RegDate) values (?,?,?,?,?,?,?,?,?,?,?)"));
      for (const QVariantList& row : awkwardRows()) {
        for (int i = 0; i < row.size(); ++i) insert.bindValue(i, row[i]);
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
      }
    });
  }

  // The saved expected output; with ONDREVEL_WRITE_FIXTURES=1 the output is saved
  // instead (only for recording a deliberate change of the output).
  void expectSaved(const QString& name, const QByteArray& out) {
    QFile file(QStringLiteral(ONDREVEL_CLI_FIXTURES "/") + name);
    if (qEnvironmentVariableIntValue("ONDREVEL_WRITE_FIXTURES") == 1) {
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(out);
      return;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    const QByteArray expected = file.readAll();
    EXPECT_EQ(out.size(), expected.size()) << name.toStdString();
    const QList<QByteArray> outLines = out.split('\n');
    const QList<QByteArray> expectedLines = expected.split('\n');
    for (qsizetype i = 0; i < std::max(outLines.size(), expectedLines.size()); ++i) {
      const QByteArray got = outLines.value(i);
      const QByteArray want = expectedLines.value(i);
      EXPECT_EQ(got.toStdString(), want.toStdString()) << name.toStdString() << " line " << i + 1;
    }
  }

  QByteArray listOut(const QStringList& options) {
    QProcess process;
    process.setWorkingDirectory(work.path());
    process.start(program(), QStringList{"list", "--db", "t.db"} + options);
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
  }
};

TEST_F(CliListOutputTest, EachFormIsByteForByteTheSavedOne) {
  expectSaved("list-awkward.tsv", listOut({"--tsv"}));
  expectSaved("list-awkward.json", listOut({"--json"}));
  expectSaved("list-awkward.txt", listOut({}));
}

TEST_F(CliListOutputTest, NoRowInEachForm) {
  const QStringList none = {"--serial-from", "8", "--serial-to", "9"};
  EXPECT_EQ(listOut(QStringList{"--json"} + none), "[\n]\n");
  expectSaved("list-none.tsv", listOut(QStringList{"--tsv"} + none));
  expectSaved("list-none.txt", listOut(none));
}

TEST_F(CliListOutputTest, ConditionsStillSelectInEachForm) {
  const QStringList some = {"--serial-from", "3", "--serial-to", "5"};
  expectSaved("list-some.tsv", listOut(QStringList{"--tsv"} + some));
  expectSaved("list-some.json", listOut(QStringList{"--json"} + some));
  expectSaved("list-some.txt", listOut(some));
}

// Values another program may have stored: a real number, bytes that are no UTF-8
// (as a blob), a number where a date belongs. Each is written as Qt's driver reads it.
TEST_F(CliListOutputTest, ValuesOfOtherKindsAsTheDriverReadsThem) {
  onDatabaseFile(path("t.db"), [](QSqlQuery& insert) {
    ASSERT_TRUE(insert.exec("insert into Register (SerialNo, SerialNumber, EntrustType, DrugName, DrugGG, WriteDate, RegDate) "
                            "values (9, 0.1 + 0.2, x'41ff42c0af', 12345678901, 2.5e300, 20040305.5, 1.5)"));
  });
  const QStringList only = {"--serial-from", "9", "--serial-to", "9"};
  const QString notUtf8 = QString::fromUtf8("A\xff" "B\xc0\xaf");
  // A text column keeps a number as the engine's text of it.
  const QString expected = QStringLiteral("9\t0.3\t") + notUtf8 + QStringLiteral("\t\t12345678901\t2.5e+300\t\t\t\t1899-12-30\t1899-12-30\n");
  const QByteArray out = listOut(QStringList{"--tsv"} + only);
  EXPECT_EQ(QString::fromUtf8(out).section(u'\n', 1), expected);
  const QJsonObject object = QJsonDocument::fromJson(listOut(QStringList{"--json"} + only)).array().at(0).toObject();
  EXPECT_EQ(object.value("SerialNumber").toString(), "0.3");
  EXPECT_EQ(object.value("EntrustType").toString(), notUtf8);
  EXPECT_EQ(object.value("RegDate").toString(), "1899-12-30");
}

}  // namespace
}  // namespace ondrevel::testing
