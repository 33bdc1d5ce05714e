// The acceptance office's inbox with the companion, on the local file and on the
// test PostgreSQL: resubmissions named on import and listed by group, what
// changed shown by diff, a watched folder taking files from several writers while
// the companion is killed and started again, names from lists and standard input,
// and the one JSON line per item that scripts read (checked with jq, against the
// shapes the README gives).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSet>
#include <QThread>
#include <atomic>
#include <thread>

#include "tests/cli/CliServerKit.h"

using namespace ondrevel;
using namespace ondrevel::testing;

namespace {

// What the README documents of every item's JSON line, and of an import's.
const QStringList kItemMembers = {"file", "key", "ok", "outcome", "reason", "warnings"};
const QStringList kImportMembers = {"file",   "key",           "movedTo",           "ok",
                                    "outcome", "reason",       "resubmissionCount", "resubmissionOf",
                                    "warnings"};

// Runs jq with `filter` over `json` (with `slurp`, over the array of its values);
// whether it says true (jq -e).
bool jqSays(const QString& json, const QString& filter, bool slurp = false) {
  QProcess jq;
  jq.start(QStringLiteral("jq"), slurp ? QStringList{QStringLiteral("-e"), QStringLiteral("-s"), filter}
                                       : QStringList{QStringLiteral("-e"), filter});
  if (!jq.waitForStarted(10000)) {
    ADD_FAILURE() << "jq did not start";
    return false;
  }
  jq.write(json.toUtf8());
  jq.closeWriteChannel();
  jq.waitForFinished(30000);
  return jq.exitStatus() == QProcess::NormalExit && jq.exitCode() == 0;
}

// Whether every JSON line has exactly these members.
bool everyLineHas(const QString& lines, const QStringList& members) {
  return jqSays(lines, QStringLiteral("length > 0 and all(.[]; keys == [\"%1\"])").arg(members.join(QStringLiteral("\",\""))),
                true);
}

// Whether exactly one JSON line meets `selector`, and it meets `check`.
bool theLine(const QString& lines, const QString& selector, const QString& check) {
  return jqSays(lines, QStringLiteral("[.[] | select(%1)] | length == 1 and (.[0] | %2)").arg(selector, check), true);
}

// Waits (bounded) until `done()` holds.
bool waitFor(const std::function<bool()>& done, int ms = 120000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QThread::msleep(50);
  }
  return true;
}

QStringList entries(const QString& folder, bool hidden = false) {
  QDir::Filters filters = QDir::Files | QDir::System | QDir::NoDotAndDotDot;
  if (hidden) filters |= QDir::Hidden;
  return QDir(folder).entryList(filters, QDir::Name);
}

// The application of a small fixture: the acceptance number, approval number and parties.
ApplicationRecord submission(const QString& number, const QString& approval = QStringLiteral("国药准字H32020001"),
                             const QString& entrusting = QStringLiteral("江苏恒远药业有限公司"),
                             const QString& entrusted = QStringLiteral("上海华东制药厂")) {
  ApplicationRecord record = fullApplication();
  record.setText(FieldId::SerialNumber, number);
  record.setText(FieldId::DrugWH, approval);
  record.setText(FieldId::EntrustEntName, entrusting);
  record.setText(FieldId::AcceptEntName, entrusted);
  return record;
}

struct LocalFile {
  using Base = CliTest;
  static QStringList database() { return {"--db", "t.db"}; }
};
struct Server {
  using Base = CliServerTest;
  static QStringList database() { return {}; }
};

template <class Engine>
class InboxTest : public Engine::Base {
 protected:
  void SetUp() override {
    Engine::Base::SetUp();
    if (this->IsSkipped() || this->HasFatalFailure()) return;
    if (std::is_same_v<Engine, Server>) {
      ASSERT_EQ(this->cli({"init-db", "--server"}).exitCode, 0);
    }
  }

  // The companion's `command` on this engine's database.
  CliRun run(const QString& command, const QStringList& args, const QByteArray& input = {}) const {
    return this->cli(QStringList{command} + Engine::database() + args, input);
  }
  // A command line through the shell, $CLI standing for the companion on this
  // engine's database (with its options after the command's name).
  CliRun shell(const QString& command) const {
    QProcess process;
    process.setWorkingDirectory(this->work.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CLI"), this->program());
    environment.insert(QStringLiteral("DB"), Engine::database().join(u' '));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
    CliRun result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(300000)) return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
  }

  QList<int> keys() const {
    const CliRun listed = run("list", {"--json"});
    EXPECT_EQ(listed.exitCode, 0) << describe(listed);
    QList<int> found;
    for (const auto& row : QJsonDocument::fromJson(listed.out.toUtf8()).array())
      found << row.toObject().value("SerialNo").toInt();
    return found;
  }

  QStringList acceptanceNumbers() const {
    const CliRun listed = run("list", {"--json"});
    QStringList numbers;
    for (const auto& row : QJsonDocument::fromJson(listed.out.toUtf8()).array())
      numbers << row.toObject().value("SerialNumber").toString();
    return numbers;
  }

