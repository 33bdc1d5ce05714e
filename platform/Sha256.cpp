/*
 * Computes SHA-256 through libcrypto's one-step function when it resolves, else through Qt; both
 * give the same 32 bytes.
 */
#include "platform/Sha256.h"

#include <QCryptographicHash>
#include <QLibrary>

namespace ondrevel {
namespace {

using OneShot = unsigned char* (*)(const unsigned char* data, size_t length, unsigned char* digest);

// libcrypto's one-step SHA256(), resolved once; null when the library is missing.
OneShot systemSha256() {
  // A static initializer runs once even with several threads calling, and keeps a null result too,
  // so a failed lookup is not repeated.
  static const OneShot resolved = [] {
    static QLibrary library(QStringLiteral("crypto"), 3);
    return reinterpret_cast<OneShot>(library.resolve("SHA256"));
  }();
  return resolved;
}

}  // namespace

QByteArray sha256(const QByteArray& bytes) {
  if (const OneShot oneShot = systemSha256()) {
    QByteArray digest(32, Qt::Uninitialized);
    oneShot(reinterpret_cast<const unsigned char*>(bytes.constData()), size_t(bytes.size()),
            reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
  }
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace ondrevel
