// ondrevel-cli check with the rules table: exchange files, and saved applications
// chosen by key or by the search conditions; --strict and --json. The companion
// runs as a separate process on a real SQLite file made by init-db, whose lookup
// lists it compares entries with.
#include "tests/cli/CliTestKit.h"

#include <QFileInfo>

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// The clean application with three things to point out: a seven-digit zip, a
// dosage form neither the list nor the pharmacopoeia has, and an approval number
// with full-width digits.
ApplicationRecord doubtfulApplication() {
  ApplicationRecord r = ruleCleanApplication();
  r.setText(FieldId::EntrustZip, QStringLiteral("2100091"));
  r.setText(FieldId::DrugJX, QStringLiteral("针剂"));
  r.setText(FieldId::DrugWH, QStringLiteral("国药准字Z２００１００１１"));
  return r;
}

// An application without its entrusting enterprise's name (the applicant on the
// cover stays: without it there is nothing to save) and with a historical approval
// number.
ApplicationRecord incompleteApplication() {
  ApplicationRecord r = ruleCleanApplication();
  r.setText(FieldId::EntrustEntName, QString());
  r.setText(FieldId::DrugWH, QStringLiteral("京卫药准字(1996)第000001号"));
  return r;
}

using Points = QList<QStringList>;  // field, rule, kind

Points pointsOf(const QJsonArray& array) {
  Points points;
  for (const auto& value : array) {
    const QJsonObject p = value.toObject();
    EXPECT_FALSE(p.value("text").toString().isEmpty());
    EXPECT_FALSE(p.value("caption").toString().isEmpty());
    points << QStringList{p.value("field").toString(), p.value("rule").toString(), p.value("kind").toString()};
  }
  return points;
}

const Points kDoubtful = {{"EntrustZip", "zip", "format"},
                          {"DrugWH", "approval-number", "format"},
                          {"DrugJX", "lookup-entry", "format"}};
const Points kIncomplete = {{"EntrustEntName", "required", "required"},
                            {"DrugWH", "old-approval-number", "format"}};

}  // namespace

class CliRulesTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    ASSERT_TRUE(writeExchange("clean.xml", ruleCleanApplication()));
    ASSERT_TRUE(writeExchange("doubtful.xml", doubtfulApplication()));
    ASSERT_TRUE(writeExchange("incomplete.xml", incompleteApplication()));
  }
};

TEST_F(CliRulesTest, FilesGetTheWindowsPointsAsWarningsAndStrictMakesThemFail) {
  const QStringList files{"clean.xml", "doubtful.xml", "incomplete.xml"};
  const CliRun run = cli(QStringList{"check", "--db", "t.db", "--json"} + files);
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
  EXPECT_TRUE(report.value("lookupListsChecked").toBool());
  EXPECT_EQ(report.value("filesWithPoints").toInt(), 2);
  const QJsonArray reports = report.value("files").toArray();
  ASSERT_EQ(reports.size(), 3);
  EXPECT_EQ(pointsOf(reports[0].toObject().value("points").toArray()), Points{});
  EXPECT_EQ(pointsOf(reports[1].toObject().value("points").toArray()), kDoubtful);
  EXPECT_EQ(pointsOf(reports[2].toObject().value("points").toArray()), kIncomplete);
  for (const auto& r : reports) {
    EXPECT_TRUE(r.toObject().value("ok").toBool());  // points are no errors
    EXPECT_TRUE(r.toObject().value("warnings").toArray().isEmpty());
  }
  const QJsonObject zip = reports[1].toObject().value("points").toArray()[0].toObject();
  EXPECT_EQ(zip.value("caption").toString(), QStringLiteral("委托方邮编"));
  EXPECT_EQ(zip.value("text").toString(), QStringLiteral("委托方邮编应为6位数字"));

  // Text for people: one warning line per point, the rule's name at the end.
  const CliRun text = cli(QStringList{"check", "--db", "t.db"} + files);
  EXPECT_EQ(text.exitCode, 0) << describe(text);
  EXPECT_TRUE(text.outLines().contains("clean.xml: 通过")) << describe(text);
  EXPECT_TRUE(text.outLines().contains("doubtful.xml: 警告：委托方邮编应为6位数字 [zip]")) << describe(text);
  EXPECT_TRUE(text.outLines().contains("incomplete.xml: 警告：请填写委托方企业名称 [required]")) << describe(text);
  EXPECT_TRUE(text.out.contains("（请改用半角字符） [approval-number]")) << describe(text);
  EXPECT_TRUE(text.err.isEmpty()) << describe(text);

  // --strict: a point fails the run; a clean file still passes.
  EXPECT_EQ(cli({"check", "--db", "t.db", "--strict", "clean.xml"}).exitCode, 0);
  const CliRun strict = cli(QStringList{"check", "--db", "t.db", "--strict"} + files);
  EXPECT_EQ(strict.exitCode, 1) << describe(strict);
  EXPECT_EQ(strict.out, text.out);

  // A file the import refuses has its error and no points.
  ASSERT_TRUE(writeBytes("broken.xml", "<EntrustRegister><Register>"));
  const CliRun broken = cli({"check", "--db", "t.db", "--json", "broken.xml"});
  EXPECT_EQ(broken.exitCode, 1);
  const QJsonObject brokenReport = QJsonDocument::fromJson(broken.out.toUtf8()).object()["files"].toArray()[0].toObject();
  EXPECT_TRUE(brokenReport.value("points").toArray().isEmpty());
}

