#pragma once
#include <QString>

#include "platform/Errors.h"

namespace ondrevel {

// What a connection is opened for. A reading connection to a local file opens it
// read-only and never writes it (no journal mode is set, nothing is created in it).
enum class Access { ReadWrite, ReadOnly };

// A failure reported by the database, with what it means for the caller's batch.
class DatabaseError : public OndrevelError {
 public:
  enum class Kind {
    ValueRefused,    // a constraint or a value out of range: the data's own problem
    ConnectionLost,  // the server is gone or did not answer in time
    Other,           // anything else (locked, full, damaged, refused ...)
  };
  DatabaseError(const QString& message, Kind kind, bool outcomeUnknown = false)
      : OndrevelError(message), m_kind(kind), m_outcomeUnknown(outcomeUnknown) {}
  Kind kind() const { return m_kind; }
  // A commit whose answer never came: the transaction may or may not have taken effect.
  bool outcomeUnknown() const { return m_outcomeUnknown; }

 private:
  Kind m_kind;
  bool m_outcomeUnknown;
};

// What became of a transaction whose commit went unanswered, as the server keeps it.
enum class TransactionOutcome { Committed, RolledBack, Unknown };

}  // namespace ondrevel
