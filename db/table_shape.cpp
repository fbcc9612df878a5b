/*
 * Learns the bookings table's shape from three server questions and judges bookings against it.
 * learnTableShape asks readColumns, readKey and readConstraints in that order and stops at the
 * first refusal. readColumns fills each booking column through parseColumnShape and marks
 * auto-increment columns, which readKey then uses to reject any key that contains one. A refusal
 * resets the whole shape except failure, so known stays false and both keyComparedAsSent and
 * valuesAccepted answer false. parseColumnShape, keyComparedAsSent and valuesAccepted read only
 * their arguments and ask no server.
 */
#include "db/table_shape.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include "base/fields.h"
#include "db/db_session.h"

namespace {

// Case-insensitive and bounded by the prefix's length, so "VARCHAR(30)" starts with "varchar(".
bool startsWith(const char* text, const char* prefix) {
    return strncasecmp(text, prefix, std::strlen(prefix)) == 0;
}

// The number in the first parentheses of a column type, as in varchar(30);
// 0 where there is none.
unsigned long lengthIn(const char* type) {
    // strtoul stops at the first non-digit: "varchar(30)" gives 30; with no '(' the length is 0.
    const char* open = std::strchr(type, '(');
    return open != nullptr ? std::strtoul(open + 1, nullptr, 10) : 0;
}

struct IntegerType {
    const char* name;
    long long min;
    long long max;
    long long maxUnsigned;
};
// bigint unsigned reaches beyond a signed 64-bit number; a booking's number
// never comes near it, so its maximum is cut to the signed one.
constexpr IntegerType kIntegerTypes[] = {
    {"tinyint", -128, 127, 255},
    {"smallint", -32768, 32767, 65535},
    {"mediumint", -8388608, 8388607, 16777215},
    {"int", -2147483648LL, 2147483647LL, 4294967295LL},
    {"bigint", -9223372036854775807LL - 1, 9223372036854775807LL, 9223372036854775807LL},
};

struct TextType {
    const char* name;
    unsigned long maxLength;  // 0: given in the type
    bool fixedWidth;
};
// TEXT types count bytes; in latin1 that is characters.
constexpr TextType kTextTypes[] = {
    {"varchar(", 0, false},          {"char(", 0, true},
    {"tinytext", 255, false},        {"text", 65535, false},
    {"mediumtext", 16777215, false}, {"longtext", 4294967295UL, false},
};

}  // namespace

ColumnShape parseColumnShape(const char* type, const char* collation, const char* nullable) {
    ColumnShape shape;
    shape.kind = ColumnShape::Kind::Other;
    shape.nullable = nullable != nullptr && std::strcmp(nullable, "YES") == 0;
    if (type == nullptr) return shape;
    // Text types are tried before integers; a type matching neither stays Other.
    for (const TextType& text : kTextTypes) {
        if (!startsWith(type, text.name)) continue;
        // A text type followed by anything but its length or its end (say
        // "textual") is not this type.
        const char next = type[std::strlen(text.name)];
        // For varchar( and char( the '(' belongs to the name, so no check is needed; for a fixed
        // TEXT type the name must end there or be followed by a blank, so "text" and "text ..."
        // match but "textual" does not.
        if (text.maxLength != 0 && next != '\0' && next != ' ') continue;
        shape.kind = ColumnShape::Kind::Text;
        shape.fixedWidth = text.fixedWidth;
        // "varchar(30)" gives 30; "mediumtext" gives 16777215.
        shape.maxLength = text.maxLength != 0 ? text.maxLength : lengthIn(type);
        // Only a collation beginning "latin1_" counts; a null collation gives false.
        shape.latin1 = collation != nullptr && startsWith(collation, "latin1_");
        return shape;
    }
    for (const IntegerType& integer : kIntegerTypes) {
        const std::size_t length = std::strlen(integer.name);
        // The name must be followed by '(', a blank or the end: "int(11)" matches int, but
        // "integer" does not.
        if (strncasecmp(type, integer.name, length) != 0 ||
            (type[length] != '(' && type[length] != ' ' && type[length] != '\0')) {
            continue;
        }
        shape.kind = ColumnShape::Kind::Integer;
        // "unsigned" anywhere in the type counts: "int(10) unsigned" gives 0 to 4294967295.
        const bool isUnsigned = std::strstr(type, "unsigned") != nullptr;
        shape.minValue = isUnsigned ? 0 : integer.min;
        shape.maxValue = isUnsigned ? integer.maxUnsigned : integer.max;
        return shape;
    }
    return shape;
}

