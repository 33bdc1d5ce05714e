#pragma once
// Text from outside (file names, values of applications, messages that quote them)
// on its way to a terminal or into a machine-readable form: no control character
// ever reaches the terminal raw, where ESC or a C1 control such as U+009B would
// start a control sequence (move the cursor, rewrite lines, change the title).
#include <QByteArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <mutex>

namespace ondrevel::cli {

// Whether a terminal may act on this character: C0 controls, DEL and C1 controls.
bool isControlCharacter(QChar c);

// The visible form of a control character: "\x1b" for C0 and DEL, "\u009b" for C1.
QString escapedControl(QChar c);

// Whether a character reorders the text around it on the screen without being
// seen itself: the bidirectional marks, embeddings, overrides and isolates
// (U+202E shows "txt.exe" as "exe.txt"), and the line and paragraph separators.
bool isInvisibleFormatCharacter(QChar c);

// A value on one line for a person to read on a terminal, every character that
// would not show as itself written visibly: tab, line feed and carriage return as
// "\t", "\n" and "\r", as the tab-separated form writes them; the other control
// characters as "\x1b" or "\u009b"; the invisible format characters as "\u202e".
QString visibleText(const QString& text);

// Columns a text takes in a terminal: two for East Asian wide and full-width
// characters, none for combining marks, one otherwise.
int displayWidth(const QString& text);
// `text` followed by blanks up to `width` terminal columns.
QString padToWidth(const QString& text, int width);

// A value on one line for a terminal: line breaks and tabs become blanks, other
// control characters (ESC, DEL, C1 controls) and the invisible format characters
// that reorder text (U+202E) their visible escaped form.
QString oneLine(const QString& text);

// A value for one cell of a table on the terminal: on one line, and cut with "…" when
// it would take more than `maxWidth` columns. However long the value, no more of it
// is looked at than can show.
QString tableCell(const QString& text, int maxWidth);

// A field of tab-separated text: backslash, tab, line feed and carriage return as
// "\\", "\t", "\n" and "\r", other control characters in their visible form.
QString tsvField(const QString& text);
// The same field from UTF-8 text, appended to `out` as UTF-8. False when `text` is
// no well-formed UTF-8: `out` then holds a part of the field.
bool appendTsvFieldUtf8(QByteArray& out, QByteArrayView text);

// A JSON document as UTF-8 text, with DEL and the C1 controls written as \u
// escapes too (JSON itself escapes only the C0 controls).
QString jsonText(const QJsonDocument& document, QJsonDocument::JsonFormat format = QJsonDocument::Indented);

// The terminal's character set: the locale's (LC_ALL, LC_CTYPE, LANG), in which
// the companion writes its messages, tables and tab-separated text and reads its
// arguments and answers (--json stays UTF-8, as JSON is). The C locale, which
// names plain ASCII, is taken as UTF-8 as Qt takes it: the companion run from a
// service or a script without a locale writes as it always has.
class TerminalCharset {
 public:
  // The locale's, as setlocale(LC_ALL, "") has made it current.
  static const TerminalCharset& current();
  // A character set by its iconv name ("GB18030", "UTF-8" ...).
  explicit TerminalCharset(const QByteArray& codeset);
  ~TerminalCharset();
  TerminalCharset(const TerminalCharset&) = delete;
  TerminalCharset& operator=(const TerminalCharset&) = delete;

  const QByteArray& codeset() const { return m_codeset; }
  bool isUtf8() const { return m_utf8; }

  // `text` in this character set. A character it cannot hold is written as its
  // escape, "\u4e2d" or "\U0002a6a5", so that nothing is lost.
  QByteArray encode(QStringView text) const;
  // The same from UTF-8 bytes (a malformed sequence comes out as "\ufffd").
  QByteArray encodeUtf8(QByteArrayView utf8) const;
  // `text` with the characters this set cannot hold in their escaped form, for a
  // table that lines up its columns before encoding.
  QString visible(const QString& text) const;
  // Bytes in this character set as text; bytes it does not define become U+FFFD.
  QString decode(QByteArrayView bytes) const;

 private:
  QByteArray m_codeset;
  bool m_utf8 = true;
  // iconv's descriptors keep a state between calls: one caller at a time.
  mutable std::mutex m_mutex;
  void* m_toCharset = nullptr;
  void* m_fromCharset = nullptr;
};

// The command-line arguments after the program's name, decoded in the terminal's
// character set.
QStringList terminalArguments(int argc, char** argv);

}  // namespace ondrevel::cli
