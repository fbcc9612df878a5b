/*
 * Runs a prepared INSERT of bookings, either one BookingValues per execution or an array of them
 * in one bulk execution. prepare() must succeed before either execute call. bindValues points
 * every parameter into the booking itself, and failure() turns any refusal into a StatementResult
 * after reporting its error number to the session.
 */
#include "db/prepared_insert.h"

#include <cstring>

#include "db/db_session.h"

namespace {

// Binds the prepared INSERT to the values of the booking (and, for a bulk
// execution, of the bookings after it in the array). The library only reads
// the buffers bound as input.
void bindValues(MYSQL_BIND (&bind)[kBookingColumnCount], BookingValues& booking, bool rows) {
    // Static, so the pointer bound as is_null is still valid when the statement executes after
    // this function has returned.
    static my_bool isNull = 1;
    std::memset(bind, 0, sizeof bind);
    for (int column = 0; column < kBookingColumnCount; ++column) {
        MYSQL_BIND& value = bind[column];
        // In a bulk execution the library steps from these addresses by the row size
        // (sizeof(BookingValues)) to reach each later booking. Buffer and length must therefore
        // both lie inside BookingValues.
        value.buffer = const_cast<char*>(columnText(booking.record, column));
        if (column == kStatusColumn) {
            value.buffer_type = MYSQL_TYPE_SHORT;
            continue;
        }
        value.buffer_type = MYSQL_TYPE_STRING;
        value.length = &booking.length[column];
        if (column != kCostCentreColumn) continue;
        if (rows) {
            // Per row in a bulk execution: insertBulk sets this to ignore the row, NULL, or none.
            value.u.indicator = &booking.costCentreIndicator;
        } else if (booking.costCentreNull()) {
            value.is_null = &isNull;
        }
    }
}

}  // namespace

StatementResult PreparedInsert::prepare(const char* text, bool rows) {
    // Closing first lets a statement be prepared again without leaking the earlier handle.
    close();
    statement_ = mysql_stmt_init(dbConnection);
    if (statement_ == nullptr) return StatementResult::notAsked();
    if (mysql_stmt_prepare(statement_, text, std::strlen(text)) != 0) {
        // Read before close(), since the error number belongs to the statement handle.
        const StatementResult refusal = failure();
        close();
        return refusal;
    }
    const std::size_t rowSize = sizeof(BookingValues);
    // A parameter count other than kBookingColumnCount would not match the binds that bindValues
    // builds.
    if (mysql_stmt_param_count(statement_) != static_cast<unsigned long>(kBookingColumnCount) ||
        (rows && mysql_stmt_attr_set(statement_, STMT_ATTR_ROW_SIZE, &rowSize) != 0)) {
        close();
        return StatementResult::notAsked();
    }
    return StatementResult::done();
}

void PreparedInsert::close() {
    if (statement_ != nullptr) mysql_stmt_close(statement_);
    statement_ = nullptr;
}

StatementResult PreparedInsert::failure() {
    int status = static_cast<int>(mysql_stmt_errno(statement_));
    // A failed call with no error number still reports as a failure, as -1, never as success.
    if (status == 0) status = -1;
    const bool tookTransaction = dbNoteFailure(status);
    return StatementResult::refused(status, tookTransaction);
}

StatementResult PreparedInsert::executeOne(const BookingValues& booking) {
    MYSQL_BIND bind[kBookingColumnCount];
    bindValues(bind, const_cast<BookingValues&>(booking), false);
    if (mysql_stmt_bind_param(statement_, bind) != 0 || mysql_stmt_execute(statement_) != 0) return failure();
    dbNoteSuccess();
    return StatementResult::done();
}

StatementResult PreparedInsert::executeRows(BookingValues* bookings, int count, RowsAnswer& answer) {
    unsigned int size = static_cast<unsigned int>(count);
    MYSQL_BIND bind[kBookingColumnCount];
    bindValues(bind, bookings[0], true);
    if (mysql_stmt_attr_set(statement_, STMT_ATTR_ARRAY_SIZE, &size) != 0 ||
        mysql_stmt_bind_param(statement_, bind) != 0 || mysql_stmt_execute(statement_) != 0) {
        return failure();
    }
    dbNoteSuccess();
    answer.inserted = mysql_stmt_affected_rows(statement_);
    answer.warnings = mysql_warning_count(dbConnection);
    return StatementResult::done();
}
