// The parts of the differential test that decide what it finds: a seed must
// give the same files again, the seeds the test command runs must reach the
// kinds of bookings the test is there for, and a difference must show where
// it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/differential/booking_files.h"
#include "tests/differential/outcome.h"

namespace {

TEST(GeneratedFiles, ATypeAndSeedGiveTheSameFilesAgainAndAnotherSeedOthers) {
    for (const std::string& type : generatedTypes()) {
        SCOPED_TRACE(type);
        const GeneratedFiles first = generateFiles(type, 7);
        const GeneratedFiles again = generateFiles(type, 7);
        EXPECT_EQ(first.file, again.file);
        EXPECT_EQ(first.before, again.before);
        EXPECT_EQ(first.debug, again.debug);
        EXPECT_NE(first.file, generateFiles(type, 8).file);
    }
}

// Seed 1 is what the test command runs; the features below are why it runs.
TEST(GeneratedFiles, TheTestCommandsSeedReachesRepeatsStoredRowsOddBytesAndCanteenBookings) {
    for (const std::string& type : generatedTypes()) {
        SCOPED_TRACE(type);
        const GeneratedFiles files = generateFiles(type, 1);
        EXPECT_FALSE(files.before.empty());
        EXPECT_EQ(files.summary.find(", 0 repeated"), std::string::npos) << files.summary;
        EXPECT_EQ(files.summary.find(", 0 stored before"), std::string::npos) << files.summary;
        bool highByte = false;
        for (unsigned char c : files.file) highByte = highByte || c >= 0x80;
        EXPECT_TRUE(highByte);
    }
    const GeneratedFiles dta = generateFiles("dta", 1);
    EXPECT_TRUE(dta.file.find(",SO=37136") != std::string::npos || dta.file.find(",SO=36292") != std::string::npos);
    EXPECT_NE(dta.file.find("VonBis="), std::string::npos);
    EXPECT_EQ(dta.summary.find(", 0 faulty"), std::string::npos) << dta.summary;
    bool canteen40p = false;
    const GeneratedFiles p40 = generateFiles("40p", 1);
    for (std::size_t at = 0; at + 29 <= p40.file.size(); at += 29) canteen40p = canteen40p || p40.file[at + 25] == 'K';
    EXPECT_TRUE(canteen40p);
}

// Faulty SO values and Code fields of odd lengths are what a terminal's
// file may hold; they must reach the files, not sit behind a branch that
// can never be taken.
TEST(GeneratedFiles, DtaLinesCarryFaultySoValuesAndOddCodeLengths) {
    std::string lines;
    for (std::uint64_t seed = 1; seed <= 4; ++seed) lines += generateFiles("dta", seed).file;
    // A field as a whole: after a comma, before a comma or a line end.
    auto hasField = [&](const std::string& field) {
        for (const char* after : {",", "\r", "\n"}) {
            if (lines.find("," + field + after) != std::string::npos) return true;
        }
        return false;
    };
    for (const char* field : {"SO=", "XX", "SO=1234567890123", "so=5"}) EXPECT_TRUE(hasField(field)) << field;
    for (const char* code : {"10", "1000", ""}) EXPECT_TRUE(hasField(std::string(code) + ",SO=12")) << code;
}

// The test command's files must reach large batches: a file sent with /D
// goes one booking at a time and does not count.
TEST(GeneratedFiles, TheTestCommandRunsALargeFileWithoutDebugModeInDtaWithCrLf) {
    bool large = false;
    bool dtaCrLf = false;
    for (const GeneratedCase& c : largerCases()) {
        const GeneratedFiles files = generateFiles(c.type, c.seed, c.plain);
        large = large || (files.bookings >= 600 && !files.debug);
        dtaCrLf = dtaCrLf || (c.type == "dta" && files.crlf && files.file.find("\r\n") != std::string::npos);
    }
    EXPECT_TRUE(large);
    EXPECT_TRUE(dtaCrLf);
}

TEST(RunOutcomes, TheFirstDifferenceNamesThePartAndTheLineOnBothSides) {
    RunOutcome reference;
    reference.exitCode = 0;
    reference.console = "";
    reference.log = "a\r\nID B1: Buchungssatz existiert bereits\r\nz\r\n";
    reference.rows = "'T1' | 'B1'\n";
    const struct {
        const char* name;
        void (*change)(RunOutcome&);
        std::string expected;
    } cases[] = {
        {"equal", [](RunOutcome&) {}, ""},
        {"exit code", [](RunOutcome& o) { o.exitCode = 255; }, "exit code differs: reference 0, this way 255\n"},
        {"a line of the log", [](RunOutcome& o) { o.log = "a\r\nz\r\n"; },
         "run log differs at line 2 (reference 3 lines, this way 2)\n"
         "    both:      a\\x0D\\x0A\n"
         "  - reference: ID B1: Buchungssatz existiert bereits\\x0D\\x0A\n"
         "  + this way:  z\\x0D\\x0A\n"},
        {"a row missing", [](RunOutcome& o) { o.rows = ""; },
         "rows differs at line 1 (reference 1 lines, this way 0)\n"
         "  - reference: 'T1' | 'B1'\\x0A\n"
         "  + this way:  (end)\n"},
        {"console and rows",
         [](RunOutcome& o) {
             o.console = "   ID B\xE4: Insert-Fehler: 1406\n";
             o.rows += "'T1' | 'B2'\n";
         },
         "console differs at line 1 (reference 0 lines, this way 1)\n"
         "  - reference: (end)\n"
         "  + this way:     ID B\\xE4: Insert-Fehler: 1406\\x0A\n"
         "rows differs at line 2 (reference 1 lines, this way 2)\n"
         "    both:      'T1' | 'B1'\\x0A\n"
         "  - reference: (end)\n"
         "  + this way:  'T1' | 'B2'\\x0A\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunOutcome other = reference;
        c.change(other);
        EXPECT_EQ(firstDifference(reference, other), c.expected);
    }
}

TEST(RunOutcomes, OnlyTheStartLinesTimeStampIsBlanked) {
    EXPECT_EQ(withoutTimestamps("\r\n\r\n====>\r\nStart : 13.12.2026 09:10:11\r\nEinlesen Datei in.dta\r\n"),
              "\r\n\r\n====>\r\nStart : dd.mm.yyyy hh:mm:ss\r\nEinlesen Datei in.dta\r\n");
    EXPECT_EQ(withoutTimestamps("ID 13.12.2026 09:10:11\r\n"), "ID 13.12.2026 09:10:11\r\n");
}

}  // namespace
