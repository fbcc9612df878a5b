#include "db/booking_batch.h"

#include <mysql.h>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "db/buchungssatz.h"
#include "db/db_session.h"
#include "db/insert_bewegung.h"

namespace {

// How bookings reach the server on this connection.
enum class Mode {
    Unknown,   // not decided yet (no connection asked)
    OneByOne,  // one text INSERT per booking, as insertBewegung() sends it
    Prepared,  // one prepared INSERT per booking, values bound
    MultiRow,  // batches as one multi-row text INSERT
    Bulk,      // batches as one bulk execution of the prepared INSERT
};

// The value columns of the INSERT, in its order: where each lives in the
// record and its width (the NUL counted); BewSta is the one number.
struct Column {
    std::size_t offset;
    std::size_t width;
};
constexpr std::size_t kNumber = 0;
constexpr Column kColumns[] = {
    {offsetof(Buchungssatz, BewSch), widths::kBewSch}, {offsetof(Buchungssatz, BewTID), widths::kBewTID},
    {offsetof(Buchungssatz, BewLID), widths::kBewLID}, {offsetof(Buchungssatz, BewIDN), widths::kBewIDN},
    {offsetof(Buchungssatz, BewSto), widths::kBewSto}, {offsetof(Buchungssatz, BewKst), widths::kBewKst},
    {offsetof(Buchungssatz, BewDtm), widths::kBewDtm}, {offsetof(Buchungssatz, BewUhr), widths::kBewUhr},
    {offsetof(Buchungssatz, BewLfn), widths::kBewLfn}, {offsetof(Buchungssatz, BewArt), widths::kBewArt},
    {offsetof(Buchungssatz, BewTas), widths::kBewTas}, {offsetof(Buchungssatz, BewEra), widths::kBewEra},
    {offsetof(Buchungssatz, BewKze), widths::kBewKze}, {offsetof(Buchungssatz, BewBer), widths::kBewBer},
    {offsetof(Buchungssatz, BewErq), widths::kBewErq}, {offsetof(Buchungssatz, BewSta), kNumber},
    {offsetof(Buchungssatz, BewQua), widths::kBewQua}, {offsetof(Buchungssatz, BewSrc), widths::kBewSrc},
    {offsetof(Buchungssatz, BewRes), widths::kBewRes},
};
constexpr int kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr int kCostCentreColumn = 5;

constexpr const char* kPreparedInsert =
    "INSERT INTO Korbanix.Kbx321Bew  (BewSch, BewTID, BewLID,   BewIDN, BewSto, BewKst,   BewDtm, BewUhr,   "
    "BewLfn, BewArt, BewTas,   BewEra, BewKze, BewBer,   BewErq, BewSta,  BewQua, BewSrc, BewRes)  VALUES "
    "( ?, ?, ?,  ?, ?, ?,  ?, ?,  ?, ?, ?,  ?, ?, ?,  ?,  ?,  ?, ?, ? )";

// The quotes, separators and NULL around one booking's values in a text
// INSERT, counted generously; escaping at most doubles the values.
constexpr std::size_t kValueListOverhead = 160;

// One waiting booking. Bulk execution reads the rows as one array, a row's
// values where they lie (row-wise binding), so lengths and the NULL
// indicator live in the row too.
struct Row {
    Buchungssatz record;
    unsigned long length[kColumnCount];
    char costCentreIndicator;
    int status;  // of a refused batch's booking, sent alone
    char note[widths::kBookingNote];
};

Row rows[widths::kBatchRows];
int rowCount = 0;
std::size_t batchBytes = 0;
int batchTarget = widths::kBatchFirstRows;

Mode mode = Mode::Unknown;
MYSQL_STMT* singleInsert = nullptr;
MYSQL_STMT* bulkInsert = nullptr;
// After a lost connection the import stops: the booking that met it is
// told, the ones behind it are counted as not attempted.
bool lossTold = false;
long notAttempted = 0;
bool flushing = false;
BookingOutcome tell = nullptr;

char multiRowSql[widths::kBatchBytes + widths::kSqlBuffer];

void report(const Buchungssatz& record, const char* note, int status) {
    if (tell != nullptr) tell(record, note, status);
}

const char* columnText(const Buchungssatz& record, int column) {
    return reinterpret_cast<const char*>(&record) + kColumns[column].offset;
}

// Bound as the statement's input, which the library only reads.
void* columnBuffer(Row& row, int column) {
    return const_cast<char*>(columnText(row.record, column));
}

int statementStatus(MYSQL_STMT* statement) {
    int status = static_cast<int>(mysql_stmt_errno(statement));
    if (status == 0) status = -1;
    return dbNoteFailure(status);
}

MYSQL_STMT* prepareInsert() {
    MYSQL_STMT* statement = mysql_stmt_init(dbConnection);
    if (statement == nullptr) return nullptr;
    if (mysql_stmt_prepare(statement, kPreparedInsert, std::strlen(kPreparedInsert)) != 0 ||
        mysql_stmt_param_count(statement) != static_cast<unsigned long>(kColumnCount)) {
        mysql_stmt_close(statement);
        return nullptr;
    }
    return statement;
}

// A failed statement in a batch undoes itself alone only where the table is
// transactional; elsewhere the rows before the failure would stay and then
// be reported as existing. Such a table gets its bookings one at a time.
bool bookingsTableIsTransactional() {
    DbQuery query;
    query.statement =
        "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'KORBANIX' AND TABLE_NAME = 'Kbx321Bew'";
    if (dbExecute(query) != 0) return false;
    MYSQL_ROW row = nullptr;
    const bool transactional = dbFetchRow(query, &row) == 0 && row[0] != nullptr && std::strcmp(row[0], "InnoDB") == 0;
    dbFreeResult(query);
    return transactional;
}

bool serverOffersBulk() {
    const char* noBulk = std::getenv(kNoBulkSwitch);
    if (noBulk != nullptr && noBulk[0] != '\0') return false;
    unsigned long capabilities = 0;
    unsigned long extended = 0;
    if (mariadb_get_infov(dbConnection, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0 ||
        mariadb_get_infov(dbConnection, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) != 0) {
        return false;
    }
    return (capabilities & CLIENT_MYSQL) == 0 && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

// Binds a prepared INSERT to the values of the row (and, for a bulk
// execution, of the rows after it in the array).
void bindRow(MYSQL_BIND (&bind)[kColumnCount], Row& row, bool bulk) {
    static my_bool isNull = 1;
    std::memset(bind, 0, sizeof bind);
    for (int column = 0; column < kColumnCount; ++column) {
        MYSQL_BIND& value = bind[column];
        value.buffer = columnBuffer(row, column);
        if (kColumns[column].width == kNumber) {
            value.buffer_type = MYSQL_TYPE_SHORT;
            continue;
        }
        value.buffer_type = MYSQL_TYPE_STRING;
        value.length = &row.length[column];
        if (column != kCostCentreColumn) continue;
        if (bulk) {
            value.u.indicator = &row.costCentreIndicator;
        } else if (row.costCentreIndicator == STMT_INDICATOR_NULL) {
            value.is_null = &isNull;
        }
    }
}

void decideMode() {
    if (mode != Mode::Unknown) return;
    mode = Mode::OneByOne;
    if (dbConnection == nullptr) return;
    singleInsert = prepareInsert();
    if (singleInsert == nullptr) return;
    mode = Mode::Prepared;
    if (!bookingsTableIsTransactional()) return;
    mode = Mode::MultiRow;
    if (!serverOffersBulk()) return;
    bulkInsert = prepareInsert();
    if (bulkInsert == nullptr) return;
    const std::size_t rowSize = sizeof(Row);
    if (mysql_stmt_attr_set(bulkInsert, STMT_ATTR_ROW_SIZE, &rowSize) != 0) {
        mysql_stmt_close(bulkInsert);
        bulkInsert = nullptr;
        return;
    }
    mode = Mode::Bulk;
}

int insertOne(Row& row) {
    // After a lost connection the statements are gone with it; a booking
    // fails the way it always failed.
    if (mode == Mode::OneByOne || dbConnectionLost() || singleInsert == nullptr) return insertBewegung(row.record);
    MYSQL_BIND bind[kColumnCount];
    bindRow(bind, row, false);
    if (mysql_stmt_bind_param(singleInsert, bind) != 0 || mysql_stmt_execute(singleInsert) != 0) {
        return statementStatus(singleInsert);
    }
    dbNoteSuccess();
    return 0;
}

int insertBulk(int count) {
    unsigned int size = static_cast<unsigned int>(count);
    MYSQL_BIND bind[kColumnCount];
    bindRow(bind, rows[0], true);
    if (mysql_stmt_attr_set(bulkInsert, STMT_ATTR_ARRAY_SIZE, &size) != 0 ||
        mysql_stmt_bind_param(bulkInsert, bind) != 0 || mysql_stmt_execute(bulkInsert) != 0) {
        return statementStatus(bulkInsert);
    }
    dbNoteSuccess();
    return 0;
}

int insertMultiRow(int count) {
    std::size_t length = std::strlen(kInsertBewegungHead);
    std::memcpy(multiRowSql, kInsertBewegungHead, length);
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (length + 2 >= sizeof multiRowSql) sqlTooLong();
            multiRowSql[length++] = ',';
            multiRowSql[length++] = ' ';
        }
        const int values = formatBookingValues(rows[i].record, multiRowSql + length, sizeof multiRowSql - length);
        if (values < 0) sqlTooLong();
        length += static_cast<std::size_t>(values);
    }
    multiRowSql[length] = '\0';
    DbQuery query;
    query.statement = multiRowSql;
    return dbExecute(query);
}

// A refused batch, booking by booking: each gets the status it gets alone.
// Where the refusal took the transaction with it (a deadlock) and no single
// booking meets that failure again, the refusal is still told, on the first
// booking, so that the run reports the failure that will undo it. Stops at
// a lost connection; returns how many bookings were tried.
int redoOneByOne(int count, int batchStatus, bool batchEndedTransaction) {
    bool met = false;
    int tried = 0;
    while (tried < count) {
        Row& row = rows[tried++];
        row.status = insertOne(row);
        if (row.status == batchStatus) met = true;
        if (dbConnectionLost()) break;
    }
    if (batchEndedTransaction && !met) rows[0].status = batchStatus;
    for (int i = 0; i < tried; ++i) report(rows[i].record, rows[i].note, rows[i].status);
    return tried;
}

void sendBatch() {
    const int count = rowCount;
    int status;
    int told = count;
    if (count == 1 || dbConnectionLost()) {
        // A connection found lost before sending (by a lookup) is met by the
        // first waiting booking, as it would have been one at a time.
        status = insertOne(rows[0]);
        report(rows[0].record, rows[0].note, status);
        told = 1;
    } else {
        const bool lostBefore = dbTransactionLost();
        status = mode == Mode::Bulk ? insertBulk(count) : insertMultiRow(count);
        if (status == 0) {
            for (int i = 0; i < count; ++i) report(rows[i].record, rows[i].note, 0);
        } else if (dbConnectionLost()) {
            // The batch went with the connection: its failure is the first
            // booking's, as it would have been one at a time.
            report(rows[0].record, rows[0].note, status);
            told = 1;
        } else {
            told = redoOneByOne(count, status, !lostBefore && dbTransactionLost());
        }
    }
    if (dbConnectionLost()) {
        lossTold = true;
        notAttempted += count - told;
    }
    // A file of mostly existing bookings goes one at a time, which is
    // cheaper than batches that fail; runs of new bookings grow it again.
    if (status == 0) {
        batchTarget = batchTarget * 2 > widths::kBatchRows ? widths::kBatchRows : batchTarget * 2;
    } else {
        batchTarget = 1;
    }
}

}  // namespace

