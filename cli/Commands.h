#pragma once
// The subcommands, each in a file of its own; main.cpp's table names them. Each
// takes its arguments without the command's name and returns the exit status;
// a UsageError or another exception it throws ends it with a line on stderr.
//
// A new subcommand: its file (in CMakeLists.txt), its function here, its row in
// main.cpp's table, and the English of its help texts in
// packaging/manuals/english.json (the manual pages are made from the help). One
// that works on several files or keys hands them to an ItemRun, which stops on
// Ctrl-C, shows the progress and ends the run as every other command does.
#include <QStringList>

namespace ondrevel::cli {

int initDatabase(const QStringList& args);        // init-db
int importFiles(const QStringList& args);         // import
int exportApplications(const QStringList& args);  // export
int checkFiles(const QStringList& args);          // check (and check --saved)
int listApplications(const QStringList& args);    // list
int reportApplications(const QStringList& args);  // report
int showApplication(const QStringList& args);     // show
int deleteApplications(const QStringList& args);  // delete
int printApplications(const QStringList& args);   // print

}  // namespace ondrevel::cli
