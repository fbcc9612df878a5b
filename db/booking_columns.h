// The bookings table as every statement that writes or looks for bookings
// names it: its name, its nineteen value columns in the INSERT's order, and
// where each value lives in the record. Written once, here.
#pragma once

#include <cstddef>

#include "booking/buchungssatz.h"

// The table, as the statements name it.
extern const char* const kBookingsTable;

// One value column of the INSERT: its name, and where the record keeps its
// value. BewSta is the one number (width 0); every other value is text.
struct BookingColumn {
    const char* name;
    std::size_t offset;
    std::size_t width;  // the field's width, its NUL counted; 0 for the number
};

constexpr int kBookingColumnCount = 19;
extern const BookingColumn kBookingColumns[kBookingColumnCount];
// Positions in kBookingColumns of the two values that are not plain text.
constexpr int kCostCentreColumn = 5;  // BewKst: SQL NULL when empty
constexpr int kStatusColumn = 15;     // BewSta: a number

// The INSERT up to and including VALUES, as text and with IGNORE; and the
// prepared INSERT with one placeholder per value (INSERT IGNORE is never
// prepared: see db/server_statements.cpp).
extern const char* const kInsertBewegungHead;
extern const char* const kInsertIgnoreHead;
extern const char* const kPreparedInsert;

// The text of a column's value in the record, and its length as stored: a
// field without its NUL counts up to its width.
const char* columnText(const Buchungssatz& record, int column);
std::size_t columnLength(const Buchungssatz& record, int column);
