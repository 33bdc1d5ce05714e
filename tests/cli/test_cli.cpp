// ondrevel-cli run as a separate process on a real database file: every
// subcommand's main path and what it does with bad input.
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <set>

#include "db/Database.h"

#include "platform/Gb.h"
#include "record/DateRoutines.h"
#include "tests/cli/CliServerKit.h"
#include "tests/cli/CliSqlKit.h"

namespace ondrevel::testing {
namespace {

// A failure is one clear line, never a crash or a C++ runtime's trace.
void expectCleanFailure(const CliRun& run, int status) {
  // cli() gives exit code -1 both for a crash and for a process that never started, so a status of
  // 1 or 2 here also proves that the companion ran and chose to stop. In this test program 1
  // stands for work that failed and 2 for arguments that make no sense.
  EXPECT_EQ(run.exitCode, status) << describe(run);
  EXPECT_FALSE(run.crashed);
  // libstdc++ prints "terminate called" when an exception leaves main uncaught. The companion must
  // catch its errors and word them itself, and the last check needs some text on stderr, so a
  // silent failure does not pass either.
  EXPECT_FALSE(run.err.contains("terminate called")) << describe(run);
  EXPECT_FALSE(run.err.contains("Aborted")) << describe(run);
  EXPECT_FALSE(run.err.trimmed().isEmpty()) << describe(run);
}

// ---- --help and usage errors -------------------------------------------------------

TEST_F(CliTest, EverySubcommandHasHelpAndRefusesUnknownOptions) {
  // The command names stand in three lists in this test: here for --help and the unknown option,
  // below for mention in the overview, and last for their order. A new subcommand has to be
  // entered in each by hand.
  for (const char* command : {"init-db", "import", "export", "check", "list", "report", "show", "delete", "print"}) {
    SCOPED_TRACE(command);
    const CliRun help = cli({command, "--help"});
    EXPECT_EQ(help.exitCode, 0) << describe(help);
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("用法：ondrevel-cli %1").arg(command))) << describe(help);
    // Exit code 2 must come from the option alone: no other argument is given, so a command that
    // looked at its missing arguments or opened a database first could end differently.
    expectCleanFailure(cli({command, "--no-such-option"}), 2);
  }
  const CliRun overview = cli({"--help"});
  EXPECT_EQ(overview.exitCode, 0);
  for (const char* command : {"import", "export", "check", "list", "report", "show", "diff", "delete", "print"})
    EXPECT_TRUE(overview.out.contains(QString::fromLatin1(command))) << command;
  // The overview lists the commands in the order the manual and the README give them.
  QStringList listed;
  // A line of the overview counts as a command when it starts with two blanks, and its first word
  // is the name. Any other line indented that way would land in the list and break the comparison
  // below. The local list hides the fixture's listed() until the end of the test.
  for (const QString& line : overview.outLines())
    if (line.startsWith(QStringLiteral("  "))) listed << line.trimmed().section(u' ', 0, 0);
  EXPECT_EQ(listed, (QStringList{"init-db", "import", "export", "check", "list", "report", "show", "diff", "delete", "print"}));
  expectCleanFailure(cli({}), 2);
  expectCleanFailure(cli({"frobnicate"}), 2);
}

TEST_F(CliTest, MissingOrMalformedArgumentsAreUsageErrors) {
  // SetUp has already made t.db, so the status 2 cannot be blamed on a missing database. The cases
  // cover too few or too many arguments, keys that are no numbers, and options that exclude or
  // need one another, such as --force without a file to write. " , " names no column at all, and
  // 2004-02-30 has the right form but is no day of the calendar.
  const QList<QStringList> cases = {
      {"import", "--db", "t.db"},          {"export", "--db", "t.db"},     {"export", "--db", "t.db", "12a"},
      {"check"},                           {"show", "--db", "t.db"},       {"show", "--db", "t.db", "1", "2"},
      {"delete", "--db", "t.db", "--yes"}, {"print", "--db", "t.db", "1"}, {"list", "--db", "t.db", "extra"},
      {"list", "--db", "t.db", "--from", "2004/03/05"},
      {"list", "--db", "t.db", "--serial-from", "abc"},
      {"list", "--db", "t.db", "--type", "其他"},
      {"list", "--db", "t.db", "--tsv", "--json"},
      {"list", "--db", "t.db", "--csv", "--xlsx", "a.xlsx"},
      {"list", "--db", "t.db", "--csv", "--force"},
      {"list", "--db", "t.db", "--xlsx", ""},
      {"list", "--db", "t.db", "--columns", "受理编号,没有这一列"},
      {"list", "--db", "t.db", "--columns", " , "},
      {"report", "--db", "t.db", "--by", "month,week"},
      {"report", "--db", "t.db", "--force"},
      {"report", "--db", "t.db", "extra"},
      {"report", "--db", "t.db", "--from", "2004-02-30"},
  };
  // Each command line gets a process of its own, and the trace shows the joined arguments, since a
  // bare "expected 2, got 1" would not tell which case broke.
  for (const QStringList& args : cases) {
    SCOPED_TRACE(args.join(' ').toStdString());
    expectCleanFailure(cli(args), 2);
  }
}

