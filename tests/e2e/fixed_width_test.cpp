// Whole runs of the three fixed-width source types where they behave alike:
// the length check, existing bookings, failed inserts, and files of
// arbitrary bytes. (The running number is checked with every other type in
// source_types_test.cpp.)
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/whole_run.h"

namespace {

using FixedWidthRun = WholeRun;

// Each case resets the tables, adds the standard master data and uses a fresh tree, so the log and
// the bookings show only that one run. An empty file and a file shorter than one record both end
// with 0. A file longer than a record whose length is no multiple of it ends with -1, which Linux
// reports as 255. In none of these cases is anything imported; two whole records are imported
// without any message.
TEST_F(FixedWidthRun, RefusesFilesOfTheWrongLengthAndImportsNothingFromThem) {
    for (const Format& format : formats()) {
        const std::string src = format.src;
        const std::string record = format.record("815");
        const std::string tooShort = "Quelldatei(" + src +
                                     "): unzul\xE4"
                                     "ssige Zeichen ???\n";
        const std::string wrongLength = "falsche Satzlaenge der Quelldatei(" + src + ")";
        // The console's count line, with the file's real length; for 62p (33 bytes) one byte short
        // of a record gives "Zeichenanzahl 32".
        auto count = [&src](std::size_t n) {
            return "Quelldatei(" + src + "): Zeichenanzahl " + std::to_string(n) + "\n";
        };
        // The log gives the count only for files shorter than a record, and it ends the line with
        // CRLF.
        auto tooShortLog = [&src](std::size_t n) {
            return "Quelldatei(" + src + "): falsche Zeichenanzahl " + std::to_string(n) + "\r\n";
        };
        // The record length is 33 for 62p, 32 for 50p and 29 for 40p, so n + 1 and 2n - 1 never
        // fall on a record boundary.
        const std::size_t n = format.length;

        const struct {
            const char* name;
            std::string bytes;
            int exitCode;
            std::string console;
            std::string log;
            std::size_t rows;
        } cases[] = {
            {"empty", "", 0, "", "Die Quelldatei ist leer!\r\n", 0},
            {"one byte", "x", 0, tooShort + count(1), tooShortLog(1), 0},
            {"one byte short of a record", record.substr(0, n - 1), 0, tooShort + count(n - 1), tooShortLog(n - 1), 0},
            {"a record and one byte", record + "x", exitStatus(-1, 255), wrongLength + "\n" + count(n + 1),
             wrongLength + "\r\n", 0},
            {"two records less one byte", record + record.substr(0, n - 1), exitStatus(-1, 255),
             wrongLength + "\n" + count(2 * n - 1), wrongLength + "\r\n", 0},
            {"two records", record + format.record("816"), 0, "", "", 2},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(src + ": " + c.name);
            db.resetTables();
            addStandardMasterData(db);
            TestTree tree;
            const ToolResult run = importFile(tree, format.type, c.bytes);
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_EQ(run.stdoutBytes, c.console);
            // importLog fails the test unless the log ends with one whole run; for the empty file,
            // that run's whole content is the empty-file message.
            EXPECT_EQ(importLog(tree, format.type), c.log);
            EXPECT_EQ(db.bookings().size(), c.rows);
        }
    }
}

TEST_F(FixedWidthRun, ReportsEveryBookingOfASecondImportAsExisting) {
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.src);
        db.resetTables();
        addStandardMasterData(db);
        TestTree tree;
        const std::string first = format.record("815");
        const std::string second = format.record("816");

        // ASSERT, because the existence checks below only mean something once both rows are there.
        ASSERT_EQ(importFile(tree, format.type, first + second).exitCode, 0);
        const std::vector<DbRow> imported = db.bookings();
        ASSERT_EQ(imported.size(), 2u);

        // Each existing record gets two log lines: the message, then the badge, terminal, date,
        // time and booking type.
        const std::string expectedLog =
            "ID 815: Buchungssatz existiert bereits\r\n" + bookingLogLine("815", format.art) +
            "ID 816: Buchungssatz existiert bereits\r\n" + bookingLogLine("816", format.art);

        ImportOptions debug;
        debug.debug = true;
        // Debug mode echoes each record and then its indented message, with one blank line at the
        // end. The quiet run prints nothing, but its log is the same, since importLog reads only
        // the last run.
        ToolResult run = importFile(tree, format.type, first + second, debug);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stdoutBytes, first + "\n   ID 815: Buchungssatz existiert bereits\n" + second +
                                       "\n   ID 816: Buchungssatz existiert bereits\n\n");
        EXPECT_EQ(importLog(tree, format.type), expectedLog);

        run = importFile(tree, format.type, first + second);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stdoutBytes, "");
        EXPECT_EQ(importLog(tree, format.type), expectedLog);

        // Neither repeated import adds or changes a row.
        EXPECT_EQ(db.bookings(), imported);
    }
}

