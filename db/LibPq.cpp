/*
 * Looks up three libpq functions at run time and forwards calls to them. Each wrapper fetches the
 * shared table, which the first call fills, and tests its own pointer before calling through it,
 * so one missing symbol disables only that one function.
 */
#include "db/LibPq.h"

#include <QLibrary>

namespace ondrevel::libpq {

namespace {

struct Functions {
  decltype(&PQsocket) socket = nullptr;
  decltype(&PQsetNoticeProcessor) setNoticeProcessor = nullptr;
  decltype(&PQstatus) status = nullptr;
};

// Resolved once; a PGconn exists only while the driver holds libpq loaded.
const Functions& functions() {
  // A failed lookup is kept too: a pointer that came out null stays null until the program ends.
  static const Functions resolved = [] {
    static QLibrary library(QStringLiteral("pq"), 5);
    Functions f;
    f.socket = reinterpret_cast<decltype(&PQsocket)>(library.resolve("PQsocket"));
    f.setNoticeProcessor = reinterpret_cast<decltype(&PQsetNoticeProcessor)>(library.resolve("PQsetNoticeProcessor"));
    f.status = reinterpret_cast<decltype(&PQstatus)>(library.resolve("PQstatus"));
    return f;
  }();
  return resolved;
}

}  // namespace

int socket(const PGconn* connection) {
  return functions().socket ? functions().socket(connection) : -1;
}

void setNoticeProcessor(PGconn* connection, PQnoticeProcessor processor, void* argument) {
  if (functions().setNoticeProcessor) functions().setNoticeProcessor(connection, processor, argument);
}

ConnStatusType status(const PGconn* connection) {
  return functions().status ? functions().status(connection) : CONNECTION_BAD;
}

}  // namespace ondrevel::libpq