  // ---- the watched inbox ------------------------------------------------------------

  // The watch, started in the background; its output goes to files.
  std::unique_ptr<QProcess> startWatch(int run, const QStringList& extra = {}) const {
    auto process = std::make_unique<QProcess>();
    process->setWorkingDirectory(this->work.path());
    process->setStandardOutputFile(this->path(QStringLiteral("watch-%1.out").arg(run)));
    process->setStandardErrorFile(this->path(QStringLiteral("watch-%1.err").arg(run)));
    process->start(this->program(), QStringList{"import"} + Engine::database() +
                                        QStringList{"--watch", "in", "--done", "done", "--rejected", "rejected",
                                                    "--settle", "0.5", "--json"} +
                                        extra);
    EXPECT_TRUE(process->waitForStarted(30000));
    return process;
  }
  // How many files were put aside (their reasons not counted).
  int putAside() const {
    int count = int(entries(this->path("done")).size());
    for (const QString& name : entries(this->path("rejected"))) count += !name.endsWith(QStringLiteral(".reason.txt"));
    return count;
  }
};

struct EngineNames {
  template <typename T>
  static std::string GetName(int) {
    return std::is_same_v<T, Server> ? "Server" : "LocalFile";
  }
};
using Engines = ::testing::Types<LocalFile, Server>;
TYPED_TEST_SUITE(InboxTest, Engines, EngineNames);

// ---- resubmissions ----------------------------------------------------------------------

