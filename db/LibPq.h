#pragma once
// The libpq functions the connection to a PostgreSQL server uses beside Qt's
// driver (its socket for the request watchdog, its notices, its state, reading
// what a server said to an idle session, and the program's own statements on the
// driver's connection: PostgresStatement). They are
// taken from the libpq that Qt's PostgreSQL driver has loaded, not linked: a
// program that never connects to a server (the companion on a local database)
// then starts without libpq and the dozen libraries it brings.
#include <libpq-fe.h>

namespace ondrevel::libpq {

// Each does what the libpq function of that name does; without libpq they give
// -1, nothing, nullptr, CONNECTION_BAD, 0 and PQTRANS_UNKNOWN.
int socket(const PGconn* connection);
void setNoticeReceiver(PGconn* connection, PQnoticeReceiver receiver, void* argument);
const char* resultErrorField(const PGresult* result, int field);
ConnStatusType status(const PGconn* connection);
int consumeInput(PGconn* connection);
int isBusy(PGconn* connection);
PGTransactionStatusType transactionStatus(const PGconn* connection);
PGresult* getResult(PGconn* connection);
ExecStatusType resultStatus(const PGresult* result);
void clear(PGresult* result);

// The program's own statements; each gives nullptr, 0 or an empty text without libpq.
bool servesStatements();  // every function below is there
PGresult* prepare(PGconn* connection, const char* name, const char* query, int parameters);
PGresult* execPrepared(PGconn* connection, const char* name, int parameters, const char* const* values);
PGresult* execParams(PGconn* connection, const char* query, int parameters, const char* const* values);
PGresult* exec(PGconn* connection, const char* query);
int sendQueryPrepared(PGconn* connection, const char* name, int parameters, const char* const* values);
int sendQueryParams(PGconn* connection, const char* query, int parameters, const char* const* values);
int setSingleRowMode(PGconn* connection);
int ntuples(const PGresult* result);
int nfields(const PGresult* result);
char* getvalue(const PGresult* result, int row, int column);
int getlength(const PGresult* result, int row, int column);
int getisnull(const PGresult* result, int row, int column);
Oid ftype(const PGresult* result, int column);
char* cmdTuples(PGresult* result);
char* resultErrorMessage(const PGresult* result);
char* errorMessage(const PGconn* connection);
unsigned char* unescapeBytea(const unsigned char* text, size_t* length);
void freemem(void* memory);

}  // namespace ondrevel::libpq