// Failed inserts are reported in every mode, the import goes on and commits
// the rest, and the first failure's number is the exit code (as far as eight
// bits carry it).
TEST_F(FixedWidthRun, ReportsFailedInsertsAndEndsWithTheFirstFailure) {
    // The first failure's number sets the exit code. 77 fits in eight bits and arrives on Linux as
    // 77; for 1644 the expected Linux status is 255, and under Wine the whole code is expected.
    const struct {
        int first;
        int second;
        bool debug;
        int exitCode;
    } cases[] = {
        {77, 1644, false, exitStatus(77, 77)},
        {1644, 77, true, exitStatus(1644, 255)},
    };
    for (const Format& format : formats()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(format.src) + ": first failure " + std::to_string(c.first));
            db.resetTables();
            addStandardMasterData(db);
            // From here on, every insert of that badge fails with the given number.
            db.failInsertsOfBadge("FIRST", c.first);
            db.failInsertsOfBadge("SECOND", c.second);
            TestTree tree;
            // The failures alternate with good records, so the test shows that the import goes on
            // after each failure.
            const std::vector<std::string> badges = {"FIRST", "OK1", "SECOND", "OK2"};
            std::string bytes;
            for (const std::string& badge : badges) bytes += format.record(badge);

            ImportOptions options;
            options.debug = c.debug;
            const ToolResult run = importFile(tree, format.type, bytes, options);
            EXPECT_EQ(run.exitCode, c.exitCode);

            // 62p indents the failure line by two blanks, while 50p and 40p use three.
            const std::string prefix = format.failurePrefix;
            auto failure = [&prefix](const std::string& badge, int number) {
                return prefix + "ID " + badge + ": Insert-Fehler: " + std::to_string(number) + "\n";
            };
            std::string console;
            for (const std::string& badge : badges) {
                if (c.debug) console += format.record(badge) + "\n";
                if (badge == "FIRST") console += failure(badge, c.first);
                if (badge == "SECOND") console += failure(badge, c.second);
            }
            if (c.debug) console += "\n";
            EXPECT_EQ(run.stdoutBytes, console);
            // In the log, each failure starts with an empty line, then the error number, then the
            // booking line.
            EXPECT_EQ(importLog(tree, format.type), "\r\nInsert-Fehler: " + std::to_string(c.first) + "\r\n" +
                                                        bookingLogLine("FIRST", format.art) +
                                                        "\r\nInsert-Fehler: " + std::to_string(c.second) + "\r\n" +
                                                        bookingLogLine("SECOND", format.art));

            const std::vector<DbRow> rows = db.bookings();
            EXPECT_EQ(column(rows, kIDN), (std::vector<DbValue>{"OK1", "OK2"}));
            // Failed inserts use up their running numbers.
            if (format.numbersItself) {
                EXPECT_EQ(column(rows, kLfn), (std::vector<DbValue>{"2", "4"}));
            }
        }
    }
}

// Records of arbitrary bytes, NUL bytes among them, are taken over as text:
// nothing crashes, every booking is stored, and no value outgrows the field
// of the record it came from.
TEST_F(FixedWidthRun, ImportsArbitraryBytesWithinTheFieldWidths) {
    // Widths of the columns, without the NUL; BewSta is a number.
    const std::size_t columnWidths[kColumnCount] = {29, 255, 5, 50, 8, 30, 19, 19, 3, 3, 2, 3, 1, 1, 10, 6, 5, 3, 136};
    constexpr int kRecords = 60;
    for (const Format& format : formats()) {
        SCOPED_TRACE(format.src);
        db.resetTables();
        addStandardMasterData(db);
        TestTree tree;

        // A fixed seed makes the same file on every run, so a failure can be repeated.
        std::mt19937 random(20240305u);
        std::string bytes;
        std::size_t canteenRecords = 0;
        for (int r = 0; r < kRecords; ++r) {
            std::string record;
            for (std::size_t i = 0; i < format.length; ++i) {
                const std::uint32_t value = random();
                // One byte in eight is NUL, so that many fields are cut short.
                record += static_cast<char>(value % 8 == 0 ? 0 : (value >> 8) & 0xFF);
            }
            if (r == 0) record[0] = 'R';  // content for the content check
            // In 40p the code character follows the 13-byte badge and the 12-byte date and time,
            // so it sits at index 25. A 'K' there is a canteen booking and adds no row, so such
            // records are left out of the expected row count.
            if (std::string(format.src) == "40p" && record[25] == 'K') ++canteenRecords;
            bytes += record;
        }
        // Guards that the file really holds at least one NUL, so the test covers NUL bytes.
        ASSERT_NE(bytes.find('\0'), std::string::npos);

        const ToolResult run = importFile(tree, format.type, bytes);
        EXPECT_EQ(run.exitCode, 0) << run.stdoutBytes;
        const std::vector<DbRow> rows = db.bookings();
        EXPECT_EQ(rows.size(), kRecords - canteenRecords);
        for (const DbRow& row : rows) {
            ASSERT_EQ(row.size(), static_cast<std::size_t>(kColumnCount));
            for (std::size_t col = 0; col < kColumnCount; ++col) {
                // A NULL column has no length to check, so it is skipped.
                if (!row[col]) continue;
                EXPECT_LE(row[col]->size(), columnWidths[col]) << "column " << col;
                EXPECT_EQ(row[col]->find('\0'), std::string::npos) << "column " << col;
            }
            // Whatever the bytes were, badge, date and time are always stored, and the badge keeps
            // at least one byte.
            ASSERT_TRUE(row[kIDN] && row[kDtmCol] && row[kUhrCol]);
            EXPECT_GE(row[kIDN]->size(), 1u);
            EXPECT_LE(row[kIDN]->size(), 13u);
            EXPECT_LE(row[kDtmCol]->size(), 14u);
            EXPECT_LE(row[kUhrCol]->size(), 14u);
            // The source type and the terminal come from the call, not from the record, so random
            // content cannot change them.
            EXPECT_EQ(row[kSrc], DbValue(format.src));
            EXPECT_EQ(row[kTID], DbValue("T1"));
        }
    }
}

}  // namespace
