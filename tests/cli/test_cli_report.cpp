// report: the counts the database makes by each grouping equal those of the
// applications one by one as the program reads each (list's values), on every
// edge: no acceptance date, one that reads as none, a time of day after it,
// blanks around a province, no province, both application items and a value that
// is neither. On the local file and on PostgreSQL.
#include <QMap>

#include "tests/cli/CliServerKit.h"
#include "tests/cli/CliSqlKit.h"

namespace ondrevel::testing {
namespace {

using Counts = QMap<QString, qint64>;  // value -> count; "" for the row of those without one

const QStringList kGroupings = {"month", "province", "dosage-form", "item", "entrusted-enterprise"};

// Counts by grouping, as report --json gives them.
QMap<QString, Counts> reported(const CliRun& run) {
  QMap<QString, Counts> all;
  const QJsonObject object = QJsonDocument::fromJson(run.out.toUtf8()).object();
  for (auto grouping = object.begin(); grouping != object.end(); ++grouping) {
    Counts counts;
    for (const QJsonValue& entry : grouping.value().toArray()) {
      const QString value = entry.toObject().value("value").toString();
      EXPECT_FALSE(counts.contains(value)) << "twice: " << value.toStdString();
      counts[value] += entry.toObject().value("count").toInteger();
    }
    all.insert(grouping.key(), counts);
  }
  return all;
}

// The same counts made one application at a time from list's values: the month
// of the date as the list shows it (a value that reads as no date shows as
// 1899-12-30), the texts without their blanks, the item only when it is one of
// the list's two.
QMap<QString, Counts> countedOneByOne(const QJsonArray& rows) {
  QMap<QString, Counts> all;
  for (const QString& grouping : kGroupings) all.insert(grouping, {});
  for (const QJsonValue& value : rows) {
    const QJsonObject row = value.toObject();
    const QString date = row.value("RegisterDate").toString();
    ++all["month"][date.isEmpty() || date == "1899-12-30" ? QString() : date.left(7)];
    ++all["province"][row.value("EntrustProvince").toString().trimmed()];
    ++all["dosage-form"][row.value("DrugJX").toString().trimmed()];
    const QString item = row.value("EntrustType").toString().trimmed();
    ++all["item"][item == kEntrustTypeContract || item == kEntrustTypeExtension ? item : QString()];
    ++all["entrusted-enterprise"][row.value("AcceptEntName").toString().trimmed()];
  }
  return all;
}

const QStringList kListColumns = {"--columns", "RegisterDate,EntrustProvince,DrugJX,EntrustType,AcceptEntName"};

// Every edge, as statements on the table: NULL and empty values, blanks around
// them, dates that read as none, a date with a time of day.
const char* const kEdgeRows[] = {
    "(1, '甲', '2004-03-05', '江苏', '片剂', '药品委托生产', '乙制药')",
    "(2, '甲', '2004-03-31 10:20:30', ' 江苏 ', '片剂', '药品委托生产延期', '乙制药')",
    "(3, '甲', NULL, NULL, NULL, NULL, NULL)",
    "(4, '甲', '', '', '', '', '')",
    "(5, '甲', 'abc', '  ', '胶囊剂', '其他', '丙')",
    "(6, '甲', '2004-02-30', '浙江', '胶囊剂', '药品委托生产', '丙')",
    "(7, '甲', '2005-01-01T08:00', '浙江', '注射液', '药品委托生产 ', '丁')",
    "(8, '甲', '0000-01-01', '上海', '注射液', '药品委托生产延期', '丁')",
    "(9, '甲', 20040305, '上海', '片剂', '药品委托生产延期', ' 丁')",
    "(10, '甲', ' 2004-12-01 ', '江苏', '片剂', '药品委托生产', '乙制药')",
};

class CliReportTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    onDatabaseFile(path("t.db"), [](QSqlQuery& query) {
      for (const char* row : kEdgeRows)
        ASSERT_TRUE(query.exec(QStringLiteral("insert into Register (SerialNo, EnterpriseName, RegisterDate, "
                                              "EntrustProvince, DrugJX, EntrustType, AcceptEntName) values ") +
                               QString::fromUtf8(row)))
            << row;
    });
  }
};

