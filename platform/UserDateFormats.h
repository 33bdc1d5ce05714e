#pragma once
#include <QString>

namespace ondrevel {

// The two date formats the program needs of the user's settings. Linux has no
// per-user regional date format, so they live in ondrevel/locale.ini under the
// user's configuration folder; date pickers and lists show dates through them.
inline const QString kRequiredShortDateFormat = QStringLiteral("yyyy-MM-dd");
inline const QString kRequiredLongDateFormat = QStringLiteral("yyyy'年'MM'月'dd'日'");

QString userDateFormatsPath();

// Reads the user's formats and writes each one that differs from the required
// value (nothing is written when both already match). Failures to write are
// ignored: the program goes on with the required formats in memory.
void applyRequiredDateFormats();

// The formats in force for this run.
QString shortDateFormat();
QString longDateFormat();

}  // namespace ondrevel
