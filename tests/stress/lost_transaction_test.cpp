// Runs whose connection or transaction goes away in the middle: a killed
// connection must stop the import with one report instead of one per
// remaining booking, and a lock wait timeout that rolled the transaction
// back (a server with innodb_rollback_on_timeout) must keep none of the
// run's bookings, as a deadlock does.
//
// Runs on a server of its own, started with the options these need.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/stress/private_server.h"
#include "tests/stress/tool_process.h"
#include "tests/support/records.h"
#include "tests/support/support.h"
#include "tests/support/testing_options.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTerminal = "LT1";
constexpr int kRunTimeoutSeconds = 180;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class LostTransaction : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new PrivateServer;
        // A lock wait ends after one second and takes the transaction with it.
        if (server_->start(startError_, "--innodb-rollback-on-timeout=ON --innodb-lock-wait-timeout=1")) {
            server_->useFromThisProcess();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(startError_.empty()) << startError_;
        db_ = std::make_unique<TestDb>();
        db_->resetTables();
        db_->addTerminal(kTerminal, 1, 10, 1);
    }

    long bookingCount() {
        const DbValue count = db_->scalar("SELECT COUNT(*) FROM Korbanix.Kbx321Bew");
        return count ? std::atol(count->c_str()) : -1;
    }

    static PrivateServer* server_;
    static std::string startError_;
    std::unique_ptr<TestDb> db_;
};

PrivateServer* LostTransaction::server_ = nullptr;
std::string LostTransaction::startError_;

// Killed in the middle of a large import, the run reports the failure once,
// then one line with the number of bookings it did not attempt, commits
// nothing and fails, and its journal line tells a caller to run the file
// again; the reference run, which stops on its own, alike.
TEST_F(LostTransaction, LostConnectionStopsTheImportWithOneReport) {
    constexpr int kBookings = 20000;
    const struct {
        const char* type;
        std::string bytes;
        bool reference;
    } files[] = {
        {"62p", make62pFile(bookingRange(0, kBookings)), false},
        {"dta", makeDtaFile(bookingRange(0, kBookings), kTerminal), false},
        {"62p", make62pFile(bookingRange(0, kBookings)), true},
        {"dta", makeDtaFile(bookingRange(0, kBookings), kTerminal), true},
    };
    const std::regex stopLine(
        "\r\nDatenbankverbindung verloren: ([0-9]+) weitere Buchungssaetze nicht eingelesen\r\n\r\nENDE\r\n"
        "<========================================\r\n$");
    // Bookings go in batches, far faster than one statement each: every row
    // lingers a little, so that the kill comes while the import still runs.
    db_->exec(
        "CREATE TRIGGER Korbanix.stress_slow_rows BEFORE INSERT ON Korbanix.Kbx321Bew FOR EACH ROW DO SLEEP(0.0002)");
    for (const auto& file : files) {
        SCOPED_TRACE(std::string(file.type) + (file.reference ? ", the reference run" : ""));
        db_->exec("TRUNCATE TABLE Korbanix.Kbx321Bew");
        TestTree tree;
        const std::string name = std::string("big.") + file.type;
        tree.writeFile(name, file.bytes);
        tree.writeFile("../../Files/moltrabeck.cnf", "[moltrabeck]\njournal-dir = " + tree.root() + "\n");
        const std::string stdoutPath = tree.root() + "/stdout.txt";
        if (file.reference) ::setenv(kOneByOneSwitch, "1", 1);
        ToolProcess tool(tree, {name, file.type, kTerminal}, stdoutPath);
        ::unsetenv(kOneByOneSwitch);
        ASSERT_TRUE(tool.started());
        const std::string session = toolSessionRunning(*db_, tool, "INSERT");
        ASSERT_FALSE(session.empty()) << "the tool never inserted";
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        db_->tryExec("KILL CONNECTION " + session);
        const ToolEnd end = tool.wait(kRunTimeoutSeconds);
        ASSERT_TRUE(end.exited) << "signal " << end.signal;

        const std::string log = tree.logBytes();
        EXPECT_NE(end.exitCode, 0);
        EXPECT_EQ(occurrences(log, "Insert-Fehler: "), 1u) << log.substr(0, 2000);
        EXPECT_EQ(occurrences(log, "COMMIT-Fehler"), 0u);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(log, match, stopLine)) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
        const long left = std::stol(match[1]);
        EXPECT_GT(left, 0);
        EXPECT_LT(left, kBookings);
        const std::string console = readFileBytes(stdoutPath);
        EXPECT_EQ(occurrences(console, "Insert-Fehler: "), 1u) << console.substr(0, 2000);
        EXPECT_NE(console.find("Datenbankverbindung verloren: " + std::to_string(left) + " weitere"),
                  std::string::npos);
        EXPECT_EQ(bookingCount(), 0);
        const std::string journal = readFileBytes(tree.root() + "/moltrabeck-journal.jsonl");
        EXPECT_EQ(occurrences(journal, "\n"), 1u) << journal;
        EXPECT_NE(journal.find("\"exit_class\":\"retry\",\"first_failure\":\"Insert-Fehler: "), std::string::npos)
            << journal;
        EXPECT_NE(journal.find("\"not_attempted\":" + std::to_string(left) + ","), std::string::npos) << journal;
    }
    db_->exec("DROP TRIGGER Korbanix.stress_slow_rows");
}

