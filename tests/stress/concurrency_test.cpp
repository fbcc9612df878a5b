// Four runs at once on overlapping files of the same terminal, started in the
// same working directory so that they share one run log. They block each
// other on the bookings they have in common and may deadlock; a run that
// fails says so in its exit status, and once the failed runs are repeated
// every booking is in the table exactly once. Every line of the shared log
// must be one whole line of a known shape.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/stress/tool_process.h"
#include "tests/support/records.h"
#include "tests/support/support.h"
#include "tests/support/testing_options.h"

namespace {

constexpr const char* kTerminal = "CT1";
constexpr int kRuns = 4;
constexpr int kFileBookings = 3000;
constexpr int kFileOffset = 1000;  // run j imports bookings j*1000 .. j*1000+2999
constexpr int kDeadlock = 1213;
constexpr int kAllBookings = (kRuns - 1) * kFileOffset + kFileBookings;
constexpr int kRunTimeoutSeconds = 180;

enum class Order { Ascending, Descending, Shuffled };

std::vector<int> ordered(std::vector<int> bookings, Order order, std::mt19937& random) {
    if (order == Order::Descending) std::reverse(bookings.begin(), bookings.end());
    if (order == Order::Shuffled) std::shuffle(bookings.begin(), bookings.end(), random);
    return bookings;
}

// The first "Insert-Fehler: <n>" of a run's console output.
bool firstInsertError(const std::string& console, int& number) {
    const std::string marker = "Insert-Fehler: ";
    const std::size_t at = console.find(marker);
    if (at == std::string::npos) return false;
    number = std::atoi(console.c_str() + at + marker.size());
    return true;
}

// Checks that the log consists of whole CR LF lines of the shapes these runs
// write; returns how many runs were open at the same time at most.
int checkLogLines(const std::string& log, int runs) {
    static const std::regex shapes(
        "|========================================>|<========================================|ENDE"
        "|Start : [0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"
        "|Einlesen Datei run[0-9]\\.62p"
        "|ID S[0-9]+: Buchungssatz existiert bereits"
        "|ID: S[0-9]+, Terminal: CT1, Datum: [0-9]{14}, Uhrzeit: [0-9]{14}, Art: "
        "|Insert-Fehler: -?[0-9]+|COMMIT-Fehler: -?[0-9]+");
    int open = 0;
    int mostOpen = 0;
    int starts = 0;
    int ends = 0;
    std::size_t badLines = 0;
    std::size_t at = 0;
    while (at < log.size()) {
        const std::size_t end = log.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the log ends inside a line: " << log.substr(at, 200);
            break;
        }
        const std::string line = log.substr(at, end - at);
        at = end + 2;
        if (line.find_first_of("\r\n") != std::string::npos || !std::regex_match(line, shapes)) {
            if (++badLines <= 5) ADD_FAILURE() << "log line of no known shape: \"" << line << "\"";
            continue;
        }
        if (line.compare(0, 8, "Start : ") == 0) {
            ++starts;
            mostOpen = std::max(mostOpen, ++open);
        } else if (line == "ENDE") {
            ++ends;
            --open;
        }
    }
    EXPECT_EQ(badLines, 0u);
    EXPECT_EQ(starts, runs);
    EXPECT_EQ(ends, runs);
    return mostOpen;
}

