// The one connection of a run and the statement layer every lookup and
// insert goes through.
#include "db/db_session.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/widths.h"
#include "config/ini_reader.h"
#include "db/option_file.h"
#include "platform/platform.h"
#include "run/console.h"

MYSQL* dbConnection = nullptr;

namespace {

constexpr unsigned int kConnectTimeoutSeconds = 10;
// Longest wait for a lock the session allows, for metadata locks and row
// locks alike (a server's innodb_lock_wait_timeout above it is lowered for
// the session, one below it kept).
constexpr unsigned int kLockWaitSeconds = kSessionLockWaitSeconds;
// Twice the longest lock wait: a statement that waits for a lock always
// hears back from the server before the client gives up.
constexpr unsigned int kTransferTimeoutSeconds = 2 * kLockWaitSeconds;

// The session's lock wait: the options' where it is shorter than
// kLockWaitSeconds (tests of locks held elsewhere then end in seconds),
// else kLockWaitSeconds. The read timeout stays above the full wait.
unsigned int lockWaitSeconds(const RunOptions& options) {
    const unsigned int seconds = options.lockWaitSeconds;
    return seconds >= 1 && seconds < kLockWaitSeconds ? seconds : kLockWaitSeconds;
}

// A deadlock makes the server roll back the whole open transaction, not just
// the statement, and so does a lock wait timeout on a server that runs with
// innodb_rollback_on_timeout. Bookings inserted before it would be gone
// while later ones were committed: a run would keep part of its file and
// lose the rest without a word. Remembered here so that the run's COMMIT
// refuses instead.
int transactionLostStatus = 0;

// Whether the server reported an open transaction after the last statement
// that succeeded: only then can a failure have taken bookings with it.
bool transactionOpen = false;

// The tool never reconnects, so after a lost connection nothing on it can
// succeed any more.
bool connectionLost = false;

// The three above are the state of the run's one connection: reset by
// dbOpen, set by the failure and success notes of the statement layer in
// this file, read through dbTransactionLost, dbConnectionLost and dbCommit.

}  // namespace
char sqlBuffer[widths::kSqlBuffer];

namespace {

// Source files and the run log are single-byte Windows-1252 texts. The
// connection declares them as latin1 so that every byte reaches the table
// as read; the library's default (utf8mb4) would refuse or mangle a byte
// such as 0xE4.
constexpr const char* kConnectionCharset = "latin1";

// Whether dbConnection is connected; escaping asks the connection then.
// Set by dbOpen, read by sqlEscape.
bool connected = false;

// The value of a configuration key, copied into a setting buffer. The
// reader's values fit; one that would not is cut (and the server refuses it).
void copySetting(char* setting, std::size_t size) {
    std::memset(setting, 0, size);
    const void* end = std::memchr(iniValue, '\0', size - 1);
    const std::size_t length =
        end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - iniValue) : size - 1;
    std::memcpy(setting, iniValue, length);
}

// No SELECT of the run is cut or refused for its size. max_join_size before
// sql_big_selects: setting it turns sql_big_selects off unless it is the
// largest value.
constexpr const char* kWholeSelects =
    "SESSION sql_select_limit = 18446744073709551615, SESSION max_join_size = 18446744073709551615, "
    "SESSION sql_big_selects = 1";

// The session's settings, in one statement where the server takes them
// together. Returns 0, or the failure that leaves the run without a
// connection it may use.
int applySessionSettings(const RunOptions& options) {
    // autocommit off: without it every statement would be committed on its
    // own, and a run that fails half-way would keep half of its file.
    // lock_wait_timeout: a metadata lock held elsewhere (FLUSH TABLES WITH
    // READ LOCK, a long ALTER) would otherwise keep the run waiting for the
    // server's default of a year. innodb_lock_wait_timeout: a row lock wait
    // longer than the read timeout would end as a lost connection instead of
    // a lock wait timeout. sql_select_limit, max_join_size, sql_big_selects:
    // a server set to cut or refuse large SELECTs would cut the run's
    // questions that answer several lookups or bookings at once (one
    // statement per lookup would not have met the limit), and a row would be
    // stored without the master data it has; the largest values lift the
    // limits for this session alone (DEFAULT would be the server's own
    // limit).
    const unsigned int waitSeconds = lockWaitSeconds(options);
    char lockWait[64];
    char innodbLockWait[128];
    std::snprintf(lockWait, sizeof lockWait, "SESSION lock_wait_timeout = %u", waitSeconds);
    std::snprintf(innodbLockWait, sizeof innodbLockWait,
                  "SESSION innodb_lock_wait_timeout = LEAST(@@SESSION.innodb_lock_wait_timeout, %u)", waitSeconds);
    char statement[512];
    std::snprintf(statement, sizeof statement, "SET AUTOCOMMIT = 0, %s, %s, %s", kWholeSelects, lockWait,
                  innodbLockWait);
    DbQuery query;
    query.statement = statement;
    const int together = dbExecute(query);
    if (together == 0 && (dbConnection->server_status & SERVER_STATUS_AUTOCOMMIT) == 0) return 0;
    if (dbConnectionLost()) return query.error != 0 ? query.error : together;
    // A server that does not know one of the lock waits refuses them all
    // together: each goes on its own then, and only autocommit must be
    // taken. A refused lock wait still has the read timeout as the bound.
    query.statement = "SET AUTOCOMMIT = 0";
    const int autocommit = dbExecute(query);
    if (autocommit != 0) return query.error != 0 ? query.error : autocommit;
    const char* const settings[] = {kWholeSelects, lockWait, innodbLockWait};
    for (const char* setting : settings) {
        std::snprintf(statement, sizeof statement, "SET %s", setting);
        query.statement = statement;
        dbExecute(query);
    }
    return 0;
}

}  // namespace

