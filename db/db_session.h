// The one connection of a run and the small statement layer on top of it.
#pragma once

#include <mysql.h>
#include <cstddef>
#include <cstdint>

#include "run/run_options.h"

namespace widths {

// The one buffer every statement that carries values is formatted into.
constexpr std::size_t kSqlBuffer = 1500;

}  // namespace widths

constexpr const char* kDatabaseName = "KORBANIX";

// Reported when the client library cannot even set up its handle.
constexpr int kDbInitFailure = 2008;

struct DbQuery {
    const char* statement = nullptr;
    MYSQL_RES* result = nullptr;
    std::uint32_t rowsFetched = 0;
    // The number behind a failure of dbExecute, also where it returns -1
    // for an error met while the result was read.
    int error = 0;
    // Whether that failure rolled the run's transaction back on the server.
    bool tookTransaction = false;
};

// The run's one connection: opened by dbConnect (dbOpen, which closes an
// earlier one first), used by every statement of the run and left open until
// the process ends, which rolls back whatever was not committed. nullptr
// until a handle exists.
extern MYSQL* dbConnection;
// The statement being built and run: written by sqlFormat, read by the
// statement that runs it (dbExecute through DbQuery::statement). Holds one
// statement at a time; the next sqlFormat replaces it.
extern char sqlBuffer[widths::kSqlBuffer];

// The session's lock wait is the options' (see RunOptions).
int dbConnect(const RunOptions& options = RunOptions{});
int dbOpen(const char* user, const char* password, const char* host, const char* database,
           const RunOptions& options = RunOptions{});
int dbExecute(DbQuery& query);
// True once a statement failed because the connection is gone (it was
// lost, killed or the server shut down). The connection never comes back,
// so nothing after that can succeed.
bool dbConnectionLost();
// Whether a statement's error number means that.
bool dbMeansLostConnection(int status);
// dbFetchRow's status when the statement gave no (further) row.
constexpr int kNoRow = 1032;
// The server's error number for a row whose key exists already.
constexpr int kDuplicateRow = 1062;
// A lock the statement waited for was not had within the session's lock
// wait (a table lock, a backup's global lock, another run's row lock).
constexpr int kLockWaitTimeout = 1205;
// The statement was larger than the server's max_allowed_packet.
constexpr int kPacketTooLarge = 1153;
// The server chose this transaction as a deadlock's victim and rolled all
// of it back.
constexpr int kDeadlock = 1213;
int dbFetchRow(DbQuery& query, MYSQL_ROW* row);
int dbFreeResult(DbQuery& query);
// Returns the status of the COMMIT (0 on success); what the run still had
// to send must have been sent before. After a failure that
// rolled the transaction back on the server (a deadlock, or a lock wait
// timeout where the server rolls back on it), it rolls back the rest as
// well and returns that failure's status, so that no run keeps only part of
// its bookings.
int dbCommit();
// Ends the run's transaction keeping none of it, for a run that must leave
// the table as it found it. Returns what dbCommit would have returned, as
// far as that is known without committing: the failure that took the
// transaction, else the ROLLBACK's own status.
int dbRollBack();

// What a failed statement of any form (text, prepared, batch) means for the
// run: every failure path passes its status through here. Returns whether
// this failure rolled the transaction back on the server, whatever an
// earlier one did (after a lost transaction the next statement opens a new
// one, which a failure can take again).
bool dbNoteFailure(int status);
// The same for a statement that succeeded outside dbExecute().
void dbNoteSuccess();
// Whether a failure of the run has taken its transaction with it (the
// COMMIT will refuse).
bool dbTransactionLost();
// Gives up the run's transaction after a failure that ended the import:
// dbCommit then rolls back and returns status (unless an earlier failure
// took the transaction already).
void dbGiveUpTransaction(int status);

// Formats a statement into sqlBuffer. A statement that does not fit with its
// NUL ends the process with exit code 1 at once: no log line, no COMMIT.
void sqlFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The end of a run whose statement would not fit: exit code 1.
[[noreturn]] void sqlTooLong();

// Escapes text for use between single quotes on the open connection.
// Returns out; out must hold 2 * strlen(text) + 1 bytes (checked: a text
// that would not fit ends the process like an oversized statement).
const char* sqlEscape(const char* text, char* out, std::size_t outSize);
