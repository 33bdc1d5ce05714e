/*
 * Reaches libpq at run time: its entry points are looked up by name and kept as function pointers,
 * and thin wrappers call through them. The first wrapper called fills the shared table, which
 * later calls only read. The wrappers from socket() to clear() test their pointer and give a
 * neutral or failing value without it. Those for statements call straight through, so
 * servesStatements() has to be true before one of them is used.
 */
#include "db/LibPq.h"

#include <QLibrary>

namespace ondrevel::libpq {

namespace {

// Each pointer takes its type from the declaration in libpq-fe.h, so a call through it is
// type-checked like a direct one. Null means the name was not found.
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
  decltype(&PQprepare) prepare = nullptr;
  decltype(&PQexecPrepared) execPrepared = nullptr;
  decltype(&PQexecParams) execParams = nullptr;
  decltype(&PQexec) exec = nullptr;
  decltype(&PQsendQueryPrepared) sendQueryPrepared = nullptr;
  decltype(&PQsendQueryParams) sendQueryParams = nullptr;
  decltype(&PQsetSingleRowMode) setSingleRowMode = nullptr;
  decltype(&PQntuples) ntuples = nullptr;
  decltype(&PQnfields) nfields = nullptr;
  decltype(&PQgetvalue) getvalue = nullptr;
  decltype(&PQgetlength) getlength = nullptr;
  decltype(&PQgetisnull) getisnull = nullptr;
  decltype(&PQftype) ftype = nullptr;
  decltype(&PQcmdTuples) cmdTuples = nullptr;
  decltype(&PQresultErrorMessage) resultErrorMessage = nullptr;
  decltype(&PQerrorMessage) errorMessage = nullptr;
  decltype(&PQunescapeBytea) unescapeBytea = nullptr;
  decltype(&PQfreemem) freemem = nullptr;
  bool statements = false;
};

// F is deduced from the slot, so the cast fits the slot's declared type. The compiler cannot check
// `name` against it: the name of another function would be called with the wrong signature.
template <typename F>
void take(QLibrary& library, F& function, const char* name) {
  function = reinterpret_cast<F>(library.resolve(name));
}

// Resolved once; a PGconn exists only while the driver holds libpq loaded.
const Functions& functions() {
  // The initialisation of a static local is thread-safe, so two threads making the first call
  // still fill the table once.
  static const Functions resolved = [] {
    // The 5 is the library's major version, libpq.so.5 on Linux. If the library cannot be loaded,
    // resolve() gives null for each name and the table stays empty.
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
    take(library, f.prepare, "PQprepare");
    take(library, f.execPrepared, "PQexecPrepared");
    take(library, f.execParams, "PQexecParams");
    take(library, f.exec, "PQexec");
    take(library, f.sendQueryPrepared, "PQsendQueryPrepared");
    take(library, f.sendQueryParams, "PQsendQueryParams");
    take(library, f.setSingleRowMode, "PQsetSingleRowMode");
    take(library, f.ntuples, "PQntuples");
    take(library, f.nfields, "PQnfields");
    take(library, f.getvalue, "PQgetvalue");
    take(library, f.getlength, "PQgetlength");
    take(library, f.getisnull, "PQgetisnull");
    take(library, f.ftype, "PQftype");
    take(library, f.cmdTuples, "PQcmdTuples");
    take(library, f.resultErrorMessage, "PQresultErrorMessage");
    take(library, f.errorMessage, "PQerrorMessage");
    take(library, f.unescapeBytea, "PQunescapeBytea");
    take(library, f.freemem, "PQfreemem");
    // One missing name turns the whole statement group off, which is why its wrappers need no null
    // test. setNoticeReceiver is not in the condition, as its wrapper copes without the function.
    // A function that gets an unchecked wrapper has to be added here too.
    f.statements = f.socket && f.resultErrorField && f.status && f.consumeInput && f.isBusy && f.transactionStatus &&
                   f.getResult && f.resultStatus && f.clear && f.prepare && f.execPrepared && f.execParams && f.exec &&
                   f.sendQueryPrepared && f.sendQueryParams && f.setSingleRowMode && f.ntuples && f.nfields && f.getvalue && f.getlength &&
                   f.getisnull && f.ftype && f.cmdTuples && f.resultErrorMessage && f.errorMessage &&
                   f.unescapeBytea && f.freemem;
    return f;
  }();
  return resolved;
}

}  // namespace

// PQsocket itself gives -1 when no connection is open, so callers need only one test for both
// cases.
int socket(const PGconn* connection) {
  return functions().socket ? functions().socket(connection) : -1;
}

// The receiver that was set before, which libpq returns, is dropped here; a caller cannot restore
// it through this wrapper.
void setNoticeReceiver(PGconn* connection, PQnoticeReceiver receiver, void* argument) {
  if (functions().setNoticeReceiver) functions().setNoticeReceiver(connection, receiver, argument);
}

