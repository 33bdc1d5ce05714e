#pragma once
#include <QByteArray>

namespace ondrevel {

// The SHA-256 digest of `bytes` (32 bytes). Through the system's libcrypto when it
// is there (loaded on first use: several times faster than Qt's own code, which
// weighed as much as parsing the file when importing many), else through Qt.
QByteArray sha256(const QByteArray& bytes);

}  // namespace ondrevel
