// The batched tool held against the reference run. Booking files made from
// seeds are imported three times from the same starting table: one text
// INSERT per booking (the reference), batches with bulk execution, and
// batches as multi-row INSERTs. Console, run log, rows and exit code must
// be the same bytes on all three ways, under every server condition of the
// tables below. A difference names the condition, the type and the seed,
// and MOLTRABECK_DIFF_CASE=TYPE:SEED with MOLTRABECK_DIFF_CONDITION=TEXT
// runs that one case again. docs/design.md says more.
//
// Runs on servers of its own: the conditions change the bookings table,
// global settings and the server's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/differential/booking_files.h"
#include "tests/differential/outcome.h"
#include "tests/stress/private_server.h"
#include "tests/support/records.h"
#include "tests/support/support.h"
#include "tests/support/testing_options.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// The longest another session holds its change when the run does not come
// to wait for it (the run's end stops the hold sooner): a run that has to
// wait meets the row well within this, and shows as waiting within 1 s.
constexpr std::chrono::milliseconds kLongestHold{20000};

// A statement of the tool that has run this long is taken for one that
// waits: a bulk execution can wait in the server for seconds before its
// transaction shows as waiting, while the statements of an undisturbed
// run take milliseconds.
constexpr int kWaitingStatementMs = 1000;

// A run of thousands of bookings one at a time takes seconds; a lock held
// by another session adds its hold.
constexpr int kRunTimeoutSeconds = 300;

struct Way {
    const char* name;
    Env env;
};
// A way given a switch runs the tool's test build (runTool); "as shipped"
// clears them all and runs the installed program itself.
const Way kReference = {"reference (one INSERT per booking)",
                        {{kOneByOneSwitch, "1"}, {kNoBulkSwitch, ""}, {kAllBulkSwitch, ""}}};
// As the tool ships (a small first batch as one multi-row INSERT, the
// others by bulk execution), and each of the two insert paths alone.
const Way kBatched[] = {
    {"as shipped", {{kOneByOneSwitch, ""}, {kNoBulkSwitch, ""}, {kAllBulkSwitch, ""}}},
    {"bulk execution", {{kOneByOneSwitch, ""}, {kNoBulkSwitch, ""}, {kAllBulkSwitch, "1"}}},
    {"multi-row INSERT", {{kOneByOneSwitch, ""}, {kNoBulkSwitch, "1"}, {kAllBulkSwitch, ""}}},
};

// What another session does to a booking of the file while the run goes.
// Each action ends the same way whenever the run meets the row: the run's
// insert (or its locking read) waits for the other session's lock, and the
// row is there or not once that session has committed or rolled back.
enum class Other {
    None,
    InsertsThenCommits,    // holds an uncommitted row of a booking the file inserts, then commits
    InsertsThenRollsBack,  // the same, then rolls back
    DeletesThenCommits,    // deletes a stored row the file repeats, uncommitted, then commits
    DeletesThenRollsBack,
    UpdatesThenCommits,  // changes the badge of such a row, uncommitted, then commits
};

struct Condition {
    const char* name;
    std::vector<std::string> schema;  // statements on the bookings table
    Env globals;                      // SET GLOBAL name = value for the sessions to come
    Other other = Other::None;
    // The larger files run here too: the conditions where large batches
    // meet something of their own (refusals, existing rows, another
    // session, another character set), to keep the test command short.
    bool largerFiles = false;
};

const char* const kTable = "Korbanix.Kbx321Bew";

// Columns shorter than the record's fields: most bookings fit, some do not
// (three-character booking types, long badges, readers, SO values and
// VonBis texts).
constexpr const char* kNarrowed =
    "ALTER TABLE Korbanix.Kbx321Bew MODIFY BewArt VARCHAR(2) NOT NULL DEFAULT '', "
    "MODIFY BewIDN VARCHAR(10) NOT NULL DEFAULT '', MODIFY BewRes VARCHAR(40) NOT NULL DEFAULT '', "
    "MODIFY BewLID VARCHAR(2) NOT NULL DEFAULT '', MODIFY BewSto VARCHAR(5) NOT NULL DEFAULT ''";

