#pragma once
// The files a command is given: its arguments, where "-" stands for the names
// read from standard input, and the names in the file of --files-from; one a line
// (a line end of CR LF counts as one), or NUL-separated with -0, as
// `find … -print0` writes them. Names read so are taken as they are: blanks,
// line breaks (with -0), leading dashes and bytes that are not UTF-8 included.
#include <QStringList>

namespace ondrevel::cli {

class CommandLine;

// --files-from FILE and -0.
void addFileListOptions(CommandLine& parser);

// The files in the order given. Throws UsageError when standard input is asked
// for twice or a list cannot be read.
QStringList givenFiles(const CommandLine& parser);

// Names out of a list's bytes, as above (empty names are passed over).
QStringList namesFromList(const QByteArray& bytes, bool nulSeparated);

}  // namespace ondrevel::cli
