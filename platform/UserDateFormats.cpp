#include "platform/UserDateFormats.h"

#include <QStandardPaths>

#include "platform/Errors.h"
#include "platform/IniFile.h"

namespace ondrevel {
namespace {
const QString kSection = QStringLiteral("International");
const QString kShortKey = QStringLiteral("sShortDate");
const QString kLongKey = QStringLiteral("sLongDate");

struct Formats {
  QString shortDate = kRequiredShortDateFormat;
  QString longDate = kRequiredLongDateFormat;
};
// Built on first use with the required formats, so the getters work before
// applyRequiredDateFormats() has run.
Formats& current() {
  static Formats formats;
  return formats;
}

// The profile reader of the platform returned at most 29 characters of a format.
QString readFormat(const QString& path, const QString& key) {
  return readIniValue(path, kSection, key).left(29);
}
}  // namespace

QString userDateFormatsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/ondrevel/locale.ini");
}

void applyRequiredDateFormats() {
  const QString path = userDateFormatsPath();
  current() = Formats{};
  // Setting a format may fail unseen, as it may on Windows; a file that is not the
  // user's settings file (a pipe, a device, one far too large) is left as it is.
  try {
    if (readFormat(path, kShortKey) != kRequiredShortDateFormat)
      writeIniValue(path, kSection, kShortKey, kRequiredShortDateFormat);
    if (readFormat(path, kLongKey) != kRequiredLongDateFormat)
      writeIniValue(path, kSection, kLongKey, kRequiredLongDateFormat);
  } catch (const OndrevelError&) {
  }
}

QString shortDateFormat() { return current().shortDate; }
QString longDateFormat() { return current().longDate; }

}  // namespace ondrevel
