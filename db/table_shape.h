// What the bookings table is like, as far as the faster ways of the batch
// sender depend on it: the unique key that tells a booking existing, and
// whether the server would store a booking's values as given. Learned from
// the server when a batch first meets an existing booking; the parsing of
// the server's answers is pure, so that it is tested without one.
#pragma once

#include <cstddef>

#include "db/booking_columns.h"
#include "db/booking_values.h"

struct ColumnShape {
    enum class Kind {
        Unknown,  // not seen (a missing column, or not asked)
        Text,     // CHAR, VARCHAR or a TEXT type
        Integer,  // an integer type
        Other,    // anything the server converts a text into: dates, decimals, enums, binaries...
    };
    Kind kind = Kind::Unknown;
    // CHAR: the server pads the value and shows it without trailing blanks.
    bool fixedWidth = false;
    // Text in latin1, the connection's character set: stored byte for byte.
    bool latin1 = false;
    // The most characters a text column takes.
    unsigned long maxLength = 0;
    // The range of an integer column.
    long long minValue = 0;
    long long maxValue = 0;
    bool nullable = false;
};

struct TableShape {
    // Whether the server answered every question; nothing below counts
    // otherwise.
    bool known = false;
    // The error number of the question the server refused (0: none, or
    // never asked). A shape not known sends no SELECT and no INSERT IGNORE:
    // the batch goes the plain way, which the refusal leaves exact (a lock
    // wait or a lost connection is then met by the INSERT itself).
    int failure = 0;
    ColumnShape columns[kBookingColumnCount];
    // Every column outside the INSERT's list fills itself (auto-increment,
    // a default, or NULL); a generated column counts as not.
    bool otherColumnsFill = false;
    // CHECK constraints or foreign keys, which the server applies before or
    // beside the unique key.
    bool constraints = false;

    // The first unique key of the table that the INSERT fills completely
    // (none with an auto-increment column, which no booking meets again):
    // positions in the INSERT's column list, in key order, and its name.
    int keyColumns[kBookingColumnCount] = {};
    int keyCount = 0;
    char keyName[65] = "";
    // A column of it indexed by a prefix only, or a key the server keeps as
    // a hash: equal values in the key are not equal values in the columns.
    bool keyPartial = false;

    bool hasKey() const { return known && keyCount > 0; }
    // The key compares what the booking's texts say, and a found row is what
    // its INSERT would meet: text columns in latin1, none fixed-width, no
    // prefix. (A probe on a typed or converted key compares by conversion,
    // which a strict INSERT may refuse instead.)
    bool keyComparedAsSent() const;
};

// One column from SHOW FULL COLUMNS: its Type, Collation and Null.
ColumnShape parseColumnShape(const char* type, const char* collation, const char* nullable);

// Whether the server, in strict mode or not, would take every value of the
// booking as it is, so that the unique key alone decides what its INSERT
// does: every text fits its column without conversion, the number fits its
// column, NULL only where the column takes it, and no constraint or column
// outside the list applies.
bool valuesAccepted(const TableShape& shape, const BookingValues& booking, bool connectionLatin1);

// Asks the server on the run's connection (three statements). A refusal is
// kept in failure and told on standard error, so that an operator can see
// why a run went the plain way.
TableShape learnTableShape();
