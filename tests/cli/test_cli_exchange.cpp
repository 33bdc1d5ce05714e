// ondrevel-cli on exchange files and values as the window takes them: no blank
// application imported, every character kept, values of any length handled in
// time linear in their length (the table cuts them, --tsv and --json do not), and
// an export that cannot be written says the system's reason.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFileInfo>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <cstring>

#include "platform/Gb.h"
#include "tests/cli/CliTestKit.h"
#include "tests/exchange/ExchangeTables.h"

namespace ondrevel::testing {
namespace {

QJsonArray shownFields(const CliRun& run) {
  return QJsonDocument::fromJson(run.out.toUtf8()).object().value("fields").toArray();
}

// Runs SQL on the test's database file beside the companion.
class DirectSql {
 public:
  explicit DirectSql(const QString& file) {
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "direct");
    db.setDatabaseName(file);
    EXPECT_TRUE(db.open());
  }
  ~DirectSql() { QSqlDatabase::removeDatabase("direct"); }
  void exec(const QString& sql, const QVariantList& values = {}) {
    QSqlQuery query(QSqlDatabase::database("direct"));
    ASSERT_TRUE(query.prepare(sql)) << sql.toStdString();
    for (const QVariant& value : values) query.addBindValue(value);
    ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
  }
};

}  // namespace

// As the window's Save refuses an application without its applicant, the import
// stores none: the file is reported with the window's text and the next one goes on.
TEST_F(CliTest, ImportStoresNoApplicationWithoutAnApplicant) {
  ApplicationRecord blankName = fullApplication();
  blankName.setText(FieldId::EntName, QStringLiteral(" \t "));
  ASSERT_TRUE(writeExchange("good1.xml", fullApplication()));
  ASSERT_TRUE(writeBytes("no-register.xml", "<?xml version='1.0'?><EntrustRegister></EntrustRegister>"));
  ASSERT_TRUE(writeBytes("lower-case.xml", "<?xml version='1.0'?><EntrustRegister><register><EntName>甲</EntName>"
                                           "</register></EntrustRegister>"));
  ASSERT_TRUE(writeExchange("blank-name.xml", blankName));
  ApplicationRecord second = fullApplication();
  second.setText(FieldId::DrugName, QStringLiteral("阿莫西林胶囊"));  // another file, imported too
  ASSERT_TRUE(writeExchange("good2.xml", second));
  const CliRun run = cli({"import", "--db", "t.db", "good1.xml", "no-register.xml", "lower-case.xml",
                          "blank-name.xml", "good2.xml"});
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_EQ(run.outLines(),
            (QStringList{"good1.xml: 唯一编号 1",
                         "good2.xml: 唯一编号 2，可能是重新报送：与唯一编号 1 受理编号相同；与唯一编号 1 "
                         "药品批准文号、委托方和受托方相同"}));
  for (const char* file : {"no-register.xml", "lower-case.xml", "blank-name.xml"})
    EXPECT_TRUE(run.errLines().contains(QStringLiteral("%1: 导入不成功：无委托生产资料需要保存。").arg(file)))
        << describe(run);
  EXPECT_EQ(listedKeys(), (QList<int>{1, 2}));

  // check says so beforehand.
  const CliRun checked = cli({"check", "no-register.xml", "blank-name.xml", "good1.xml"});
  EXPECT_EQ(checked.exitCode, 1);
  EXPECT_TRUE(checked.out.contains("no-register.xml: 错误：")) << describe(checked);
  EXPECT_TRUE(checked.out.contains("[nothing-to-save]")) << describe(checked);
  EXPECT_FALSE(checked.out.contains("good1.xml: 错误")) << describe(checked);  // points only
}

