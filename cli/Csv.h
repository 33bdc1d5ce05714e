#pragma once
// Comma-separated text as spreadsheets open it (RFC 4180): UTF-8 after a
// byte-order mark (without one WPS and Excel read it in the ANSI code page),
// CR LF line ends, texts in double quotes with their quotes doubled, line breaks
// kept inside the quotes.
#include <QByteArray>
#include <QByteArrayView>

namespace ondrevel::cli {

inline constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
inline constexpr char kCsvLineEnd[] = "\r\n";

// A text field, always quoted, so that a spreadsheet that reads quoted fields as
// text keeps "0012" and "2004-03-05" as the texts they are. A text that starts
// as a formula does (=, +, -, @, a tab or a carriage return) gets a "'" before it:
// a value from an exchange file must never run as a formula (=HYPERLINK(...),
// =cmd|...) in the spreadsheet that opens the list. `utf8` is well-formed UTF-8.
void appendCsvText(QByteArray& out, QByteArrayView utf8);

// Whether a value starts as a spreadsheet formula does.
bool startsAsFormula(QByteArrayView utf8);

}  // namespace ondrevel::cli
