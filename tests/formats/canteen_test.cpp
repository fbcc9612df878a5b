/*
 * Tests bucheKantine, which hands one canteen booking to pflegeKantinendaten as seven strings.
 * This file defines that function itself, so each call lands in sinkCalls and returns whatever
 * sinkStatus holds. The first test checks how the seven values are derived from Buchungssatz
 * fields for dta and 40p bookings. The second makes the sink fail and checks the message written
 * to the console and to a run log redirected into a temporary directory.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "booking/buchungssatz.h"
#include "formats/canteen.h"
#include "import/file_import.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

using CanteenCall = std::array<std::string, 7>;
// Each argument list the sink got since the last clear, in call order; tests clear it before a
// booking so that a size of 1 means one hand-off.
std::vector<CanteenCall> sinkCalls;
// Returned by the sink on every call; a non-zero value makes bucheKantine report a failure, so
// tests set it back to 0 after use.
std::int32_t sinkStatus = 0;

}  // namespace

// Stands in for the program's sink: records what it is handed.
std::int32_t pflegeKantinendaten(const char* ausweisNr, const char* buchDatum, const char* buchZeit, const char* nummer,
                                 const char* kennung, const char* kantinenArt, const char* bonWert) {
    sinkCalls.push_back({ausweisNr, buchDatum, buchZeit, nummer, kennung, kantinenArt, bonWert});
    return sinkStatus;
}

namespace {

// Starts from a value-initialised record so every field not set here is empty; BewDtm is always
// 20240131 and only BewUhr can vary.
Buchungssatz booking(const char* src, const char* idn, const char* art, const char* era, const char* ber,
                     const char* uhr = "20240131123456") {
    Buchungssatz record{};
    setField(record.BewSrc, src);
    setField(record.BewIDN, idn);
    setField(record.BewDtm, "20240131");
    setField(record.BewUhr, uhr);
    setField(record.BewArt, art);
    setField(record.BewEra, era);
    setField(record.BewBer, ber);
    return record;
}

// Runs one booking through a fresh FileImport and checks it is counted once and reaches the sink
// exactly once. With no call it returns seven empty strings, so callers can still index the
// result.
CanteenCall handOff(const Buchungssatz& record) {
    sinkCalls.clear();
    sinkStatus = 0;
    FileImport import;
    EXPECT_EQ(bucheKantine(import, record), 1);
    EXPECT_EQ(import.counts().canteen, 1);
    EXPECT_EQ(sinkCalls.size(), 1u);
    return sinkCalls.empty() ? CanteenCall{} : sinkCalls.front();
}

TEST(BucheKantine, DerivesTheSevenValues) {
    // For dta: the date comes from BewDtm, the time from BewUhr's characters 9 to 12 (1234), and
    // BewArt is passed on as is; Era 100 gives bon 0001.
    EXPECT_EQ(handOff(booking("dta", "815", "K02", "100", "")),
              (CanteenCall{"815", "20240131", "1234", "01", "_K", "K02", "0001"}));

    const struct {
        Buchungssatz record;
        const char* kantinenArt;
        const char* bonWert;
    } cases[] = {
        {booking("dta", "815", "K03", "000", "1"), "K03", "0000"},
        {booking("dta", "815", "K01", "10", "1"), "K01", "0000"},
        {booking("dta", "815", "K01", "101", "1"), "K01", "0000"},
        {booking("40p", "815", "K07", "100", "1"), "K01", "0001"},
        {booking("40p", "815", "", "", "0"), "K01", "0000"},
        {booking("40p", "815", "", "", "2"), "K01", "0000"},
        {booking("40p", "815", "", "", ""), "K01", "0000"},
    };
    // Era 000, 10 or 101 all give bon 0000, and a 40p booking hands on K01 whatever BewArt holds.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.record.BewSrc) + " Era " + c.record.BewEra + " Ber " + c.record.BewBer);
        const CanteenCall call = handOff(c.record);
        EXPECT_EQ(call[5], c.kantinenArt);
        EXPECT_EQ(call[6], c.bonWert);
    }

    const std::pair<const char*, const char*> times[] = {
        {"20240131123456", "1234"}, {"20240131", ""}, {"2024", ""}, {"202401319", "9"}, {"", ""},
    };
    // The time is up to four characters from offset 8 of BewUhr: 202401319 gives 9, and eight
    // characters or fewer give empty.
    for (const auto& [uhr, zeit] : times) {
        EXPECT_EQ(handOff(booking("40p", "815", "", "", "1", uhr))[2], zeit) << uhr;
    }
    // A 13-character badge is cut to its first eight.
    EXPECT_EQ(handOff(booking("40p", "1234567890123", "", "", "1"))[0], "12345678");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(BucheKantine, ReportsASinkFailureInLogAndConsole) {
    char dir[] = "/tmp/mb_canteen_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string logPath = std::string(dir) + "/log.txt";
    const std::string backupPath = std::string(dir) + "/log.bak";
    // logFilePath will point into logPath's buffer, which dies with this test, so the old pointers
    // are put back before the checks run.
    const char* const savedLog = logFilePath;
    const char* const savedBackup = logBackupPath;
    logFilePath = logPath.c_str();
    logBackupPath = backupPath.c_str();
    logEnabled = 1;
    debugMode = 0;

    sinkCalls.clear();
    sinkStatus = 1205;
    testing::internal::CaptureStdout();
    FileImport import;
    // A failing sink still returns 1, and with debugMode 0 the failure still reaches the console.
    EXPECT_EQ(bucheKantine(import, booking("dta", "815", "K02", "100", "")), 1);
    const std::string console = testing::internal::GetCapturedStdout();
    sinkStatus = 0;
    logEnabled = 0;
    logFilePath = savedLog;
    logBackupPath = savedBackup;

    EXPECT_EQ(console,
              "Kantinendaten konnten nicht eingepflegt werden.\n"
              "SQLFehler: 1205 Ausweis: 815  Datum/Uhrzeit: 20240131 1234  Bon: 0001!\n");
    // The log text differs from the console's: a colon ends the first sentence and lines end in
    // CRLF.
    EXPECT_EQ(readFile(logPath),
              "Kantinendaten konnten nicht eingepflegt werden:\r\n"
              "SQLFehler: 1205 Ausweis: 815  Datum/Uhrzeit: 20240131 1234  Bon: 0001!\r\n");
    std::remove(logPath.c_str());
    rmdir(dir);
}

}  // namespace