bool TableShape::keyComparedAsSent() const {
    // Without a known, whole-column key, nothing can be compared as sent.
    if (!hasKey() || keyPartial) return false;
    for (int k = 0; k < keyCount; ++k) {
        const ColumnShape& column = columns[keyColumns[k]];
        if (column.kind != ColumnShape::Kind::Text || !column.latin1 || column.fixedWidth) return false;
    }
    return true;
}

bool valuesAccepted(const TableShape& shape, const BookingValues& booking, bool connectionLatin1) {
    // Any of these makes the server's handling depend on more than the values, so no booking is
    // accepted.
    if (!shape.known || !connectionLatin1 || !shape.otherColumnsFill || shape.constraints) return false;
    for (int column = 0; column < kBookingColumnCount; ++column) {
        const ColumnShape& target = shape.columns[column];
        // The status is checked as a number: a tinyint unsigned column takes 0 to 255, so a status
        // of 300 fails.
        if (column == kStatusColumn) {
            const long long value = booking.record.BewSta;
            if (target.kind != ColumnShape::Kind::Integer || value < target.minValue || value > target.maxValue) {
                return false;
            }
            continue;
        }
        // A null cost centre needs a nullable column; a cost centre that is not null takes the
        // text check below.
        if (column == kCostCentreColumn && booking.costCentreNull()) {
            if (!target.nullable) return false;
            continue;
        }
        if (target.kind != ColumnShape::Kind::Text || !target.latin1) return false;
        // Latin1 stores one byte per character, so bytes compare with characters: 31 bytes into
        // varchar(30) fail.
        if (booking.length[column] > target.maxLength) return false;
    }
    return true;
}

namespace {

// Case-insensitive; -1 for a column outside the INSERT's list.
int columnNamed(const char* name) {
    for (int column = 0; column < kBookingColumnCount; ++column) {
        if (strcasecmp(kBookingColumns[column].name, name) == 0) return column;
    }
    return -1;
}

// Runs a question of the shape; a refusal is kept in the shape. (A result
// the client could not hold counts as refused too.)
bool answered(DbQuery& query, TableShape& shape) {
    const int status = dbExecute(query);
    if (status == 0 && query.result != nullptr) return true;
    if (query.result != nullptr) dbFreeResult(query);
    // A refusal without an error number is stored as -1, so failure is non-zero after any refusal.
    shape.failure = query.error != 0 ? query.error : -1;
    return false;
}

// SHOW FULL COLUMNS: Field, Type, Collation, Null, Key, Default, Extra.
bool readColumns(TableShape& shape, bool (&autoNumber)[kBookingColumnCount]) {
    char statement[128];
    std::snprintf(statement, sizeof statement, "SHOW FULL COLUMNS FROM %s", kBookingsTable);
    DbQuery query;
    query.statement = statement;
    if (!answered(query, shape)) return false;
    // Starts true; any column outside the list that neither auto-increments, allows NULL nor has a
    // default clears it.
    shape.otherColumnsFill = true;
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        if (row[0] == nullptr) continue;
        const char* extra = row[6] != nullptr ? row[6] : "";
        const bool generated = std::strstr(extra, "GENERATED") != nullptr;
        const int column = columnNamed(row[0]);
        if (column >= 0) {
            shape.columns[column] = parseColumnShape(row[1], row[2], row[3]);
            autoNumber[column] = std::strstr(extra, "auto_increment") != nullptr;
            // A generated booking column becomes Other, which valuesAccepted refuses.
            if (generated) shape.columns[column].kind = ColumnShape::Kind::Other;
            continue;
        }
        const bool fillsItself = std::strstr(extra, "auto_increment") != nullptr ||
                                 (row[3] != nullptr && std::strcmp(row[3], "YES") == 0) || row[5] != nullptr;
        if (generated || !fillsItself) shape.otherColumnsFill = false;
    }
    dbFreeResult(query);
    return true;
}

