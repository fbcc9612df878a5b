#include "db/server_statements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "db/db_session.h"
#include "db/insert_bewegung.h"
#include "db/table_shape.h"

// How bookings reach the server on this connection.
enum class ServerStatements::Transport {
    Text,      // one text INSERT per booking, as insertBewegung() sends it
    Prepared,  // one prepared INSERT per booking, values bound
    MultiRow,  // batches as one multi-row text INSERT
    Bulk,      // batches as one bulk execution of the prepared INSERT
};

namespace {

constexpr const char* kSavepoint = "SAVEPOINT moltrabeck_batch";
constexpr const char* kUndoToSavepoint = "ROLLBACK TO SAVEPOINT moltrabeck_batch";
// Preparing the bulk statement is a round trip of its own, which a small
// batch does not win back: until it is prepared, a batch of fewer rows goes
// as one multi-row INSERT where that means the same. A small file is then
// one statement; a large one prepares with its second batch.
constexpr int kBulkFromRows = 32;

// Every warning of a batch must be readable: room for one per booking.
constexpr const char* kWarningsPerBatch = "SET SESSION max_error_count = GREATEST(@@session.max_error_count, 1024)";

StatementResult resultOf(int status, const DbQuery& query) {
    if (status == 0) return StatementResult::done();
    return StatementResult::refused(query.error != 0 ? query.error : status, query.tookTransaction);
}

StatementResult run(const char* text) {
    DbQuery query;
    query.statement = text;
    const int status = dbExecute(query);
    if (query.result != nullptr) dbFreeResult(query);
    return resultOf(status, query);
}

int rowsToSend(const bool* send, int count) {
    int rows = 0;
    for (int i = 0; i < count; ++i) rows += send[i] ? 1 : 0;
    return rows;
}

// INSERT IGNORE turns a value that the INSERT would refuse (too long, out
// of range, not convertible) into a warning and goes on to the key, whose
// share lock on an existing row stays until the COMMIT: an undo to the
// savepoint does not give it back. The booking alone would have been
// refused before it locked anything. So INSERT IGNORE is asked only where
// the table takes every value of every booking as it is.
bool everyValueAccepted(const TableShape& table, const BookingValues* bookings, const bool* send, int count,
                        bool connectionLatin1) {
    for (int i = 0; i < count; ++i) {
        if (send[i] && !valuesAccepted(table, bookings[i], connectionLatin1)) return false;
    }
    return true;
}

bool serverOffersBulk(BulkUse use) {
    if (use == BulkUse::Never) return false;
    unsigned long capabilities = 0;
    unsigned long extended = 0;
    if (mariadb_get_infov(dbConnection, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) != 0 ||
        mariadb_get_infov(dbConnection, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended) != 0) {
        return false;
    }
    return (capabilities & CLIENT_MYSQL) == 0 && (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

// Appends to a statement being built in a buffer of kStatementBytes;
// false once something does not fit (the statement is then not asked).
class StatementText {
public:
    explicit StatementText(char* buffer) : buffer_(buffer) {}

    bool append(const char* part) {
        const std::size_t size = std::strlen(part);
        if (!fits_ || length_ + size >= ServerStatements::kStatementBytes) return fits_ = false;
        std::memcpy(buffer_ + length_, part, size);
        length_ += size;
        return true;
    }
    // The format takes one number.
    bool appendNumber(const char* format, int number) {
        char part[64];
        std::snprintf(part, sizeof part, format, number);
        return append(part);
    }
    // A value of the booking: its text escaped between quotes, NULL or the
    // number.
    bool appendValue(const BookingValues& booking, int column) {
        if (column == kStatusColumn) return appendNumber(", %d", booking.record.BewSta);
        if (column == kCostCentreColumn && booking.costCentreNull()) return append(", NULL");
        char plain[widths::kBewTID];
        const std::size_t size = booking.length[column];
        if (size + 1 > sizeof plain || length_ + 2 * size + 8 >= ServerStatements::kStatementBytes) {
            return fits_ = false;
        }
        std::memcpy(plain, columnText(booking.record, column), size);
        plain[size] = '\0';
        append(", '");
        sqlEscape(plain, buffer_ + length_, ServerStatements::kStatementBytes - length_);
        length_ += std::strlen(buffer_ + length_);
        return append("'");
    }
    const char* terminated() {
        buffer_[length_] = '\0';
        return buffer_;
    }
    bool fits() const { return fits_; }

private:
    char* buffer_;
    std::size_t length_ = 0;
    bool fits_ = true;
};

}  // namespace

ServerStatements::ServerStatements(BulkUse bulkUse)
    : bulkUse_(bulkUse), transport_(Transport::Text), sql_(new (std::nothrow) char[kStatementBytes]) {}

ServerStatements::~ServerStatements() = default;

void ServerStatements::configure(const ServerFacts& facts) {
    facts_ = facts;
    transport_ = Transport::Text;
    smallAsMultiRow_ = false;
    if (dbConnection == nullptr) return;
    transport_ = Transport::Prepared;
    if (!facts.allowBatches()) return;
    // Bulk execution refuses row by row what one-row INSERTs refuse; a
    // multi-row INSERT does so only on a strict server.
    if (serverOffersBulk(bulkUse_)) {
        transport_ = Transport::Bulk;
        smallAsMultiRow_ = facts.allowMultiRow() && bulkUse_ != BulkUse::Always;
    } else if (facts.allowMultiRow()) {
        transport_ = Transport::MultiRow;
    }
}

bool ServerStatements::batches() const {
    return transport_ == Transport::MultiRow || transport_ == Transport::Bulk;
}

StatementResult ServerStatements::insertOne(const BookingValues& booking) {
    // After a lost connection the statements are gone with it; a booking
    // fails the way it always failed.
    if (transport_ != Transport::Text && !dbConnectionLost()) {
        if (!single_.prepared()) {
            const StatementResult prepared = single_.prepare(kPreparedInsert, false);
            // A table lock held elsewhere keeps even the preparation waiting:
            // the booking has met it then, and is not sent to wait once more.
            if (prepared.lostConnection() || prepared.lockWaitTimeout()) return prepared;
        }
        if (single_.prepared()) return single_.executeOne(booking);
        // A server that cannot prepare it gets the text INSERT.
        if (transport_ == Transport::Prepared) transport_ = Transport::Text;
    }
    const int status = insertBewegung(booking.record);
    return status == 0 ? StatementResult::done() : StatementResult::refused(status);
}

StatementResult ServerStatements::insertRows(BookingValues* bookings, const bool* send, int count, bool ignoring,
                                             RowsAnswer& answer) {
    answer = RowsAnswer{};
    if (ignoring && !everyValueAccepted(shape(), bookings, send, count, facts_.connectionLatin1)) {
        return StatementResult::notAsked();
    }
    if (ignoring && !roomForWarnings()) return StatementResult::notAsked();
    // A bulk execution of INSERT IGNORE that skips a row can give a later
    // row an auto-increment number that another session holds already: two
    // runs of one file then wait for each other's rows. INSERT IGNORE goes
    // as one multi-row INSERT, or not at all.
    if (ignoring && transport_ == Transport::Bulk) {
        if (!facts_.allowMultiRow()) return StatementResult::notAsked();
        return insertMultiRow(bookings, send, count, ignoring, answer);
    }
    if (transport_ == Transport::Bulk) {
        if (!bulk_.prepared() && smallAsMultiRow_ && rowsToSend(send, count) < kBulkFromRows) {
            return insertMultiRow(bookings, send, count, ignoring, answer);
        }
        if (!bulk_.prepared()) {
            const StatementResult prepared = bulk_.prepare(kPreparedInsert, true);
            if (prepared.lostConnection() || prepared.lockWaitTimeout()) return prepared;
            if (!prepared.ok()) transport_ = facts_.allowMultiRow() ? Transport::MultiRow : Transport::Prepared;
        }
        if (bulk_.prepared()) return insertBulk(bookings, send, count, answer);
    }
    if (transport_ == Transport::MultiRow) return insertMultiRow(bookings, send, count, ignoring, answer);
    return StatementResult::notAsked();
}

StatementResult ServerStatements::insertBulk(BookingValues* bookings, const bool* send, int count, RowsAnswer& answer) {
    for (int i = 0; i < count; ++i) {
        BookingValues& booking = bookings[i];
        booking.costCentreIndicator = !send[i]                   ? STMT_INDICATOR_IGNORE_ROW
                                      : booking.costCentreNull() ? STMT_INDICATOR_NULL
                                                                 : STMT_INDICATOR_NONE;
    }
    return bulk_.executeRows(bookings, count, answer);
}

StatementResult ServerStatements::insertMultiRow(const BookingValues* bookings, const bool* send, int count,
                                                 bool ignoring, RowsAnswer& answer) {
    char* const sql = sql_.get();
    std::snprintf(sql, kStatementBytes, "%s", ignoring ? kInsertIgnoreHead : kInsertBewegungHead);
    std::size_t length = std::strlen(sql);
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (!send[i]) continue;
        if (!first) {
            if (length + 2 >= kStatementBytes) sqlTooLong();
            sql[length++] = ',';
            sql[length++] = ' ';
        }
        first = false;
        const int values = formatBookingValues(bookings[i].record, sql + length, kStatementBytes - length);
        if (values < 0) sqlTooLong();
        length += static_cast<std::size_t>(values);
    }
    if (first) return StatementResult::done();
    sql[length] = '\0';
    DbQuery query;
    query.statement = sql;
    const int status = dbExecute(query);
    if (status == 0) {
        answer.inserted = mysql_affected_rows(dbConnection);
        answer.warnings = mysql_warning_count(dbConnection);
    }
    return resultOf(status, query);
}

// Asks in one SELECT which of the bookings exist, compared by the server on
// the table's unique key, each value looked up on the key: a plan that stays
// the same whatever the table's size.
StatementResult ServerStatements::findExisting(const BookingValues* bookings, const bool* ask, int count, bool locking,
                                               bool* found) {
    const TableShape& table = shape();
    if (!facts_.valuesTables || !table.hasKey()) return StatementResult::notAsked();
    StatementText statement(sql_.get());
    statement.append("WITH t(n");
    for (int k = 0; k < table.keyCount; ++k) statement.appendNumber(", c%d", k);
    statement.append(") AS (VALUES ");
    bool any = false;
    for (int i = 0; i < count && statement.fits(); ++i) {
        if (!ask[i]) continue;
        if (any) statement.append(", ");
        statement.appendNumber("(%d", i);
        for (int k = 0; k < table.keyCount; ++k) statement.appendValue(bookings[i], table.keyColumns[k]);
        statement.append(")");
        any = true;
    }
    if (!any) return StatementResult::done();
    statement.append(") SELECT STRAIGHT_JOIN t.n FROM t JOIN ");
    statement.append(kBookingsTable);
    statement.append(" b ON ");
    for (int k = 0; k < table.keyCount; ++k) {
        statement.append(k > 0 ? " AND b." : "b.");
        statement.append(kBookingColumns[table.keyColumns[k]].name);
        statement.appendNumber(" = t.c%d", k);
    }
    if (locking) statement.append(" LOCK IN SHARE MODE");
    if (!statement.fits()) return StatementResult::notAsked();
    DbQuery query;
    query.statement = statement.terminated();
    const int status = dbExecute(query);
    if (status != 0) return resultOf(status, query);
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        const int index = row[0] != nullptr ? std::atoi(row[0]) : -1;
        if (index >= 0 && index < count && ask[index]) found[index] = true;
    }
    dbFreeResult(query);
    return StatementResult::done();
}

