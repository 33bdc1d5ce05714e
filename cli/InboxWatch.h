#pragma once
// `import --watch`: the office's inbox. Files are taken as they arrive in a folder,
// each once it is whole, imported as `import` imports it, and put aside: into the
// done folder when imported (or imported before), into the rejected folder with
// the reason beside it when the import refused it. The kernel says what changes
// in the folder (inotify); nothing is polled.
//
// A file is whole once it was renamed into the folder, or once no program holds
// it open for writing and it has not changed for the settle time. Hidden files
// (a name starting with ".") are left alone: that is where a writer can put a
// file it is still writing. The database knows each imported content, so a
// watch stopped at any moment (killed included) and started again imports
// nothing twice: a file found imported is only put aside. A file that vanishes
// is forgotten; a database or disk that fails leaves the file where it is, to be
// tried again later.
#include <QString>

namespace ondrevel::cli {

class CommandLine;
class ImportRun;
struct RunReport;

struct InboxFolders {
  QString inbox;
  QString done;
  QString rejected;
  int settleMs = 3000;
};

// The folders and the settle time of --watch, --done, --rejected and --settle;
// the done and rejected folders are made when missing. Throws UsageError.
InboxFolders inboxFoldersFrom(const CommandLine& parser);

// Watches until a Ctrl-C, SIGTERM or SIGHUP (after the file being imported),
// then gives 130; 1 when the watch cannot go on (the inbox is gone).
int watchInbox(const InboxFolders& folders, ImportRun& importRun, const RunReport& report);

}  // namespace ondrevel::cli
