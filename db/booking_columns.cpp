/*
 * Describes the bookings table for every statement that writes it: the INSERT heads are joined
 * from the table and column macros by string-literal concatenation, and kBookingColumns maps each
 * of the nineteen INSERT positions to a Buchungssatz field by offset, so columnText and
 * columnLength read values in column order whatever the struct's field order.
 */
#include "db/booking_columns.h"

#include <cstring>

// The statements are put together from these pieces at compile time, so
// that the table's name and its column list stand in one place.
#define MOLTRABECK_BOOKINGS_TABLE "Korbanix.Kbx321Bew"
#define MOLTRABECK_BOOKING_COLUMNS                                                                      \
    "(BewSch, BewTID, BewLID,   BewIDN, BewSto, BewKst,   BewDtm, BewUhr,   BewLfn, BewArt, BewTas,   " \
    "BewEra, BewKze, BewBer,   BewErq, BewSta,  BewQua, BewSrc, BewRes)"
// Nineteen placeholders, one per name in the column list; a new column needs an entry here, in the
// list above and in kBookingColumns at the same position.
#define MOLTRABECK_BOOKING_PLACEHOLDERS "( ?, ?, ?,  ?, ?, ?,  ?, ?,  ?, ?, ?,  ?, ?, ?,  ?,  ?,  ?, ?, ? )"

const char* const kBookingsTable = MOLTRABECK_BOOKINGS_TABLE;
const char* const kInsertBewegungHead =
    "INSERT INTO " MOLTRABECK_BOOKINGS_TABLE "  " MOLTRABECK_BOOKING_COLUMNS "  VALUES ";
const char* const kInsertIgnoreHead =
    "INSERT IGNORE INTO " MOLTRABECK_BOOKINGS_TABLE "  " MOLTRABECK_BOOKING_COLUMNS "  VALUES ";
const char* const kPreparedInsert = "INSERT INTO " MOLTRABECK_BOOKINGS_TABLE "  " MOLTRABECK_BOOKING_COLUMNS
                                    "  VALUES " MOLTRABECK_BOOKING_PLACEHOLDERS;

// The width is the whole array, NUL byte included, which is why columnLength searches only width -
// 1 bytes.
#define MOLTRABECK_TEXT_COLUMN(name) \
    { #name, offsetof(Buchungssatz, name), sizeof(Buchungssatz::name) }

// Order must match the INSERT's column list: index 5 is BewKst and 15 BewSta, as kCostCentreColumn
// and kStatusColumn say. BewSta is written out with width 0 because it is a number, not a
// character array.
const BookingColumn kBookingColumns[kBookingColumnCount] = {
    MOLTRABECK_TEXT_COLUMN(BewSch), MOLTRABECK_TEXT_COLUMN(BewTID),
    MOLTRABECK_TEXT_COLUMN(BewLID), MOLTRABECK_TEXT_COLUMN(BewIDN),
    MOLTRABECK_TEXT_COLUMN(BewSto), MOLTRABECK_TEXT_COLUMN(BewKst),
    MOLTRABECK_TEXT_COLUMN(BewDtm), MOLTRABECK_TEXT_COLUMN(BewUhr),
    MOLTRABECK_TEXT_COLUMN(BewLfn), MOLTRABECK_TEXT_COLUMN(BewArt),
    MOLTRABECK_TEXT_COLUMN(BewTas), MOLTRABECK_TEXT_COLUMN(BewEra),
    MOLTRABECK_TEXT_COLUMN(BewKze), MOLTRABECK_TEXT_COLUMN(BewBer),
    MOLTRABECK_TEXT_COLUMN(BewErq), {"BewSta", offsetof(Buchungssatz, BewSta), 0},
    MOLTRABECK_TEXT_COLUMN(BewQua), MOLTRABECK_TEXT_COLUMN(BewSrc),
    MOLTRABECK_TEXT_COLUMN(BewRes),
};

const char* columnText(const Buchungssatz& record, int column) {
    // For the status column this points at the number's bytes, not at text.
    return reinterpret_cast<const char*>(&record) + kBookingColumns[column].offset;
}

std::size_t columnLength(const Buchungssatz& record, int column) {
    const std::size_t width = kBookingColumns[column].width;
    if (width == 0) return 0;
    const char* text = columnText(record, column);
    // With width 9, "ABC" gives 3; eight bytes without a NUL give 8, the last byte never counted.
    const void* end = std::memchr(text, '\0', width - 1);
    return end != nullptr ? static_cast<std::size_t>(static_cast<const char*>(end) - text) : width - 1;
}
