// The pure parts the batch sender decides by: which way a batch takes, what
// the server's description of the bookings table means for it, and how a
// skipped duplicate is told by its warning.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "db/batch_policy.h"
#include "db/duplicate_warning.h"
#include "db/table_shape.h"

namespace {

// The decision tables of docs/design.md are read as written there, so that
// neither the code nor the document changes without the other. A table
// follows its marker line (an HTML comment); its rows are the lines that
// start with "|" after it, the header and the separator line included.
std::vector<std::vector<std::string>> tableAfter(const char* marker) {
    // MOLTRABECK_SOURCE_DIR is a string literal joined to the path at compile time. If the file
    // cannot be opened, getline fails at once and an empty table comes back, which the callers'
    // ASSERTs then catch.
    std::ifstream file(MOLTRABECK_SOURCE_DIR "/docs/design.md");
    std::vector<std::vector<std::string>> rows;
    std::string line;
    bool found = false;
    while (std::getline(file, line)) {
        // Every line up to and including the marker is skipped; rows are collected only after it.
        if (!found) {
            found = line.find(marker) != std::string::npos;
            continue;
        }
        // A non-table line before the first row (such as a blank line after the marker) is passed
        // over. Once rows have started, it ends the table.
        if (line.empty() || line[0] != '|') {
            if (!rows.empty()) break;
            continue;
        }
        std::vector<std::string> cells;
        // Dropping the leading '|' and splitting on '|' gives one cell per column. For "| yes | no
        // |" the cells are " yes " and " no ", and no empty cell comes from the trailing '|'.
        std::stringstream parts(line.substr(1));
        std::string cell;
        while (std::getline(parts, cell, '|')) {
            // Only spaces are trimmed; a cell of spaces alone becomes "".
            const std::size_t first = cell.find_first_not_of(' ');
            const std::size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        rows.push_back(cells);
    }
    // Without the header and the separator.
    if (rows.size() >= 2) rows.erase(rows.begin(), rows.begin() + 2);
    return rows;
}

// A cell of the way table: "yes", "no", or "-" for either.
bool cellMatches(const std::string& cell, bool value) {
    // "-" in a column means the row holds whatever that input is.
    return cell == "-" || cell == (value ? "yes" : "no");
}

// An unknown name fails the test but still returns a way, so the loop can report the remaining
// combinations.
BatchWay wayNamed(const std::string& name) {
    if (name == "one INSERT per booking") return BatchWay::OneByOne;
    if (name == "one INSERT") return BatchWay::Insert;
    if (name == "INSERT IGNORE") return BatchWay::InsertIgnoring;
    if (name == "SELECT first") return BatchWay::FindFirst;
    ADD_FAILURE() << "no way named \"" << name << "\"";
    return BatchWay::OneByOne;
}

// Every combination of the inputs: the first row of the document that
// matches it names the way chooseWay takes.
TEST(ChooseWay, EveryInputAsTheDocumentsTableSays) {
    // The table has six input columns and the way as its seventh.
    const auto rows = tableAfter("<!-- table: chooseWay -->");
    ASSERT_FALSE(rows.empty());
    for (const auto& row : rows) ASSERT_EQ(row.size(), 7u) << row[0];
    std::vector<bool> used(rows.size(), false);
    // 2^7 = 128 combinations of seven inputs. batches and count share one column (batches && count
    // > 1), so the table sees six values.
    for (int bits = 0; bits < (1 << 7); ++bits) {
        WayInputs in;
        in.batches = (bits & 1) != 0;
        in.count = (bits & 2) != 0 ? 100 : 1;
        in.duplicatesMet = (bits & 4) != 0;
        in.fewDuplicates = (bits & 8) != 0;
        in.warningsNameBookings = (bits & 16) != 0;
        in.ignoreUsable = (bits & 32) != 0;
        in.findUsable = (bits & 64) != 0;
        const bool values[] = {in.batches && in.count > 1, in.duplicatesMet, in.fewDuplicates,
                               in.warningsNameBookings,    in.ignoreUsable,  in.findUsable};
        // Rows are tried top to bottom and the first whole match decides, so a row's position
        // matters.
        std::size_t match = 0;
        while (match < rows.size()) {
            bool all = true;
            for (int c = 0; c < 6; ++c) all = all && cellMatches(rows[match][static_cast<std::size_t>(c)], values[c]);
            if (all) break;
            ++match;
        }
        // Every combination must be covered by some row.
        ASSERT_LT(match, rows.size()) << "no row for the inputs " << bits;
        used[match] = true;
        EXPECT_EQ(chooseWay(in), wayNamed(rows[match][6])) << "inputs " << bits << ", row " << match + 1;
    }
    // A row that is never the first match is shadowed by earlier rows and fails the test.
    for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_TRUE(used[r]) << "row " << r + 1 << " never decides";
}

Response responseNamed(const std::string& name) {
    const struct {
        const char* name;
        Response response;
    } names[] = {
        {"stop", Response::StopImport},
        {"redo all", Response::RedoAll},
        {"one by one", Response::RedoOneByOne},
        {"SELECT first", Response::FindInstead},
        {"give up SELECT", Response::GiveUpFind},
        {"give up locking read", Response::GiveUpLocking},
        {"give up IGNORE", Response::GiveUpIgnoring},
        {"give up transaction", Response::GiveUpTransaction},
    };
    for (const auto& entry : names) {
        if (name == entry.name) return entry.response;
    }
    ADD_FAILURE() << "no response named \"" << name << "\"";
    return Response::StopImport;
}

// Every step with every failure, where the SELECT may be asked and where it
// may not (then "SELECT first" is booking by booking).
TEST(Respond, EveryStepAndFailureAsTheDocumentsTableSays) {
    // One row per step, in the order of steps[]. Column 0 is the step's name, then one column per
    // failure in the order of failures[].
    const auto rows = tableAfter("<!-- table: respond -->");
    const Step steps[] = {Step::Insert,    Step::Find,           Step::LockFound,
                          Step::Savepoint, Step::InsertIgnoring, Step::UndoToSavepoint};
    const Failure failures[] = {Failure::LostConnection, Failure::LockWait,  Failure::TransactionLost,
                                Failure::PacketTooLarge, Failure::Duplicate, Failure::NotAsked,
                                Failure::Other};
    ASSERT_EQ(rows.size(), std::size(steps));
    for (std::size_t s = 0; s < std::size(steps); ++s) {
        ASSERT_EQ(rows[s].size(), 1 + std::size(failures)) << rows[s][0];
        for (std::size_t f = 0; f < std::size(failures); ++f) {
            const Response documented = responseNamed(rows[s][f + 1]);
            EXPECT_EQ(respond(steps[s], failures[f], true), documented) << rows[s][0] << ", failure " << f;
            // When the SELECT may not be asked, the only difference is that FindInstead becomes
            // RedoOneByOne; every other response stays as documented.
            const Response withoutFind = documented == Response::FindInstead ? Response::RedoOneByOne : documented;
            EXPECT_EQ(respond(steps[s], failures[f], false), withoutFind) << rows[s][0] << ", failure " << f;
        }
    }
}

// What a failure is, by the statement's own answer: only a failure that
// took the transaction itself is a lost transaction, and a lock wait ends
// the import even where it took the transaction with it.
TEST(Classify, ByTheStatementsOwnFailure) {
    // The second argument of refused marks that the failure took the transaction. With it, 1020
    // becomes TransactionLost, while 1205 stays LockWait either way. 1213 is TransactionLost even
    // without the mark.
    const struct {
        const char* what;
        StatementResult result;
        Failure failure;
    } cases[] = {
        {"never asked", StatementResult::notAsked(), Failure::NotAsked},
        {"lost connection", StatementResult::refused(2013), Failure::LostConnection},
        {"lock wait", StatementResult::refused(1205), Failure::LockWait},
        {"lock wait that took the transaction", StatementResult::refused(1205, true), Failure::LockWait},
        {"deadlock", StatementResult::refused(1213), Failure::TransactionLost},
        {"another failure that took it", StatementResult::refused(1020, true), Failure::TransactionLost},
        {"too large", StatementResult::refused(1153), Failure::PacketTooLarge},
        {"duplicate", StatementResult::refused(1062), Failure::Duplicate},
        {"other", StatementResult::refused(1406), Failure::Other},
    };
    for (const auto& c : cases) EXPECT_EQ(classify(c.result), c.failure) << c.what;
}

// A null collation is passed for non-text types. varbinary and enum are Other even where they have
// a collation. text gets 65535, char is fixed-width, and an integer's maxValue follows its type
// and signedness (smallint 32767, tinyint unsigned 255).
TEST(ColumnShape, FromTheServersDescription) {
    struct Row {
        const char* type;
        const char* collation;
        ColumnShape::Kind kind;
        unsigned long maxLength;
        bool fixedWidth;
        bool latin1;
        long long max;
    };
    const Row rows[] = {
        {"varchar(30)", "latin1_bin", ColumnShape::Kind::Text, 30, false, true, 0},
        {"char(10)", "latin1_swedish_ci", ColumnShape::Kind::Text, 10, true, true, 0},
        {"text", "latin1_bin", ColumnShape::Kind::Text, 65535, false, true, 0},
        {"varchar(30)", "utf8mb4_general_ci", ColumnShape::Kind::Text, 30, false, false, 0},
        {"smallint(6)", nullptr, ColumnShape::Kind::Integer, 0, false, false, 32767},
        {"tinyint(3) unsigned", nullptr, ColumnShape::Kind::Integer, 0, false, false, 255},
        {"int(11)", nullptr, ColumnShape::Kind::Integer, 0, false, false, 2147483647LL},
        {"datetime", nullptr, ColumnShape::Kind::Other, 0, false, false, 0},
        {"varbinary(30)", nullptr, ColumnShape::Kind::Other, 0, false, false, 0},
        {"enum('a','b')", "latin1_bin", ColumnShape::Kind::Other, 0, false, false, 0},
    };
    for (const Row& row : rows) {
        const ColumnShape shape = parseColumnShape(row.type, row.collation, "NO");
        EXPECT_EQ(shape.kind, row.kind) << row.type;
        EXPECT_EQ(shape.maxLength, row.maxLength) << row.type;
        EXPECT_EQ(shape.fixedWidth, row.fixedWidth) << row.type;
        EXPECT_EQ(shape.latin1, row.latin1) << row.type;
        if (row.kind == ColumnShape::Kind::Integer) {
            EXPECT_EQ(shape.maxValue, row.max) << row.type;
        }
    }
    // The third argument is the nullable column as "YES" or "NO".
    EXPECT_TRUE(parseColumnShape("varchar(30)", "latin1_bin", "YES").nullable);
}

// The example schema: every text column wide enough, BewKst nullable,
// BewSta a smallint, the key (BewTID, BewIDN, BewUhr, BewLID, BewSrc).
TableShape exampleShape() {
    // Every column starts as varchar(255) latin1_bin, with only the cost centre column nullable
    // and the status column replaced by a smallint. The key lists column indices in key order, not
    // table order, which duplicateKeyText follows when joining values.
    TableShape shape;
    shape.known = true;
    shape.otherColumnsFill = true;
    for (int column = 0; column < kBookingColumnCount; ++column) {
        shape.columns[column] =
            parseColumnShape("varchar(255)", "latin1_bin", column == kCostCentreColumn ? "YES" : "NO");
    }
    shape.columns[kStatusColumn] = parseColumnShape("smallint(6)", nullptr, "NO");
    const int key[] = {1, 3, 7, 2, 17};
    for (int k = 0; k < 5; ++k) shape.keyColumns[k] = key[k];
    shape.keyCount = 5;
    return shape;
}

BookingValues bookingOf(const char* badge) {
    // Only the five key fields are set. Everything else keeps what clearBuchungssatz leaves, which
    // the warning test below shows as NULL for the cost centre and 0 for the status.
    Buchungssatz record;
    clearBuchungssatz(record);
    setField(record.BewTID, "T1");
    setField(record.BewIDN, badge);
    setField(record.BewUhr, "20240301151500");
    setField(record.BewLID, "5");
    setField(record.BewSrc, "dta");
    BookingValues values;
    values.setBooking(record);
    return values;
}

TEST(TableShape, WhetherTheKeyAloneDecides) {
    // Each case below starts from a copy of the plain shape and changes one thing, so each false
    // result is caused by that one change.
    const TableShape plain = exampleShape();
    EXPECT_TRUE(plain.keyComparedAsSent());
    EXPECT_TRUE(valuesAccepted(plain, bookingOf("B1"), true));
    EXPECT_FALSE(valuesAccepted(plain, bookingOf("B1"), false)) << "another connection character set";

    TableShape shape = plain;
    shape.keyPartial = true;
    EXPECT_FALSE(shape.keyComparedAsSent()) << "a prefix key";
    shape = plain;
    shape.columns[3] = parseColumnShape("char(50)", "latin1_bin", "NO");
    EXPECT_FALSE(shape.keyComparedAsSent()) << "a CHAR badge";
    shape = plain;
    shape.columns[2] = parseColumnShape("int(11)", nullptr, "NO");
    EXPECT_FALSE(shape.keyComparedAsSent()) << "an INT reader";
    EXPECT_FALSE(valuesAccepted(shape, bookingOf("B1"), true)) << "a text converted into a number";

    shape = plain;
    // With varchar(2), "ABC" (3 characters) is refused and "AB" fits exactly.
    shape.columns[3] = parseColumnShape("varchar(2)", "latin1_bin", "NO");
    EXPECT_FALSE(valuesAccepted(shape, bookingOf("ABC"), true)) << "too long";
    EXPECT_TRUE(valuesAccepted(shape, bookingOf("AB"), true));
    shape = plain;
    // bookingOf leaves the cost centre NULL, so making that column NOT NULL refuses the booking.
    shape.columns[kCostCentreColumn].nullable = false;
    EXPECT_FALSE(valuesAccepted(shape, bookingOf("B1"), true)) << "NULL into NOT NULL";
    shape = plain;
    shape.constraints = true;
    EXPECT_FALSE(valuesAccepted(shape, bookingOf("B1"), true)) << "a CHECK constraint";
    shape = plain;
    shape.otherColumnsFill = false;
    EXPECT_FALSE(valuesAccepted(shape, bookingOf("B1"), true)) << "a column without a default";
}

TEST(DuplicateWarning, KeyTextAsTheWarningShowsIt) {
    const TableShape shape = exampleShape();
    char text[kShownKeyText + 1];
    std::size_t length = 0;
    // Key values are joined with '-' in key order. The buffer holds kShownKeyText characters plus
    // a terminator.
    ASSERT_TRUE(duplicateKeyText(bookingOf("B1"), shape.keyColumns, shape.keyCount, text, sizeof text, length));
    EXPECT_EQ(std::string(text, length), "T1-B1-20240301151500-5-dta");

    // 64 characters are shown whole, 65 cut: such a booking is not named.
    const std::string fits(64 - std::string("T1--20240301151500-5-dta").size(), 'X');
    // "T1--20240301151500-5-dta" is 24 characters, so the badge gets 64 - 24 = 40 X's and the
    // whole text is exactly 64. One more Y makes 65, which is cut and so not named.
    EXPECT_TRUE(duplicateKeyText(bookingOf(fits.c_str()), shape.keyColumns, shape.keyCount, text, sizeof text, length));
    EXPECT_EQ(length, 64u);
    EXPECT_FALSE(
        duplicateKeyText(bookingOf((fits + "Y").c_str()), shape.keyColumns, shape.keyCount, text, sizeof text, length));
    // A badge holding a byte outside ASCII gives no key text either.
    EXPECT_FALSE(duplicateKeyText(bookingOf("M\xE4ller"), shape.keyColumns, shape.keyCount, text, sizeof text, length));

    const int costCentreAndStatus[] = {kCostCentreColumn, kStatusColumn};
    ASSERT_TRUE(duplicateKeyText(bookingOf("B1"), costCentreAndStatus, 2, text, sizeof text, length));
    // A NULL value is written as the word NULL, and the cleared status as 0.
    EXPECT_EQ(std::string(text, length), "NULL-0");
}

TEST(DuplicateWarning, OnlyASkippedDuplicateOfTheKey) {
    const char* text = nullptr;
    std::size_t length = 0;
    // Only code 1062 with an English message naming the given key yields a text: the part inside
    // the first quotes. Another key, another code, or a message in another language gives false.
    ASSERT_TRUE(skippedKeyText(1062, "Duplicate entry 'T1-B1' for key 'BewBuchung'", "BewBuchung", text, length));
    EXPECT_EQ(std::string(text, length), "T1-B1");
    EXPECT_FALSE(skippedKeyText(1062, "Duplicate entry 'T1-B1' for key 'Other'", "BewBuchung", text, length));
    EXPECT_FALSE(skippedKeyText(1265, "Data truncated for column 'BewArt' at row 1", "BewBuchung", text, length));
    EXPECT_FALSE(
        skippedKeyText(1062, "Doppelter Eintrag 'T1-B1' fuer Schluessel 'BewBuchung'", "BewBuchung", text, length));
}

}  // namespace
