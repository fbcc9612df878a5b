#pragma once

#include <cstddef>

struct Buchungssatz;

// The INSERT up to and including VALUES, and the column order every form of
// the booking insert uses.
extern const char* const kInsertBewegungHead;

// 0 inserted, kDuplicateRow exists already, the server's error number, or -1.
int insertBewegung(const Buchungssatz& record);

// Formats the record's parenthesised value list, escaped for the open
// connection, into out. Returns its length, or -1 when it does not fit.
int formatBookingValues(const Buchungssatz& record, char* out, std::size_t size);