TEST(Concurrency, OverlappingRunsEndWithEveryBookingOnceAndAWholeLog) {
    TestDb db;
    std::mt19937 random(4242);
    const Order orders[][kRuns] = {
        {Order::Ascending, Order::Ascending, Order::Ascending, Order::Ascending},
        {Order::Ascending, Order::Descending, Order::Ascending, Order::Descending},
        {Order::Shuffled, Order::Shuffled, Order::Descending, Order::Shuffled},
    };
    int mostOpenEver = 0;
    std::map<std::string, int> failures;  // how runs failed -> how many

    for (const auto& round : orders) {
        db.resetTables();
        TestTree tree;
        std::vector<std::string> names;
        for (int run = 0; run < kRuns; ++run) {
            names.push_back("run" + std::to_string(run) + ".62p");
            tree.writeFile(names.back(),
                           make62pFile(ordered(bookingRange(run * kFileOffset, kFileBookings), round[run], random)));
        }

        std::vector<std::unique_ptr<ToolProcess>> tools;
        for (int run = 0; run < kRuns; ++run) {
            tools.push_back(std::make_unique<ToolProcess>(tree, std::vector<std::string>{names[run], "62p", kTerminal},
                                                          tree.root() + "/stdout" + std::to_string(run) + ".txt"));
        }
        std::vector<int> failedRuns;
        std::vector<int> deadlocked;
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(names[run]);
            const ToolEnd end = tools[run]->wait(kRunTimeoutSeconds);
            ASSERT_TRUE(end.exited) << "signal " << end.signal << (end.timedOut ? " after the timeout" : "");
            const std::string console = readFileBytes(tree.root() + "/stdout" + std::to_string(run) + ".txt");
            int error = 0;
            const bool insertFailed = firstInsertError(console, error);
            if (end.exitCode == 0) {
                EXPECT_FALSE(insertFailed) << "an insert failed, yet the run exited 0";
                continue;
            }
            ++failures[(insertFailed ? "Insert-Fehler " + std::to_string(error) : std::string("COMMIT-Fehler")) +
                       ", exit status " + std::to_string(end.exitCode)];
            if (insertFailed && error == kDeadlock) deadlocked.push_back(run);
            if (insertFailed) {
                EXPECT_EQ(end.exitCode, platformExitStatus(error));
            } else {
                EXPECT_NE(tree.logBytes().find("COMMIT-Fehler: "), std::string::npos)
                    << "exit " << end.exitCode << " with no failure reported";
            }
            failedRuns.push_back(run);
        }
        // The server rolls a deadlocked run's whole transaction back, so none
        // of its bookings may stay, also none inserted after the deadlock.
        // The first and the last file each hold bookings no other file has.
        for (int run : deadlocked) {
            int first = -1;
            if (run == 0) first = 0;
            if (run == kRuns - 1) first = run * kFileOffset + kFileBookings - kFileOffset;
            if (first < 0) continue;
            std::string badges;
            for (int k = first; k < first + kFileOffset; ++k)
                badges += (k == first ? "'" : ",'") + stressBadge(k) + "'";
            EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Korbanix.Kbx321Bew WHERE BewIDN IN (" + badges + ")"), "0")
                << names[run] << " was deadlocked yet kept some of its own bookings";
        }
        // Once the others have ended, each failed file goes through alone.
        for (int run : failedRuns) {
            ToolProcess rerun(tree, {names[run], "62p", kTerminal}, tree.root() + "/rerun.txt");
            const ToolEnd rerunEnd = rerun.wait(kRunTimeoutSeconds);
            EXPECT_TRUE(rerunEnd.exited && rerunEnd.exitCode == 0)
                << names[run] << " re-run: exit " << rerunEnd.exitCode;
        }
        const int runs = kRuns + static_cast<int>(failedRuns.size());

        const std::vector<DbRow> rows =
            db.query("SELECT BewIDN, COUNT(*) FROM Korbanix.Kbx321Bew GROUP BY BewIDN HAVING COUNT(*) > 1");
        EXPECT_TRUE(rows.empty()) << rows.size() << " bookings are in the table more than once";
        std::vector<std::string> badges;
        for (const DbRow& row : db.query("SELECT BewIDN FROM Korbanix.Kbx321Bew"))
            badges.push_back(row[0].value_or(""));
        std::vector<std::string> expected;
        for (int k = 0; k < kAllBookings; ++k) expected.push_back(stressBadge(k));
        std::sort(badges.begin(), badges.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(badges.size(), expected.size());
        EXPECT_TRUE(badges == expected) << "the table does not hold exactly the bookings of the four files";

        mostOpenEver = std::max(mostOpenEver, checkLogLines(tree.logBytes(), runs));
    }

    for (const auto& [how, count] : failures) {
        std::printf("concurrency: %d run(s) failed with %s and went through when repeated\n", count, how.c_str());
    }
    // Otherwise the runs never overlapped and this test showed nothing.
    EXPECT_GE(mostOpenEver, 2) << "the runs never overlapped";
}