const std::vector<Condition>& defaultServerConditions() {
    static const std::vector<Condition> all = {
        {"example schema", {}, {}, Other::None, true},
        {"reader column INT", {"ALTER TABLE Korbanix.Kbx321Bew MODIFY BewLID INT NOT NULL DEFAULT 0"}, {}},
        {"time column DATETIME", {"ALTER TABLE Korbanix.Kbx321Bew MODIFY BewUhr DATETIME NOT NULL"}, {}},
        {"prefix unique key",
         {"ALTER TABLE Korbanix.Kbx321Bew DROP INDEX BewBuchung, ADD UNIQUE KEY BewBuchung "
          "(BewTID, BewIDN(6), BewUhr, BewLID, BewSrc)"},
         {}},
        {"CHAR key columns",
         {"ALTER TABLE Korbanix.Kbx321Bew MODIFY BewIDN CHAR(50) NOT NULL DEFAULT '', "
          "MODIFY BewLID CHAR(5) NOT NULL DEFAULT '', MODIFY BewTID CHAR(255) NOT NULL DEFAULT ''"},
         {}},
        {"narrowed columns", {kNarrowed}, {}, Other::None, true},
        {"non-strict sql_mode", {}, {{"sql_mode", "''"}}, Other::None, true},
        {"narrowed columns, non-strict sql_mode", {kNarrowed}, {{"sql_mode", "''"}}},
        {"typed key columns, non-strict sql_mode",
         {"ALTER TABLE Korbanix.Kbx321Bew MODIFY BewLID INT NOT NULL DEFAULT 0, MODIFY BewUhr DATETIME NOT NULL"},
         {{"sql_mode", "''"}}},
        {"READ UNCOMMITTED", {}, {{"transaction_isolation", "'READ-UNCOMMITTED'"}}},
        {"READ COMMITTED", {}, {{"transaction_isolation", "'READ-COMMITTED'"}}, Other::None, true},
        {"REPEATABLE READ", {}, {{"transaction_isolation", "'REPEATABLE-READ'"}}},
        {"SERIALIZABLE", {}, {{"transaction_isolation", "'SERIALIZABLE'"}}},
        {"SERIALIZABLE, typed key columns",
         {"ALTER TABLE Korbanix.Kbx321Bew MODIFY BewLID INT NOT NULL DEFAULT 0, MODIFY BewUhr DATETIME NOT NULL"},
         {{"transaction_isolation", "'SERIALIZABLE'"}}},
    };
    return all;
}

// A server whose connections take its utf8mb4 whatever the client asks for:
// the tool's latin1 bytes arrive as utf8mb4, and a byte outside ASCII is no
// character there.
constexpr const char* kHandshakeOptions =
    "--character-set-server=utf8mb4 --collation-server=utf8mb4_bin --skip-character-set-client-handshake";

const std::vector<Condition>& handshakeServerConditions() {
    static const std::vector<Condition> all = {
        {"utf8mb4 without handshake", {}, {}, Other::None, true},
        {"utf8mb4 without handshake, non-strict sql_mode", {}, {{"sql_mode", "''"}}},
    };
    return all;
}

const std::vector<Condition>& concurrentConditions() {
    static const std::vector<Condition> all = {
        {"another session inserts a booking of the file, commits", {}, {}, Other::InsertsThenCommits, true},
        {"another session inserts a booking of the file, rolls back", {}, {}, Other::InsertsThenRollsBack},
        {"another session deletes a stored booking, commits", {}, {}, Other::DeletesThenCommits, true},
        {"another session deletes a stored booking, rolls back", {}, {}, Other::DeletesThenRollsBack},
        {"another session changes a stored booking's badge, commits", {}, {}, Other::UpdatesThenCommits},
        {"READ UNCOMMITTED, another session inserts a booking of the file, rolls back",
         {},
         {{"transaction_isolation", "'READ-UNCOMMITTED'"}},
         Other::InsertsThenRollsBack},
        {"READ COMMITTED, another session deletes a stored booking, commits",
         {},
         {{"transaction_isolation", "'READ-COMMITTED'"}},
         Other::DeletesThenCommits},
        {"SERIALIZABLE, another session deletes a stored booking, rolls back",
         {},
         {{"transaction_isolation", "'SERIALIZABLE'"}},
         Other::DeletesThenRollsBack},
    };
    return all;
}