// A name that starts with "-" reads as options; the error names the argument whole
// and, for a file that is there or a command that takes files, says how to give it.
TEST_F(CliTest, AFileNameStartingWithADashIsNamedWholeWithTheWayToGiveIt) {
  // The file must exist before the cases run. The long form of the message, with the command to
  // type, is expected just for a name found in the working folder; "-missing.xml" and "--againn"
  // get the general hint, and list and show, which take no files, get none.
  ASSERT_TRUE(writeExchange("-leading-dash.xml", fullApplication()));
  const struct {
    QStringList args;
    QString error;
  } cases[] = {
      {{"import", "--db", "t.db", "-leading-dash.xml"},
       "ondrevel-cli import: 未知选项“-leading-dash.xml”；文件“-leading-dash.xml”的名称以“-”开头，请写在“--”之后："
       "ondrevel-cli import -- -leading-dash.xml\n"},
      {{"check", "-leading-dash.xml", "a.xml"},
       "ondrevel-cli check: 未知选项“-leading-dash.xml”；文件“-leading-dash.xml”的名称以“-”开头，请写在“--”之后："
       "ondrevel-cli check -- -leading-dash.xml\n"},
      {{"import", "--db", "t.db", "-missing.xml"},
       "ondrevel-cli import: 未知选项“-missing.xml”（文件名以“-”开头时，请写在“--”之后）\n"},
      {{"import", "--db", "t.db", "--againn", "a.xml"},
       "ondrevel-cli import: 未知选项“--againn”（文件名以“-”开头时，请写在“--”之后）\n"},
      {{"list", "--db", "t.db", "-x"}, "ondrevel-cli list: 未知选项“-x”\n"},
      {{"show", "--db", "t.db", "-hx", "1"}, "ondrevel-cli show: 未知选项“-hx”\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const CliRun run = cli(c.args);
    EXPECT_EQ(run.exitCode, 2) << describe(run);
    // The whole of stderr is compared, line end included, so one extra line or a name cut short
    // fails. "-hx" must come back as "-hx", not as one letter of it.
    EXPECT_EQ(run.err, c.error);
    EXPECT_TRUE(run.out.isEmpty()) << describe(run);
  }
  // Given after "--" it is a file like any other.
  const CliRun imported = cli({"import", "--db", "t.db", "--", "-leading-dash.xml"});
  // The key 1 also shows that the refused imports above stored nothing: a row left by one of them
  // would have taken that key and added a note on a possible resubmission.
  EXPECT_EQ(imported.exitCode, 0) << describe(imported);
  EXPECT_EQ(imported.outLines(), QStringList{"-leading-dash.xml: 唯一编号 1"});
}

// ---- import and export -------------------------------------------------------------

TEST_F(CliTest, ImportThenExportGivesByteIdenticalFiles) {
  // Three records for the three ways an export names its file: by the acceptance number, by
  // "SerialNo-" and the key when there is no number, and by a number that holds path separators
  // and must not act as a path.
  ApplicationRecord noNumber = fullApplication();
  noNumber.setText(FieldId::SerialNumber, QString());
  noNumber.setText(FieldId::EntrustType, kEntrustTypeContract);
  ApplicationRecord hostile = fullApplication();
  hostile.setText(FieldId::SerialNumber, QStringLiteral("../../escape/x y"));
  ASSERT_TRUE(writeExchange("full.xml", fullApplication()));
  ASSERT_TRUE(writeExchange("nonumber.xml", noNumber));
  ASSERT_TRUE(writeExchange("hostile.xml", hostile));

  // Keys are given in the order of the arguments, so the rest of the test can speak of 1, 2 and 3
  // for full.xml, nonumber.xml and hostile.xml.
  const CliRun imported = cli({"import", "--db", "t.db", "full.xml", "nonumber.xml", "hostile.xml"});
  ASSERT_EQ(imported.exitCode, 0) << describe(imported);
  // The same medicine and parties each time: named as possible resubmissions.
  EXPECT_EQ(imported.outLines(),
            (QStringList{"full.xml: 唯一编号 1",
                         "nonumber.xml: 唯一编号 2，可能是重新报送：与唯一编号 1 药品批准文号、委托方和受托方相同",
                         "hostile.xml: 唯一编号 3，可能是重新报送：与唯一编号 1、2 药品批准文号、委托方和受托方相同"}));

  // Neither "out" nor "out/sub" exists yet, so the export has to make the whole chain of folders.
  // The number in full.xml was set with blanks around it, and the file name expected below has
  // none.
  const CliRun exported = cli({"export", "--db", "t.db", "1", "2", "3", "-o", "out/sub"});
  ASSERT_EQ(exported.exitCode, 0) << describe(exported);
  EXPECT_EQ(readBytes("out/sub/苏WT040123.xml"), readBytes("full.xml"));
  EXPECT_EQ(readBytes("out/sub/SerialNo-2.xml"), readBytes("nonumber.xml"));
  // The acceptance number's separators stay inside the chosen folder.
  const QStringList written = QDir(path("out/sub")).entryList(QDir::Files | QDir::Hidden);
  ASSERT_EQ(written.size(), 3) << written.join(", ").toStdString();
  // The test does not fix how the separators are replaced. It finds the file by its content, which
  // is unique because hostile.xml differs from the other two in its acceptance number, and then
  // checks only that the name is not a hidden one.
  QString hostileName;
  for (const QString& name : written)
    if (readBytes("out/sub/" + name) == readBytes("hostile.xml")) hostileName = name;
  EXPECT_FALSE(hostileName.isEmpty());
  EXPECT_FALSE(hostileName.startsWith(u'.'));
  // Taken as a path from out/sub, "../../escape/x y" would lead to "escape" in the working folder.
  // With just one of the two steps up followed, it would be "out/escape", so both places are
  // looked at.
  EXPECT_FALSE(QFileInfo::exists(path("escape")));
  EXPECT_FALSE(QFileInfo::exists(path("out/escape")));
  // (Beside the database, SQLite's own -wal and -shm files that a reader leaves do not count.)
  int filesInWork = 0;
  // Hidden files are counted too, so a temporary file left behind by import or export would show.
  // The sum is three inputs, three exports and t.db, which makes 7; a new writeBytes() or
  // writeExchange() above this loop changes it.
  for (QDirIterator it(work.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
    const QString name = it.next();
    if (!name.endsWith("t.db-wal") && !name.endsWith("t.db-shm")) ++filesInWork;
  }
  EXPECT_EQ(filesInWork, 3 + 3 + 1) << "inputs, exports and the database, nothing else";

  // An existing file is kept unless --force.
  ASSERT_TRUE(writeBytes("out/sub/苏WT040123.xml", "older"));
  // "older" is unlike any exchange file, so a rewrite, even a partial one, is seen when the bytes
  // are read back. The same call with --force must then replace the content completely.
  const CliRun again = cli({"export", "--db", "t.db", "1", "-o", "out/sub"});
  expectCleanFailure(again, 1);
  EXPECT_TRUE(again.err.contains("已存在")) << describe(again);
  EXPECT_EQ(readBytes("out/sub/苏WT040123.xml"), QByteArray("older"));
  const CliRun forced = cli({"export", "--db", "t.db", "1", "-o", "out/sub", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << describe(forced);
  EXPECT_EQ(readBytes("out/sub/苏WT040123.xml"), readBytes("full.xml"));

  // A key that names nothing is reported; the others are still written.
  const CliRun partly = cli({"export", "--db", "t.db", "99", "2", "-o", "other"});
  // The unknown key stands first on purpose: file 2 can only be there if the run went on after the
  // failure, while the exit status still tells that something was not exported.
  expectCleanFailure(partly, 1);
  EXPECT_TRUE(partly.err.contains("唯一编号 99")) << describe(partly);
  EXPECT_EQ(readBytes("other/SerialNo-2.xml"), readBytes("nonumber.xml"));
  // A file where the folder should be.
  ASSERT_TRUE(writeBytes("plain", "x"));
  expectCleanFailure(cli({"export", "--db", "t.db", "1", "-o", "plain"}), 1);
}

// A memo in a file may hold raw line breaks besides its "U" marks: saved as the
// window saves what its memo control gives back, every break as CR LF, and every
// other character as it is.
TEST_F(CliTest, ImportedMemoIsStoredAsTheWindowStoresIt) {
  // The short memo "甲" gives the replacement below an exact piece of text to find. If the exchange
  // format wrote the element in another way, nothing would be replaced, the memo would stay "甲"
  // and the last comparison would fail.
  ApplicationRecord record = fullApplication();
  record.setText(FieldId::Memo, QStringLiteral("甲"));
  QString text = fromGb(exchangeFileBytes(record));
  text.replace(QStringLiteral("<Memo><![CDATA[甲]]>"), QStringLiteral("<Memo><![CDATA[甲\n乙U丙") + QChar(0xA0) + "丁]]>");
  ASSERT_TRUE(writeBytes("raw.xml", toGb(text)));
  const CliRun imported = cli({"import", "--db", "t.db", "raw.xml"});
  ASSERT_EQ(imported.exitCode, 0) << describe(imported);
  const CliRun shown = cli({"show", "--db", "t.db", "1", "--json"});
  const QJsonArray fields = QJsonDocument::fromJson(shown.out.toUtf8()).object().value("fields").toArray();
  // The size has to be asserted before the array is read by position: show gives the fields in
  // catalogue order, and indexOf() turns the field into its place in that order.
  ASSERT_EQ(fields.size(), kFieldCount) << describe(shown);
  // Both break forms end up alike: the raw line feed after 甲 and the "U" after 乙 each become CR
  // LF. The no-break space before 丁 must stay U+00A0 and not turn into a plain blank.
  EXPECT_EQ(fields[indexOf(FieldId::Memo)].toObject().value("value").toString(), QStringLiteral("甲\r\n乙\r\n丙\u00A0丁"));
}

TEST_F(CliTest, BadFilesAmongGoodOnesAreRefusedAndTheOthersGoOn) {
  // Only the medicine's name differs. The note on resubmission compares the acceptance number, the
  // approval number and the two parties, so good2.xml is still expected to name application 1, for
  // both reasons.
  ApplicationRecord second = fullApplication();
  second.setText(FieldId::DrugName, QStringLiteral("第二个药品"));
  ASSERT_TRUE(writeExchange("good1.xml", fullApplication()));
  ASSERT_TRUE(writeExchange("good2.xml", second));
  ASSERT_TRUE(writeBytes("notxml.xml", "this is no XML"));
  ASSERT_TRUE(writeBytes("empty.xml", ""));
  ASSERT_TRUE(writeBytes("wrongroot.xml", "<?xml version='1.0'?><Application><Register/></Application>"));
  // The date is swapped in the finished bytes, because a record holds a QDate and could not carry
  // a month 13. The file stays well-formed XML, so the refusal has to come from reading the field.
  QByteArray badDate = exchangeFileBytes(fullApplication());
  badDate.replace(toGb(exchangeDateText(QDate(2004, 3, 5))), "2004-13-05");
  ASSERT_TRUE(writeBytes("baddate.xml", badDate));
  ASSERT_TRUE(QDir(work.path()).mkdir("folder.xml"));
  {
    // Resizing a new file gives it a length one byte over the limit without writing its content.
    // The inner block closes the file before the companion opens it.
    QFile huge(path("huge.xml"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(kMaxExchangeFileSize + 1));
  }

  // "missing.xml" is never written, and "folder.xml" is a folder. A good file stands before and
  // after the bad ones, so the run has to pass over seven failures in a row to reach good2.xml.
  const QStringList bad = {"notxml.xml", "empty.xml", "wrongroot.xml", "baddate.xml",
                           "folder.xml", "missing.xml", "huge.xml"};
  const CliRun run = cli(QStringList{"import", "--db", "t.db", "good1.xml"} + bad + QStringList{"good2.xml"});
  expectCleanFailure(run, 1);
  EXPECT_EQ(run.outLines(),
            (QStringList{"good1.xml: 唯一编号 1",
                         "good2.xml: 唯一编号 2，可能是重新报送：与唯一编号 1 受理编号相同；与唯一编号 1 "
                         "药品批准文号、委托方和受托方相同"}));
  for (const QString& file : bad) {
    SCOPED_TRACE(file.toStdString());
    int lines = 0;
    // The text after the file name, ": 导入不成功：", has 8 characters, so the length check asks for a
    // reason of at least two more. For "empty.xml", 9 characters long, the line must have 19 or
    // more: 9 + 8 + 2. Exactly one such line per file is allowed.
    for (const QString& line : run.errLines())
      if (line.startsWith(file + QStringLiteral(": 导入不成功：")) && line.size() > file.size() + 9) ++lines;
    EXPECT_EQ(lines, 1) << describe(run);
  }
  EXPECT_TRUE(run.err.contains("9个文件中导入了2个，7个导入不成功")) << describe(run);
  EXPECT_EQ(listedKeys(), (QList<int>{1, 2}));
}

TEST_F(CliTest, ImportUsesTheDatabaseTheProgramChooses) {
  // config.ini beside the program says "access": dbs/EntDBS.db under the working folder.
  expectCleanFailure(cli({"list"}), 1);
  // Without --db, init-db makes the database that the settings choose, and the import and list
  // after it must find that same one. The list before it fails with 1, as SetUp made only t.db.
  ASSERT_EQ(cli({"init-db"}).exitCode, 0);
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  const CliRun run = cli({"import", "a.xml"});
  EXPECT_EQ(run.exitCode, 0) << describe(run);
  const CliRun listed = cli({"list", "--tsv"});
  // Two lines are the titles and one application. listedKeys() passes --db t.db, so it looks at
  // the other database, which must still be empty.
  EXPECT_EQ(listed.outLines().size(), 2) << describe(listed);
  EXPECT_EQ(listedKeys(), QList<int>{}) << "t.db is another database";
}

TEST_F(CliTest, DatabaseThatCannotBeUsedIsOneClearLine) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  // SQLite reads the header of a file only when it is first used, so opening notadb.db can succeed
  // and the error appear at the first statement. That later error has to reach the user in the
  // same form as a file that is not there.
  ASSERT_TRUE(writeBytes("notadb.db", QByteArray(4096, 'x')));
  ASSERT_TRUE(QDir(work.path()).mkdir("folder.db"));
  for (const char* db : {"missing.db", "folder.db", "notadb.db"}) {
    SCOPED_TRACE(db);
    for (const QStringList& args : {QStringList{"import", "a.xml"}, QStringList{"list"}, QStringList{"show", "1"},
                                    QStringList{"export", "1"}, QStringList{"delete", "--yes", "1"}}) {
      const CliRun run = cli(args + QStringList{"--db", db});
      expectCleanFailure(run, 1);
      // One line for the whole run, import included: when the database cannot be used, there is no
      // line per file and no closing count. The line must name the database, since that is what
      // the user has to correct.
      EXPECT_EQ(run.errLines().size(), 1) << describe(run);
      EXPECT_TRUE(run.err.contains(QString::fromLatin1(db))) << describe(run);
    }
  }
}

TEST_F(CliTest, LockedDatabaseSavesNothingAndSaysSo) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  {
    // A second connection, in the test's own process, takes the write lock with BEGIN IMMEDIATE
    // and keeps it while the companion runs. Others may still read under that lock, so the
    // companion can open the database and fails only when it saves.
    QSqlDatabase holder = QSqlDatabase::addDatabase("QSQLITE", "holder");
    holder.setDatabaseName(path("t.db"));
    ASSERT_TRUE(holder.open());
    QSqlQuery lock(holder);
    ASSERT_TRUE(lock.exec("BEGIN IMMEDIATE"));
    const CliRun run = cli({"import", "--db", "t.db", "a.xml"});
    expectCleanFailure(run, 1);
    EXPECT_TRUE(run.err.contains("a.xml: 保存出错：")) << describe(run);
    EXPECT_TRUE(run.err.contains("locked")) << describe(run);
    ASSERT_TRUE(lock.exec("ROLLBACK"));
    lock.finish();
    holder.close();
  }
  // Qt wants no query or connection object left when a connection is removed, which is why the
  // lock and its holder live in the block above. With the lock gone, the list shows that the
  // refused import left no row.
  QSqlDatabase::removeDatabase("holder");
  EXPECT_EQ(listedKeys(), QList<int>{});
}

// The companion only ever adds applications: a later import is a new row, and
// every stored row stays as it was (its version too, so no window holding it is
// told it changed).
TEST_F(CliTest, ImportNeverTouchesAStoredApplication) {
  // The later application keeps the acceptance number and the parties of the first and changes
  // only the medicine's name. That is the case in which an import might be tempted to update the
  // stored row.
  ApplicationRecord later = fullApplication();
  later.setText(FieldId::DrugName, QStringLiteral("后来的药品"));
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_TRUE(writeExchange("b.xml", later));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);
  auto firstRow = [&] {
    QStringList values;
    // The row is read through a connection of the test's own and not through show, so that columns
    // the companion does not display are compared as well. The connection is gone again before the
    // next import starts.
    onDatabaseFile(path("t.db"), [&](QSqlQuery& query) {
      EXPECT_TRUE(query.exec("select * from Register where SerialNo = 1") && query.next());
      for (int i = 0; i < query.record().count(); ++i) values << query.value(i).toString();
    });
    return values;
  };
  const QStringList before = firstRow();
  const CliRun run = cli({"import", "--db", "t.db", "b.xml"});
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(firstRow(), before);
  EXPECT_EQ(listedKeys(), (QList<int>{1, 2}));
}

// An application longer than any import reads (saved by an earlier version, which
// read files of up to 16 MB) is exported as asked, with a warning that says so.
TEST_F(CliTest, AnExportNoImportReadsBackIsWrittenWithAWarning) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  // The same file is given twice, and --again has it saved a second time, which makes the rows 1
  // and 2. Row 1 stays of normal length and serves as the one that must give no warning.
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml", "a.xml", "--again"}).exitCode, 0);
  onDatabaseFile(path("t.db"), [&](QSqlQuery& query) {
    ASSERT_TRUE(query.prepare("update Register set Memo = ? where SerialNo = 2"));
    // The memo gets as many characters as the limit has bytes. 长 takes two bytes in the GB
    // encoding, so the memo alone is twice the limit, and the update goes straight to the table
    // because no import would take such a file.
    query.addBindValue(QString(int(kMaxExchangeFileSize), u'长'));
    ASSERT_TRUE(query.exec());
  });
  const CliRun run = cli({"export", "--db", "t.db", "1", "2", "-o", "out"});
  // The warning does not change the exit status. Both rows carry the same acceptance number, so
  // the two lines on stdout also need the export to give each application a file of its own in one
  // run without --force.
  ASSERT_EQ(run.exitCode, 0) << describe(run);
  EXPECT_EQ(run.outLines().size(), 2) << describe(run);
  ASSERT_EQ(run.errLines().size(), 1) << describe(run);
  EXPECT_TRUE(run.errLines()[0].startsWith(QStringLiteral("唯一编号 2：警告："))) << describe(run);
  EXPECT_TRUE(run.errLines()[0].contains(QStringLiteral("160 KB"))) << describe(run);
}

// Ctrl-C, a termination, and the terminal hanging up: each lets the file being
// saved finish, reports, and stops.
TEST_F(CliTest, CtrlCBetweenFilesKeepsEveryFinishedImportAndStops) {
  // The number only has to be large enough that the run is still busy when the signal arrives; the
  // check against kFiles further down tells when it is not. Numbers are padded to four digits:
  // file 7 is f0007.xml with the acceptance number WT040007.
  constexpr int kFiles = 400;
  QStringList args{"import", "--db", "t.db"};
  ApplicationRecord record = fullApplication();
  for (int i = 0; i < kFiles; ++i) {
    record.setText(FieldId::SerialNumber, QStringLiteral("WT04%1").arg(i, 4, 10, QLatin1Char('0')));
    const QString name = QStringLiteral("f%1.xml").arg(i, 4, 10, QLatin1Char('0'));
    ASSERT_TRUE(writeExchange(name, record));
    args << name;
  }
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    // The rows of the earlier signals stay in the database, so each round compares with what was
    // there before it. The signal is sent once stdout has its first line; waiting for that line
    // does not consume it, and cli() still collects it at the end.
    const QList<int> before = listedKeys();
    // Each run imports again what the one before saved.
    const CliRun run = cli(args + QStringList{"--again"}, {}, [signal](QProcess& process) {
      // Once the first file is saved.
      ASSERT_TRUE(process.waitForReadyRead(60000));
      ::kill(pid_t(process.processId()), signal);
    });
    EXPECT_FALSE(run.crashed) << describe(run);
    // 130 is 128 + 2, the status a shell gives for SIGINT. The companion returns it itself for all
    // three signals, so SIGTERM does not give 143, and a process killed by the signal would
    // already have failed the check above.
    EXPECT_EQ(run.exitCode, 130) << describe(run);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("已中断：%1个文件中导入了").arg(kFiles))) << describe(run);
    const QStringList lines = run.outLines();
    ASSERT_GE(lines.size(), 1);
    ASSERT_LT(lines.size(), kFiles) << "the run was not stopped";
    QList<int> reported;
    // "f0007.xml: 唯一编号 8，可能是重新报送：…" is first cut to "f0007.xml: 唯一编号 8", and what follows the
    // caption gives 8. Without the cut the rest of the note would stay behind the number and
    // toInt() would give 0.
    for (const QString& line : lines)
      reported << withoutResubmissionNote(line).section(QStringLiteral("唯一编号 "), 1).toInt();
    // Every file reported as saved is in the database, and nothing else is.
    EXPECT_EQ(listedKeys(), before + reported);
  }
}

