// One waiting booking as the INSERT reads it: the record, the length of
// each value and whether the cost centre is NULL. One piece per booking, so
// that a bulk execution reads an array of them row by row.
#pragma once

#include <cstddef>

#include "booking/buchungssatz.h"
#include "db/booking_columns.h"

struct BookingValues {
    Buchungssatz record;
    unsigned long length[kBookingColumnCount];
    // The cost centre's indicator for a bulk execution: NULL, a value, or a
    // row left out of the statement (set by the statement that sends it).
    char costCentreIndicator;

    void setBooking(const Buchungssatz& booking) {
        record = booking;
        for (int column = 0; column < kBookingColumnCount; ++column) {
            length[column] = static_cast<unsigned long>(columnLength(record, column));
        }
        costCentreIndicator = 0;
    }
    // An empty cost centre is stored as SQL NULL.
    bool costCentreNull() const { return length[kCostCentreColumn] == 0; }
};
