#pragma once
// The subcommands, each in a file of its own; main.cpp's table names them. Each
// takes its arguments without the command's name and returns the exit status;
// a UsageError or another exception it throws ends it with a line on stderr.
#include <QStringList>

namespace ondrevel::cli {

int initDatabase(const QStringList& args);        // init-db
int importFiles(const QStringList& args);         // import
int exportApplications(const QStringList& args);  // export
int checkFiles(const QStringList& args);          // check (and check --saved)
int listApplications(const QStringList& args);    // list
int showApplication(const QStringList& args);     // show
int deleteApplications(const QStringList& args);  // delete
int printApplications(const QStringList& args);   // print

}  // namespace ondrevel::cli