StatementResult ServerStatements::readWarnings(WarningList& list) {
    list.shown = 0;
    DbQuery query;
    query.statement = "SHOW WARNINGS";
    const int status = dbExecute(query);
    if (status != 0) return resultOf(status, query);
    if (query.result == nullptr) return StatementResult::refused(-1);
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        if (list.shown < WarningList::kMost) {
            WarningList::Warning& warning = list.warnings[list.shown];
            warning.code = row[1] != nullptr ? std::atoi(row[1]) : 0;
            std::snprintf(warning.message, sizeof warning.message, "%s", row[2] != nullptr ? row[2] : "");
        }
        ++list.shown;
    }
    dbFreeResult(query);
    return StatementResult::done();
}

StatementResult ServerStatements::setSavepoint() {
    return run(kSavepoint);
}

StatementResult ServerStatements::undoToSavepoint() {
    return run(kUndoToSavepoint);
}

StatementResult ServerStatements::rollBack() {
    return run("ROLLBACK");
}

void ServerStatements::giveUpTransaction(int status) {
    dbGiveUpTransaction(status);
}

const TableShape& ServerStatements::shape() {
    if (!shapeAsked_) {
        shapeAsked_ = true;
        shape_ = learnTableShape();
    }
    return shape_;
}

bool ServerStatements::roomForWarnings() {
    if (warnings_ == Warnings::Unasked) warnings_ = run(kWarningsPerBatch).ok() ? Warnings::Kept : Warnings::Refused;
    return warnings_ == Warnings::Kept;
}
