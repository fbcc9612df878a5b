#pragma once

#include <cstddef>

#include "db/booking_columns.h"

struct Buchungssatz;

// 0 inserted, kDuplicateRow exists already, the server's error number, or -1.
int insertBewegung(const Buchungssatz& record);

// Formats the record's parenthesised value list, escaped for the open
// connection, into out. Returns its length, or -1 when it does not fit.
int formatBookingValues(const Buchungssatz& record, char* out, std::size_t size);
