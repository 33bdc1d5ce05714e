/*
 * Gives failures a text for the user: an OndrevelError's own message, what() read as UTF-8, or
 * strerror()'s words.
 */
#include "platform/Errors.h"

#include <cstring>

namespace ondrevel {

QString messageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const OndrevelError*>(&error)) return own->message();
  return QString::fromUtf8(error.what());
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace ondrevel
