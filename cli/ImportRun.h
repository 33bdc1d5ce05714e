#pragma once
// What `import` does with one exchange file, for the files given at once and for
// those that arrive in a watched folder alike: read exactly as the window's Import
// reads it, saved exactly as the window's first Save of an imported application
// saves it, recorded by its content's digest so that it is never saved twice, and
// named as a possible resubmission of the saved applications it shares a key with.
#include <QString>

#include "cli/ItemRun.h"
#include "db/ImportedFiles.h"
#include "db/RegisterStore.h"
#include "db/SubmissionKeys.h"

namespace ondrevel {
class Database;
}

namespace ondrevel::cli {

class ImportRun {
 public:
  // Brings the database's tables up to date for an import; throws OndrevelError.
  ImportRun(Database& database, bool again);

  ItemOutcome importFile(const QString& file);

  // Whether the last file that was not saved failed for the database's sake (it
  // is locked, full or out of reach), not for its own: the file may be tried again.
  bool lastFailureWasTheDatabase() const { return m_lastFailureWasTheDatabase; }

  // What became of the run's files, for its last line.
  QString summary(const RunTally& tally) const;
  // Why the run stopped before its last file.
  QString stopReason() const;

 private:
  Database& m_database;
  ImportedFiles m_importedFiles;
  RegisterStore m_store;
  SubmissionKeys m_submissionKeys;
  bool m_again;
  int m_refused = 0;
  int m_notSaved = 0;
  int m_storeFailuresInRow = 0;
  bool m_connectionLost = false;
  bool m_lastFailureWasTheDatabase = false;
};

}  // namespace ondrevel::cli