// On a terminal a batch draws its progress on stderr, erased before each line
// that reports a file, and none is left once the run has said how it ended.
TEST_F(CliTest, AnImportShowsItsProgressOnATerminal) {
  ApplicationRecord record = fullApplication();
  for (const char* name : {"a.xml", "c.xml"}) {
    record.setText(FieldId::SerialNumber, QString::fromLatin1(name));
    ASSERT_TRUE(writeExchange(name, record));
  }
  ASSERT_TRUE(writeBytes("bad.xml", "not xml"));
  // A pseudo-terminal takes the place of the companion's stderr, put there in the child after
  // QProcess has set up its pipes. run.err therefore stays empty, and what the companion drew is
  // read from the master side.
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const CliRun run = cli({"import", "--db", "t.db", "a.xml", "bad.xml", "c.xml"}, {}, {}, [slave](QProcess& process) {
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
  });
  ::close(slave);
  // The test has closed its own slave end and the companion has exited, so read() returns an error
  // after the last bytes and ends the loop; with a slave still open it would block. The output
  // waits in the terminal's small buffer until then, so the batch must stay short.
  QByteArray shown;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, got);
  ::close(master);
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  EXPECT_EQ(run.outLines().size(), 2) << describe(run);
  const QString text = QString::fromUtf8(shown);
  // The count is of files dealt with, whether they were saved or not: "0/3" stands before the
  // first, and "2/3" comes after a.xml and the refused bad.xml.
  EXPECT_TRUE(text.contains(QStringLiteral("0/3"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("2/3"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\x1b[Kbad.xml: 导入不成功"))) << text.toStdString();
  // The erase sequence is three characters, ESC, "[" and "K", hence the 3. After the last one only
  // the closing line may follow: a "[" there would mean another bar or escape sequence. The line
  // ends in CR LF because the terminal turns the companion's line feed into both.
  const QString afterLastErase = text.mid(text.lastIndexOf(QStringLiteral("\x1b[K")) + 3);
  EXPECT_FALSE(afterLastErase.contains(u'[')) << text.toStdString();
  EXPECT_TRUE(afterLastErase.endsWith(QStringLiteral("3个文件中导入了2个，1个导入不成功\r\n"))) << text.toStdString();
}

// Imported in this order by the server test and by CliListTest, so entry 0 has key 1, entry 1 key
// 2 and entry 2 key 3. The expected keys of both lean on details here: 甲药业 is the start of 甲药业集团,
// and the dates fall on the edges of the ranges asked for.
const ListedApplication kListed[] = {
    {"WT040001", "甲药业", "乙制药", "阿司匹林片", "H1", "片剂", false, QDate(2004, 3, 5)},
    {"WT040005", "丙药业", "丁制药", "复方甘草片", "H2", "胶囊剂", true, QDate(2004, 6, 1)},
    {"WT040010", "甲药业集团", "戊制药", "维生素C片", "H3", "片剂", false, QDate(2005, 1, 1)},
};

TEST_F(CliServerTest, ImportListExportAndDeleteOnTheServer) {
  // The fixture has made an empty database on the server. From here on no command gets --db, so
  // each one has to find the server through the settings beside the copied program.
  ASSERT_EQ(cli({"init-db", "--server"}).exitCode, 0);
  QStringList args{"import"};
  for (size_t i = 0; i < std::size(kListed); ++i) {
    const QString name = QStringLiteral("s%1.xml").arg(i);
    ASSERT_TRUE(writeExchange(name, application(kListed[i])));
    args << name;
  }
  const CliRun imported = cli(args);
  ASSERT_EQ(imported.exitCode, 0) << describe(imported);
  ASSERT_EQ(imported.outLines().size(), 3);

  // The fixture's listedKeys() names t.db, so the server's rows need a helper of their own that
  // leaves the choice of database to the settings.
  const auto keys = [this](const QStringList& conditions) {
    const CliRun run = cli(QStringList{"list", "--json"} + conditions);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    QList<int> found;
    for (const auto& row : QJsonDocument::fromJson(run.out.toUtf8()).array()) found << row.toObject().value("SerialNo").toInt();
    return found;
  };
  EXPECT_EQ(keys({}), (QList<int>{1, 2, 3}));
  // 药业 occurs in all three names and the end date drops the application of 2005-01-01. The next
  // line shows that the end of the range is included: 2004-06-01 is the date of application 2
  // itself.
  EXPECT_EQ(keys({"--from", "2004-03-01", "--to", "2004-12-31", "--entrust", "药业"}), (QList<int>{1, 2}));
  EXPECT_EQ(keys({"--to", "2004-06-01"}), (QList<int>{1, 2}));
  const CliRun tsv = cli({"list", "--tsv", "--serial-from", "3"});
  ASSERT_EQ(tsv.outLines().size(), 2) << describe(tsv);
  // Field 9, counted from 0, is 填报日期. It is expected to be the day of the import, although the
  // record was made with dates in 2004.
  EXPECT_EQ(tsv.outLines()[1].split(u'\t').value(9), QDate::currentDate().toString("yyyy-MM-dd"));

  const CliRun exported = cli({"export", "2", "-o", "out"});
  ASSERT_EQ(exported.exitCode, 0) << describe(exported);
  // s1.xml is the second entry of the table, so it belongs to key 2: the numbers in the file names
  // are one less than the keys.
  EXPECT_EQ(readBytes("out/WT040005.xml"), readBytes("s1.xml"));

  EXPECT_EQ(cli({"delete", "--yes", "2"}).exitCode, 0);
  EXPECT_EQ(keys({}), (QList<int>{1, 3}));

  // The check rules on saved applications, with the lookup lists read from the server.
  const CliRun checked = cli({"check", "--saved", "--json", "--entrust", "甲"});
  // 甲 selects the applications 1 and 3, the ones left after the delete. Findings alone leave the
  // status at 0; with --strict, application 1, which is part of this selection, gives 1.
  EXPECT_EQ(checked.exitCode, 0) << describe(checked);
  const QJsonObject report = QJsonDocument::fromJson(checked.out.toUtf8()).object();
  EXPECT_TRUE(report.value("lookupListsChecked").toBool()) << describe(checked);
  EXPECT_EQ(report.value("applications").toArray().size(), 2) << describe(checked);
  EXPECT_EQ(cli({"check", "--saved", "--strict", "1"}).exitCode, 1);
}

// Checked as the server's cursor gives them, a page asked for while the one
// before is checked: every application once, in key order, across the pages.
TEST_F(CliServerTest, CheckSavedReadsEveryApplicationAcrossTheCursorsPages) {
  ASSERT_EQ(cli({"init-db", "--server"}).exitCode, 0);
  constexpr int kRows = 2501;  // two whole pages of the cursor and a part
  // The rows go in from key 2501 down to 1, so an order that merely followed insertion would come
  // out reversed. Keys 1000 and 2000, the last of each whole page, get an empty name, and every
  // other row one of its own, such as 乙7 for key 7.
  openServerDatabase()->exec(QStringLiteral("insert into Register (SerialNo, EnterpriseName, EntrustEntName) "
                                            "select i, '甲', case when i % 1000 = 0 then '' else '乙' || i end "
                                            "from generate_series(%1, 1, -1) i")
                                 .arg(kRows));
  const CliRun checked = cli({"check", "--saved", "--json"});
  ASSERT_EQ(checked.exitCode, 0) << describe(checked);
  const QJsonArray applications =
      QJsonDocument::fromJson(checked.out.toUtf8()).object().value("applications").toArray();
  ASSERT_EQ(applications.size(), kRows) << describe(checked);
  // Position i must hold key i + 1, which rules out a gap, a repeat or a change of order at once.
  // At a page's edge, for instance, positions 999 and 1000 must hold the keys 1000 and 1001.
  for (int i = 0; i < kRows; ++i) {
    ASSERT_EQ(applications[i].toObject().value("SerialNo").toInt(), i + 1);
    ASSERT_TRUE(applications[i].toObject().value("found").toBool());
  }
  const CliRun strict = cli({"check", "--saved", "--strict"});
  EXPECT_EQ(strict.exitCode, 1) << describe(strict);
}

// ---- check ----------------------------------------------------------------------

struct CheckCase {
  const char* file;
  std::function<QByteArray(QString)> content;  // from the text of a clean exchange file
  std::set<QString> errors;                    // exactly these error codes
  // An empty set is the stricter case: the loop then accepts no warning whatever. A case that also
  // provokes other warnings therefore has to name at least one of them.
  std::set<QString> warnings;                  // at least these warning codes
  // The names are looked for among the elements of errors and warnings together, so "baddate.xml"
  // can list RegisterDate here although its finding is an error.
  std::set<QString> warnedElements = {};       // at least these elements warned about
};

QByteArray gb(const QString& text) { return toGb(text); }
// The text comes by value, so the caller's copy stays as it was for the next case. Every
// occurrence is replaced, and a text that is not found leaves the file unchanged without any sign
// of it.
QString replaced(QString text, const QString& from, const QString& to) { return text.replace(from, to); }
QString element(const char* name, const QString& value) {
  // Both values are filled in by one arg() call, so a "%1" inside the value is not taken for a
  // place marker. The result has to match what exchangeFileBytes() writes character for character,
  // as the cases search for it.
  return QStringLiteral("<%1><![CDATA[%2]]></%1>").arg(QString::fromLatin1(name), value);
}

TEST_F(CliTest, CheckReportsEachKindOfProblem) {
  ApplicationRecord clean = ruleCleanApplication();
  clean.setText(FieldId::DrugName, QStringLiteral("复方甘草片"));
  const QString cleanText = fromGb(exchangeFileBytes(clean));
  const QString drug = element("DrugName", QStringLiteral("复方甘草片"));
  // The memo is encoded first, since the file holds its line breaks as "U" marks; the plain text
  // of the record would not be found in it.
  const QString memo = element("Memo", EncodeMemoText(clean.text(FieldId::Memo)));
  const QString date = element("RegisterDate", exchangeDateText(clean.date(FieldId::RegisterDate)));
  const QString kind = element("EntrustType", kEntrustTypeExtension);
  // Builds the content function of a case that differs from the good text in one replacement. The
  // two strings are captured by value because the function runs later, when the temporaries they
  // were made from are gone.
  const auto with = [](const QString& from, const QString& to) {
    return [from, to](const QString& text) { return gb(replaced(text, from, to)); };
  };

  // Neighbouring cases mark where a rule starts. The root's name may be in lower case, but
  // "register" and "drugname" may not. 2004-13-05 is an error, while 2004-3-5 only gives a warning
  // and is ignored. Lengths count characters and not bytes: 101 of 药 are one over the limit of
  // 100, and 3001 letters one over the memo's 3000.
  const std::vector<CheckCase> cases = {
      {"clean.xml", [](const QString& t) { return gb(t); }, {}, {}},
      {"notxml.xml", [](const QString&) { return QByteArray("plain text"); }, {"not-xml"}, {}},
      {"empty.xml", [](const QString&) { return QByteArray(); }, {"empty"}, {}},
      {"doctype.xml",
       [](const QString&) { return QByteArray("<?xml version='1.0'?><!DOCTYPE x [<!ENTITY e 'x'>]><EntrustRegister/>"); },
       {"doctype"}, {}},
      {"wrongroot.xml", with("EntrustRegister>", "Applications>"), {"wrong-root"}, {}},
      {"lowerroot.xml", with("EntrustRegister>", "entrustregister>"), {}, {}},
      {"noregister.xml", with("Register>\r\n", "register>\r\n"), {"no-register"}, {"ignored-element"}},
      {"baddate.xml", with(date, element("RegisterDate", "2004-13-05")), {"bad-date"}, {}, {"RegisterDate"}},
      {"odddate.xml", with(date, element("RegisterDate", "2004-3-5")), {}, {"date-ignored"}, {"RegisterDate"}},
      {"missing.xml", with(drug, QString()), {}, {"missing-element"}, {"DrugName"}},
      {"unknown.xml", with(drug, drug + element("Foo", "x") + element("drugname", "y")), {}, {"unknown-element"},
       {"Foo", "drugname"}},
      {"repeated.xml", with(drug, drug + drug), {}, {"repeated-element"}, {"DrugName"}},
      {"twice.xml", [](const QString& t) { return gb(replaced(t, "</EntrustRegister>", "<Register/></EntrustRegister>")); },
       {}, {"several-registers"}},
      {"kind.xml", with(kind, element("EntrustType", "委托加工")), {}, {"unknown-entrust-type"}, {"EntrustType"}},
      {"longline.xml", with(drug, element("DrugName", QString(101, u'药'))), {}, {"too-long"}, {"DrugName"}},
      {"longmemo.xml", with(memo, element("Memo", QString(3001, u'a'))), {}, {"too-long"}, {"Memo"}},
      {"blanks.xml", with(drug, element("DrugName", " 复方甘草片\t")), {}, {"blanks"}, {"DrugName"}},
      {"utf7.xml", [](const QString& t) { return replaced(t, "GB2312", "UTF-7").toUtf8(); }, {"encoding"}, {}},
      {"attributes.xml",
       [](const QString& t) {
         // The 17 attributes all have the same name, which XML forbids as well. As "limit" must be
         // the only error, the count has to be checked before a parser can object to the
         // repetition.
         return gb(replaced(t, "<EntrustRegister>", "<EntrustRegister" + QString(" a=''").repeated(17) + ">"));
       },
       {"limit"}, {}},
      {"toolarge.xml", with(memo, element("Memo", QString(kMaxExchangeFileSize, u'a'))), {"too-large"}, {}},
      {"noapplicant.xml", with(element("EntName", clean.takenText(FieldId::EntName)), element("EntName", " ")),
       {"nothing-to-save"}, {"blanks"}},
  };
  QStringList args{"check", "--json"};
  for (const CheckCase& c : cases) {
    ASSERT_TRUE(writeBytes(c.file, c.content(cleanText))) << c.file;
    args << c.file;
  }
  // A memo at its limit with a line break: the break counts once, as in the memo.
  ASSERT_TRUE(writeBytes("fullmemo.xml", gb(replaced(cleanText, memo, element("Memo", QString(2999, u'a') + "U")))));
  // This file goes last and has no entry in cases; the loop below knows it by its index. Its memo
  // is 2999 letters and one "U", 3000 in all. Counted as CR LF, the break would make it 3001 and
  // bring a warning.
  args << "fullmemo.xml";

  const CliRun run = cli(args);
  EXPECT_EQ(run.exitCode, 1) << describe(run);
  const QJsonArray files = QJsonDocument::fromJson(run.out.toUtf8()).object().value("files").toArray();
  // The reports are matched to the cases by position, so check has to give one for each file,
  // unreadable ones included, in the order of the arguments. The assertion also keeps cases[i] in
  // range.
  ASSERT_EQ(files.size(), int(cases.size()) + 1) << describe(run);
  for (int i = 0; i < files.size(); ++i) {
    const QJsonObject report = files[i].toObject();
    SCOPED_TRACE(report.value("file").toString().toStdString());
    std::set<QString> errors, warnings, elements;
    for (const auto& e : report.value("errors").toArray()) errors.insert(e.toObject().value("code").toString());
    for (const auto& w : report.value("warnings").toArray()) {
      warnings.insert(w.toObject().value("code").toString());
      elements.insert(w.toObject().value("element").toString());
      EXPECT_FALSE(w.toObject().value("message").toString().isEmpty());
    }
    for (const auto& e : report.value("errors").toArray()) elements.insert(e.toObject().value("element").toString());
    if (i == int(cases.size())) {
      EXPECT_TRUE(errors.empty() && warnings.empty()) << QJsonDocument(report).toJson().toStdString();
      continue;
    }
    const CheckCase& c = cases[i];
    // "ok" depends on errors alone: a file with warnings still passes, as longline.xml does.
    EXPECT_EQ(report.value("ok").toBool(), c.errors.empty());
    EXPECT_EQ(errors, c.errors) << QJsonDocument(report).toJson().toStdString();
    for (const QString& code : c.warnings) EXPECT_TRUE(warnings.count(code)) << code.toStdString();
    for (const QString& name : c.warnedElements) EXPECT_TRUE(elements.count(name)) << name.toStdString();
    if (c.warnings.empty()) {
      EXPECT_TRUE(warnings.empty()) << QJsonDocument(report).toJson().toStdString();
    }
  }

  // Text for people: one line per finding, and the exit status tells.
  const CliRun good = cli({"check", "clean.xml", "lowerroot.xml"});
  // lowerroot.xml passes here without a remark, just as in the JSON form. The next run adds one
  // file with a warning, one with an error and one that does not exist, and each must have its
  // line although the status is already 1.
  EXPECT_EQ(good.exitCode, 0) << describe(good);
  EXPECT_EQ(good.outLines(), (QStringList{"clean.xml: 通过", "lowerroot.xml: 通过"}));
  const CliRun mixed = cli({"check", "clean.xml", "longline.xml", "wrongroot.xml", "nothere.xml"});
  EXPECT_EQ(mixed.exitCode, 1) << describe(mixed);
  EXPECT_TRUE(mixed.out.contains("longline.xml:")) << describe(mixed);
  EXPECT_TRUE(mixed.out.contains(": 警告：DrugName有101个字符，其输入框最多只能输入100个 [too-long]"))
      << describe(mixed);
  EXPECT_TRUE(mixed.out.contains("wrongroot.xml: 错误：")) << describe(mixed);
  EXPECT_TRUE(mixed.out.contains("nothere.xml: 错误：")) << describe(mixed);
  EXPECT_FALSE(QFileInfo::exists(path("dbs"))) << "check never touches a database";
}

// ---- list -----------------------------------------------------------------------


class CliListTest : public CliTest {
 protected:
  // The base SetUp comes first because it makes t.db. The three applications are then imported in
  // one run, which gives them the keys 1 to 3 in the order of the table.
  void SetUp() override {
    CliTest::SetUp();
    QStringList args{"import", "--db", "t.db"};
    for (size_t i = 0; i < std::size(kListed); ++i) {
      const QString name = QStringLiteral("l%1.xml").arg(i);
      ASSERT_TRUE(writeExchange(name, application(kListed[i])));
      args << name;
    }
    ASSERT_EQ(cli(args).exitCode, 0);
  }
};

TEST_F(CliListTest, ConditionsAreTheSearchDialogs) {
  // Both ends of a range are included, and a range turned round finds nothing instead of being an
  // error. Names match in any part, so 甲药业 also finds 甲药业集团, but a kind must match whole: 药品委托生产
  // does not find 药品委托生产延期. "%" is an ordinary character, not a wildcard. Several conditions must
  // all hold: 甲 and 片剂 leave 1 and 3, and --serial-from 3 leaves 3.
  const struct {
    QStringList conditions;
    QList<int> keys;
  } cases[] = {
      {{}, {1, 2, 3}},
      {{"--from", "2004-03-01", "--to", "2004-12-31"}, {1, 2}},
      {{"--from", "2004-06-01"}, {2, 3}},
      {{"--to", "2004-06-01"}, {1, 2}},
      {{"--from", "2005-01-02", "--to", "2004-01-01"}, {}},
      {{"--serial-from", "2"}, {2, 3}},
      {{"--serial-to", "2"}, {1, 2}},
      {{"--serial-from", "2", "--serial-to", "2"}, {2}},
      {{"--number-from", "WT040002", "--number-to", "WT040010"}, {2, 3}},
      {{"--entrust", "甲药业"}, {1, 3}},
      {{"--accept", "丁"}, {2}},
      {{"--drug", "甘草"}, {2}},
      {{"--type", "药品委托生产延期"}, {2}},
      {{"--type", "药品委托生产"}, {1, 3}},
      {{"--approval", "H3"}, {3}},
      {{"--form", "胶囊"}, {2}},
      {{"--entrust", "%"}, {}},
      {{"--entrust", "甲", "--form", "片剂", "--serial-from", "3"}, {3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conditions.join(' ').toStdString());
    EXPECT_EQ(listedKeys(c.conditions), c.keys);
  }
}

// Terminal columns as a terminal counts them for the texts used here.
int columns(const QString& text) {
  // Counts code points, not UTF-16 units, and takes two columns for those from 0x1100 up. "剂型 H2"
  // gives 2 + 2 + 1 + 1 + 1 = 7. The rule is enough for the Chinese and Latin text of these tests,
  // not for combining or other zero-width characters.
  int width = 0;
  for (const char32_t c : text.toUcs4()) width += c >= 0x1100 ? 2 : 1;
  return width;
}

TEST_F(CliListTest, ColumnsAreTheGridsInEachForm) {
  const QStringList titles = {"唯一编号", "受理编号", "委托生产类型", "委托方企业名称", "药品名称", "药品规格",
                              "药品批准文号", "剂型", "受托方企业名称", "填报日期", "保存日期"};
  const CliRun tsv = cli({"list", "--db", "t.db", "--tsv"});
  ASSERT_EQ(tsv.exitCode, 0) << describe(tsv);
  const QStringList rows = tsv.outLines();
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0].split(u'\t'), titles);
  const QStringList second = rows[2].split(u'\t');
  // The table gives no specification, so the sixth cell is empty. It must still be there between
  // its tabs, or the row would have 10 cells and the later ones would move one title to the left.
  ASSERT_EQ(second.size(), 11);
  EXPECT_EQ(second.mid(0, 9), (QStringList{"2", "WT040005", "药品委托生产延期", "丙药业", "复方甘草片", "", "H2",
                                           "胶囊剂", "丁制药"}));
  EXPECT_EQ(second[9], QDate::currentDate().toString("yyyy-MM-dd"));

  const QJsonObject object = listed().at(1).toObject();
  EXPECT_EQ(object.value("SerialNo").toInt(), 2);
  EXPECT_EQ(object.value("DrugName").toString(), "复方甘草片");
  EXPECT_EQ(object.keys().size(), 11);

  // Aligned text: each column starts at the same terminal column in every row,
  // Chinese characters taking two.
  const CliRun text = cli({"list", "--db", "t.db"});
  ASSERT_EQ(text.exitCode, 0) << describe(text);
  const QStringList lines = text.outLines();
  ASSERT_EQ(lines.size(), 4);
  // Gives the terminal column at which a cell starts: the width of all the text before it, or -1
  // when the cell is not in the line.
  const auto startOf = [](const QString& line, const QString& cell) {
    const qsizetype at = line.indexOf(cell);
    return at < 0 ? -1 : columns(line.left(at));
  };
  const QStringList approval = {"药品批准文号", "H1", "H2", "H3"};
  const QStringList accept = {"受托方企业名称", "乙制药", "丁制药", "戊制药"};
  // 维生素C片 and 复方甘草片 both have five characters but take 9 and 10 columns. Padding by the number of
  // characters would put H3 one column off from H2, and this comparison with the title line would
  // show it.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(startOf(lines[i], approval[i]), startOf(lines[0], approval[0])) << lines[i].toStdString();
    EXPECT_EQ(startOf(lines[i], accept[i]), startOf(lines[0], accept[0])) << lines[i].toStdString();
  }
}

// ---- show -------------------------------------------------------------------------

TEST_F(CliTest, ShowGivesEveryFieldUnderACaptionThatTellsItApart) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);

  const CliRun json = cli({"show", "--db", "t.db", "1", "--json"});
  ASSERT_EQ(json.exitCode, 0) << describe(json);
  const QJsonArray fields = QJsonDocument::fromJson(json.out.toUtf8()).object().value("fields").toArray();
  ASSERT_EQ(fields.size(), kFieldCount);
  std::set<QString> captions;
  // This record never went through a file or the database, so the loop applies to it what import
  // and save do to each kind of field. The acceptance number set as "  苏WT040123\t", for one, is
  // expected without its blanks.
  const ApplicationRecord expected = fullApplication();
  for (int i = 0; i < kFieldCount; ++i) {
    const FieldDef& def = fieldCatalogue()[i];
    const QJsonObject field = fields[i].toObject();
    EXPECT_EQ(field.value("name").toString(), def.nameText());
    captions.insert(field.value("caption").toString());
    // As the window shows it after import and save: a letter U in a memo is a line break.
    const QString value = def.kind == FieldKind::Date       ? expected.date(def.id).toString("yyyy-MM-dd")
                          : def.kind == FieldKind::LongText ? DecodeMemoText(EncodeMemoText(expected.text(def.id)))
                                                            : expected.takenText(def.id);
    EXPECT_EQ(field.value("value").toString(), value) << def.name;
  }
  // A set drops repeats, so its size reaches the number of fields only when no two captions are
  // equal.
  EXPECT_EQ(captions.size(), size_t(kFieldCount)) << "every caption names one field";

  const CliRun text = cli({"show", "--db", "t.db", "1"});
  ASSERT_EQ(text.exitCode, 0) << describe(text);
  const QStringList lines = text.out.split(u'\n');
  // The caption must be followed by a blank, so one that is merely the start of a longer caption
  // does not match that line. The padding between caption and value is trimmed away; a caption
  // that is not found gives an empty string and fails the comparison.
  const auto lineOf = [&lines](const QString& caption) {
    for (const QString& line : lines)
      if (line.startsWith(caption + u' ')) return line.mid(caption.size()).trimmed();
    return QString();
  };
  EXPECT_EQ(lineOf("唯一编号"), "1");
  EXPECT_EQ(lineOf("受理编号"), "苏WT040123");
  // The five fields of study were filled with five different values, so two captions exchanged
  // between the parties or the persons would show here.
  EXPECT_EQ(lineOf("委托方法人代表所学专业"), "药学");
  EXPECT_EQ(lineOf("委托方质量负责人所学专业"), "药物分析");
  EXPECT_EQ(lineOf("受托方法人代表所学专业"), "化学制药");
  EXPECT_EQ(lineOf("受托方质量负责人所学专业"), "中药学");
  EXPECT_EQ(lineOf("受托方生产负责人所学专业"), "制药工程");
  EXPECT_EQ(lineOf("受理日期"), "2004-03-05");
  EXPECT_TRUE(text.out.contains("第二行")) << "long texts show all their lines";

  const CliRun missing = cli({"show", "--db", "t.db", "2"});
  expectCleanFailure(missing, 1);
  EXPECT_TRUE(missing.err.contains("唯一编号为2")) << describe(missing);
}