// A lock wait timeout on this server rolls back the whole transaction: the
// bookings before it are gone, so the run keeps none of those after it
// either, says so in the log and fails; any lock wait in vain ends the
// import that way.
TEST_F(LostTransaction, LockWaitTimeoutThatRolledBackKeepsNoBooking) {
    TestTree tree;
    tree.writeFile("locked.62p", make62pFile({1}));
    ASSERT_EQ(runTool(tree, {"locked.62p", "62p", kTerminal}).exitCode, 0);
    ASSERT_EQ(bookingCount(), 1);

    // Another session is deleting the booking's row (and, reading committed
    // data, locks no gap around it), so inserting that booking again waits,
    // the others not.
    TestDb holder;
    ASSERT_TRUE(holder.exec("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED"));
    ASSERT_TRUE(holder.exec("START TRANSACTION"));
    ASSERT_TRUE(holder.exec("DELETE FROM Korbanix.Kbx321Bew WHERE BewIDN = " + holder.literal(stressBadge(1))));

    tree.writeFile("three.62p", make62pFile({0, 1, 2}));
    const ToolResult run = runTool(tree, {"three.62p", "62p", kTerminal});
    holder.exec("ROLLBACK");

    EXPECT_EQ(run.exitCode, toolExitStatus(1205));
    const std::string log = tree.logBytes();
    EXPECT_NE(log.find("\r\n\r\nInsert-Fehler: 1205\r\n"), std::string::npos) << log;
    // The lock wait ends the import: nothing is kept, so no COMMIT is tried.
    EXPECT_NE(log.find("\r\nSperrwartezeit ueberschritten: "), std::string::npos) << log;
    EXPECT_EQ(log.find("COMMIT-Fehler"), std::string::npos) << log;
    std::vector<std::string> badges;
    for (const DbRow& row : db_->bookings()) badges.push_back(row.at(kIDN).value_or("NULL"));
    EXPECT_EQ(badges, std::vector<std::string>{stressBadge(1)}) << "only the booking of the first run stays";
}

// A table lock held elsewhere (LOCK TABLES, FLUSH TABLES WITH READ LOCK)
// would keep the run waiting for the server's default lock_wait_timeout of
// a year; the run's own, shorter bound ends the wait as a failed insert.
TEST_F(LostTransaction, TableLockHeldElsewhereEndsAsAFailedInsert) {
    TestDb holder;
    ASSERT_TRUE(holder.exec("LOCK TABLES Korbanix.Kbx321Bew WRITE"));
    TestTree tree;
    tree.writeFile("waits.62p", make62pFile({7}));
    // The session's lock wait shortened from 60 s (the tool's test switch).
    const ToolResult run = runTool(tree, {"waits.62p", "62p", kTerminal}, {{kLockWaitSwitch, "5"}}, kRunTimeoutSeconds);
    holder.exec("UNLOCK TABLES");

    EXPECT_EQ(run.exitCode, toolExitStatus(1205));
    EXPECT_NE(tree.logBytes().find("\r\n\r\nInsert-Fehler: 1205\r\n"), std::string::npos) << tree.logBytes();
    EXPECT_EQ(bookingCount(), 0);
}

}  // namespace
