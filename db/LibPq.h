#pragma once
// The few libpq functions the connection to a PostgreSQL server uses beside Qt's
// driver (its socket for the request watchdog, its notices, its state, and reading
// what a server said to an idle session). They are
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

}  // namespace ondrevel::libpq
