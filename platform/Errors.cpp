#include "platform/Errors.h"

#include <locale.h>

#include <cstring>

namespace ondrevel {

QString messageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const OndrevelError*>(&error)) return own->message();
  return QString::fromUtf8(error.what());
}

QString systemReason(int error) {
  // In the user's language, but always as UTF-8, which is how Qt reads it: with
  // the locale's own character set (GB18030 ...) strerror's text would be garbled.
  static const locale_t utf8 = [] {
    const locale_t current = duplocale(LC_GLOBAL_LOCALE);
    if (current == locale_t(0)) return locale_t(0);
    const locale_t changed = newlocale(LC_CTYPE_MASK, "C.UTF-8", current);
    if (changed == locale_t(0)) freelocale(current);
    return changed;
  }();
  return QString::fromUtf8(utf8 != locale_t(0) ? strerror_l(error, utf8) : std::strerror(error));
}

}  // namespace ondrevel
