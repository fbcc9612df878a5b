#include "db/server_statements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "db/db_session.h"
#include "db/insert_bewegung.h"
#include "db/test_switches.h"

bool testSwitchSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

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
// Every warning of a batch must be readable: room for one per booking.
constexpr const char* kWarningsPerBatch = "SET SESSION max_error_count = GREATEST(@@session.max_error_count, 1024)";

StatementResult resultOf(int status, const DbQuery& query) {
    if (status == 0) return StatementResult::done();
    return StatementResult::refused(query.error != 0 ? query.error : status);
}

StatementResult run(const char* text) {
    DbQuery query;
    query.statement = text;
    const int status = dbExecute(query);
    if (query.result != nullptr) dbFreeResult(query);
    return resultOf(status, query);
}

bool serverOffersBulk() {
    if (testSwitchSet(kNoBulkSwitch)) return false;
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

    bool add(const char* part) {
        const std::size_t size = std::strlen(part);
        if (!fits_ || length_ + size >= ServerStatements::kStatementBytes) return fits_ = false;
        std::memcpy(buffer_ + length_, part, size);
        length_ += size;
        return true;
    }
    // The format takes one number.
    bool addf(const char* format, int number) {
        char part[64];
        std::snprintf(part, sizeof part, format, number);
        return add(part);
    }
    // A value of the booking: its text escaped between quotes, NULL or the
    // number.
    bool addValue(const BookingValues& booking, int column) {
        if (column == kStatusColumn) return addf(", %d", booking.record.BewSta);
        if (column == kCostCentreColumn && booking.costCentreNull()) return add(", NULL");
        char plain[widths::kBewTID];
        const std::size_t size = booking.length[column];
        if (size + 1 > sizeof plain || length_ + 2 * size + 8 >= ServerStatements::kStatementBytes) {
            return fits_ = false;
        }
        std::memcpy(plain, columnText(booking.record, column), size);
        plain[size] = '\0';
        add(", '");
        sqlEscape(plain, buffer_ + length_, ServerStatements::kStatementBytes - length_);
        length_ += std::strlen(buffer_ + length_);
        return add("'");
    }
    const char* finish() {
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

ServerStatements::ServerStatements() : transport_(Transport::Text), sql_(new (std::nothrow) char[kStatementBytes]) {}

ServerStatements::~ServerStatements() = default;

void ServerStatements::configure(const ServerFacts& facts) {
    facts_ = facts;
    transport_ = Transport::Text;
    if (dbConnection == nullptr || testSwitchSet(kOneByOneSwitch)) return;
    transport_ = Transport::Prepared;
    if (!facts.allowBatches()) return;
    // Bulk execution refuses row by row what one-row INSERTs refuse; a
    // multi-row INSERT does so only on a strict server.
    if (serverOffersBulk()) {
        transport_ = Transport::Bulk;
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
        if (!single_.ready()) {
            const StatementResult prepared = single_.prepare(kPreparedInsert, false);
            // A table lock held elsewhere keeps even the preparation waiting:
            // the booking has met it then, and is not sent to wait once more.
            if (prepared.lostConnection() || prepared.lockWaitTimeout()) return prepared;
        }
        if (single_.ready()) return single_.executeOne(booking);
        // A server that cannot prepare it gets the text INSERT.
        if (transport_ == Transport::Prepared) transport_ = Transport::Text;
    }
    const int status = insertBewegung(booking.record);
    return status == 0 ? StatementResult::done() : StatementResult::refused(status);
}

StatementResult ServerStatements::insertRows(BookingValues* bookings, const bool* send, int count, bool ignoring,
                                             RowsAnswer& answer) {
    answer = RowsAnswer{};
    if (ignoring && !roomForWarnings()) return StatementResult::notAsked();
    if (transport_ == Transport::Bulk) {
        PreparedInsert& statement = ignoring ? bulkIgnoring_ : bulk_;
        if (!statement.ready()) {
            const StatementResult prepared =
                statement.prepare(ignoring ? kPreparedInsertIgnore : kPreparedInsert, true);
            if (prepared.lostConnection() || prepared.lockWaitTimeout()) return prepared;
            if (!prepared.ok()) {
                if (ignoring) return StatementResult::notAsked();
                transport_ = facts_.allowMultiRow() ? Transport::MultiRow : Transport::Prepared;
            }
        }
        if (statement.ready()) return insertBulk(bookings, send, count, ignoring, answer);
    }
    if (transport_ == Transport::MultiRow) return insertMultiRow(bookings, send, count, ignoring, answer);
    return StatementResult::notAsked();
}

StatementResult ServerStatements::insertBulk(BookingValues* bookings, const bool* send, int count, bool ignoring,
                                             RowsAnswer& answer) {
    for (int i = 0; i < count; ++i) {
        BookingValues& booking = bookings[i];
        booking.costCentreIndicator = !send[i]                   ? STMT_INDICATOR_IGNORE_ROW
                                      : booking.costCentreNull() ? STMT_INDICATOR_NULL
                                                                 : STMT_INDICATOR_NONE;
    }
    return (ignoring ? bulkIgnoring_ : bulk_).executeRows(bookings, count, answer);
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
    StatementText text(sql_.get());
    text.add("WITH t(n");
    for (int k = 0; k < table.keyCount; ++k) text.addf(", c%d", k);
    text.add(") AS (VALUES ");
    bool any = false;
    for (int i = 0; i < count && text.fits(); ++i) {
        if (!ask[i]) continue;
        if (any) text.add(", ");
        text.addf("(%d", i);
        for (int k = 0; k < table.keyCount; ++k) text.addValue(bookings[i], table.keyColumns[k]);
        text.add(")");
        any = true;
    }
    if (!any) return StatementResult::done();
    text.add(") SELECT STRAIGHT_JOIN t.n FROM t JOIN ");
    text.add(kBookingsTable);
    text.add(" b ON ");
    for (int k = 0; k < table.keyCount; ++k) {
        text.add(k > 0 ? " AND b." : "b.");
        text.add(kBookingColumns[table.keyColumns[k]].name);
        text.addf(" = t.c%d", k);
    }
    if (locking) text.add(" LOCK IN SHARE MODE");
    if (!text.fits()) return StatementResult::notAsked();
    DbQuery query;
    query.statement = text.finish();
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

StatementResult ServerStatements::readWarnings(WarningReader& reader, unsigned int& shown) {
    shown = 0;
    DbQuery query;
    query.statement = "SHOW WARNINGS";
    const int status = dbExecute(query);
    if (status != 0 || query.result == nullptr)
        return status != 0 ? resultOf(status, query) : StatementResult::refused(-1);
    shown = static_cast<unsigned int>(mysql_num_rows(query.result));
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        if (!reader.take(row[1] != nullptr ? std::atoi(row[1]) : 0, row[2])) break;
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

bool ServerStatements::transactionLost() const {
    return dbTransactionLost();
}

bool ServerStatements::roomForWarnings() {
    if (warnings_ == Warnings::Unasked) warnings_ = run(kWarningsPerBatch).ok() ? Warnings::Kept : Warnings::Refused;
    return warnings_ == Warnings::Kept;
}
