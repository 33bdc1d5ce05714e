/*
 * Gathers the names of the files a command works on, from its arguments, from standard input and
 * from list files. givenFiles() takes the arguments first, putting the names read for "-" where it
 * stood, and then the lists of --files-from. Both sorts of list pass through namesFromList(),
 * which cuts the bytes into names and decodes each one. addFileListOptions() has to be called
 * before the command line is parsed, because givenFiles() asks for those options.
 */
#include "cli/FileList.h"

#include <unistd.h>

#include <QByteArray>
#include <cerrno>

#include "cli/CommandLine.h"
#include "cli/TerminalText.h"
#include "platform/BoundedFile.h"
#include "platform/Errors.h"
#include "platform/NativeFileName.h"

namespace ondrevel::cli {
namespace {

const QString kStandardInput = QStringLiteral("-");

// A list of a million names of a hundred bytes each, and room to spare.
constexpr qint64 kMaxListSize = qint64(256) << 20;

QByteArray readStandardInput() {
  QByteArray bytes;
  char piece[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, piece, sizeof piece);
    // A signal that interrupts the wait is no error, so the read is tried again and the names read
    // so far are kept.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw UsageError{QStringLiteral("无法读取标准输入：%1").arg(systemReason(errno))};
    if (n == 0) return bytes;
    bytes.append(piece, qsizetype(n));
    // Checked after each piece, so the buffer passes the limit by at most one piece of 64 KB.
    if (bytes.size() > kMaxListSize)
      throw UsageError{QStringLiteral("标准输入上的文件名清单超过了%1").arg(fileSizeText(kMaxListSize))};
  }
}

// A name as the command line gives it: bytes kept as they are on a UTF-8 terminal.
QString nameOf(QByteArrayView bytes) {
  const TerminalCharset& charset = TerminalCharset::current();
  return charset.isUtf8() ? fileNameFromNative(bytes) : charset.decode(bytes);
}

}  // namespace

void addFileListOptions(CommandLine& parser) {
  parser.addOption({QStringLiteral("files-from"),
                    QStringLiteral("另从此文件读取文件名，每行一个（“-”为标准输入）。"), QStringLiteral("清单")});
  parser.addOption({{QStringLiteral("0"), QStringLiteral("null")},
                    QStringLiteral("文件名清单以NUL字符分隔（如 find -print0 的输出），而不是每行一个。")});
}

QStringList namesFromList(const QByteArray& bytes, bool nulSeparated) {
  QStringList names;
  const char separator = nulSeparated ? '\0' : '\n';
  qsizetype from = 0;
  while (from < bytes.size()) {
    qsizetype end = bytes.indexOf(separator, from);
    // The last name needs no separator: "a\nb" gives two names, and "a\n" gives one.
    if (end < 0) end = bytes.size();
    QByteArrayView name(bytes.constData() + from, end - from);
    // A list written on Windows ends its lines in CR LF.
    if (!nulSeparated && name.endsWith('\r')) name.chop(1);
    if (!name.isEmpty()) names << nameOf(name);
    from = end + 1;
  }
  return names;
}

QStringList givenFiles(const CommandLine& parser) {
  const bool nul = parser.isSet(QStringLiteral("null"));
  bool stdinTaken = false;
  const auto fromStandardInput = [&] {
    // The first reading runs to the end of input, so a second would find nothing and its names
    // would be missing without a word.
    if (stdinTaken) throw UsageError{QStringLiteral("标准输入只能读取一次（“-”与 --files-from - 只能用一个）")};
    stdinTaken = true;
    return namesFromList(readStandardInput(), nul);
  };
  QStringList files;
  for (const QString& argument : parser.positionalArguments()) {
    if (argument == kStandardInput)
      files << fromStandardInput();
    else
      files << argument;
  }
  for (const QString& list : parser.values(QStringLiteral("files-from"))) {
    if (list == kStandardInput) {
      files << fromStandardInput();
      continue;
    }
    const FileRead read = readFileBounded(list, kMaxListSize);
    if (!read.ok()) throw UsageError{QStringLiteral("无法读取文件名清单：%1").arg(read.message)};
    files << namesFromList(read.bytes, nul);
  }
  // Checked last, because only the loop over the arguments shows whether "-" was among them.
  if (nul && !stdinTaken && !parser.isSet(QStringLiteral("files-from")))
    throw UsageError{QStringLiteral("-0 只用于从标准输入（“-”）或 --files-from 读取的文件名清单")};
  return files;
}

}  // namespace ondrevel::cli