void setBookingOutcome(BookingOutcome outcome) {
    tell = outcome;
}

void queueBooking(const Buchungssatz& record, const char* note, std::size_t noteSize) {
    if (lossTold) {
        ++notAttempted;
        return;
    }
    decideMode();
    std::size_t valueBytes = 0;
    unsigned long length[kColumnCount] = {};
    for (int column = 0; column < kColumnCount; ++column) {
        if (kColumns[column].width == kNumber) continue;
        // A field without its NUL counts up to its width, as it is stored.
        const char* text = columnText(record, column);
        const void* end = std::memchr(text, '\0', kColumns[column].width - 1);
        length[column] = end != nullptr ? static_cast<unsigned long>(static_cast<const char*>(end) - text)
                                        : static_cast<unsigned long>(kColumns[column].width - 1);
        valueBytes += length[column];
    }
    const std::size_t bytes = 2 * valueBytes + kValueListOverhead;
    if (rowCount > 0 && (batchBytes + bytes > widths::kBatchBytes || rowCount >= widths::kBatchRows)) {
        flushBookings();
    }
    if (rowCount >= widths::kBatchRows) {
        // Only while a full batch is being told: this one cannot wait.
        report(record, note, insertBewegung(record));
        return;
    }

    Row& row = rows[rowCount];
    row.record = record;
    std::memcpy(row.length, length, sizeof length);
    row.costCentreIndicator = length[kCostCentreColumn] == 0 ? STMT_INDICATOR_NULL : STMT_INDICATOR_NONE;
    row.status = 0;
    if (noteSize > sizeof row.note) noteSize = sizeof row.note;
    std::memcpy(row.note, note, noteSize);
    ++rowCount;
    batchBytes += bytes;

    // Where batches cannot be used nothing waits: the booking goes now,
    // from its copy like any other.
    const bool waits = mode == Mode::MultiRow || mode == Mode::Bulk;
    if (!waits || rowCount >= batchTarget) flushBookings();
}

void flushBookings() {
    if (flushing || rowCount == 0) return;
    flushing = true;
    sendBatch();
    rowCount = 0;
    batchBytes = 0;
    flushing = false;
}

void resetBookingBatch() {
    if (singleInsert != nullptr) mysql_stmt_close(singleInsert);
    if (bulkInsert != nullptr) mysql_stmt_close(bulkInsert);
    singleInsert = nullptr;
    bulkInsert = nullptr;
    mode = Mode::Unknown;
    rowCount = 0;
    batchBytes = 0;
    batchTarget = widths::kBatchFirstRows;
    lossTold = false;
    notAttempted = 0;
}

bool bookingsMetLostConnection() {
    return lossTold;
}

long bookingsNotAttempted() {
    return notAttempted;
}
