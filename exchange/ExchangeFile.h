#pragma once
#include <QByteArray>
#include <QString>

#include "record/ApplicationRecord.h"
#include "record/EntrustRegister.h"

namespace ondrevel {

// The exchange file: how one application travels to the regulator and back.
// Everything here works on values (a record in, bytes out, and back), so the main
// window, the command-line companion and the tests share it; nothing here shows a
// message or touches a widget.

// ---- Memo line breaks -------------------------------------------------------------
// Inside the file a memo's line break is the letter "U". Both transforms work on
// characters, never on bytes, so no double-byte character can be split.

// CR is dropped, LF becomes "U", everything else (a typed "U" too) is kept.
QString EncodeMemoText(const QString& memo);
// Every "U" becomes CR LF, everything else is kept.
QString DecodeMemoText(const QString& exchangeText);

// ---- Writing ----------------------------------------------------------------------

// The whole exchange file of `record`, exact to the byte: GB2312 (written as
// GB18030, which gives every GB2312 character its GB2312 bytes), CR LF line ends,
// no byte-order mark. Single-line values are trimmed, memos encoded, dates written
// as 2004年03月05日. A value holding "]]>" is split over two CDATA sections so the
// file stays readable. Throws OndrevelError when a value holds a character that an
// XML file cannot carry (control characters other than tab and line breaks).
QByteArray exchangeFileBytes(const ApplicationRecord& record);

// The name the file is written under: the chosen name trimmed, with ".XML" appended
// unless its last path component already ends in ".xml" (any letter case).
QString exchangeFileName(const QString& chosen);

// Writes `bytes` (an exchangeFileBytes() result) as writeExchangeFile() does.
void writeExchangeBytes(const QString& path, const QByteArray& bytes);

// Writes the file through a temporary file that replaces `path` only once it was
// written completely, so a failed export never leaves a truncated file in place of
// an older one. Throws OndrevelError with a message when the file cannot be
// created, written or put in place.
void writeExchangeFile(const QString& path, const ApplicationRecord& record);

// ---- Reading ----------------------------------------------------------------------

enum class ParseStatus {
  Ok,
  Unreadable,  // missing, unreadable, too large, not well-formed, unsafe, or a bad date
  WrongRoot,   // well-formed, but the root element is not EntrustRegister (any case)
};

struct ParseResult {
  ParseStatus status = ParseStatus::Unreadable;
  QString reason;  // why the file was refused (for the command-line companion); empty when Ok
  // Unreadable only: the file was read, but one of its dates cannot be converted
  // (the reason names the field and the value).
  bool badDate = false;
  bool ok() const { return status == ParseStatus::Ok; }
};

// What a file may be, so that every file is answered, read or refused, in under two
// seconds, in the window too. A real exchange file is at most some sixty kilobytes
// (every field full to its input limit), has about a hundred nodes, three levels and
// no attribute at all. The parser's costs grow with the bytes and the nodes, and
// with the square of the attributes of one element. The size limit is set by the
// costliest file for the window: a memo of nothing but line breaks, one byte each,
// where the text document spends some ten microseconds on each line (on a busy
// two-core machine; bench_import_bounds --sizes measures it). Everything else
// (the companion, the longest single-line value, every field long at once) stays
// well under a second up to a megabyte.
inline constexpr qint64 kMaxExchangeFileSize = 160 * 1024;
inline constexpr int kMaxAttributesPerElement = 16;  // namespace declarations included
inline constexpr int kMaxNameLength = 256;           // characters of an element's name
inline constexpr int kMaxNodes = 10000;              // elements, comments, PIs
inline constexpr int kMaxDepth = 32;                 // nesting of elements

struct ExchangeStructure;

// Reads an exchange file into `out`, which is emptied first. The root element's name
// is compared without regard to letter case; "Register" and the fifty element names
// must match exactly. Each `Register` child of the root is read in turn (for each
// field the last one holding its element wins); a missing element leaves its field
// empty; other nodes are passed over. The three date texts are checked, so a file
// whose dates cannot be read is refused here rather than half-way through a fill.
// Files labelled GB2312 (or GBK, GB18030) are read as GB18030; UTF-8 and UTF-16 are
// read too; any other encoding is refused. Never loads a DTD, an external entity or
// anything over the network. With `structure`, also says what the file holds
// element by element, from the same reading. With `content`, also hands back the
// bytes that were read, those the result is about (empty when none were read).
ParseResult ParseExchangeFile(const QString& path, EntrustRegister& out, ExchangeStructure* structure = nullptr,
                              QByteArray* content = nullptr);
// The same for file content already in memory.
ParseResult ParseExchangeBytes(const QByteArray& bytes, EntrustRegister& out,
                               ExchangeStructure* structure = nullptr);

// The application that an imported transfer record puts into a cleared window:
// texts unchanged, the application kind matched against the two items (trimmed,
// letter case ignored; empty when neither matches), memos decoded to CR LF line
// breaks, dates read by DateFromText (an empty or odd-length text gives kNullDate).
// Throws DateConversionError for a date that ParseExchangeFile would have refused.
ApplicationRecord recordFromRegister(const EntrustRegister& reg);

}  // namespace ondrevel