TEST_F(CliReportTest, EachGroupingCountsWhatTheApplicationsHoldOneByOne) {
  const CliRun run = cli({"report", "--db", "t.db", "--json"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  const QMap<QString, Counts> counts = reported(run);
  EXPECT_EQ(counts.keys(), QStringList({"dosage-form", "entrusted-enterprise", "item", "month", "province"}));
  EXPECT_EQ(counts, countedOneByOne(listed(kListColumns)));
  // And as written out, so that the rule of each row is plain.
  EXPECT_EQ(counts["month"], (Counts{{"2004-03", 2}, {"2004-12", 1}, {"2005-01", 1}, {"", 6}}));
  EXPECT_EQ(counts["province"], (Counts{{"江苏", 3}, {"浙江", 2}, {"上海", 2}, {"", 3}}));
  EXPECT_EQ(counts["item"], (Counts{{kEntrustTypeContract, 4}, {kEntrustTypeExtension, 3}, {"", 3}}));
  EXPECT_EQ(counts["entrusted-enterprise"], (Counts{{"乙制药", 3}, {"丙", 2}, {"丁", 3}, {"", 2}}));
}

// The selection options select as list's do, and each grouping counts all of them.
TEST_F(CliReportTest, TheSelectionIsListsAndEveryApplicationIsCountedOnce) {
  const QList<QStringList> selections = {
      {},
      {"--type", "药品委托生产"},
      {"--from", "2004-03-01", "--to", "2004-03-31"},
      {"--form", "片", "--serial-from", "2"},
      {"--accept", "没有这个企业"},
  };
  for (const QStringList& selection : selections) {
    SCOPED_TRACE(selection.join(' ').toStdString());
    const CliRun run = cli(QStringList{"report", "--db", "t.db", "--json"} + selection);
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const QJsonArray rows = listed(kListColumns + selection);
    const QMap<QString, Counts> counts = reported(run);
    EXPECT_EQ(counts, countedOneByOne(rows));
    for (const QString& grouping : kGroupings) {
      qint64 total = 0;
      for (const qint64 count : counts.value(grouping)) total += count;
      EXPECT_EQ(total, rows.size()) << grouping.toStdString();
    }
  }
}

// The terminal's tables: the missing row named, the numbers right-aligned under
// their heading in terminal columns (Chinese characters take two), the total last.
TEST_F(CliReportTest, TheTablesLineUpForChineseText) {
  const CliRun run = cli({"report", "--db", "t.db", "--by", "province", "--by", "item"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(run.out, QStringLiteral(
                         "按委托方省份（10份申报资料）\n"
                         "委托方省份    申报资料数    占比\n"
                         "江苏                   3   30.0%\n"
                         "上海                   2   20.0%\n"
                         "浙江                   2   20.0%\n"
                         "（未填省份）           3   30.0%\n"
                         "合计                  10  100.0%\n"
                         "\n"
                         "按申请项目（10份申报资料）\n"
                         "申请项目          申报资料数    占比\n"
                         "药品委托生产               4   40.0%\n"
                         "药品委托生产延期           3   30.0%\n"
                         "（未选申请项目）           3   30.0%\n"
                         "合计                      10  100.0%\n"));
}

TEST_F(CliReportTest, AnEmptySelectionIsATotalOfNothing) {
  const CliRun run = cli({"report", "--db", "t.db", "--by", "month", "--drug", "无此药"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(run.out, QStringLiteral("按受理月份（0份申报资料）\n受理月份  申报资料数  占比\n合计               0     -\n"));
}

TEST_F(CliServerTest, ReportCountsOnTheServerAsTheApplicationsHoldThem) {
  ASSERT_EQ(cli({"init-db", "--server"}).exitCode, 0);
  const char* const rows[] = {
      "(1, '甲', DATE '2004-03-05', '江苏', '片剂', '药品委托生产', '乙制药')",
      "(2, '甲', DATE '2004-03-31', ' 江苏 ', '片剂', '药品委托生产延期', '乙制药')",
      "(3, '甲', NULL, NULL, NULL, NULL, NULL)",
      "(4, '甲', NULL, '', '', '', '')",
      "(5, '甲', DATE '2005-01-01', '  ', '胶囊剂', '其他', '丙')",
      "(6, '甲', DATE '0001-01-01', '浙江', '注射液', '药品委托生产 ', E'丁\\t')",
  };
  {
    auto db = openServerDatabase();
    for (const char* row : rows)
      db->exec(QStringLiteral("insert into Register (SerialNo, EnterpriseName, RegisterDate, EntrustProvince, DrugJX, "
                              "EntrustType, AcceptEntName) values ") +
               QString::fromUtf8(row));
  }
  const CliRun run = cli({"report", "--json"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  const CliRun list = cli(QStringList{"list", "--json"} + kListColumns);
  ASSERT_EQ(list.exitCode, 0) << describe(list);
  const QMap<QString, Counts> counts = reported(run);
  EXPECT_EQ(counts, countedOneByOne(QJsonDocument::fromJson(list.out.toUtf8()).array()));
  EXPECT_EQ(counts["month"], (Counts{{"0001-01", 1}, {"2004-03", 2}, {"2005-01", 1}, {"", 2}}));
  EXPECT_EQ(counts["province"], (Counts{{"江苏", 2}, {"浙江", 1}, {"", 3}}));
}

}  // namespace
}  // namespace ondrevel::testing