// The cases to run: MOLTRABECK_DIFF_CASE=TYPE:SEED (TYPE:SEED:plain for a
// plain file) names one; otherwise every type with the seeds 1 ..
// MOLTRABECK_DIFF_SEEDS (default 1), and the larger files that make the
// batches grow, these under the conditions marked for them.
struct Case : GeneratedCase {
    bool larger = false;
};

std::vector<Case> chosenCases(std::uint64_t defaultSeeds) {
    const char* one = std::getenv("MOLTRABECK_DIFF_CASE");
    if (one != nullptr && *one != '\0') {
        const std::string text = one;
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos) {
            ADD_FAILURE() << "MOLTRABECK_DIFF_CASE takes TYPE:SEED, for example dta:17";
            return {};
        }
        Case named;
        named.type = text.substr(0, colon);
        char* end = nullptr;
        named.seed = std::strtoull(text.c_str() + colon + 1, &end, 10);
        named.plain = std::string(end) == ":plain";
        return {named};
    }
    std::uint64_t seeds = defaultSeeds;
    const char* count = std::getenv("MOLTRABECK_DIFF_SEEDS");
    if (count != nullptr && *count != '\0') seeds = std::strtoull(count, nullptr, 10);
    std::vector<Case> cases;
    for (std::uint64_t seed = 1; seed <= seeds; ++seed) {
        for (const std::string& type : generatedTypes()) {
            Case c;
            c.type = type;
            c.seed = seed;
            cases.push_back(c);
        }
    }
    for (const GeneratedCase& larger : largerCases()) {
        Case c;
        static_cast<GeneratedCase&>(c) = larger;
        c.larger = true;
        cases.push_back(c);
    }
    return cases;
}

// MOLTRABECK_DIFF_SHOW=1 prints what each reference run did, to see what
// the seeds reach.
bool showOutcomes() {
    const char* show = std::getenv("MOLTRABECK_DIFF_SHOW");
    return show != nullptr && *show != '\0';
}

// MOLTRABECK_DIFF_FILES=DIR keeps the generated files there, as
// TYPE-SEED.TYPE and TYPE-SEED-before.TYPE (TYPE-SEED-plain... for a plain
// file), to run the tool on by hand.
void keepFiles(const GeneratedFiles& files, const Case& c) {
    const char* dir = std::getenv("MOLTRABECK_DIFF_FILES");
    if (dir == nullptr || *dir == '\0') return;
    const std::string stem = std::string(dir) + "/" + c.type + "-" + std::to_string(c.seed) + (c.plain ? "-plain" : "");
    for (const auto& [path, bytes] : {std::make_pair(stem + "." + c.type, &files.file),
                                      std::make_pair(stem + "-before." + c.type, &files.before)}) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr) continue;
        std::fwrite(bytes->data(), 1, bytes->size(), out);
        std::fclose(out);
    }
}

// MOLTRABECK_DIFF_CONDITION=TEXT runs only the conditions whose name holds it.
bool conditionChosen(const Condition& condition) {
    const char* part = std::getenv("MOLTRABECK_DIFF_CONDITION");
    return part == nullptr || *part == '\0' || std::string(condition.name).find(part) != std::string::npos;
}

