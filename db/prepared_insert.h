// A prepared INSERT of bookings, owned: closed when it goes, whatever
// became of it.
#pragma once

#include <mysql.h>

#include "db/batch_statements.h"
#include "db/booking_values.h"
#include "db/statement_result.h"

class PreparedInsert {
public:
    PreparedInsert() = default;
    ~PreparedInsert() { close(); }
    PreparedInsert(const PreparedInsert&) = delete;
    PreparedInsert& operator=(const PreparedInsert&) = delete;

    bool prepared() const { return statement_ != nullptr; }
    // Prepares the text on the run's connection; with rows, for arrays of
    // BookingValues sent in one bulk execution. notAsked where the client
    // library cannot set it up or the statement is not the one expected.
    StatementResult prepare(const char* text, bool rows);
    void close();

    StatementResult executeOne(const BookingValues& booking);
    // The first count bookings in one bulk execution; those whose cost-centre
    // indicator says so are left out.
    StatementResult executeRows(BookingValues* bookings, int count, RowsAnswer& answer);

private:
    StatementResult failure();

    MYSQL_STMT* statement_ = nullptr;
};
