#include "platform/FileWrite.h"

namespace ondrevel {

bool writeWhole(QFileDevice& file, const QByteArray& bytes) {
  qint64 written = 0;
  while (written < bytes.size()) {
    const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
    if (n <= 0) return false;
    written += n;
  }
  return file.flush() && file.error() == QFileDevice::NoError;
}

}  // namespace ondrevel