// ---- delete -----------------------------------------------------------------------

TEST_F(CliTest, DeleteAsksOnTheTerminalOrNeedsYes) {
  QStringList args{"import", "--db", "t.db"};
  // Each application gets an applicant named after its key, 企业1 for key 1 and so on, because the
  // question asked before a deletion quotes that name.
  for (int i = 0; i < 4; ++i) {
    const QString name = QStringLiteral("d%1.xml").arg(i);
    ApplicationRecord record = fullApplication();
    record.setText(FieldId::EntName, QStringLiteral("企业%1").arg(i + 1));
    ASSERT_TRUE(writeExchange(name, record));
    args << name;
  }
  ASSERT_EQ(cli(args).exitCode, 0);

  // No terminal to ask on, and no --yes: nothing is deleted.
  const CliRun refused = cli({"delete", "--db", "t.db", "1"}, "y\n");
  // The "y" does arrive on stdin, but through a pipe. An answer counts only from a terminal, so
  // the run ends as a usage error and points to --yes.
  expectCleanFailure(refused, 2);
  EXPECT_TRUE(refused.err.contains("--yes")) << describe(refused);
  EXPECT_EQ(listedKeys(), (QList<int>{1, 2, 3, 4}));

  const CliRun yes = cli({"delete", "--db", "t.db", "--yes", "1", "99"});
  // The key that exists is deleted even though the other one fails; the status 1 speaks for the
  // run as a whole.
  expectCleanFailure(yes, 1);
  EXPECT_EQ(yes.outLines(), QStringList{"唯一编号 1：已删除"});
  EXPECT_TRUE(yes.err.contains("唯一编号 99：删除失败")) << describe(yes);
  EXPECT_EQ(listedKeys(), (QList<int>{2, 3, 4}));

  const CliRun answered = cliOnTerminal({"delete", "--db", "t.db", "2", "3"}, "n\ny\n");
  // Both answers are typed ahead and wait in the terminal until they are read, one line per
  // question in the order of the keys: "n" keeps 2 and "y" deletes 3. Keeping an application is
  // not a failure, so the status is 0.
  EXPECT_EQ(answered.exitCode, 0) << describe(answered);
  EXPECT_TRUE(answered.err.contains("是否删除[企业2]企业的委托生产申报资料")) << describe(answered);
  EXPECT_TRUE(answered.err.contains("唯一编号 2：已保留")) << describe(answered);
  EXPECT_EQ(answered.outLines(), QStringList{"唯一编号 3：已删除"});
  EXPECT_EQ(listedKeys(), (QList<int>{2, 4}));
}

