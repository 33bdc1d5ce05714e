#pragma once
#include <QString>
#include <QStringList>

namespace ondrevel {

// The filling-in instructions of the main window's second page.

// Splits a paragraph into lines of at most `maxBytes` bytes in the GB code page
// (two per Chinese character), never splitting a character, and moving a Latin
// word that would be cut to the next line whole.
QStringList wrapGbLines(const QString& paragraph, int maxBytes);

// The instructions' text: every paragraph wrapped at 64 bytes, with an empty line
// after every line. `website` and `email` complete the download paragraphs.
QString instructionsText(const QString& website, const QString& email);

// The same with the website and e-mail address of this installation, read from
// install.ini in the program folder (section [download], keys website and email).
// An install.ini that cannot be read (a pipe, a folder, a file far too large) gives
// the default texts, and says why in `problem`.
QString installedInstructionsText(QString* problem = nullptr);

inline const QString kDefaultDownloadWebsite = QStringLiteral("本省药品监督管理局网站");
inline const QString kDefaultAcceptanceEmail = QStringLiteral("请向受理单位咨询");

}  // namespace ondrevel