const char* resultErrorField(const PGresult* result, int field) {
  return functions().resultErrorField ? functions().resultErrorField(result, field) : nullptr;
}

ConnStatusType status(const PGconn* connection) {
  return functions().status ? functions().status(connection) : CONNECTION_BAD;
}

// 0 is libpq's own failure value, so a missing function looks like a connection that could not be
// read.
int consumeInput(PGconn* connection) {
  return functions().consumeInput ? functions().consumeInput(connection) : 0;
}

// 0 means getResult() would not block. Together with the nullptr that getResult() gives without
// libpq, which reads as "no more results", a loop that drains a connection ends instead of
// waiting.
int isBusy(PGconn* connection) { return functions().isBusy ? functions().isBusy(connection) : 0; }

PGTransactionStatusType transactionStatus(const PGconn* connection) {
  return functions().transactionStatus ? functions().transactionStatus(connection) : PQTRANS_UNKNOWN;
}

PGresult* getResult(PGconn* connection) { return functions().getResult ? functions().getResult(connection) : nullptr; }

// PGRES_FATAL_ERROR is also what libpq reports for a null result, so a failed call that produced
// no result can be passed in directly.
ExecStatusType resultStatus(const PGresult* result) {
  return functions().resultStatus ? functions().resultStatus(result) : PGRES_FATAL_ERROR;
}

void clear(PGresult* result) {
  if (functions().clear) functions().clear(result);
}

bool servesStatements() { return functions().statements; }

// Called only where servesStatements().
PGresult* prepare(PGconn* connection, const char* name, const char* query, int parameters) {
  // The null type list leaves the server to infer each parameter's type from the query.
  return functions().prepare(connection, name, query, parameters, nullptr);
}
PGresult* execPrepared(PGconn* connection, const char* name, int parameters, const char* const* values) {
  // Without lengths and formats, the values are zero-terminated texts, and a null entry in
  // `values` stands for SQL NULL. The final 0 asks for the result columns as text too.
  return functions().execPrepared(connection, name, parameters, values, nullptr, nullptr, 0);
}
PGresult* execParams(PGconn* connection, const char* query, int parameters, const char* const* values) {
  // Here the null type list comes before the values, unlike in execPrepared(); the nulls after
  // them are again lengths and formats.
  return functions().execParams(connection, query, parameters, nullptr, values, nullptr, nullptr, 0);
}
PGresult* exec(PGconn* connection, const char* query) { return functions().exec(connection, query); }
// Returns 1 once the statement is handed over, without waiting for its outcome. The results are
// then fetched with getResult() until it gives nullptr; before that the connection takes no new
// command.
int sendQueryPrepared(PGconn* connection, const char* name, int parameters, const char* const* values) {
  return functions().sendQueryPrepared(connection, name, parameters, values, nullptr, nullptr, 0);
}

int sendQueryParams(PGconn* connection, const char* query, int parameters, const char* const* values) {
  return functions().sendQueryParams(connection, query, parameters, nullptr, values, nullptr, nullptr, 0);
}
// Takes effect only directly after a successful send and before the first getResult(). Rows then
// arrive one per result, followed by a result without rows that closes the set.
int setSingleRowMode(PGconn* connection) { return functions().setSingleRowMode(connection); }
int ntuples(const PGresult* result) { return functions().ntuples(result); }
int nfields(const PGresult* result) { return functions().nfields(result); }
// The text belongs to the result and is gone after clear(). SQL NULL gives an empty text here, so
// getisnull() is needed to tell the two apart.
char* getvalue(const PGresult* result, int row, int column) { return functions().getvalue(result, row, column); }
int getlength(const PGresult* result, int row, int column) { return functions().getlength(result, row, column); }
int getisnull(const PGresult* result, int row, int column) { return functions().getisnull(result, row, column); }
Oid ftype(const PGresult* result, int column) { return functions().ftype(result, column); }
// The count of affected rows comes as text, empty for a command that has none.
char* cmdTuples(PGresult* result) { return functions().cmdTuples(result); }
char* resultErrorMessage(const PGresult* result) { return functions().resultErrorMessage(result); }
// The text belongs to the connection and changes with later calls on it, so copy it before going
// on.
char* errorMessage(const PGconn* connection) { return functions().errorMessage(connection); }
// Turns the text form of a bytea value into bytes: \x4142 gives the two bytes 0x41 0x42 and a
// length of 2. The buffer is newly allocated and the caller releases it with freemem().
unsigned char* unescapeBytea(const unsigned char* text, size_t* length) {
  return functions().unescapeBytea(text, length);
}
void freemem(void* memory) { functions().freemem(memory); }

}  // namespace ondrevel::libpq
