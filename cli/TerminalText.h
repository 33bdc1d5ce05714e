#pragma once
// Text from outside (file names, values of applications, messages that quote them)
// on its way to a terminal or into a machine-readable form: no control character
// ever reaches the terminal raw, where ESC or a C1 control such as U+009B would
// start a control sequence (move the cursor, rewrite lines, change the title).
#include <QJsonDocument>
#include <QString>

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

// A field of tab-separated text: backslash, tab, line feed and carriage return as
// "\\", "\t", "\n" and "\r", other control characters in their visible form.
QString tsvField(const QString& text);
// The same field from UTF-8 text, appended to `out` as UTF-8. False when `text` is
// no well-formed UTF-8: `out` then holds a part of the field.
bool appendTsvFieldUtf8(QByteArray& out, QByteArrayView text);

// A JSON document as UTF-8 text, with DEL and the C1 controls written as \u
// escapes too (JSON itself escapes only the C0 controls).
QString jsonText(const QJsonDocument& document);

}  // namespace ondrevel::cli
