#include "db/LibPq.h"

#include <QLibrary>

namespace ondrevel::libpq {

namespace {

struct Functions {
  decltype(&PQsocket) socket = nullptr;
  decltype(&PQsetNoticeReceiver) setNoticeReceiver = nullptr;
  decltype(&PQresultErrorField) resultErrorField = nullptr;
  decltype(&PQstatus) status = nullptr;
  decltype(&PQconsumeInput) consumeInput = nullptr;
  decltype(&PQisBusy) isBusy = nullptr;
  decltype(&PQtransactionStatus) transactionStatus = nullptr;
  decltype(&PQgetResult) getResult = nullptr;
  decltype(&PQresultStatus) resultStatus = nullptr;
  decltype(&PQclear) clear = nullptr;
};

// Resolved once; a PGconn exists only while the driver holds libpq loaded.
const Functions& functions() {
  static const Functions resolved = [] {
    static QLibrary library(QStringLiteral("pq"), 5);
    Functions f;
    f.socket = reinterpret_cast<decltype(&PQsocket)>(library.resolve("PQsocket"));
    f.setNoticeReceiver = reinterpret_cast<decltype(&PQsetNoticeReceiver)>(library.resolve("PQsetNoticeReceiver"));
    f.resultErrorField = reinterpret_cast<decltype(&PQresultErrorField)>(library.resolve("PQresultErrorField"));
    f.status = reinterpret_cast<decltype(&PQstatus)>(library.resolve("PQstatus"));
    f.consumeInput = reinterpret_cast<decltype(&PQconsumeInput)>(library.resolve("PQconsumeInput"));
    f.isBusy = reinterpret_cast<decltype(&PQisBusy)>(library.resolve("PQisBusy"));
    f.transactionStatus = reinterpret_cast<decltype(&PQtransactionStatus)>(library.resolve("PQtransactionStatus"));
    f.getResult = reinterpret_cast<decltype(&PQgetResult)>(library.resolve("PQgetResult"));
    f.resultStatus = reinterpret_cast<decltype(&PQresultStatus)>(library.resolve("PQresultStatus"));
    f.clear = reinterpret_cast<decltype(&PQclear)>(library.resolve("PQclear"));
    return f;
  }();
  return resolved;
}

}  // namespace

int socket(const PGconn* connection) {
  return functions().socket ? functions().socket(connection) : -1;
}

void setNoticeReceiver(PGconn* connection, PQnoticeReceiver receiver, void* argument) {
  if (functions().setNoticeReceiver) functions().setNoticeReceiver(connection, receiver, argument);
}

const char* resultErrorField(const PGresult* result, int field) {
  return functions().resultErrorField ? functions().resultErrorField(result, field) : nullptr;
}

ConnStatusType status(const PGconn* connection) {
  return functions().status ? functions().status(connection) : CONNECTION_BAD;
}

int consumeInput(PGconn* connection) {
  return functions().consumeInput ? functions().consumeInput(connection) : 0;
}

int isBusy(PGconn* connection) { return functions().isBusy ? functions().isBusy(connection) : 0; }

PGTransactionStatusType transactionStatus(const PGconn* connection) {
  return functions().transactionStatus ? functions().transactionStatus(connection) : PQTRANS_UNKNOWN;
}

PGresult* getResult(PGconn* connection) { return functions().getResult ? functions().getResult(connection) : nullptr; }

ExecStatusType resultStatus(const PGresult* result) {
  return functions().resultStatus ? functions().resultStatus(result) : PGRES_FATAL_ERROR;
}

void clear(PGresult* result) {
  if (functions().clear) functions().clear(result);
}

}  // namespace ondrevel::libpq
