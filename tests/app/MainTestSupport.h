#pragma once
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <ostream>

#include "app/Fdm.h"
#include "record/ApplicationRecord.h"
#include "tests/support/TestSupport.h"

namespace ondrevel {
// Failures show the fields that hold something, one per line.
void PrintTo(const ApplicationRecord& record, std::ostream* out);
}  // namespace ondrevel

namespace ondrevel::testing {

// An application with every text field filled (long texts with blanks around and
// a line break inside), a firm's name, the application kind and three dates.
ApplicationRecord sampleRecord();

// A program folder with config.ini (connect=access) and the skin, a working
// directory holding a new local database (schema and lookup data), and the data
// module connected to it as the program-wide `dm`. "Today" is 5 March 2004.
// The user's data folder (and so the recovery folder), private to one test.
class ScopedDataFolder {
 public:
  ScopedDataFolder();
  ~ScopedDataFolder();
  QString path() const { return m_folder.path(); }

 private:
  QTemporaryDir m_folder;
  QByteArray m_previous;
};

// A process id that surely runs no program any more.
qint64 pidOfAnEndedProcess();

// Puts `text` into the recovery folder as the recovery file `name`.json that a
// run which did not end normally leaves, beside a lock naming a process that
// has ended (when `withLock`).
bool leaveRecoveryFile(const QString& name, const QByteArray& text, bool withLock = true);

class ProgramEnvironment {
 public:
  // `withSkin` false leaves skin/ out of the program folder.
  explicit ProgramEnvironment(bool withSkin = true);
  ~ProgramEnvironment();

  QString folder() const { return m_folder.path(); }
  Tdm& data() { return *m_data; }

  static QDate today() { return QDate(2004, 3, 5); }

 private:
  QTemporaryDir m_folder;
  std::unique_ptr<ScopedWorkingDirectory> m_workingDirectory;
  std::unique_ptr<ScopedProgramFolder> m_programFolder;
  ScopedClock m_clock{QDateTime(QDate(2004, 3, 5), QTime(10, 30))};
  std::unique_ptr<Tdm> m_data;
};

}  // namespace ondrevel::testing
