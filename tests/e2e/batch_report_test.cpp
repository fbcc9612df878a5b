// Whole runs in which bookings that cannot be inserted sit among many that
// can: the run must tell each of them with its own booking, in file order,
// and store every other booking once, wherever the rejected ones fall among
// the bookings sent to the server together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/whole_run.h"

namespace {

// What happens to the booking at one position of a file.
enum class Kind {
    New,       // inserted
    Existing,  // in the table before the run: reported as existing
    Failing,   // refused by a trigger (SIGNAL)
    Repeat,    // the same booking as the one before it in the file
    Deadlock,  // refused by a trigger with the deadlock's error number
};

constexpr int kSignalError = 1644;
constexpr int kDeadlock = 1213;

// A source type as these tests use it: a booking of a badge, and the texts
// its reports name.
struct Source {
    const char* type;
    const char* consolePrefix;
    std::string (*booking)(const std::string& badge);
    std::string (*logLine)(const std::string& badge);
};

std::string fixedLogLine(const std::string& badge) {
    return bookingLogLine(badge, "");
}

const Source kSources[] = {
    {"62p", "  ", standard62p, fixedLogLine},
    {"dta", "   ", standardDta, dtaLogLine},
};

std::string badgeAt(int position) {
    return "B" + std::to_string(position);
}

// A file of `count` bookings, all new but those at the given positions.
struct Scenario {
    const char* name;
    int count;
    std::vector<std::pair<int, Kind>> marked;
};

class BatchReport : public WholeRun {
protected:
    // Runs the scenario on the source type and checks console, run log,
    // exit code and rows against what one booking at a time gives.
    void check(const Source& source, const Scenario& scenario, bool debug) {
        SCOPED_TRACE(std::string(source.type) + ": " + scenario.name + (debug ? " (debug)" : ""));
        db.resetTables();
        std::vector<Kind> kinds(scenario.count, Kind::New);
        for (const auto& [position, kind] : scenario.marked) kinds[position] = kind;

        // The badge of each position; a repeat books its predecessor's.
        std::vector<std::string> badges;
        for (int i = 0; i < scenario.count; ++i) {
            badges.push_back(kinds[i] == Kind::Repeat && i > 0 ? badges[i - 1] : badgeAt(i));
        }

        TestTree tree;
        std::string existing;
        std::vector<DbValue> rows;
        for (int i = 0; i < scenario.count; ++i) {
            if (kinds[i] == Kind::Existing) {
                existing += source.booking(badges[i]);
                rows.push_back(badges[i]);
            }
            if (kinds[i] == Kind::Failing) db.failInsertsOfBadge(badges[i], kSignalError);
            if (kinds[i] == Kind::Deadlock) db.failInsertsOfBadge(badges[i], kDeadlock);
        }
        if (!existing.empty()) {
            ASSERT_EQ(importFile(tree, source.type, existing).exitCode, 0);
        }

        std::string bytes;
        std::string console;
        std::string log;
        int firstFailure = 0;
        bool deadlocked = false;
        for (int i = 0; i < scenario.count; ++i) {
            const std::string booking = source.booking(badges[i]);
            bytes += booking;
            if (debug) console += std::string(source.type) == "dta" ? "\n" + booking : booking + "\n";
            switch (kinds[i]) {
            case Kind::New:
                rows.push_back(badges[i]);
                break;
            case Kind::Existing:
            case Kind::Repeat:
                log += "ID " + badges[i] + ": Buchungssatz existiert bereits\r\n" + source.logLine(badges[i]);
                if (debug) console += "   ID " + badges[i] + ": Buchungssatz existiert bereits\n";
                break;
            case Kind::Failing:
            case Kind::Deadlock: {
                const int error = kinds[i] == Kind::Failing ? kSignalError : kDeadlock;
                log += "\r\nInsert-Fehler: " + std::to_string(error) + "\r\n" + source.logLine(badges[i]);
                console += std::string(source.consolePrefix) + "ID " + badges[i] +
                           ": Insert-Fehler: " + std::to_string(error) + "\n";
                if (firstFailure == 0) firstFailure = error;
                if (error == kDeadlock) deadlocked = true;
                break;
            }
            }
        }
        if (debug) console += "\n";
        // A deadlock undoes the whole run: none of its bookings stays.
        if (deadlocked) {
            log += "COMMIT-Fehler: " + std::to_string(kDeadlock) + "\r\n";
            std::vector<DbValue> before;
            for (int i = 0; i < scenario.count; ++i) {
                if (kinds[i] == Kind::Existing) before.push_back(badges[i]);
            }
            rows = before;
        }

        ImportOptions options;
        options.debug = debug;
        const ToolResult run = importFile(tree, source.type, bytes, options);
        EXPECT_EQ(run.exitCode, firstFailure != 0 ? exitStatus(firstFailure, 255) : 0);
        EXPECT_EQ(run.stdoutBytes, console);
        EXPECT_EQ(importLog(tree, source.type), log);
        EXPECT_EQ(column(db.bookings(), kIDN), rows);
    }
};

// Enough bookings for several batches of every size the tool uses, with the
// rejected ones first, in the middle and last among them, alone and in
// groups, and a run of them long enough to send bookings one at a time.
const Scenario kScenarios[] = {
    {"nothing rejected", 1500, {}},
    {"first booking", 60, {{0, Kind::Failing}}},
    {"last booking", 60, {{59, Kind::Failing}}},
    {"first, middle and last of the early batches",
     200,
     {{15, Kind::Failing}, {16, Kind::Existing}, {30, Kind::Failing}, {47, Kind::Existing}, {48, Kind::Failing}}},
    {"two in one batch", 120, {{20, Kind::Failing}, {40, Kind::Existing}, {100, Kind::Existing}, {101, Kind::Failing}}},
    {"a booking repeated within a batch", 100, {{20, Kind::Repeat}, {61, Kind::Repeat}, {62, Kind::Repeat}}},
    {"a deadlock within a batch", 120, {{30, Kind::Existing}, {40, Kind::Deadlock}, {80, Kind::Failing}}},
    {"existing bookings in a row, then new ones",
     700,
     {{3, Kind::Existing},
      {4, Kind::Existing},
      {5, Kind::Existing},
      {6, Kind::Existing},
      {7, Kind::Existing},
      {8, Kind::Existing},
      {9, Kind::Existing},
      {10, Kind::Failing},
      {600, Kind::Failing},
      {699, Kind::Existing}}},
};

TEST_F(BatchReport, EveryRejectedBookingIsReportedInFileOrder) {
    for (const Source& source : kSources) {
        for (const Scenario& scenario : kScenarios) check(source, scenario, false);
    }
}

// In debug mode every source line is echoed as it is read: each report must
// still come right behind the echo of its own booking.
TEST_F(BatchReport, ReportsFollowTheEchoOfTheirBookingInDebugMode) {
    for (const Source& source : kSources) check(source, kScenarios[3], true);
}

// A re-import: every booking exists already. Each is reported, nothing
// changes, and the run ends with 0.
TEST_F(BatchReport, AFileOfOnlyExistingBookingsReportsEachOfThem) {
    for (const Source& source : kSources) {
        for (bool debug : {false, true}) {
            Scenario scenario{"all existing", 400, {}};
            for (int i = 0; i < scenario.count; ++i) scenario.marked.push_back({i, Kind::Existing});
            check(source, scenario, debug);
        }
    }
}

using FixedWidthRun = WholeRun;

// Between waiting bookings, a failed canteen hand-off and a faulty line are
// told where they stand in the file: after the reports of the bookings
// before them and before those of the bookings after them.
TEST_F(FixedWidthRun, CanteenAndFaultyLineReportsKeepTheirPlaceAmongWaitingBookings) {
    db.failInsertsOfBadge(badgeAt(19), kSignalError);
    db.failInsertsOfBadge(badgeAt(21), kSignalError);
    db.failInsertsOfBadge(badgeAt(61), kSignalError);
    std::string bytes;
    std::string console;
    std::string log;
    auto failure = [&](int position) {
        log += "\r\nInsert-Fehler: 1644\r\n" + dtaLogLine(badgeAt(position));
        console += "   ID " + badgeAt(position) + ": Insert-Fehler: 1644\n";
    };
    for (int i = 0; i < 100; ++i) {
        if (i == 20) {
            bytes += "T7,3,C20,20240102,20240102080000,K02,100,SO=37136\n";
            log +=
                "Kantinendaten konnten nicht eingepflegt werden:\r\n"
                "SQLFehler: 7 Ausweis: C20  Datum/Uhrzeit: 20240102 0800  Bon: 0001!\r\n";
            console +=
                "Kantinendaten konnten nicht eingepflegt werden.\n"
                "SQLFehler: 7 Ausweis: C20  Datum/Uhrzeit: 20240102 0800  Bon: 0001!\n";
        } else if (i == 60) {
            bytes += "T7,3,short\n";
            log += "\r\nFEHLERHAFTER BUCHUNGSSATZ: T7,3,short\r\n\r\n\r\n";
            console += "FEHLERHAFTER BUCHUNGSSATZ !!\n";
        } else {
            bytes += dtaLine(badgeAt(i));
            if (i == 19 || i == 21 || i == 61) failure(i);
        }
    }
    TestTree tree;
    ImportOptions options;
    options.program = Program::WithTestSink;
    options.env = {{"MOLTRABECK_SINK_STATUS", "C20=7"}};
    const ToolResult run = importFile(tree, "dta", bytes, options);
    // The program with the test sink is a Linux program, under Wine too.
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.stdoutBytes, console);
    EXPECT_EQ(importLog(tree, "dta"), log);
    EXPECT_EQ(db.bookings().size(), 95u);
}

}  // namespace
