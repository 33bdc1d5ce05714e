#pragma once
// Runs the built ondrevel-cli as a person runs it: a separate process in a
// temporary working folder, on a real SQLite database file.
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "exchange/ExchangeFile.h"
#include "record/ApplicationRecord.h"
#include "tests/support/TestSupport.h"

inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace ondrevel::testing {

struct CliRun {
  int exitCode = -1;
  bool crashed = false;
  QString out;
  QString err;
  QStringList outLines() const { return out.split(u'\n', Qt::SkipEmptyParts); }
  QStringList errLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
};

inline std::string describe(const CliRun& run) {
  return QStringLiteral("exit %1\n--- stdout\n%2--- stderr\n%3").arg(run.exitCode).arg(run.out, run.err).toStdString();
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.isValid());
    const CliRun created = cli({"init-db", "--db", "t.db"});
    ASSERT_EQ(created.exitCode, 0) << describe(created);
  }

  // The companion run; a test may run a copy that sits in another program folder.
  QString program() const { return m_program.isEmpty() ? builtProgramFolder() + QStringLiteral("ondrevel-cli") : m_program; }
  void useProgram(const QString& path) { m_program = path; }

  QString path(const QString& name) const { return work.filePath(name); }

  // Runs the companion and waits for it. `during` runs once it has started (to
  // write to it or signal it); `setUp` prepares the process before the start.
  CliRun cli(const QStringList& args, const QByteArray& input = {},
             const std::function<void(QProcess&)>& during = {},
             const std::function<void(QProcess&)>& setUp = {}) const {
    QProcess process;
    process.setWorkingDirectory(work.path());
    if (setUp) setUp(process);
    process.start(program(), args);
    CliRun run;
    if (!process.waitForStarted(30000)) {
      run.err = QStringLiteral("could not start ") + program();
      return run;
    }
    if (!input.isNull()) process.write(input);
    process.closeWriteChannel();
    if (during) during(process);
    process.waitForFinished(300000);
    run.crashed = process.exitStatus() != QProcess::NormalExit;
    run.exitCode = run.crashed ? -1 : process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }

  // Runs with stdin on a pseudo-terminal, where a person types `typed`.
  CliRun cliOnTerminal(const QStringList& args, const QByteArray& typed) const {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    const CliRun run = cli(
        args, {}, [master, typed](QProcess&) { (void)!::write(master, typed.constData(), size_t(typed.size())); },
        [slave](QProcess& process) { process.setChildProcessModifier([slave] { ::dup2(slave, STDIN_FILENO); }); });
    ::close(slave);
    ::close(master);
    return run;
  }

  // The database's rows as `list --json` gives them.
  QJsonArray listed(const QStringList& conditions = {}) const {
    const CliRun run = cli(QStringList{"list", "--db", "t.db", "--json"} + conditions);
    EXPECT_EQ(run.exitCode, 0) << describe(run);
    return QJsonDocument::fromJson(run.out.toUtf8()).array();
  }
  QList<int> listedKeys(const QStringList& conditions = {}) const {
    QList<int> keys;
    for (const auto& row : listed(conditions)) keys << row.toObject().value("SerialNo").toInt();
    return keys;
  }

  bool writeBytes(const QString& name, const QByteArray& bytes) const { return writeTextFile(path(name), bytes); }
  bool writeExchange(const QString& name, const ApplicationRecord& record) const {
    return writeBytes(name, exchangeFileBytes(record));
  }
  QByteArray readBytes(const QString& name) const {
    QFile file(path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir work;

 private:
  QString m_program;
};

// An import's line without what it says of the earlier applications the file may
// repeat ("，可能是重新报送：…"), for the tests of other things whose files share
// their medicine and parties.
inline QString withoutResubmissionNote(const QString& line) {
  const qsizetype at = line.indexOf(QStringLiteral("，可能是重新报送："));
  return at < 0 ? line : line.left(at);
}

// One application with every field filled: blanks around single-line values (the
// file holds them trimmed), memos with CR LF line breaks, blanks at their ends and
// a letter U, the second application kind, three dates.
inline ApplicationRecord fullApplication() {
  ApplicationRecord r;
  for (const FieldDef& def : fieldCatalogue()) {
    switch (def.kind) {
      case FieldKind::LineText: r.setText(def.id, def.accessibleName() + QStringLiteral("值")); break;
      case FieldKind::LongText:
        r.setText(def.id, QStringLiteral("  第一行 UV\r\n第二行\r\n\r\n第四行  "));
        break;
      case FieldKind::Choice: r.setText(def.id, kEntrustTypeExtension); break;
      case FieldKind::Date: break;
    }
  }
  r.setDate(FieldId::RegisterDate, QDate(2004, 3, 5));
  r.setDate(FieldId::IdeaDate1, QDate(2004, 3, 20));
  r.setDate(FieldId::IdeaDate2, QDate(2005, 1, 1));
  r.setText(FieldId::SerialNumber, QStringLiteral("  苏WT040123\t"));
  r.setText(FieldId::DrugName, QStringLiteral("复方甘草片 "));
  r.setText(FieldId::DrugWH, QStringLiteral("国药准字H32020001"));
  r.setText(FieldId::EntrustFRZY, QStringLiteral("药学"));
  r.setText(FieldId::EntrustZLFZRZY, QStringLiteral("药物分析"));
  r.setText(FieldId::AcceptFRZY, QStringLiteral("化学制药"));
  r.setText(FieldId::AcceptZLFZRZY, QStringLiteral("中药学"));
  r.setText(FieldId::AcceptSCFZRZY, QStringLiteral("制药工程"));
  return r;
}

// fullApplication() with values that pass every check rule against the lookup
// lists of a database made by init-db.
inline ApplicationRecord ruleCleanApplication() {
  ApplicationRecord r = fullApplication();
  r.setText(FieldId::EntrustZip, QStringLiteral("210009"));
  r.setText(FieldId::AcceptZip, QStringLiteral(" 310012 "));
  r.setText(FieldId::EntrustLXRDH, QStringLiteral("025-83271234转123"));
  r.setText(FieldId::EntrustLXRFax, QStringLiteral("(025)83271235"));
  r.setText(FieldId::EntrustLXRSJ, QStringLiteral("13812345678"));
  r.setText(FieldId::AcceptLXRDH, QStringLiteral("0571-88231234"));
  r.setText(FieldId::AcceptLXRFax, QString());
  r.setText(FieldId::AcceptLXRSJ, QStringLiteral("13998765432"));
  r.setText(FieldId::DrugJX, QStringLiteral("片剂"));
  r.setText(FieldId::AcceptFRZY, QStringLiteral("化学"));
  return r;
}

// A small application for lists: the searched columns and the acceptance date.
struct ListedApplication {
  const char* serialNumber;
  const char* entrust;
  const char* accept;
  const char* drug;
  const char* approval;
  const char* form;
  bool extension;
  QDate registerDate;
};

inline ApplicationRecord application(const ListedApplication& a) {
  ApplicationRecord r = ApplicationRecord::empty(QDate(2004, 1, 1));
  r.setText(FieldId::SerialNumber, QString::fromUtf8(a.serialNumber));
  r.setText(FieldId::EntName, QString::fromUtf8(a.entrust));
  r.setText(FieldId::EntrustEntName, QString::fromUtf8(a.entrust));
  r.setText(FieldId::AcceptEntName, QString::fromUtf8(a.accept));
  r.setText(FieldId::DrugName, QString::fromUtf8(a.drug));
  r.setText(FieldId::DrugWH, QString::fromUtf8(a.approval));
  r.setText(FieldId::DrugJX, QString::fromUtf8(a.form));
  r.setText(FieldId::EntrustType, a.extension ? kEntrustTypeExtension : kEntrustTypeContract);
  r.setDate(FieldId::RegisterDate, a.registerDate);
  return r;
}

}  // namespace ondrevel::testing