// Every character a file can carry comes back from the store, the show and the
// export, from a file in any encoding.
TEST_F(CliTest, EveryCharacterComesBackFromTheStoreUnchanged) {
  const ApplicationRecord expected = asReadBack(characterApplication());
  const QByteArray exported = exchangeFileBytes(characterApplication());
  QStringList args{"import", "--db", "t.db"};
  const QList<TableFile> files = characterFiles();
  for (const TableFile& file : files) {
    ASSERT_TRUE(writeBytes(file.name, file.bytes));
    args << file.name;
  }
  const CliRun imported = cli(args);
  ASSERT_EQ(imported.exitCode, 0) << describe(imported);
  for (int key = 1; key <= files.size(); ++key) {
    SCOPED_TRACE(key);
    const QJsonArray fields = shownFields(cli({"show", "--db", "t.db", "--json", QString::number(key)}));
    ASSERT_EQ(fields.size(), kFieldCount);
    for (const FieldDef& def : fieldCatalogue()) {
      if (def.kind == FieldKind::Date) continue;
      EXPECT_EQ(fields[indexOf(def.id)].toObject().value("value").toString(), expected.text(def.id)) << def.name;
    }
    const CliRun out = cli({"export", "--db", "t.db", QString::number(key), "-o", QStringLiteral("out%1").arg(key)});
    ASSERT_EQ(out.exitCode, 0) << describe(out);
    const QStringList written = QDir(path(QStringLiteral("out%1").arg(key))).entryList(QDir::Files);
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(readBytes(QStringLiteral("out%1/").arg(key) + written[0]), exported);
  }
}