int dbConnect(const RunOptions& options) {
    char user[widths::kDbSetting];
    char password[widths::kDbSetting];
    char host[widths::kHostMaxChars + 1];
    std::memset(host, 0, sizeof host);

    // Without the file the connection silently becomes the client library's
    // default user: the operator is told, the run goes on as it always did.
    char notice[widths::kPathMax + 256];
    if (configFileNotice(kConfigFilePath, notice, sizeof notice)) std::fprintf(stderr, "moltrabeck: %s\n", notice);

    readIniValue("", "LOGIN", 0, kConfigFilePath);
    copySetting(user, sizeof user);
    readIniValue("", "PASS", 0, kConfigFilePath);
    copySetting(password, sizeof password);
    readIniValue("", "NET8", 0, kConfigFilePath);
    const std::size_t hostLength = std::strlen(iniValue);
    // A longer value is not shortened: a cut host name would name another host.
    if (hostLength >= 1 && hostLength <= widths::kHostMaxChars) {
        std::memcpy(host, iniValue, hostLength + 1);
    }

    const int status = dbOpen(user, password, host, kDatabaseName, options);
    std::memset(password, 0, sizeof password);
    if (status != 0) {
        consolePrintf("Datenbankverbindung fehlgeschlagen, Fehler: %d\n", status);
        return status;
    }
    return 0;
}