TEST_F(CliRulesTest, WithoutADatabaseFilesAreCheckedWithoutTheListsAndSaySo) {
  // The program's database (dbs/EntDBS.db under the working folder) is not there.
  const CliRun run = cli({"check", "--json", "doubtful.xml"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8()).object();
  EXPECT_FALSE(report.value("lookupListsChecked").toBool());
  EXPECT_EQ(pointsOf(report["files"].toArray()[0].toObject().value("points").toArray()),
            (Points{{"EntrustZip", "zip", "format"}, {"DrugWH", "approval-number", "format"}}));
  ASSERT_EQ(run.errLines().size(), 1) << describe(run);
  EXPECT_TRUE(run.errLines()[0].startsWith(QStringLiteral("注意：未核对剂型是否为下拉列表中的项："))) << describe(run);
  EXPECT_FALSE(QFileInfo::exists(path("dbs")));

  // A database named on the command line must open.
  const CliRun named = cli({"check", "--db", "nothere.db", "doubtful.xml"});
  EXPECT_EQ(named.exitCode, 1) << describe(named);
  EXPECT_FALSE(QFileInfo::exists(path("nothere.db")));
}

TEST_F(CliRulesTest, SavedApplicationsByKeyOrBySearchConditions) {
  const CliRun imported = cli({"import", "--db", "t.db", "clean.xml", "doubtful.xml", "incomplete.xml"});
  ASSERT_EQ(imported.exitCode, 0) << describe(imported);
  ASSERT_EQ(listedKeys(), (QList<int>{1, 2, 3}));

  const CliRun byKey = cli({"check", "--saved", "--db", "t.db", "--json", "2", "3", "1"});
  ASSERT_EQ(byKey.exitCode, 0) << describe(byKey);
  const QJsonObject report = QJsonDocument::fromJson(byKey.out.toUtf8()).object();
  const QJsonArray applications = report.value("applications").toArray();
  ASSERT_EQ(applications.size(), 3);
  EXPECT_EQ(applications[0].toObject().value("SerialNo").toInt(), 2);
  EXPECT_EQ(pointsOf(applications[0].toObject().value("points").toArray()), kDoubtful);
  EXPECT_EQ(pointsOf(applications[1].toObject().value("points").toArray()), kIncomplete);
  EXPECT_EQ(pointsOf(applications[2].toObject().value("points").toArray()), Points{});
  EXPECT_EQ(report.value("applicationsWithPoints").toInt(), 2);
  EXPECT_TRUE(report.value("lookupListsChecked").toBool());

  // --strict fails on points; an unknown key always fails, the others are still checked.
  EXPECT_EQ(cli({"check", "--saved", "--db", "t.db", "--strict", "1"}).exitCode, 0);
  EXPECT_EQ(cli({"check", "--saved", "--db", "t.db", "--strict", "1", "2"}).exitCode, 1);
  const CliRun missing = cli({"check", "--saved", "--db", "t.db", "1", "9"});
  EXPECT_EQ(missing.exitCode, 1) << describe(missing);
  EXPECT_EQ(missing.outLines(),
            (QStringList{"唯一编号1: 通过", "唯一编号9: 错误：没有唯一编号为9的申报资料"}));

  // Without keys: what the search conditions select, or every saved application.
  const CliRun all = cli({"check", "--saved", "--db", "t.db"});
  EXPECT_EQ(all.exitCode, 0) << describe(all);
  EXPECT_TRUE(all.outLines().contains("唯一编号1: 通过")) << describe(all);
  EXPECT_TRUE(all.outLines().contains("唯一编号2: 警告：委托方邮编应为6位数字 [zip]")) << describe(all);
  EXPECT_TRUE(all.outLines().contains("唯一编号3: 警告：请填写委托方企业名称 [required]")) << describe(all);
  const CliRun selected = cli({"check", "--saved", "--db", "t.db", "--approval", "京卫", "--strict"});
  EXPECT_EQ(selected.exitCode, 1) << describe(selected);
  for (const QString& line : selected.outLines()) EXPECT_TRUE(line.startsWith("唯一编号3: ")) << describe(selected);
  const CliRun none = cli({"check", "--saved", "--db", "t.db", "--drug", "没有这种药", "--strict"});
  EXPECT_EQ(none.exitCode, 0) << describe(none);
  EXPECT_TRUE(none.out.isEmpty());

  // Usage errors: keys and conditions together, conditions without --saved.
  EXPECT_EQ(cli({"check", "--saved", "--db", "t.db", "--drug", "甘草", "1"}).exitCode, 2);
  EXPECT_EQ(cli({"check", "--drug", "甘草", "clean.xml"}).exitCode, 2);
  EXPECT_EQ(cli({"check", "--saved", "--db", "t.db", "x"}).exitCode, 2);
}