// SHOW INDEX: Table, Non_unique, Key_name, Seq_in_index, Column_name,
// Collation, Cardinality, Sub_part, Packed, Null, Index_type.
bool readKey(TableShape& shape, const bool (&autoNumber)[kBookingColumnCount]) {
    char statement[128];
    std::snprintf(statement, sizeof statement, "SHOW INDEX FROM %s", kBookingsTable);
    DbQuery query;
    query.statement = statement;
    if (!answered(query, shape)) return false;
    // The same size as keyName, so setField copies the name whole; a name too long for it leaves
    // its key unusable.
    char index[sizeof shape.keyName] = "";
    int columns[kBookingColumnCount];
    int count = 0;
    bool usable = false;
    bool partial = false;
    // Keeps only the first usable key (keyCount still 0). It is called whenever the key name
    // changes and once after the last row, so each key is judged when all its rows are in.
    auto take = [&]() {
        if (shape.keyCount == 0 && usable && count > 0) {
            std::memcpy(shape.keyColumns, columns, sizeof(int) * static_cast<std::size_t>(count));
            shape.keyCount = count;
            shape.keyPartial = partial;
            setField(shape.keyName, index);
        }
    };
    MYSQL_ROW row = nullptr;
    while (dbFetchRow(query, &row) == 0) {
        // Only unique keys (Non_unique "0") with a name and a column are considered.
        if (row[1] == nullptr || std::strcmp(row[1], "0") != 0 || row[2] == nullptr || row[4] == nullptr) continue;
        if (std::strcmp(row[2], index) != 0) {
            take();
            setField(index, row[2]);
            count = 0;
            usable = std::strlen(row[2]) < sizeof index;
            partial = false;
        }
        const int column = columnNamed(row[4]);
        // A column the INSERT does not fill, or one that auto-increments, makes the whole key
        // unusable; the count check keeps columns in bounds.
        if (column < 0 || autoNumber[column] || count >= kBookingColumnCount) {
            usable = false;
            continue;
        }
        columns[count++] = column;
        // Sub_part set means a prefix; an index type other than BTREE, such as HASH, also counts
        // as partial.
        if (row[7] != nullptr || (row[10] != nullptr && std::strcmp(row[10], "BTREE") != 0)) partial = true;
    }
    take();
    dbFreeResult(query);
    return true;
}

// CHECK constraints and foreign keys, as SHOW CREATE TABLE writes them.
bool readConstraints(TableShape& shape) {
    char statement[128];
    std::snprintf(statement, sizeof statement, "SHOW CREATE TABLE %s", kBookingsTable);
    DbQuery query;
    query.statement = statement;
    if (!answered(query, shape)) return false;
    MYSQL_ROW row = nullptr;
    // The CREATE TABLE text is the second field of the first row; no such row is a refusal with
    // failure -1.
    const bool described = dbFetchRow(query, &row) == 0 && row[1] != nullptr;
    if (described) {
        // A plain substring search of the table's definition.
        shape.constraints = std::strstr(row[1], " CHECK (") != nullptr || std::strstr(row[1], "FOREIGN KEY") != nullptr;
    } else {
        shape.failure = -1;
    }
    dbFreeResult(query);
    return described;
}

}  // namespace

TableShape learnTableShape() {
    TableShape shape;
    bool autoNumber[kBookingColumnCount] = {};
    // && stops at the first refusal, so later questions are not asked.
    shape.known = readColumns(shape, autoNumber) && readKey(shape, autoNumber) && readConstraints(shape);
    if (shape.known) return shape;
    const int failure = shape.failure;
    // Clears partial answers, for example columns read but no key, so that only failure survives.
    shape = TableShape{};
    shape.failure = failure;
    // After a lost connection every booking tells it; nothing more to say.
    if (!dbConnectionLost()) {
        std::fprintf(stderr,
                     "moltrabeck: Aufbau von %s nicht gelesen (Fehler %d): vorhandene Buchungen einzeln erkannt\n",
                     kBookingsTable, failure);
    }
    return shape;
}