// The same overlapping files re-delivered while part of them is in the
// table already (every seventh booking, and the whole first file), each run
// in a tree of its own so that its log is its own: every run that ends with
// 0 must have told the truth, booking by booking. What it did not report as
// existing it inserted, so the runs' inserted bookings together are exactly
// the bookings that were missing, none inserted by two runs, and a booking
// reported as existing is one that another run or the table had. A failed
// run keeps nothing and goes through when repeated.
TEST(Concurrency, OverlappingReDeliveriesReportEveryBookingTruly) {
    TestDb db;
    db.resetTables();
    std::vector<int> before;
    for (int k = 0; k < kAllBookings; ++k) {
        if (k % 7 == 0 || k < kFileBookings) before.push_back(k);
    }
    {
        TestTree seed;
        seed.writeFile("seed.62p", make62pFile(before));
        ToolProcess run(seed, {"seed.62p", "62p", kTerminal}, seed.root() + "/stdout.txt");
        const ToolEnd end = run.wait(kRunTimeoutSeconds);
        ASSERT_TRUE(end.exited && end.exitCode == 0) << "the seeding run failed";
    }
    std::vector<std::unique_ptr<TestTree>> trees;
    std::vector<std::unique_ptr<ToolProcess>> tools;
    for (int run = 0; run < kRuns; ++run) {
        trees.push_back(std::make_unique<TestTree>());
        trees.back()->writeFile("run.62p", make62pFile(bookingRange(run * kFileOffset, kFileBookings)));
        tools.push_back(std::make_unique<ToolProcess>(*trees.back(),
                                                      std::vector<std::string>{"run.62p", "62p", kTerminal},
                                                      trees.back()->root() + "/stdout.txt"));
    }
    static const std::regex existing("ID (S[0-9]+): Buchungssatz existiert bereits\r\n");
    std::map<std::string, int> insertedBy;  // badge -> how many runs inserted it
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ToolEnd end = tools[run]->wait(kRunTimeoutSeconds);
        ASSERT_TRUE(end.exited) << "signal " << end.signal;
        std::unique_ptr<TestTree> tree = std::move(trees[run]);
        if (end.exitCode != 0) {
            // Nothing of the failed run stays: once the others have ended, the
            // file goes through alone, in a tree of its own again.
            auto again = std::make_unique<TestTree>();
            again->writeFile("run.62p", make62pFile(bookingRange(run * kFileOffset, kFileBookings)));
            tree = std::move(again);
            for (int other = run + 1; other < kRuns; ++other) tools[other]->wait(kRunTimeoutSeconds);
            ToolProcess rerun(*tree, {"run.62p", "62p", kTerminal}, tree->root() + "/stdout.txt");
            end = rerun.wait(kRunTimeoutSeconds);
            ASSERT_TRUE(end.exited && end.exitCode == 0) << "the repeated run failed too";
        }
        std::set<std::string> reported;
        const std::string log = tree->logBytes();
        for (auto it = std::sregex_iterator(log.begin(), log.end(), existing); it != std::sregex_iterator(); ++it) {
            reported.insert((*it)[1]);
        }
        for (int k = run * kFileOffset; k < run * kFileOffset + kFileBookings; ++k) {
            if (reported.count(stressBadge(k)) == 0) ++insertedBy[stressBadge(k)];
        }
    }
    int insertedTwice = 0;
    int insertedThoughThere = 0;
    for (const auto& [badge, runs] : insertedBy) {
        if (runs > 1) ++insertedTwice;
        const int k = std::atoi(badge.c_str() + 1);
        if (k % 7 == 0 || k < kFileBookings) ++insertedThoughThere;
    }
    EXPECT_EQ(insertedTwice, 0) << "bookings that two runs say they inserted";
    EXPECT_EQ(insertedThoughThere, 0) << "bookings a run says it inserted though the table had them";
    EXPECT_EQ(static_cast<int>(insertedBy.size()) + static_cast<int>(before.size()), kAllBookings)
        << "bookings that every run reported as existing though none inserted them";
    const std::vector<DbRow> rows =
        db.query("SELECT BewIDN, COUNT(*) FROM Korbanix.Kbx321Bew GROUP BY BewIDN HAVING COUNT(*) > 1");
    EXPECT_TRUE(rows.empty()) << rows.size() << " bookings are in the table more than once";
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM Korbanix.Kbx321Bew"), std::to_string(kAllBookings));
}

// A check run killed while it waits for a row another session holds leaves
// none of its rows: the booking it had inserted before goes with its
// transaction, which the server rolls back.
TEST(Concurrency, KilledCheckRunLeavesNoRow) {
    TestDb db;
    db.resetTables();
    TestTree tree;
    tree.writeFile("one.62p", make62pFile({1}));
    ASSERT_EQ(runTool(tree, {"one.62p", "62p", kTerminal}).exitCode, 0);

    // Another session is deleting booking 1's row, so inserting that booking
    // again waits (it locks no gap, reading committed data).
    TestDb holder;
    ASSERT_TRUE(holder.exec("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    ASSERT_TRUE(holder.exec("START TRANSACTION"));
    ASSERT_TRUE(holder.exec("DELETE FROM Korbanix.Kbx321Bew WHERE BewIDN = " + holder.literal(stressBadge(1))));

    // One INSERT per booking, so that booking 0 is in before booking 1 waits.
    ::setenv(kOneByOneSwitch, "1", 1);
    tree.writeFile("three.62p", make62pFile({0, 1, 2}));
    ToolProcess check(tree, {"--check", "three.62p", "62p", kTerminal}, tree.root() + "/stdout.txt");
    ::unsetenv(kOneByOneSwitch);
    ASSERT_TRUE(check.started());
    const std::string session = toolSessionRunning(db, check, "'" + stressBadge(1) + "'");
    ASSERT_FALSE(session.empty()) << "the check never tried booking 1";

    TestDb peek;
    ASSERT_TRUE(peek.exec("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED"));
    EXPECT_EQ(peek.scalar("SELECT COUNT(*) FROM Korbanix.Kbx321Bew WHERE BewIDN = " + peek.literal(stressBadge(0))),
              DbValue("1"))
        << "booking 0 was not in flight";

    ASSERT_EQ(::kill(check.pid(), SIGKILL), 0);
    const ToolEnd end = check.wait(kRunTimeoutSeconds);
    EXPECT_EQ(end.signal, SIGKILL);
    ASSERT_TRUE(holder.exec("ROLLBACK"));
    // The server ends the check's session once its statement has the lock
    // and finds the client gone.
    for (int i = 0; i < 600 && db.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session) !=
                                   DbValue("0");
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::vector<DbValue> badges;
    for (const DbRow& row : db.bookings()) badges.push_back(row.at(kIDN));
    EXPECT_EQ(badges, std::vector<DbValue>{stressBadge(1)});
}

}  // namespace