int dbOpen(const char* user, const char* password, const char* host, const char* database, const RunOptions& options) {
    // Only tests open a second connection; it replaces the first.
    if (dbConnection != nullptr) {
        mysql_close(dbConnection);
        dbConnection = nullptr;
        connected = false;
    }
    dbConnection = mysql_init(nullptr);
    if (dbConnection == nullptr) {
        return kDbInitFailure;
    }
    // A silent reconnect would end the open transaction and come back with
    // autocommit on: the bookings after it would be committed one by one.
    bool reconnect = false;
    mysql_options(dbConnection, MYSQL_OPT_RECONNECT, &reconnect);
    mysql_options(dbConnection, MYSQL_SET_CHARSET_NAME, kConnectionCharset);
    // Nothing may wait forever: an address that swallows packets, a server
    // that accepts and never greets, a connection that dies without a word.
    // The read and write timeouts lie above every wait a statement can
    // legitimately have (see kLockWaitSeconds), so the server always ends
    // such a wait itself before the client gives up on it.
    unsigned int connectTimeout = kConnectTimeoutSeconds;
    unsigned int transferTimeout = kTransferTimeoutSeconds;
    mysql_options(dbConnection, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    mysql_options(dbConnection, MYSQL_OPT_READ_TIMEOUT, &transferTimeout);
    mysql_options(dbConnection, MYSQL_OPT_WRITE_TIMEOUT, &transferTimeout);
    applySettingsFile(dbConnection);

    // Port 0 and no socket name: the client library finds the server
    // through its own defaults.
    if (mysql_real_connect(dbConnection, host, user, password, database, 0, nullptr, 0) == nullptr) {
        const int status = static_cast<int>(mysql_errno(dbConnection));
        return status != 0 ? status : kDbInitFailure;
    }
    connected = true;
    connectionLost = false;
    transactionOpen = false;
    transactionLostStatus = 0;

    const int settings = applySessionSettings(options);
    if (settings != 0) {
        mysql_close(dbConnection);
        dbConnection = nullptr;
        connected = false;
        return settings;
    }
    return 0;
}

bool dbMeansLostConnection(int status) {
    switch (status) {
    case 2006:  // server has gone away
    case 2013:  // lost connection during a query
    case 2055:  // lost connection, with the system error
    case 1927:  // connection was killed
    case 1053:  // server shutdown in progress
        return true;
    default:
        return false;
    }
}

namespace {

bool noteFailure(int status);

// Asks the server whether the run's transaction survived a failed
// statement. A question that cannot be answered counts as "still open":
// only a clear "no" ends the run's bookings.
bool transactionStillOpen() {
    static const char kQuestion[] = "SELECT @@in_transaction";
    if (mysql_real_query(dbConnection, kQuestion, sizeof kQuestion - 1) != 0) {
        noteFailure(static_cast<int>(mysql_errno(dbConnection)));
        return true;
    }
    MYSQL_RES* result = mysql_store_result(dbConnection);
    if (result == nullptr) return true;
    MYSQL_ROW row = mysql_fetch_row(result);
    const bool open = row == nullptr || row[0] == nullptr || std::strcmp(row[0], "0") != 0;
    mysql_free_result(result);
    return open;
}

// Whether this failure took the transaction; the first one that did is
// kept for the COMMIT.
bool noteFailure(int status) {
    if (dbMeansLostConnection(status)) {
        connectionLost = true;
        return false;
    }
    if (status == kDuplicateRow) return false;
    const bool took = status == kDeadlock || (transactionOpen && !transactionStillOpen());
    if (took) {
        transactionOpen = false;
        if (transactionLostStatus == 0) transactionLostStatus = status;
    }
    return took;
}

}  // namespace

bool dbNoteFailure(int status) {
    return noteFailure(status);
}

void dbNoteSuccess() {
    transactionOpen = (dbConnection->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

bool dbTransactionLost() {
    return transactionLostStatus != 0;
}

void dbGiveUpTransaction(int status) {
    if (transactionLostStatus == 0) transactionLostStatus = status;
}

int dbExecute(DbQuery& query) {
    query.result = nullptr;
    query.rowsFetched = 0;
    query.error = 0;
    query.tookTransaction = false;
    if (mysql_real_query(dbConnection, query.statement, std::strlen(query.statement)) != 0) {
        query.error = static_cast<int>(mysql_errno(dbConnection));
        query.tookTransaction = noteFailure(query.error);
        return query.error;
    }
    dbNoteSuccess();
    query.result = mysql_store_result(dbConnection);
    if (mysql_errno(dbConnection) != 0) {
        // The server sends a result's rows as it reads them, so a failure of
        // the read itself (a deadlock, a lock wait, a lost connection) comes
        // after the statement was taken: it is the statement's failure all
        // the same, for the run as for the caller.
        query.error = static_cast<int>(mysql_errno(dbConnection));
        query.tookTransaction = noteFailure(query.error);
        return -1;
    }
    return 0;
}

bool dbConnectionLost() {
    return connectionLost;
}

int dbFetchRow(DbQuery& query, MYSQL_ROW* row) {
    if (query.result == nullptr) {
        return -1;
    }
    if (static_cast<std::uint64_t>(query.rowsFetched) >= static_cast<std::uint64_t>(mysql_num_rows(query.result))) {
        return kNoRow;
    }
    *row = mysql_fetch_row(query.result);
    if (mysql_errno(dbConnection) != 0) {
        return -1;
    }
    ++query.rowsFetched;
    return 0;
}

int dbFreeResult(DbQuery& query) {
    if (query.result == nullptr) {
        return -1;
    }
    mysql_free_result(query.result);
    query.result = nullptr;
    query.rowsFetched = 0;
    return 0;
}

int dbCommit() {
    DbQuery query;
    if (transactionLostStatus != 0) {
        // Keep the run all or nothing: what survived the rollback goes too,
        // and a re-run imports the whole file.
        query.statement = "ROLLBACK";
        dbExecute(query);
        return transactionLostStatus;
    }
    query.statement = "COMMIT";
    return dbExecute(query);
}

int dbRollBack() {
    DbQuery query;
    query.statement = "ROLLBACK";
    const int status = dbExecute(query);
    return transactionLostStatus != 0 ? transactionLostStatus : status;
}

void sqlFormat(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(sqlBuffer, sizeof sqlBuffer, format, args);
    va_end(args);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof sqlBuffer) sqlTooLong();
}

void sqlTooLong() {
    // None of the run's bookings is committed. No statement of an import
    // reaches this (see the bounds beside each statement), so no booking
    // waits for its report here.
    platformExit(1);
}

const char* sqlEscape(const char* text, char* out, std::size_t outSize) {
    const std::size_t length = std::strlen(text);
    if (outSize == 0 || length > (outSize - 1) / 2) sqlTooLong();
    // The connection's character set decides what needs escaping; without a
    // connection there is none to ask, and the single-byte rule applies.
    if (connected && dbConnection != nullptr) {
        mysql_real_escape_string(dbConnection, out, text, length);
    } else {
        mysql_escape_string(out, text, length);
    }
    return out;
}
