// The pure parts the batch sender decides by: which way a batch takes, what
// the server's description of the bookings table means for it, and how a
// skipped duplicate is told by its warning.
#include <gtest/gtest.h>

#include <string>

#include "db/batch_policy.h"
#include "db/duplicate_warning.h"
#include "db/table_shape.h"

namespace {

TEST(ChooseWay, ByWhatTheLastBatchMetAndWhatTheServerAllows) {
    struct Row {
        const char* what;
        WayInputs in;
        BatchWay way;
    };
    WayInputs base;
    base.batches = true;
    base.count = 100;
    base.findUsable = true;
    base.ignoreUsable = true;
    base.warningsNameBookings = true;
    auto with = [&](auto change) {
        WayInputs in = base;
        change(in);
        return in;
    };
    const Row rows[] = {
        {"no batches on this connection", with([](WayInputs& in) { in.batches = false; }), BatchWay::OneByOne},
        {"one booking", with([](WayInputs& in) { in.count = 1; }), BatchWay::OneByOne},
        {"nothing met before", base, BatchWay::Insert},
        {"few met", with([](WayInputs& in) { in.duplicatesMet = in.fewDuplicates = true; }), BatchWay::InsertIgnoring},
        {"few met, warnings name no booking",
         with([](WayInputs& in) { in.duplicatesMet = in.fewDuplicates = true, in.warningsNameBookings = false; }),
         BatchWay::FindFirst},
        {"many met", with([](WayInputs& in) { in.duplicatesMet = true; }), BatchWay::FindFirst},
        {"many met, no SELECT", with([](WayInputs& in) { in.duplicatesMet = true, in.findUsable = false; }),
         BatchWay::InsertIgnoring},
        {"many met, neither",
         with([](WayInputs& in) { in.duplicatesMet = true, in.findUsable = false, in.ignoreUsable = false; }),
         BatchWay::Insert},
    };
    for (const Row& row : rows) EXPECT_EQ(chooseWay(row.in), row.way) << row.what;
}

TEST(Respond, FailuresThatEndTheImportOrTheTransactionWinOverTheStep) {
    for (Step step : {Step::Insert, Step::Find, Step::LockFound, Step::Savepoint, Step::InsertIgnoring}) {
        EXPECT_EQ(respond(step, Failure::LostConnection, true), Response::StopImport);
        EXPECT_EQ(respond(step, Failure::LockWait, true), Response::StopImport);
        EXPECT_EQ(respond(step, Failure::TransactionLost, true), Response::RedoAll);
    }
    EXPECT_EQ(respond(Step::Insert, Failure::Duplicate, true), Response::FindInstead);
    EXPECT_EQ(respond(Step::Insert, Failure::Duplicate, false), Response::RedoOneByOne);
    EXPECT_EQ(respond(Step::Find, Failure::Other, true), Response::GiveUpFind);
    EXPECT_EQ(respond(Step::UndoToSavepoint, Failure::Other, true), Response::GiveUpTransaction);
    EXPECT_EQ(respond(Step::UndoToSavepoint, Failure::LostConnection, true), Response::StopImport);
    // A lock wait timeout with innodb_rollback_on_timeout loses the
    // transaction too, and still ends the import.
    EXPECT_EQ(classify(StatementResult::refused(1205), true), Failure::LockWait);
    EXPECT_EQ(classify(StatementResult::refused(1213), true), Failure::TransactionLost);
    EXPECT_EQ(classify(StatementResult::notAsked(), false), Failure::NotAsked);
}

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
    EXPECT_TRUE(parseColumnShape("varchar(30)", "latin1_bin", "YES").nullable);
}

// The example schema: every text column wide enough, BewKst nullable,
// BewSta a smallint, the key (BewTID, BewIDN, BewUhr, BewLID, BewSrc).
TableShape exampleShape() {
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
    shape.columns[3] = parseColumnShape("varchar(2)", "latin1_bin", "NO");
    EXPECT_FALSE(valuesAccepted(shape, bookingOf("ABC"), true)) << "too long";
    EXPECT_TRUE(valuesAccepted(shape, bookingOf("AB"), true));
    shape = plain;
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
    ASSERT_TRUE(duplicateKeyText(bookingOf("B1"), shape.keyColumns, shape.keyCount, text, sizeof text, length));
    EXPECT_EQ(std::string(text, length), "T1-B1-20240301151500-5-dta");

    // 64 characters are shown whole, 65 cut: such a booking is not named.
    const std::string fits(64 - std::string("T1--20240301151500-5-dta").size(), 'X');
    EXPECT_TRUE(duplicateKeyText(bookingOf(fits.c_str()), shape.keyColumns, shape.keyCount, text, sizeof text, length));
    EXPECT_EQ(length, 64u);
    EXPECT_FALSE(
        duplicateKeyText(bookingOf((fits + "Y").c_str()), shape.keyColumns, shape.keyCount, text, sizeof text, length));
    EXPECT_FALSE(duplicateKeyText(bookingOf("M\xE4ller"), shape.keyColumns, shape.keyCount, text, sizeof text, length));

    const int costCentreAndStatus[] = {kCostCentreColumn, kStatusColumn};
    ASSERT_TRUE(duplicateKeyText(bookingOf("B1"), costCentreAndStatus, 2, text, sizeof text, length));
    EXPECT_EQ(std::string(text, length), "NULL-0");
}

TEST(DuplicateWarning, OnlyASkippedDuplicateOfTheKey) {
    const char* text = nullptr;
    std::size_t length = 0;
    ASSERT_TRUE(skippedKeyText(1062, "Duplicate entry 'T1-B1' for key 'BewBuchung'", "BewBuchung", text, length));
    EXPECT_EQ(std::string(text, length), "T1-B1");
    EXPECT_FALSE(skippedKeyText(1062, "Duplicate entry 'T1-B1' for key 'Other'", "BewBuchung", text, length));
    EXPECT_FALSE(skippedKeyText(1265, "Data truncated for column 'BewArt' at row 1", "BewBuchung", text, length));
    EXPECT_FALSE(
        skippedKeyText(1062, "Doppelter Eintrag 'T1-B1' fuer Schluessel 'BewBuchung'", "BewBuchung", text, length));
}

}  // namespace