// One value of millions of characters among a thousand rows: the table shows its
// start, --tsv and --json the whole; export names the file from a bounded start
// of it; nothing takes time or memory beyond the value's length.
TEST_F(CliTest, ValuesOfAnyLengthAreHandledInLinearTime) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);
  QStringList columns;
  for (const FieldDef& def : fieldCatalogue()) columns << def.columnName();
  const QString longDrug = QString(1000000, QChar(0x7518));  // 甘
  const QString longNumber = QStringLiteral("WT/../") + QString(15700000, u'7');
  {
    DirectSql sql(path("t.db"));
    sql.exec(QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < 1000) "
                            "insert into Register (%1) select %1 from Register, n")
                 .arg(columns.join(u',')));
    sql.exec(QStringLiteral("update Register set DrugName = ? where SerialNo = 1"), {longDrug});
    sql.exec(QStringLiteral("update Register set SerialNumber = ? where SerialNo = 2"), {longNumber});
  }

  const CliRun table = cli({"list", "--db", "t.db"});
  ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
  const QStringList lines = table.outLines();
  ASSERT_EQ(lines.size(), 1002);
  qsizetype widest = 0;
  for (const QString& line : lines) widest = std::max(widest, line.size());
  EXPECT_LT(widest, 11 * 62) << "every cell at most 60 columns";
  EXPECT_TRUE(lines[1].contains(QString(20, QChar(0x7518)) + QStringLiteral("…")));
  EXPECT_TRUE(lines[2].contains(QStringLiteral("WT/../777"))) << lines[2].left(200).toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral("7…"))) << lines[2].left(200).toStdString();

  const CliRun tsv = cli({"list", "--db", "t.db", "--tsv"});
  ASSERT_EQ(tsv.exitCode, 0);
  EXPECT_EQ(tsv.outLines()[1].split(u'\t').value(4), longDrug);
  EXPECT_EQ(tsv.outLines()[2].split(u'\t').value(1), longNumber);
  const CliRun json = cli({"list", "--db", "t.db", "--json"});
  ASSERT_EQ(json.exitCode, 0);
  EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).array()[1].toObject().value("SerialNumber").toString(),
            longNumber);

  const CliRun exported = cli({"export", "--db", "t.db", "2", "-o", "out"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
  const QStringList written = QDir(path("out")).entryList(QDir::Files);
  ASSERT_EQ(written.size(), 1);
  EXPECT_TRUE(written[0].startsWith(QStringLiteral("WT_.._777"))) << written[0].toStdString();
  EXPECT_LE(written[0].toUtf8().size(), 204);
  EXPECT_GT(QFileInfo(path("out/") + written[0]).size(), 15700000);

  const CliRun shown = cli({"show", "--db", "t.db", "2"});
  ASSERT_EQ(shown.exitCode, 0);
  EXPECT_TRUE(shown.out.contains(longNumber));
}

// A write that fails says why, in the system's own words, and leaves nothing behind.
TEST_F(CliTest, AnExportThatCannotBeWrittenSaysTheSystemsReason) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);
  {
    // An application whose exchange file is some 1.2 MB.
    DirectSql sql(path("t.db"));
    sql.exec(QStringLiteral("update Register set Memo = ? where SerialNo = 1"), {QString(600000, QChar(0x7532))});
  }
  // As on a disk that is full for this process: no file grows past 1 MB (the
  // database's own files stay well below that).
  const auto limited = [](QProcess& process) {
    process.setChildProcessModifier([] {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{1 << 20, 1 << 20};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
  };
  // Into a new name, with and without --force, and over an older file, which stays whole.
  ASSERT_TRUE(QDir(work.path()).mkdir("full"));
  const QString older = QStringLiteral("full/苏WT040123.xml");
  for (const bool replacing : {false, true}) {
    for (const QStringList& extra : {QStringList{}, QStringList{"--force"}}) {
      if (replacing && extra.isEmpty()) continue;
      SCOPED_TRACE((extra.join(' ') + (replacing ? " over an older file" : "")).toStdString());
      if (replacing) {
        ASSERT_TRUE(writeBytes(older, "older"));
      }
      const CliRun run = cli(QStringList{"export", "--db", "t.db", "1", "-o", "full"} + extra, {}, {}, limited);
      EXPECT_EQ(run.exitCode, 1) << describe(run);
      EXPECT_TRUE(run.err.contains(QString::fromLocal8Bit(strerror(EFBIG)))) << describe(run);
      EXPECT_FALSE(run.err.contains("Unknown error")) << describe(run);
      EXPECT_EQ(QDir(path("full")).entryList(QDir::Files | QDir::Hidden),
                replacing ? QStringList{"苏WT040123.xml"} : QStringList{});
      if (replacing) {
        EXPECT_EQ(readBytes(older), QByteArray("older"));
      }
    }
  }

  // A really full file system, where the system may make one (a private mount).
  QProcess probe;
  probe.start("unshare", {"-m", "true"});
  if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
    GTEST_SKIP() << "cannot make a private mount here";
  ASSERT_TRUE(QDir(work.path()).mkdir("small"));
  // Into an empty folder there, and over an older file there (the mount goes with the
  // process, so what the folder holds afterwards is listed from inside).
  for (const bool replacing : {false, true}) {
    SCOPED_TRACE(replacing ? "over an older file" : "into an empty folder");
    QProcess full;
    full.setWorkingDirectory(work.path());
    full.start("unshare", {"-m", "sh", "-c",
                           QStringLiteral("mount -t tmpfs -o size=4k tmpfs small || exit 99; %1"
                                          "\"$0\" \"$@\"; status=$?; echo; ls -A small; cat small/* 2>/dev/null; exit $status")
                               .arg(replacing ? "printf older > small/苏WT040123.xml; " : ""),
                           program(), "export", "--db", "t.db", "1", "-o", "small", "--force"});
    ASSERT_TRUE(full.waitForFinished(60000));
    if (full.exitCode() == 99) GTEST_SKIP() << "cannot mount a file system here";
    const QString err = QString::fromUtf8(full.readAllStandardError());
    EXPECT_EQ(full.exitCode(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << err.toStdString();
    const QString left = QString::fromUtf8(full.readAllStandardOutput());
    EXPECT_EQ(left, replacing ? QStringLiteral("\n苏WT040123.xml\nolder") : QStringLiteral("\n")) << left.toStdString();
  }
}

// ---- file names that are not UTF-8 ----------------------------------------------------

// Files named in GBK (as unpacking an archive made on Windows leaves them), and a
// name that is neither UTF-8 nor GBK, given to the companion as a shell's glob
// gives them: the bytes themselves, whatever the locale. Each is read as named
// and shown decoded as GBK, or with the bytes escaped.
TEST_F(CliTest, FilesNamedInGbkAreImportedAndShownDecoded) {
  ASSERT_TRUE(QDir(work.path()).mkdir("gbk"));
  const QByteArray folder = QFile::encodeName(path("gbk")) + '/';
  const struct {
    QByteArray name;  // bytes
    const char* number;
  } files[] = {
      {"\xcb\xd5WT060123.xml", "WT060123"},              // 苏 in GBK
      {"\xb9\xe3\xb6\xab" "WT060124.xml", "WT060124"},  // 广东
      {"\xff\xfe.xml", "FFFE"},                          // neither UTF-8 nor GBK
  };
  // Qt's removal of the work folder would not see these names: each goes by its bytes.
  const auto removeNamesQtCannotSee = qScopeGuard([&] {
    for (const auto& file : files) ::unlink((folder + file.name).constData());
  });
  for (const auto& file : files) {
    ApplicationRecord record = ruleCleanApplication();
    record.setText(FieldId::SerialNumber, QString::fromLatin1(file.number));
    const QByteArray bytes = exchangeFileBytes(record);
    QFile out;
    const int fd = ::open((folder + file.name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ASSERT_TRUE(out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
    ASSERT_EQ(out.write(bytes), bytes.size());
  }
  // Through a shell, whose glob hands over the names' bytes (QProcess would encode
  // its arguments as UTF-8).
  const auto viaShell = [this](const QString& command, const QString& locale) {
    QProcess process;
    process.setWorkingDirectory(work.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), locale);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("/bin/sh"), {"-c", QStringLiteral("exec \"$0\" %1").arg(command), program()});
    CliRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return run;
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  };
  // The glob gives the files in the order of their bytes.
  const QStringList shown{"gbk/广东WT060124.xml", "gbk/苏WT060123.xml", "gbk/\\xff\\xfe.xml"};
  for (const QString& locale : {QStringLiteral("C"), QStringLiteral("C.UTF-8")}) {
    SCOPED_TRACE(locale.toStdString());
    const CliRun checked = viaShell(QStringLiteral("check gbk/*.xml"), locale);
    EXPECT_EQ(checked.exitCode, 0) << describe(checked);
    QStringList passed;
    for (const QString& name : shown) passed << name + QStringLiteral(": 通过");
    EXPECT_EQ(checked.outLines(), passed) << describe(checked);
    const CliRun missing = viaShell(QStringLiteral("import --db t.db \"$(printf 'gbk/\\313\\325WT060199.xml')\""), locale);
    EXPECT_EQ(missing.exitCode, 1) << describe(missing);
    EXPECT_TRUE(missing.err.startsWith(QStringLiteral("gbk/苏WT060199.xml: 导入不成功：文件“gbk/苏WT060199.xml”不存在\n")))
        << describe(missing);
  }
  const CliRun imported = viaShell(QStringLiteral("import --db t.db gbk/*.xml"), QStringLiteral("C"));
  EXPECT_EQ(imported.exitCode, 0) << describe(imported);
  QStringList importedLines;
  for (const QString& line : imported.outLines()) importedLines << withoutResubmissionNote(line);
  EXPECT_EQ(importedLines, (QStringList{shown[0] + QStringLiteral(": 唯一编号 1"),
                                        shown[1] + QStringLiteral(": 唯一编号 2"),
                                        shown[2] + QStringLiteral(": 唯一编号 3")}));
  const CliRun again = viaShell(QStringLiteral("import --db t.db gbk/*.xml"), QStringLiteral("C.UTF-8"));
  EXPECT_EQ(again.outLines(), (QStringList{shown[0] + QStringLiteral(": 已导入，唯一编号 1"),
                                           shown[1] + QStringLiteral(": 已导入，唯一编号 2"),
                                           shown[2] + QStringLiteral(": 已导入，唯一编号 3")}));
  QStringList numbers;
  for (const auto& row : listed()) numbers << row.toObject().value("SerialNumber").toString();
  EXPECT_EQ(numbers, (QStringList{"WT060124", "WT060123", "FFFE"}));
}

}  // namespace ondrevel::testing
