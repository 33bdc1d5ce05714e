#include "platform/Errors.h"

namespace ondrevel {

QString messageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const OndrevelError*>(&error)) return own->message();
  return QString::fromUtf8(error.what());
}

}  // namespace ondrevel
