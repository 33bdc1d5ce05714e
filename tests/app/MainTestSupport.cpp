/*
 * Supplies the window tests with a filled record, a private data folder, staged recovery files and
 * a ready program environment. ProgramEnvironment uses one temporary folder as both program and
 * working folder, and publishes its data module as dm for as long as it lives.
 */
#include "tests/app/MainTestSupport.h"

#include <QDir>
#include <QProcess>
#include <stdexcept>

#include "app/RecoveryFile.h"
#include "db/Schema.h"

namespace ondrevel {

void PrintTo(const ApplicationRecord& record, std::ostream* out) {
  for (const FieldDef& def : fieldCatalogue()) {
    // An invalid date turns into an empty string and is skipped like an empty text.
    const QString value = def.kind == FieldKind::Date ? record.date(def.id).toString(Qt::ISODate)
                                                      : record.text(def.id);
    if (!value.isEmpty()) *out << "\n  " << def.name << "=" << value.toStdString();
  }
}

}  // namespace ondrevel

namespace ondrevel::testing {

ApplicationRecord sampleRecord() {
  ApplicationRecord record = ApplicationRecord::empty(QDate(2004, 3, 5));
  for (const FieldDef& def : fieldCatalogue()) {
    if (def.kind == FieldKind::LineText) record.setText(def.id, QStringLiteral("内容") + def.nameText());
    if (def.kind == FieldKind::LongText) record.setText(def.id, QStringLiteral("  一行\r\n二行 ") + def.nameText());
  }
  // These must follow the loop, which would otherwise overwrite them. The dates satisfy the date
  // rules for a today of 5 March 2004: accepted on 1 March, both opinions later.
  record.setText(FieldId::EntName, QStringLiteral("华北制药厂"));
  record.setText(FieldId::EntrustType, kEntrustTypeExtension);
  record.setDate(FieldId::RegisterDate, QDate(2004, 3, 1));
  record.setDate(FieldId::IdeaDate1, QDate(2004, 4, 2));
  record.setDate(FieldId::IdeaDate2, QDate(2005, 1, 1));
  return record;
}

ScopedDataFolder::ScopedDataFolder() : m_previous(qgetenv("XDG_DATA_HOME")) {
  qputenv("XDG_DATA_HOME", m_folder.path().toLocal8Bit());
}

// A variable that was unset comes back empty, which the XDG convention treats as unset.
ScopedDataFolder::~ScopedDataFolder() { qputenv("XDG_DATA_HOME", m_previous); }

qint64 pidOfAnEndedProcess() {
  QProcess process;
  process.start(QStringLiteral("/bin/true"), {});
  process.waitForStarted();
  // Read while the process is still known to QProcess: after it has finished, processId() returns
  // 0.
  const qint64 pid = process.processId();
  process.waitForFinished();
  return pid;
}

bool leaveRecoveryFile(const QString& name, const QByteArray& text, bool withLock) {
  const QString stem = recoveryFolder() + u'/' + name;
  // A fresh data folder has no recovery folder yet, and writing a file does not create one.
  QDir().mkpath(recoveryFolder());
  if (!writeTextFile(stem + QStringLiteral(".json"), text)) return false;
  return !withLock ||
         writeTextFile(stem + QStringLiteral(".lock"), QByteArray::number(pidOfAnEndedProcess()) + "\nondrevel\n\n");
}

ProgramEnvironment::ProgramEnvironment(bool withSkin) {
  copyProgramFiles(folder());
  if (!withSkin) QDir(folder() + QStringLiteral("/skin")).removeRecursively();
  createLocalDatabase(folder() + QStringLiteral("/dbs/EntDBS.db"));
  m_workingDirectory = std::make_unique<ScopedWorkingDirectory>(folder());
  m_programFolder = std::make_unique<ScopedProgramFolder>(folder() + u'/');
  // The clock member is set before this body runs, so the data module already starts on 5 March
  // 2004.
  m_data = std::make_unique<Tdm>(folder() + u'/');
  if (!m_data->isConnected()) throw std::runtime_error("the test database did not open");
  dm = m_data.get();
}

ProgramEnvironment::~ProgramEnvironment() {
  // Cleared first, so dm never points to a module being destroyed.
  dm = nullptr;
  m_data.reset();
}

}  // namespace ondrevel::testing