TYPED_TEST(InboxTest, ACorrectedResubmissionIsSavedAndNamedWithTheEarlierKey) {
  ApplicationRecord corrected = submission(QStringLiteral("苏WT040123"));
  corrected.setText(FieldId::EntrustZip, QStringLiteral("210009"));  // one character corrected
  ApplicationRecord renumbered = submission(QStringLiteral("苏WT040200"), QStringLiteral("国药准字Ｈ32020001"),
                                            QStringLiteral("江苏 恒远药业有限公司"), QStringLiteral("上海华东制药厂"));
  ASSERT_TRUE(this->writeExchange("first.xml", submission(QStringLiteral("苏WT040123"))));
  ASSERT_TRUE(this->writeExchange("corrected.xml", corrected));
  ASSERT_TRUE(this->writeExchange("renumbered.xml", renumbered));
  ASSERT_TRUE(this->writeExchange("other.xml", submission(QStringLiteral("苏WT049999"), QStringLiteral("国药准字Z1"))));
  ASSERT_TRUE(QFile::copy(this->path("first.xml"), this->path("first-again.xml")));

  const CliRun first = this->run("import", {"first.xml"});
  ASSERT_EQ(first.outLines(), QStringList{"first.xml: 唯一编号 1"}) << describe(first);
  const CliRun next = this->run("import", {"corrected.xml", "first-again.xml", "renumbered.xml", "other.xml"});
  EXPECT_EQ(next.exitCode, 0) << describe(next);
  EXPECT_EQ(next.outLines(),
            (QStringList{"corrected.xml: 唯一编号 2，可能是重新报送：与唯一编号 1 受理编号相同；与唯一编号 1 "
                         "药品批准文号、委托方和受托方相同",
                         "first-again.xml: 已导入，唯一编号 1",
                         "renumbered.xml: 唯一编号 3，可能是重新报送：与唯一编号 1、2 药品批准文号、委托方和受托方相同",
                         "other.xml: 唯一编号 4"}))
      << describe(next);
  EXPECT_EQ(this->keys(), (QList<int>{1, 2, 3, 4}));

  // The same in JSON: the earlier keys and what each shares.
  ASSERT_TRUE(this->writeExchange("third.xml", submission(QStringLiteral("苏WT040123"), QStringLiteral("国药准字Z1"))));
  const CliRun json = this->run("import", {"--json", "third.xml"});
  EXPECT_TRUE(everyLineHas(json.out, kImportMembers)) << describe(json);
  EXPECT_TRUE(jqSays(json.out, R"(.outcome == "imported" and .key == 5 and .ok and .reason == null and
                                  .resubmissionCount == 3 and
                                  .resubmissionOf == [{"key": 1, "same": ["SerialNumber"]},
                                                      {"key": 2, "same": ["SerialNumber"]},
                                                      {"key": 4, "same": ["DrugWH", "EntrustEntName", "AcceptEntName"]}])"))
      << describe(json);

  // Listed by group.
  const CliRun groups = this->run("list", {"--resubmissions", "--json"});
  EXPECT_TRUE(jqSays(groups.out, R"(length == 1 and .[0].group == 1 and
                                    .[0].same == ["SerialNumber", "DrugWH", "EntrustEntName", "AcceptEntName"] and
                                    [.[0].applications[].SerialNo] == [1, 2, 3, 4, 5])"))
      << describe(groups);
  const CliRun tsv = this->run("list", {"--resubmissions", "--tsv"});
  ASSERT_EQ(tsv.outLines().size(), 6) << describe(tsv);
  EXPECT_TRUE(tsv.outLines()[0].startsWith(QStringLiteral("组\t唯一编号\t受理编号")));
  EXPECT_TRUE(tsv.outLines()[3].startsWith(QStringLiteral("1\t3\t苏WT040200\t")));
  // Among the applications a selection selects only: 4 and 5 share the medicine, nothing with 1.
  const CliRun selected = this->run("list", {"--resubmissions", "--approval", "Z1", "--json"});
  EXPECT_TRUE(jqSays(selected.out, R"(length == 1 and [.[0].applications[].SerialNo] == [4, 5])")) << describe(selected);
  const CliRun table = this->run("list", {"--resubmissions"});
  EXPECT_TRUE(table.out.startsWith(QStringLiteral("第1组，5份：受理编号相同；药品批准文号、委托方和受托方相同\n唯一编号")))
      << describe(table);
  // The groups come in the table, --tsv and --json only.
  for (const QStringList& other : {QStringList{"--csv"}, QStringList{"--xlsx", "g.xlsx"}, QStringList{"--columns", "药品名称"}})
    EXPECT_EQ(this->run("list", QStringList{"--resubmissions"} + other).exitCode, 2) << other.join(u' ').toStdString();
}

// ---- diff -----------------------------------------------------------------------------

TYPED_TEST(InboxTest, DiffOfAKeyAndAFileShowsExactlyTheChangedFields) {
  const ApplicationRecord saved = submission(QStringLiteral("苏WT040123"));
  ASSERT_TRUE(this->writeExchange("saved.xml", saved));
  ASSERT_EQ(this->run("import", {"saved.xml"}).exitCode, 0);
  ApplicationRecord corrected = saved;
  corrected.setText(FieldId::EntrustZip, QStringLiteral("210009"));
  corrected.setText(FieldId::Memo, QStringLiteral("  第一行 UV\r\n第二行（改）\r\n\r\n第四行  \r\n第五行"));
  corrected.setText(FieldId::DrugName, QStringLiteral("  复方甘草片  "));  // blanks only: as saved, the same
  ASSERT_TRUE(this->writeExchange("corrected.xml", corrected));

  const CliRun shown = this->run("diff", {"1", "corrected.xml"});
  EXPECT_EQ(shown.exitCode, 1) << describe(shown);
  EXPECT_EQ(shown.out, QStringLiteral("--- 唯一编号 1\n"
                                      "+++ corrected.xml\n"
                                      "委托方邮编\n"
                                      "  委托方邮编值 | 210009\n"
                                      "备注\n"
                                      "  3 第二行     | 3 第二行（改）\n"
                                      "               > 6 第五行\n"))
      << describe(shown);
  const CliRun json = this->run("diff", {"--json", "1", "corrected.xml"});
  EXPECT_EQ(json.exitCode, 1);
  EXPECT_TRUE(jqSays(json.out, R"(.equal == false and .a == {"key": 1, "file": null} and
                                  .b == {"key": null, "file": "corrected.xml"} and
                                  [.differences[].name] == ["EntrustZip", "Memo"] and
                                  .differences[0] == {"name": "EntrustZip", "caption": "委托方邮编",
                                                      "a": "委托方邮编值", "b": "210009"} and
                                  .differences[1].lines == [{"aLine": 3, "bLine": 3, "a": "第二行", "b": "第二行（改）"},
                                                            {"aLine": null, "bLine": 6, "a": null, "b": "第五行"}])"))
      << describe(json);

  // Equal: nothing, status 0; files alone need no database; trouble is 2.
  const CliRun equal = this->run("diff", {"1", "saved.xml"});
  EXPECT_EQ(equal.exitCode, 0) << describe(equal);
  EXPECT_TRUE(equal.out.isEmpty());
  EXPECT_EQ(this->cli({"diff", "saved.xml", "corrected.xml"}).exitCode, 1);
  EXPECT_TRUE(jqSays(this->run("diff", {"--json", "saved.xml", "./saved.xml"}).out, ".equal and .differences == []"));
  for (const QStringList& bad : {QStringList{"1", "missing.xml"}, QStringList{"99", "saved.xml"}}) {
    const CliRun failed = this->run("diff", bad);
    EXPECT_EQ(failed.exitCode, 2) << describe(failed);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_EQ(failed.errLines().size(), 1) << describe(failed);
  }
  EXPECT_EQ(this->run("diff", {"1"}).exitCode, 2);
}

// ---- batch plumbing -------------------------------------------------------------------

TYPED_TEST(InboxTest, NamesFromFindWithBlanksLineBreaksAndLeadingDashes) {
  ASSERT_TRUE(QDir(this->work.path()).mkpath("incoming/sub dir"));
  const QStringList names = {"incoming/plain.xml", "incoming/with blank.xml", "incoming/-leading-dash.xml",
                             "incoming/line\nbreak.xml", "incoming/sub dir/--two.xml", "incoming/ spaced .xml"};
  for (int i = 0; i < names.size(); ++i)
    ASSERT_TRUE(this->writeExchange(names[i], submission(QStringLiteral("WT-%1").arg(i), QStringLiteral("国药准字Z%1").arg(i))));
  const CliRun imported = this->shell(QStringLiteral("find incoming -name '*.xml' -print0 | \"$CLI\" import $DB -0 -"));
  EXPECT_EQ(imported.exitCode, 0) << describe(imported);
  EXPECT_EQ(imported.outLines().size(), names.size()) << describe(imported);
  QStringList numbers = this->acceptanceNumbers();
  numbers.sort();
  EXPECT_EQ(numbers, (QStringList{"WT-0", "WT-1", "WT-2", "WT-3", "WT-4", "WT-5"}));

  // Names that themselves start with dashes, as `find . -printf '%P\0'` gives them:
  // files, never options.
  ASSERT_TRUE(this->writeExchange("-top.xml", submission(QStringLiteral("WT-6"), QStringLiteral("国药准字Z6"))));
  ASSERT_TRUE(this->writeExchange("--help two.xml", submission(QStringLiteral("WT-7"), QStringLiteral("国药准字Z7"))));
  const CliRun dashed = this->shell(QStringLiteral(
      "find . -maxdepth 1 -name '-*.xml' -printf '%P\\0' | LC_ALL=C sort -z | \"$CLI\" import $DB --json -0 -"));
  EXPECT_EQ(dashed.exitCode, 0) << describe(dashed);
  EXPECT_TRUE(jqSays(dashed.out, R"([.[] | [.file, .outcome]] == [["--help two.xml", "imported"], ["-top.xml", "imported"]])",
                     true))
      << describe(dashed);

  // Lines (a list written on Windows too), a list file, and check the same way.
  ASSERT_TRUE(this->writeBytes("list.txt", "incoming/plain.xml\r\n\nincoming/-leading-dash.xml\n"));
  const CliRun fromList = this->run("import", {"--files-from", "list.txt", "--json"});
  EXPECT_TRUE(jqSays(fromList.out, R"(length == 2 and all(.[]; .outcome == "already-imported" and .key > 0))", true))
      << describe(fromList);
  EXPECT_EQ(fromList.outLines().size(), 2) << describe(fromList);
  const CliRun checked = this->cli({"check", "--json", "-"}, "incoming/with blank.xml\nincoming/ spaced .xml\n");
  EXPECT_EQ(checked.exitCode, 0) << describe(checked);
  EXPECT_TRUE(jqSays(checked.out, R"([.files[].file] == ["incoming/with blank.xml", "incoming/ spaced .xml"])"))
      << describe(checked);
  const CliRun checkedNul =
      this->shell(QStringLiteral("find incoming -name '*break.xml' -print0 | \"$CLI\" check -0 --files-from -"));
  EXPECT_EQ(checkedNul.exitCode, 0) << describe(checkedNul);
  EXPECT_TRUE(checkedNul.out.startsWith(QStringLiteral("incoming/line\\nbreak.xml: "))) << describe(checkedNul);

  // A list that names nothing is an empty batch; standard input twice or -0 alone a usage error.
  EXPECT_EQ(this->run("import", {"-"}, "").exitCode, 0);
  EXPECT_EQ(this->run("import", {"-", "--files-from", "-"}, "a.xml\n").exitCode, 2);
  EXPECT_EQ(this->run("import", {"-0", "incoming/plain.xml"}).exitCode, 2);
  EXPECT_EQ(this->run("import", {"--files-from", "no-such-list.txt"}).exitCode, 2);
}

TYPED_TEST(InboxTest, JsonLinesParseWithJqAndHaveTheReadmesMembers) {
  ASSERT_TRUE(this->writeExchange("a.xml", submission(QStringLiteral("WT-A"), QStringLiteral("国药准字Z1"))));
  ASSERT_TRUE(this->writeExchange("b.xml", submission(QStringLiteral("WT-B"), QStringLiteral("国药准字Z2"))));
  ASSERT_TRUE(this->writeBytes("bad.xml", "not xml"));
  const CliRun imported = this->run("import", {"--json", "a.xml", "bad.xml", "b.xml", "a.xml"});
  EXPECT_EQ(imported.exitCode, 1);
  ASSERT_EQ(imported.outLines().size(), 4) << describe(imported);
  EXPECT_TRUE(everyLineHas(imported.out, kImportMembers)) << describe(imported);
  EXPECT_TRUE(jqSays(imported.out, R"([.[].outcome] == ["imported", "refused", "imported", "already-imported"])", true));
  EXPECT_TRUE(theLine(imported.out, R"(.file == "bad.xml")", R"(.ok == false and .outcome == "refused" and
                                      .key == null and (.reason | length > 0) and .movedTo == null)"));
  EXPECT_TRUE(theLine(imported.out, R"(.file == "b.xml")", R"(.ok and .key == 2 and .resubmissionOf == [] and
                                      .resubmissionCount == 0 and .warnings == [])"));
  // The failure is told on stderr too, for a person or a log.
  EXPECT_TRUE(imported.err.contains(QStringLiteral("bad.xml: 导入不成功："))) << describe(imported);

  // --quiet: only what failed.
  const CliRun quiet = this->run("import", {"--json", "--quiet", "a.xml", "bad.xml"});
  EXPECT_EQ(quiet.outLines().size(), 1) << describe(quiet);
  EXPECT_TRUE(jqSays(quiet.out, R"(.file == "bad.xml" and .ok == false)")) << describe(quiet);
  const CliRun quietLines = this->run("import", {"--quiet", "a.xml", "b.xml"});
  EXPECT_EQ(quietLines.exitCode, 0);
  EXPECT_TRUE(quietLines.out.isEmpty() && quietLines.err.isEmpty()) << describe(quietLines);

  const CliRun exported = this->run("export", {"--json", "1", "2", "7", "-o", "out"});
  EXPECT_EQ(exported.exitCode, 1);
  ASSERT_EQ(exported.outLines().size(), 3) << describe(exported);
  EXPECT_TRUE(everyLineHas(exported.out, kItemMembers)) << describe(exported);
  EXPECT_TRUE(theLine(exported.out, ".key == 1", R"(.outcome == "exported" and .file == "out/WT-A.xml" and .ok and
                                      .warnings == [])")) << describe(exported);
  EXPECT_TRUE(theLine(exported.out, ".key == 7", R"(.outcome == "failed" and .ok == false and .file == null)"));

  // print without an office: what cannot be printed is reported all the same.
  const CliRun printed = this->run("print", {"--json", "7", "--pdf-dir", "pdf"});
  EXPECT_EQ(printed.exitCode, 1);
  EXPECT_TRUE(everyLineHas(printed.out, kItemMembers)) << describe(printed);
  EXPECT_TRUE(theLine(printed.out, ".key == 7", R"(.outcome == "failed" and .ok == false)")) << describe(printed);

  const CliRun deleted = this->run("delete", {"--json", "--yes", "2", "7"});
  EXPECT_EQ(deleted.exitCode, 1);
  EXPECT_TRUE(everyLineHas(deleted.out, kItemMembers)) << describe(deleted);
  EXPECT_TRUE(theLine(deleted.out, ".key == 2", R"(.outcome == "deleted" and .ok and .file == null)")) << describe(deleted);
  EXPECT_EQ(this->keys(), QList<int>{1});
}

TYPED_TEST(InboxTest, ExportAndDeleteTakeListsSelectionAndDeleteAsksOnceWithTheCount) {
  for (const auto& [name, drug] : {std::pair{"a.xml", "甘草片"}, std::pair{"b.xml", "甘草颗粒"}, std::pair{"c.xml", "阿莫西林"}}) {
    ApplicationRecord record = submission(QStringLiteral("WT-%1").arg(QString::fromLatin1(name).left(1)),
                                          QStringLiteral("国药准字Z%1").arg(QString::fromLatin1(name).left(1)));
    record.setText(FieldId::DrugName, QString::fromUtf8(drug));
    ASSERT_TRUE(this->writeExchange(name, record));
  }
  ASSERT_EQ(this->run("import", {"a.xml", "b.xml", "c.xml"}).exitCode, 0);

  const CliRun exported = this->run("export", {"--drug", "甘草", "-o", "out"});
  EXPECT_EQ(exported.exitCode, 0) << describe(exported);
  EXPECT_EQ(entries(this->path("out")), (QStringList{"WT-a.xml", "WT-b.xml"}));
  EXPECT_EQ(this->run("export", {"1", "--drug", "甘草"}).exitCode, 2);
  const CliRun none = this->run("export", {"--drug", "没有的药", "-o", "out"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_TRUE(none.err.contains(QStringLiteral("没有符合条件的申报资料")));

  // One question for the whole selection, with its count.
  const QStringList selection = QStringList{"delete"} + TypeParam::database() + QStringList{"--drug", "甘草"};
  const CliRun kept = this->cliOnTerminal(selection, "n\n");
  EXPECT_EQ(kept.exitCode, 0) << describe(kept);
  EXPECT_EQ(kept.err.count(QStringLiteral("是否删除符合条件的2份申报资料？")), 1) << describe(kept);
  EXPECT_EQ(this->keys(), (QList<int>{1, 2, 3}));
  const CliRun yes = this->cliOnTerminal(selection, "y\n");
  EXPECT_EQ(yes.exitCode, 0) << describe(yes);
  EXPECT_EQ(yes.err.count(QStringLiteral("是否删除")), 1) << describe(yes);
  EXPECT_EQ(yes.outLines(), (QStringList{"唯一编号 1：已删除", "唯一编号 2：已删除"}));
  EXPECT_EQ(this->keys(), QList<int>{3});
  // Without a terminal only --yes deletes.
  EXPECT_EQ(this->run("delete", {"--drug", "阿莫西林"}).exitCode, 2);
  EXPECT_EQ(this->run("delete", {"--drug", "阿莫西林", "--yes"}).exitCode, 0);
  EXPECT_TRUE(this->keys().isEmpty());
}

// ---- the watched inbox ------------------------------------------------------------------

// 200 files from several writers: renamed in whole, written slowly in pieces
// (with pauses longer than the settle time, the file held open), invalid ones,
// and copies of valid ones, while the watch is killed twice and started again.
TYPED_TEST(InboxTest, AWatchedInboxTakesEveryFileOnceWholeThroughTwoKills) {
  const QDir work(this->work.path());
  ASSERT_TRUE(work.mkdir("in"));
  struct Planned {
    QString name;
    QByteArray bytes;
    bool valid;
    enum How { Renamed, Slow, Direct } how;
  };
  QList<Planned> planned;
  QList<QByteArray> valid;
  for (int i = 0; i < 100; ++i) {
    ApplicationRecord record = submission(QStringLiteral("WT-%1").arg(i, 3, 10, QLatin1Char('0')),
                                          QStringLiteral("国药准字Z%1").arg(i % 7));
    valid << exchangeFileBytes(record);
    planned << Planned{QStringLiteral("v%1.xml").arg(i, 3, 10, QLatin1Char('0')), valid.back(), true,
                       i % 5 < 3 ? Planned::Renamed : Planned::Slow};
  }
  for (int i = 0; i < 40; ++i) {
    QByteArray bytes;
    switch (i % 3) {
      case 0: bytes = "junk, no XML at all " + QByteArray::number(i); break;
      case 1: bytes = "<?xml version='1.0'?><Application>" + QByteArray::number(i) + "</Application>"; break;
      default: bytes = exchangeFileBytes(ApplicationRecord::empty(QDate(2004, 3, 5)));  // nothing to save
    }
    planned << Planned{QStringLiteral("bad%1.xml").arg(i, 2, 10, QLatin1Char('0')), bytes, false,
                       i % 2 ? Planned::Slow : Planned::Direct};
  }
  for (int i = 0; i < 60; ++i)
    planned << Planned{QStringLiteral("copy%1.xml").arg(i, 2, 10, QLatin1Char('0')), valid[(i * 7) % 100], true,
                       i % 2 ? Planned::Renamed : Planned::Direct};
  ASSERT_EQ(planned.size(), 200);

  // Four writers, each its share in turn. Their files are never handed to the
  // watch started meanwhile (a file held open for writing is never taken).
  const auto write = [&](const Planned& p) {
    const QByteArray target = QFile::encodeName(this->path("in/" + p.name));
    if (p.how == Planned::Renamed) {
      const QByteArray part = QFile::encodeName(this->path("in/.part-" + p.name));
      int fd = ::open(part.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::write(fd, p.bytes.constData(), size_t(p.bytes.size())), p.bytes.size());
      ::close(fd);
      ASSERT_EQ(::rename(part.constData(), target.constData()), 0);
      return;
    }
    const int fd = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    if (p.how == Planned::Slow) {
      // In three pieces, paused once past the settle time, the file open throughout.
      const qsizetype third = p.bytes.size() / 3;
      ASSERT_EQ(::write(fd, p.bytes.constData(), size_t(third)), third);
      QThread::msleep(700);
      ASSERT_EQ(::write(fd, p.bytes.constData() + third, size_t(third)), third);
      QThread::msleep(150);
      ASSERT_EQ(::write(fd, p.bytes.constData() + 2 * third, size_t(p.bytes.size() - 2 * third)),
                p.bytes.size() - 2 * third);
    } else {
      ASSERT_EQ(::write(fd, p.bytes.constData(), size_t(p.bytes.size())), p.bytes.size());
    }
    ::close(fd);
  };
  std::atomic<int> written{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      for (int i = w; i < planned.size(); i += 4) {
        write(planned[i]);
        ++written;
        QThread::msleep(planned[i].how == Planned::Slow ? 0 : 25);
      }
    });

  // Killed twice while files come, and started again each time.
  std::unique_ptr<QProcess> watch = this->startWatch(1);
  for (int kill = 1; kill <= 2; ++kill) {
    EXPECT_TRUE(waitFor([&] { return this->putAside() >= 50 * kill; })) << this->putAside();
    ::kill(pid_t(watch->processId()), SIGKILL);
    watch->waitForFinished(30000);
    watch = this->startWatch(kill + 1);
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_TRUE(waitFor([&] { return this->putAside() >= 200 && entries(this->path("in")).isEmpty(); }))
      << entries(this->path("in")).join(u' ').toStdString();
  ::kill(pid_t(watch->processId()), SIGTERM);
  ASSERT_TRUE(watch->waitForFinished(30000));
  EXPECT_EQ(watch->exitCode(), 130);

  // Every file put aside once, under its own name, whole; nothing left behind.
  EXPECT_TRUE(entries(this->path("in"), true).isEmpty()) << entries(this->path("in"), true).join(u' ').toStdString();
  QStringList expectedDone;
  QStringList expectedRejected;
  for (const Planned& p : planned) {
    if (p.valid) {
      expectedDone << p.name;
    } else {
      expectedRejected << p.name << p.name + QStringLiteral(".reason.txt");
    }
    const QString where = this->path((p.valid ? "done/" : "rejected/") + p.name);
    QFile file(where);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << where.toStdString();
    EXPECT_EQ(file.readAll(), p.bytes) << where.toStdString();
  }
  expectedDone.sort();
  expectedRejected.sort();
  EXPECT_EQ(entries(this->path("done"), true), expectedDone);
  EXPECT_EQ(entries(this->path("rejected"), true), expectedRejected);
  for (int i = 0; i < 40; ++i) {
    QFile reason(this->path(QStringLiteral("rejected/bad%1.xml.reason.txt").arg(i, 2, 10, QLatin1Char('0'))));
    ASSERT_TRUE(reason.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(reason.readAll()).contains(QStringLiteral("原因："))) << reason.fileName().toStdString();
  }
  // Every valid content imported exactly once, however often the watch was killed.
  QStringList numbers = this->acceptanceNumbers();
  EXPECT_EQ(numbers.size(), 100);
  numbers.removeDuplicates();
  EXPECT_EQ(numbers.size(), 100);
  // What the last run said of each file it took is one JSON line.
  QFile out(this->path("watch-3.out"));
  ASSERT_TRUE(out.open(QIODevice::ReadOnly));
  const QString lines = QString::fromUtf8(out.readAll());
  if (!lines.isEmpty()) {
    EXPECT_TRUE(everyLineHas(lines, kImportMembers)) << lines.left(2000).toStdString();
    EXPECT_TRUE(jqSays(lines, R"(all(.[]; . as $o | $o.movedTo | startswith(if $o.ok then "done/" else "rejected/" end)))", true))
        << lines.left(2000).toStdString();
  }
}

TYPED_TEST(InboxTest, AWatchForgetsAVanishedFileAndStopsOnEachSignalAfterItsFile) {
  const QDir work(this->work.path());
  ASSERT_TRUE(work.mkdir("in"));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::unique_ptr<QProcess> watch = this->startWatch(signal);
    // Gone before it settled: nothing is said of it, nothing put aside.
    ASSERT_TRUE(this->writeBytes("in/gone.xml", "half"));
    QThread::msleep(100);
    ASSERT_TRUE(QFile::remove(this->path("in/gone.xml")));
    const QString name = QStringLiteral("in/s%1.xml").arg(signal);
    ASSERT_TRUE(this->writeExchange(".hidden", submission(QStringLiteral("WT-S%1").arg(signal), QStringLiteral("Z%1").arg(signal))));
    ASSERT_TRUE(QFile::rename(this->path(".hidden"), this->path(name)));
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(this->path(name)); }, 30000));
    ::kill(pid_t(watch->processId()), signal);
    ASSERT_TRUE(watch->waitForFinished(30000));
    EXPECT_EQ(watch->exitCode(), 130);
    QFile err(this->path(QStringLiteral("watch-%1.err").arg(signal)));
    ASSERT_TRUE(err.open(QIODevice::ReadOnly));
    const QString said = QString::fromUtf8(err.readAll());
    EXPECT_TRUE(said.contains(QStringLiteral("已停止监视：1个文件中导入了1个"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("gone.xml"))) << said.toStdString();
  }
  EXPECT_EQ(entries(this->path("done")).size(), 3);
  EXPECT_TRUE(entries(this->path("rejected")).isEmpty());
  // Folders that cannot serve are usage errors.
  EXPECT_EQ(this->run("import", {"--watch", "in"}).exitCode, 2);
  EXPECT_EQ(this->run("import", {"--watch", "in", "--done", "in", "--rejected", "r"}).exitCode, 2);
  EXPECT_EQ(this->run("import", {"--watch", "no-such", "--done", "d", "--rejected", "r"}).exitCode, 2);
  EXPECT_EQ(this->run("import", {"a.xml", "--done", "d"}).exitCode, 2);
}

// A done folder on a full file system of its own (another file system, so each
// file is copied there): what does not fit stays in the inbox, imported and said
// so, and is put aside by a later watch without being imported again.
TEST_F(CliTest, AWatchWhoseDoneFolderIsFullLeavesTheRestInTheInbox) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private file system needs the right to mount one";
  const QDir work(this->work.path());
  ASSERT_TRUE(work.mkdir("in") && work.mkdir("done") && work.mkdir("rejected"));
  QList<QByteArray> files;
  for (int i = 0; i < 30; ++i) {
    ApplicationRecord record = submission(QStringLiteral("WT-F%1").arg(i), QStringLiteral("国药准字Z%1").arg(i));
    files << exchangeFileBytes(record);
    ASSERT_TRUE(writeBytes(QStringLiteral("in/f%1.xml").arg(i, 2, 10, QLatin1Char('0')), files.back()));
  }
  // In a mount namespace of its own: a 32 KB file system over done/.
  QProcess watch;
  watch.setWorkingDirectory(work.path());
  watch.setStandardErrorFile(path("full.err"));
  watch.start(QStringLiteral("unshare"),
              {"-m", "--propagation", "private", "sh", "-c",
               QStringLiteral("mount -t tmpfs -o size=32k none done && exec \"%1\" import --db t.db --watch in "
                              "--done done --rejected rejected --settle 0")
                   .arg(program())});
  ASSERT_TRUE(watch.waitForStarted(30000));
  const QString insideDone = QStringLiteral("/proc/%1/root%2/done").arg(watch.processId()).arg(work.path());
  // Until every file was tried: some put aside, the rest said to stay.
  EXPECT_TRUE(waitFor([&] {
    QFile err(path("full.err"));
    return err.open(QIODevice::ReadOnly) && err.readAll().count("文件留在原处") + entries(insideDone).size() >= 30;
  }, 60000));
  const QStringList fitted = entries(insideDone);
  const QStringList stayed = entries(path("in"));
  EXPECT_GT(fitted.size(), 0);
  EXPECT_GT(stayed.size(), 0);
  EXPECT_EQ(fitted.size() + stayed.size(), 30);
  for (const QString& name : fitted) {
    QFile file(insideDone + u'/' + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), files[name.mid(1, 2).toInt()]) << name.toStdString();
  }
  ::kill(pid_t(watch.processId()), SIGTERM);
  ASSERT_TRUE(watch.waitForFinished(30000));
  EXPECT_EQ(watch.exitCode(), 130);
  EXPECT_EQ(listedKeys().size(), 30) << "every file imported, those that did not fit too";

  // A watch with room puts the rest aside, importing nothing again.
  QProcess again;
  again.setWorkingDirectory(work.path());
  again.start(program(), {"import", "--db", "t.db", "--watch", "in", "--done", "done", "--rejected", "rejected",
                          "--settle", "0", "--json"});
  ASSERT_TRUE(again.waitForStarted(30000));
  EXPECT_TRUE(waitFor([&] { return entries(path("in")).isEmpty(); }, 60000));
  ::kill(pid_t(again.processId()), SIGTERM);
  ASSERT_TRUE(again.waitForFinished(30000));
  const QString said = QString::fromUtf8(again.readAllStandardOutput());
  EXPECT_EQ(said.count(QStringLiteral("\"outcome\":\"already-imported\"")), stayed.size()) << said.toStdString();
  EXPECT_EQ(entries(path("done")).size(), stayed.size());
  EXPECT_EQ(listedKeys().size(), 30);
}

// The database on a file system that fills up: the files the database cannot
// take stay in the inbox while the watch waits, longer each time, and are
// imported once there is room again, each once.
TEST_F(CliTest, AWatchWaitsForAFullDatabaseAndThenImportsTheRestOnce) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private file system needs the right to mount one";
  const QDir work(this->work.path());
  ASSERT_TRUE(work.mkdir("in") && work.mkdir("dbfs"));
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(writeExchange(QStringLiteral("in/g%1.xml").arg(i, 2, 10, QLatin1Char('0')),
                              submission(QStringLiteral("WT-G%1").arg(i), QStringLiteral("国药准字Z%1").arg(i))));
  // An 8 MB file system holding the database and a filler that leaves it some
  // 200 KB: room for a few files (the write-ahead log grows with each).
  QProcess watch;
  watch.setWorkingDirectory(work.path());
  watch.setStandardErrorFile(path("full-db.err"));
  watch.setStandardOutputFile(path("full-db.out"));
  watch.start(QStringLiteral("unshare"),
              {"-m", "--propagation", "private", "sh", "-c",
               QStringLiteral("mount -t tmpfs -o size=8m none dbfs && cp t.db dbfs/ && "
                              "dd if=/dev/zero of=dbfs/filler bs=1k count=7900 2>/dev/null && "
                              "exec \"%1\" import --db dbfs/t.db --watch in --done done --rejected rejected --settle 0")
                   .arg(program())});
  ASSERT_TRUE(watch.waitForStarted(30000));
  const auto said = [&] {
    QFile err(path("full-db.err"));
    return err.open(QIODevice::ReadOnly) ? QString::fromUtf8(err.readAll()) : QString();
  };
  // Full: a file is said to stay, and the watch waits.
  EXPECT_TRUE(waitFor([&] { return said().contains(QStringLiteral("文件留在原处")); }, 60000)) << said().toStdString();
  const int stayed = int(entries(path("in")).size());
  EXPECT_GT(stayed, 0) << said().toStdString();
  EXPECT_TRUE(entries(path("rejected")).isEmpty()) << "a full database is not the file's fault";
  // Room again: the rest comes in.
  ASSERT_TRUE(QFile::remove(QStringLiteral("/proc/%1/root%2/dbfs/filler").arg(watch.processId()).arg(work.path())));
  EXPECT_TRUE(waitFor([&] { return entries(path("in")).isEmpty(); }, 120000)) << said().toStdString();
  EXPECT_EQ(entries(path("done")).size(), 20);
  // Each once, read through the watch's own file system.
  const CliRun listed = cli({"list", "--db", QStringLiteral("/proc/%1/root%2/dbfs/t.db").arg(watch.processId()).arg(work.path()), "--json"});
  EXPECT_TRUE(jqSays(listed.out, R"(length == 20 and ([.[].SerialNumber] | unique | length) == 20)")) << describe(listed);
  ::kill(pid_t(watch.processId()), SIGTERM);
  ASSERT_TRUE(watch.waitForFinished(30000));
  EXPECT_EQ(watch.exitCode(), 130) << said().toStdString();
}

}  // namespace