class Differential : public ::testing::Test {
protected:
    static void startServer(const std::string& options) {
        server_ = new PrivateServer;
        startError_.clear();
        if (server_->start(startError_, options)) server_->useFromThisProcess();
    }
    // Returns true once the run waits for a lock (it has met the other
    // session's row); false when the time is up or the run has ended
    // without.
    static bool waitForALockWait(std::chrono::milliseconds longest, const std::atomic<bool>* runEnded = nullptr) {
        AdminSession watcher(*server_);
        const char* user = std::getenv("MOLTRABECK_TEST_USER");
        const std::string waiting =
            "SELECT (SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE trx_state = 'LOCK WAIT') + "
            "(SELECT COUNT(*) FROM information_schema.INNODB_LOCK_WAITS) + "
            "(SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND USER = '" +
            std::string(user != nullptr ? user : "") +
            "' AND COMMAND <> 'Sleep' AND TIME_MS >= " + std::to_string(kWaitingStatementMs) + ")";
        const auto deadline = std::chrono::steady_clock::now() + longest;
        while (std::chrono::steady_clock::now() < deadline) {
            if (watcher.scalar(waiting) != "0") return true;
            if (runEnded != nullptr && *runEnded) return false;
            // The server refreshes the tables it reads this from only when
            // they have not been read for 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return false;
    }

    // Named, not taken from MYSQL_UNIX_PORT: the client library reads that
    // once per process, and a process may run the suites of two servers.
    static std::string socket() { return server_->directory() + "/mysqld.sock"; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(startError_.empty()) << startError_;
        admin_ = std::make_unique<AdminSession>(*server_);
        ASSERT_TRUE(admin_->connected());
        // The bookings table as the schema made it, to start each condition from.
        ASSERT_TRUE(admin_->exec("CREATE TABLE Korbanix.DiffExample LIKE Korbanix.Kbx321Bew"));
        db_ = std::make_unique<TestDb>(socket());
        ASSERT_TRUE(db_->connected());
    }

    void TearDown() override {
        if (admin_ == nullptr || !admin_->connected()) return;
        undoCondition();
        admin_->exec("DROP TABLE IF EXISTS Korbanix.DiffExample, Korbanix.DiffStart, Korbanix.DiffProbe");
    }

    // Runs every chosen case under every chosen condition of the table. A
    // condition that cannot be set up fails, and the others still run.
    void runConditions(const std::vector<Condition>& conditions, std::uint64_t defaultSeeds) {
        const std::vector<Case> cases = chosenCases(defaultSeeds);
        for (const Condition& condition : conditions) {
            if (!conditionChosen(condition)) continue;
            const int failuresBefore = failuresSoFar();
            if (applyCondition(condition) && failuresSoFar() == failuresBefore) {
                int acted = 0;
                for (const Case& c : cases) {
                    if (!c.larger || condition.largerFiles) acted += runCase(condition, c) ? 1 : 0;
                }
                // A file may give the other session no row to act on (no
                // booking stored before that it repeats); the condition
                // still has to have met the other session in some case.
                if (condition.other != Other::None && acted == 0) {
                    ADD_FAILURE() << "condition \"" << condition.name
                                  << "\": no case gave the other session a row to act on";
                }
            } else {
                ADD_FAILURE() << "condition \"" << condition.name << "\" could not be set up; its cases did not run";
            }
            undoCondition();
        }
    }

    // A deadlock between the run and another session: under SERIALIZABLE,
    // 18 bookings of 62p, the even ones below 16 stored; the other session
    // holds an uncommitted row of booking 16 and, once the run waits for
    // it, inserts the first booking the run has stored. Whether a deadlock
    // follows depends on where the run waits, so the ways are not compared
    // with each other. What must hold on every way: a run that ends with 0
    // reports no failure and keeps every booking of the file (all rows an
    // undisturbed reference run keeps are there at the end), and a run that
    // lost its transaction says so (a failure line on the console). Where
    // the run waits before it has stored any booking, the other session
    // inserts booking 1 and no deadlock follows.
    void checkDeadlock() {
        const Condition serializable = {"SERIALIZABLE", {}, {{"transaction_isolation", "'SERIALIZABLE'"}}};
        if (!applyCondition(serializable)) return;
        GeneratedFiles files;
        files.type = "62p";
        std::vector<int> stored;
        for (int k = 0; k < 16; k += 2) stored.push_back(k);
        files.before = make62pFile(stored);
        files.file = make62pFile(bookingRange(0, 18));

        db_->exec(std::string("TRUNCATE TABLE ") + kTable);
        run(files, kReference, files.before);
        admin_->exec("DROP TABLE IF EXISTS Korbanix.DiffStart, Korbanix.DiffProbe");
        admin_->exec("CREATE TABLE Korbanix.DiffStart LIKE Korbanix.Kbx321Bew");
        admin_->exec("INSERT INTO Korbanix.DiffStart SELECT * FROM Korbanix.Kbx321Bew");
        restoreStart();
        const RunOutcome undisturbed = run(files, kReference, files.file);
        ASSERT_EQ(undisturbed.exitCode, 0);
        admin_->exec("CREATE TABLE Korbanix.DiffProbe LIKE Korbanix.Kbx321Bew");
        admin_->exec("INSERT INTO Korbanix.DiffProbe SELECT * FROM Korbanix.Kbx321Bew");
        const std::string columns = TestDb::kBookingColumns;
        auto copyOf = [&](const std::string& badge) {
            return "INSERT INTO " + std::string(kTable) + " (" + columns + ") SELECT " + columns +
                   " FROM Korbanix.DiffProbe WHERE BewIDN = '" + badge + "'";
        };
        const std::string firstOfTheRun = "SELECT BewIDN FROM " + std::string(kTable) +
                                          " WHERE BewNr > (SELECT COALESCE(MAX(BewNr), 0) FROM Korbanix.DiffStart) "
                                          "AND BewTID <> 'T9' AND BewIDN <> '" +
                                          stressBadge(16) + "' ORDER BY BewNr LIMIT 1";

        std::vector<Way> ways = {kReference};
        for (const Way& way : kBatched) ways.push_back(way);
        // A deadlock may not follow on every way, but a test that never
        // meets one tells nothing about its victim.
        bool deadlockMet = false;
        for (const Way& way : ways) {
            SCOPED_TRACE(way.name);
            restoreStart();
            TestDb other(socket());
            other.exec("START TRANSACTION");
            // Rows of another terminal first: the heavier transaction, which
            // the server keeps, is the other session's, so that the run is
            // the one rolled back where a deadlock happens.
            std::string filler = "INSERT INTO " + std::string(kTable) + " (BewTID, BewIDN, BewUhr, BewSrc) VALUES ";
            for (int n = 0; n < 200; ++n)
                filler += (n == 0 ? "('T9', 'Z" : ", ('T9', 'Z") + std::to_string(n) + "', '1', '62p')";
            other.exec(filler);
            other.exec(copyOf(stressBadge(16)));
            // Sees the run's rows before its COMMIT: the booking to insert
            // is one the run holds already, where it holds one.
            TestDb watcher(socket());
            watcher.exec("SET SESSION TRANSACTION ISOLATION LEVEL READ UNCOMMITTED");
            int otherAnswer = -1;
            std::string otherBadge;
            std::atomic<bool> runEnded{false};
            std::thread otherSession([&] {
                waitForALockWait(std::chrono::seconds(30), &runEnded);
                const DbValue held = watcher.scalar(firstOfTheRun);
                otherBadge = held ? *held : stressBadge(1);
                otherAnswer = other.tryExec(copyOf(otherBadge));
                other.tryExec(otherAnswer == 0 ? "COMMIT" : "ROLLBACK");
            });
            const RunOutcome outcome = run(files, way, files.file);
            runEnded = true;
            otherSession.join();
            deadlockMet = deadlockMet || otherAnswer == kDeadlock ||
                          outcome.log.find("Fehler: " + std::to_string(kDeadlock)) != std::string::npos;
            const std::string rows = rowsText(db_->bookings());
            if (showOutcomes()) {
                std::printf("deadlock, %s: exit %d, the other session's insert of %s %d\nconsole:\n%s", way.name,
                            outcome.exitCode, otherBadge.c_str(), otherAnswer, outcome.console.c_str());
            }
            if (outcome.exitCode == 0) {
                EXPECT_EQ(outcome.console, "");
                std::size_t at = 0;
                while (at < undisturbed.rows.size()) {
                    const std::size_t end = undisturbed.rows.find('\n', at);
                    const std::string row = undisturbed.rows.substr(at, end + 1 - at);
                    EXPECT_NE(rows.find(row), std::string::npos) << "a booking lost with exit 0: " << row;
                    at = end + 1;
                }
            } else {
                EXPECT_NE(outcome.console.find("Fehler: "), std::string::npos) << outcome.console;
            }
        }
        EXPECT_TRUE(deadlockMet)
            << "no way met a deadlock (1213): neither the run nor the other session was its victim";
    }

private:
    static constexpr int kDeadlock = 1213;

    // The failures the test has recorded so far, to tell whether a step
    // added one.
    static int failuresSoFar() {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int failures = 0;
        for (int i = 0; i < result->total_part_count(); ++i) failures += result->GetTestPartResult(i).failed() ? 1 : 0;
        return failures;
    }

    bool applyCondition(const Condition& condition) {
        for (const std::string& change : condition.schema) {
            if (!admin_->exec(change)) return false;
        }
        for (const auto& [name, value] : condition.globals) {
            std::string variable = name;
            // Older servers know the isolation level only by its former name.
            if (variable == "transaction_isolation" && admin_->tryExec("SET GLOBAL " + variable + " = " + value) != 0) {
                variable = "tx_isolation";
            }
            if (!admin_->exec("SET GLOBAL " + variable + " = " + value)) return false;
            globalsSet_.push_back(variable);
        }
        // The tool's own session starts after this: it takes the new globals.
        db_ = std::make_unique<TestDb>(socket());
        db_->resetTables();
        db_->addTerminal(kGeneratedTerminal, 1, 1, 10);
        db_->addKid(100, std::string("Fertigung"), 1, 1);
        db_->addKid(200, std::string("Lager"), 1, 1);
        db_->addZls(kGeneratedTerminal, 1, std::string("100"));
        db_->addZls(kGeneratedTerminal, 2, std::string("200"));
        db_->addZls(kGeneratedTerminal, 3, std::nullopt);
        // Booking types of two and of three characters, so that narrowed
        // columns take some bookings of each type and refuse others.
        db_->addTta(10, 1, 3, std::string("7"), std::string("P7"));
        db_->addTta(10, 1, std::nullopt, std::string("3"), std::string("K03"));
        return true;
    }

    void undoCondition() {
        for (const std::string& name : globalsSet_) admin_->exec("SET GLOBAL " + name + " = DEFAULT");
        globalsSet_.clear();
        admin_->exec("DROP TABLE Korbanix.Kbx321Bew");
        admin_->exec("CREATE TABLE Korbanix.Kbx321Bew LIKE Korbanix.DiffExample");
    }

    // Empties the bookings table and puts the starting rows back, the
    // auto-increment counter with them.
    void restoreStart() {
        db_->exec(std::string("TRUNCATE TABLE ") + kTable);
        db_->exec(std::string("INSERT INTO ") + kTable + " SELECT * FROM Korbanix.DiffStart ORDER BY BewNr");
    }

    RunOutcome run(const GeneratedFiles& files, const Way& way, const std::string& bytes) {
        TestTree tree;
        const std::string name = "in." + files.type;
        tree.writeFile(name, bytes);
        std::vector<std::string> args{name, files.type, kGeneratedTerminal};
        if (files.debug) args.push_back("/D");
        const ToolResult result = runTool(tree, args, way.env, kRunTimeoutSeconds);
        RunOutcome outcome;
        outcome.exitCode = result.exitCode;
        outcome.console = result.stdoutBytes;
        outcome.log = withoutTimestamps(tree.logBytes());
        outcome.rows = rowsText(db_->bookings());
        return outcome;
    }

    // The row of the table the other session acts on: a booking the file
    // inserts (its number in the undisturbed reference's table) or a
    // stored one the file repeats.
    static const std::string& rowActedOn(Other other, const std::string& probeRow, const std::string& storedRow) {
        return other == Other::InsertsThenCommits || other == Other::InsertsThenRollsBack ? probeRow : storedRow;
    }

    // The other session's change to the table as it is now, uncommitted.
    void startOther(Other other, TestDb& session, const std::string& row) {
        const std::string columns = TestDb::kBookingColumns;
        std::string action;
        switch (other) {
        case Other::None:
            return;
        case Other::InsertsThenCommits:
        case Other::InsertsThenRollsBack:
            action = "INSERT INTO " + std::string(kTable) + " (" + columns + ") SELECT " + columns +
                     " FROM Korbanix.DiffProbe WHERE BewNr = " + row;
            break;
        case Other::DeletesThenCommits:
        case Other::DeletesThenRollsBack:
            action = "DELETE FROM " + std::string(kTable) + " WHERE BewNr = " + row;
            break;
        case Other::UpdatesThenCommits:
            action = "UPDATE " + std::string(kTable) + " SET BewIDN = CONCAT('X', BewIDN) WHERE BewNr = " + row;
            break;
        }
        session.exec("START TRANSACTION");
        session.exec(action);
    }

    // The run with the other session's change held from before it starts
    // and ended (committed or rolled back) once the run waits for it. A
    // run that never waits has decided without the row the other session
    // holds: that fails the way (met is false).
    RunOutcome runWithOther(const Condition& condition, const GeneratedFiles& files, const Way& way,
                            const std::string& row, bool& met) {
        restoreStart();
        met = true;
        if (condition.other == Other::None) return run(files, way, files.file);
        TestDb session(socket());
        startOther(condition.other, session, row);
        const bool commit = condition.other == Other::InsertsThenCommits ||
                            condition.other == Other::DeletesThenCommits ||
                            condition.other == Other::UpdatesThenCommits;
        std::atomic<bool> runEnded{false};
        bool waited = false;
        std::thread ender([&] {
            waited = waitForALockWait(kLongestHold, &runEnded);
            session.exec(commit ? "COMMIT" : "ROLLBACK");
        });
        RunOutcome outcome = run(files, way, files.file);
        runEnded = true;
        ender.join();
        met = waited;
        // The rows as they are once the other session has ended.
        outcome.rows = rowsText(db_->bookings());
        return outcome;
    }

    // False for a case that gives the condition's other session no row to
    // act on: it runs no way then.
    bool runCase(const Condition& condition, const Case& c) {
        const GeneratedFiles files = generateFiles(c.type, c.seed, c.plain);
        keepFiles(files, c);
        const std::string caseName = c.type + ":" + std::to_string(c.seed) + (c.plain ? ":plain" : "");
        const std::string where =
            "condition \"" + std::string(condition.name) + "\", case " + caseName + " (" + files.summary + ")";
        SCOPED_TRACE(where);

        // The starting table: what the reference stores of the rows to
        // store before, kept aside to begin every way with.
        db_->exec(std::string("TRUNCATE TABLE ") + kTable);
        if (!files.before.empty()) run(files, kReference, files.before);
        admin_->exec("DROP TABLE IF EXISTS Korbanix.DiffStart, Korbanix.DiffProbe");
        admin_->exec("CREATE TABLE Korbanix.DiffStart LIKE Korbanix.Kbx321Bew");
        admin_->exec("INSERT INTO Korbanix.DiffStart SELECT * FROM Korbanix.Kbx321Bew");

        // Another session needs rows to act on: a booking that the file
        // inserts (learnt from an undisturbed reference run) and a stored
        // booking that the file repeats.
        std::string probeRow;
        std::string storedRow;
        std::string row;
        if (condition.other != Other::None) {
            restoreStart();
            run(files, kReference, files.file);
            admin_->exec("CREATE TABLE Korbanix.DiffProbe LIKE Korbanix.Kbx321Bew");
            admin_->exec("INSERT INTO Korbanix.DiffProbe SELECT * FROM Korbanix.Kbx321Bew");
            probeRow = admin_->scalar(
                "SELECT p.BewNr FROM Korbanix.DiffProbe p WHERE p.BewNr > "
                "(SELECT COALESCE(MAX(BewNr), 0) FROM Korbanix.DiffStart) ORDER BY p.BewNr LIMIT 1");
            storedRow = admin_->scalar(
                "SELECT BewNr FROM Korbanix.DiffStart WHERE BewIDN NOT LIKE 'V%' ORDER BY BewNr LIMIT 1");
            row = rowActedOn(condition.other, probeRow, storedRow);
            if (row.empty()) {
                std::printf(
                    "no row for the other session under %s: the file inserts no booking, or repeats none "
                    "stored before\n",
                    where.c_str());
                return false;
            }
        }

        bool met = true;
        const RunOutcome reference = runWithOther(condition, files, kReference, row, met);
        EXPECT_TRUE(met) << "the reference run never waited for the other session's row under " << where;
        if (showOutcomes()) {
            std::printf("%s: exit %d, %zu console bytes, %zu log bytes, %zu rows\n", where.c_str(), reference.exitCode,
                        reference.console.size(), reference.log.size(),
                        static_cast<std::size_t>(std::count(reference.rows.begin(), reference.rows.end(), '\n')));
            if (std::string(std::getenv("MOLTRABECK_DIFF_SHOW")) == "all") {
                std::printf("console:\n%s\nrun log:\n%s\nrows:\n%s\n", reference.console.c_str(),
                            visible(reference.log).c_str(), reference.rows.c_str());
            }
        }
        for (const Way& way : kBatched) {
            const RunOutcome batched = runWithOther(condition, files, way, row, met);
            EXPECT_TRUE(met) << way.name << " never waited for the other session's row under " << where;
            const std::string difference = firstDifference(reference, batched);
            if (difference.empty()) continue;
            ADD_FAILURE() << way.name << " differs from the reference under " << where << ":\n"
                          << difference << "reproduce: MOLTRABECK_DIFF_CASE=" << caseName
                          << " MOLTRABECK_DIFF_CONDITION='" << condition.name
                          << "' bash scripts/test-db.sh run -- ctest --test-dir build -L differential\n";
        }
        return true;
    }

    static PrivateServer* server_;
    static std::string startError_;
    std::unique_ptr<AdminSession> admin_;
    std::unique_ptr<TestDb> db_;
    std::vector<std::string> globalsSet_;
};

PrivateServer* Differential::server_ = nullptr;
std::string Differential::startError_;

class DifferentialDefaultServer : public Differential {
protected:
    static void SetUpTestSuite() { startServer(""); }
};

class DifferentialHandshakeServer : public Differential {
protected:
    static void SetUpTestSuite() { startServer(kHandshakeOptions); }
};

TEST_F(DifferentialDefaultServer, SchemasSqlModesAndIsolationLevels) {
    runConditions(defaultServerConditions(), 1);
}

TEST_F(DifferentialDefaultServer, AnotherSessionActsOnRowsOfTheFile) {
    runConditions(concurrentConditions(), 1);
}

TEST_F(DifferentialDefaultServer, ADeadlockVictimNeverEndsAsASuccess) {
    checkDeadlock();
}

TEST_F(DifferentialHandshakeServer, Utf8mb4ServerWithoutTheCharsetHandshake) {
    runConditions(handshakeServerConditions(), 1);
}

}  // namespace