// ---- print, as far as it goes without an office ---------------------------------------

TEST_F(CliTest, PrintRefusesBeforeStartingAnOffice) {
  ASSERT_TRUE(writeExchange("a.xml", fullApplication()));
  ASSERT_EQ(cli({"import", "--db", "t.db", "a.xml"}).exitCode, 0);
  // Only application 1 is stored, so key 7 has to be refused, and no PDF may be left under the
  // name that was asked for.
  const CliRun missing = cli({"print", "--db", "t.db", "7", "--pdf", "x.pdf"});
  expectCleanFailure(missing, 1);
  EXPECT_TRUE(missing.err.contains("唯一编号为7")) << describe(missing);
  EXPECT_FALSE(QFileInfo::exists(path("x.pdf")));

  ASSERT_TRUE(writeBytes("old.pdf", "keep me"));
  const CliRun exists = cli({"print", "--db", "t.db", "1", "--pdf", "old.pdf"});
  expectCleanFailure(exists, 1);
  // An existing PDF is treated as an existing export is: it stays as it was, and the message names
  // the option that would replace it.
  EXPECT_TRUE(exists.err.contains("--force")) << describe(exists);
  EXPECT_EQ(readBytes("old.pdf"), QByteArray("keep me"));
  // A missing folder is a failure here, whereas export makes the folder given with -o.
  expectCleanFailure(cli({"print", "--db", "t.db", "1", "--pdf", "nofolder/x.pdf"}), 1);
}

}  // namespace
}  // namespace ondrevel::testing
