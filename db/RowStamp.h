#pragma once
#include <QDateTime>
#include <QString>

namespace ondrevel {

// Which saved state of a row a reader holds: the row's version, which the
// database raises on every write of the row (db/RegisterVersioning.h).
using RowVersion = qint64;

// One saved state of one row of Register, told apart from every other by what
// the database itself put on it: the database's identity (DatabaseIdentity.h),
// the key, the version, the two stamps the database writes (WriteDate when the
// row was made, RegDate when it was last written) and a digest of its fifty
// values. Whoever holds a stamp can prove later that a row is still the very one
// it read: equal stamps, the same row in the same state; anything else (another
// database with the same key at the same version, a copy of the database whose
// row went its own way) differs in at least one of them.
struct RowStamp {
  QString database;  // the database's identity; empty when it has none
  int serialNo = 0;
  RowVersion version = 0;
  QString writeDate;  // as the database stamped it, in one text form for every engine
  QString regDate;
  QString digest;  // of the row's values as a load gives them back

  bool operator==(const RowStamp& other) const = default;
  // Provably the same row in the same state: equal, and of a database that has
  // an identity (without one, any database could be meant).
  bool proves(const RowStamp& other) const { return !database.isEmpty() && *this == other; }
  // When the row was last written; invalid when the database gave no time.
  QDateTime savedAt() const;
};

}  // namespace ondrevel
