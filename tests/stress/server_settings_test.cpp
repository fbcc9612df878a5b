// Whole runs against a server set up otherwise than the suite's: a small
// max_allowed_packet, a non-strict sql_mode under a NOT NULL cost centre,
// triggers on the bookings table, master data that changes during the run,
// READ COMMITTED, and locks held by other sessions. Sending bookings in
// batches must not show: each run prints, logs, stores and exits exactly as
// one INSERT per booking does on that server (release 1.0.0 did so), on
// both ways of sending batches. A lock held elsewhere is the exception: the
// run gives up after one lock wait and keeps nothing, where one booking at
// a time would wait again for every booking. Also what a run asks the
// server before its first booking (its general log on), and the facts it
// learns there among many other tables and for an account with rights on
// its tables alone.
//
// Runs on a server of its own: the tests change its global settings and
// its schema, and put both back after each test.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/db_session.h"
#include "db/server_facts.h"
#include "tests/stress/log_text.h"
#include "tests/stress/private_server.h"
#include "tests/support/records.h"
#include "tests/support/support.h"
#include "tests/support/testing_options.h"
#include "tests/support/whole_run.h"

namespace {

using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

// The lock wait of the tool's session (lock_wait_timeout; its
// innodb_lock_wait_timeout must be no higher), shortened from its 60 s with
// the tool's test switch so that the lock tests end in seconds: a run that
// meets a lock held elsewhere has to end within two of these and a margin.
constexpr int kShortLockWaitSeconds = 5;
const Env kShortLockWait = {{kLockWaitSwitch, std::to_string(kShortLockWaitSeconds)}};
constexpr int kLongestLockedRunSeconds = 2 * kShortLockWaitSeconds + 15;

constexpr const char* kTerminal = "T1";

// The two ways a batch reaches the server; every case runs on both.
struct Path {
    const char* name;
    Env env;
};
const Path kPaths[] = {
    {"bulk execution", {{kAllBulkSwitch, "1"}}},
    {"multi-row INSERT", {{kNoBulkSwitch, "1"}}},
};

// A dta line of terminal T1: the reader decides the cost centre (see
// addMasterData); every line is booked at the same time, the badge tells
// the bookings apart.
std::string dtaLine(const std::string& badge, int reader, const std::string& extra = "") {
    return std::string(kTerminal) + "," + std::to_string(reader) + "," + badge +
           ",20240102,20240102080000,K05,000,SO=12" + (extra.empty() ? "" : "," + extra) + "\n";
}

class ServerSettings : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new PrivateServer;
        if (server_->start(startError_)) server_->useFromThisProcess();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(startError_.empty()) << startError_;
        admin_ = std::make_unique<AdminSession>(*server_);
        ASSERT_TRUE(admin_->connected());
        db_ = std::make_unique<TestDb>();
        ASSERT_TRUE(db_->connected());
        freshTables();
    }

    void TearDown() override { undoChanges(); }

    // What the test changed on the server goes back, last change first, so
    // that the next case meets the server as started.
    void undoChanges() {
        if (admin_ != nullptr) {
            for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) admin_->exec(*undo);
        }
        undo_.clear();
    }

    // Empty bookings, no triggers, and the master data of terminal T1:
    // readers 1 and 2 book to cost-centre numbers 100 (Fertigung) and 200
    // (Lager), reader 3 has a row without a number; function key 7 is the
    // default key (booking type P07), key 3 stands for K03.
    void freshTables() {
        db_->resetTables();
        db_->addTerminal(kTerminal, 1, 1, 10);
        db_->addKid(100, std::string("Fertigung"), 1, 1);
        db_->addKid(200, std::string("Lager"), 1, 1);
        db_->addZls(kTerminal, 1, std::string("100"));
        db_->addZls(kTerminal, 2, std::string("200"));
        db_->addZls(kTerminal, 3, std::nullopt);
        db_->addTta(10, 1, 3, std::string("7"), std::string("P07"));
        db_->addTta(10, 1, std::nullopt, std::string("3"), std::string("K03"));
    }

    // Sets a global variable for the sessions opened from now on; the
    // server's default comes back after the test.
    void setGlobal(const std::string& name, const std::string& value) {
        ASSERT_TRUE(admin_->exec("SET GLOBAL " + name + " = " + value));
        remember("SET GLOBAL " + name + " = DEFAULT");
    }

    // The isolation level of the sessions opened from now on. Older servers
    // know the variable only by its former name.
    void setGlobalIsolation(const std::string& level) {
        const std::string value = "'" + level + "'";
        if (admin_->tryExec("SET GLOBAL transaction_isolation = " + value) == 0) {
            remember("SET GLOBAL transaction_isolation = DEFAULT");
            return;
        }
        setGlobal("tx_isolation", value);
    }

    // A schema change and the statement that takes it back after the test.
    void changeSchema(const std::string& change, const std::string& undo) {
        ASSERT_TRUE(admin_->exec(change));
        remember(undo);
    }

    void remember(const std::string& undo) {
        for (const std::string& known : undo_) {
            if (known == undo) return;
        }
        undo_.push_back(undo);
    }

    static PrivateServer* server_;
    static std::string startError_;
    std::unique_ptr<AdminSession> admin_;
    std::unique_ptr<TestDb> db_;
    std::vector<std::string> undo_;
};

PrivateServer* ServerSettings::server_ = nullptr;
std::string ServerSettings::startError_;

// A server that cuts every SELECT at 20 rows (sql_select_limit) and
// refuses large joins (max_join_size): one question per lookup never meets
// those limits, so the run's questions that answer several lookups at once
// must not either. Reader 22 of a terminal with 32 readers books to KST-22.
TEST_F(ServerSettings, ServerLimitsOnSelectsCutNoLookup) {
    for (int reader = 4; reader <= 32; ++reader) {
        db_->addKid(1000 + reader, std::string("KST-" + std::to_string(reader)), 1, 1);
        db_->addZls(kTerminal, reader, std::to_string(1000 + reader));
    }
    setGlobal("sql_select_limit", "20");
    setGlobal("max_join_size", "1000");
    TestTree tree;
    tree.writeFile("in.dta", dtaLine("B22", 22));
    const ToolResult run = runTool(tree, {"in.dta", "dta", kTerminal});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stdoutBytes, "");
    const auto rows = db_->bookings();
    EXPECT_EQ(column(rows, kKst), std::vector<DbValue>{std::string("KST-22")});
}

// The server refuses a statement longer than max_allowed_packet; one booking
// at a time never comes near it, so a batch must not either.
TEST_F(ServerSettings, ASmallMaxAllowedPacketStillImportsEveryBooking) {
    constexpr int kBookings = 2000;
    std::string dtaFile;
    std::vector<DbValue> dtaBadges;
    for (int i = 0; i < kBookings; ++i) {
        const std::string badge = "D" + std::to_string(i);
        dtaBadges.push_back(badge);
        // The longest text a booking carries (BewRes), so that rows are wide.
        dtaFile += dtaLine(badge, 1, "VonBis=" + std::string(120, 'x'));
    }
    std::vector<DbValue> stressBadges;
    for (int k = 0; k < kBookings; ++k) stressBadges.push_back(stressBadge(k));
    const std::string file62p = make62pFile(bookingRange(0, kBookings));

    const struct {
        const char* type;
        int maxAllowedPacket;
        const std::string& bytes;
        const std::vector<DbValue>& badges;
    } cases[] = {
        {"62p", 16 * 1024, file62p, stressBadges},
        {"62p", 64 * 1024, file62p, stressBadges},
        {"dta", 16 * 1024, dtaFile, dtaBadges},
    };
    for (const auto& c : cases) {
        for (const Path& path : kPaths) {
            SCOPED_TRACE(std::string(c.type) + ", max_allowed_packet " + std::to_string(c.maxAllowedPacket) + ", " +
                         path.name);
            freshTables();
            setGlobal("max_allowed_packet", std::to_string(c.maxAllowedPacket));
            TestTree tree;
            const std::string name = std::string("in.") + c.type;
            tree.writeFile(name, c.bytes);
            const ToolResult run = runTool(tree, {name, c.type, kTerminal}, path.env);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.stdoutBytes, "");
            EXPECT_EQ(importerLog(tree, name), "");
            EXPECT_EQ(column(db_->bookings(), kIDN), c.badges);
        }
    }
}

// Without strict mode the server stores '' for a NULL in a NOT NULL column
// of a multi-row INSERT, with a warning only; a single-row INSERT it refuses
// with 1048. Each booking without a cost centre is such a refusal.
TEST_F(ServerSettings, ANotNullCostCentreOnANonStrictServerRefusesEachBookingWithoutOne) {
    changeSchema("ALTER TABLE Korbanix.Kbx321Bew MODIFY BewKst VARCHAR(30) NOT NULL DEFAULT ''",
                 "ALTER TABLE Korbanix.Kbx321Bew MODIFY BewKst VARCHAR(30) NULL");
    setGlobal("sql_mode", "''");

    // dta: every third line is of reader 3, which has no cost centre.
    std::string dta;
    std::string dtaConsole;
    std::string dtaLog;
    std::vector<DbValue> dtaRows;
    for (int i = 0; i < 40; ++i) {
        const std::string badge = "B" + std::to_string(i);
        const bool withoutCostCentre = i % 3 == 1;
        dta += dtaLine(badge, withoutCostCentre ? 3 : 1);
        if (withoutCostCentre) {
            dtaConsole += "   ID " + badge + ": Insert-Fehler: 1048\n";
            dtaLog += "\r\nInsert-Fehler: 1048\r\n" + dtaLogLine(badge, kTerminal);
        } else {
            dtaRows.push_back(badge);
        }
    }
    // 62p: no booking has a cost centre.
    std::string console62p;
    std::string log62p;
    for (int k = 0; k < 20; ++k) {
        console62p += "  ID " + stressBadge(k) + ": Insert-Fehler: 1048\n";
        log62p += "\r\nInsert-Fehler: 1048\r\nID: " + stressBadge(k) +
                  ", Terminal: T1, Datum: 20240101000000, Uhrzeit: 202401010000" + (k < 10 ? "0" : "") +
                  std::to_string(k) + ", Art: \r\n";
    }
    const struct {
        const char* type;
        std::string bytes;
        std::string console;
        std::string log;
        std::vector<DbValue> rows;
    } cases[] = {
        {"dta", dta, dtaConsole, dtaLog, dtaRows},
        {"62p", make62pFile(bookingRange(0, 20)), console62p, log62p, {}},
    };
    for (const auto& c : cases) {
        for (const Path& path : kPaths) {
            SCOPED_TRACE(std::string(c.type) + ", " + path.name);
            freshTables();
            TestTree tree;
            const std::string name = std::string("in.") + c.type;
            tree.writeFile(name, c.bytes);
            const ToolResult run = runTool(tree, {name, c.type, kTerminal}, path.env);
            EXPECT_EQ(run.exitCode, toolExitStatus(1048));
            EXPECT_EQ(run.stdoutBytes, c.console);
            EXPECT_EQ(importerLog(tree, name), c.log);
            const std::vector<DbRow> rows = db_->bookings();
            EXPECT_EQ(column(rows, kIDN), c.rows);
            EXPECT_EQ(column(rows, kKst), std::vector<DbValue>(c.rows.size(), std::string("Fertigung")));
        }
    }
}

// A trigger that writes into a table outside the transaction keeps what it
// wrote when its statement fails. A refused batch must not have fired it
// for bookings that are then inserted once more.
TEST_F(ServerSettings, AnAuditTriggerOnANonTransactionalTableSeesEachInsertedBookingOnce) {
    changeSchema(
        "CREATE TABLE Korbanix.settings_audit (AudNr INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
        "AudIDN VARCHAR(50) NOT NULL) ENGINE=MyISAM",
        "DROP TABLE IF EXISTS Korbanix.settings_audit");
    for (const Path& path : kPaths) {
        SCOPED_TRACE(path.name);
        freshTables();
        TestTree tree;
        // B5 is in the table before the run; B25 repeats B24 in the file.
        tree.writeFile("before.dta", dtaLine("B5", 1));
        ASSERT_EQ(runTool(tree, {"before.dta", "dta", kTerminal}, path.env).exitCode, 0);
        db_->exec("TRUNCATE TABLE Korbanix.settings_audit");
        db_->exec(
            "CREATE TRIGGER Korbanix.settings_audit_bookings AFTER INSERT ON Korbanix.Kbx321Bew FOR EACH ROW "
            "INSERT INTO Korbanix.settings_audit (AudIDN) VALUES (NEW.BewIDN)");

        std::string bytes;
        std::string log;
        std::vector<DbValue> rows{"B5"};
        std::vector<DbValue> audited;
        for (int i = 0; i < 30; ++i) {
            const std::string badge = "B" + std::to_string(i == 25 ? 24 : i);
            bytes += dtaLine(badge, 1);
            if (i == 5 || i == 25) {
                log += "ID " + badge + ": Buchungssatz existiert bereits\r\n" + dtaLogLine(badge, kTerminal);
            } else {
                rows.push_back(badge);
                audited.push_back(badge);
            }
        }
        tree.writeFile("in.dta", bytes);
        const ToolResult run = runTool(tree, {"in.dta", "dta", kTerminal}, path.env);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stdoutBytes, "");
        EXPECT_EQ(importerLog(tree, "in.dta"), log);
        EXPECT_EQ(column(db_->bookings(), kIDN), rows);
        EXPECT_EQ(column(db_->query("SELECT AudIDN FROM Korbanix.settings_audit ORDER BY AudNr"), 0), audited);
    }
}

// A trigger on the bookings table that changes master data changes it
// within the run's transaction: the bookings after the one that fired it
// are completed from the changed data.
TEST_F(ServerSettings, MasterDataWrittenByATriggerCompletesTheBookingsAfterIt) {
    const struct {
        const char* name;
        const char* type;
        std::string bytes;
        const char* change;  // the trigger's statement
        std::size_t column;
        std::vector<DbValue> values;  // of that column, one per booking
    } cases[] = {
        {"a reader gets a cost centre (dta)",
         "dta",
         dtaLine("B0", 3) + dtaLine("B1", 3) + dtaLine("B2", 1),
         "UPDATE Korbanix.Kbx401Zls SET ZlsKst = '100' WHERE ZlsTrm = NEW.BewTID AND ZlsLes = 3",
         kKst,
         {std::nullopt, "Fertigung", "Fertigung"}},
        {"a cost centre is renamed (50p)",
         "50p",
         make50pFile(bookingRange(0, 3), 100),
         "UPDATE Korbanix.Kbx120Kid SET KidKst = 'Montage' WHERE KidNum = 100",
         kKst,
         {"Fertigung", "Montage", "Montage"}},
        {"a function key's booking type changes (40p)",
         "40p",
         record40p("F0", '3', "01") + record40p("F1", '3', "01") + record40p("F2", '3', "02"),
         "UPDATE Korbanix.Kbx112Tta SET TtaFcd = 'K33' WHERE TtaAps = '3'",
         kArt,
         {"K03", "K33", "K33"}},
    };
    for (const auto& c : cases) {
        for (const Path& path : kPaths) {
            SCOPED_TRACE(std::string(c.name) + ", " + path.name);
            freshTables();
            db_->exec(std::string("CREATE TRIGGER Korbanix.settings_master_data AFTER INSERT ON Korbanix.Kbx321Bew "
                                  "FOR EACH ROW ") +
                      c.change);
            TestTree tree;
            const std::string name = std::string("in.") + c.type;
            tree.writeFile(name, c.bytes);
            const ToolResult run = runTool(tree, {name, c.type, kTerminal}, path.env);
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.stdoutBytes, "");
            EXPECT_EQ(importerLog(tree, name), "");
            EXPECT_EQ(column(db_->bookings(), c.column), c.values);
        }
    }
}

// Another session changes master data while the run inserts its first
// booking (a trigger holds that insert until the change is done). Where the
// run's reads see other sessions' changes at once (a table that is not
// transactional, READ COMMITTED), the bookings after it are completed from
// the changed data; under REPEATABLE READ the run keeps reading the
// snapshot it started with.
TEST_F(ServerSettings, MasterDataChangedByAnotherSessionDuringTheRun) {
    const struct {
        const char* name;
        const char* engineOf;   // this master-data table becomes MyISAM, or nullptr
        const char* isolation;  // of the run's session
        const char* type;
        std::string bytes;
        std::string gateBadge;  // the booking whose insert waits for the change
        const char* change;
        std::vector<DbValue> costCentres;
    } cases[] = {
        {"reader table not transactional",
         "Kbx401Zls",
         "REPEATABLE-READ",
         "dta",
         dtaLine("B0", 3) + dtaLine("B1", 3) + dtaLine("B2", 1),
         "B0",
         "UPDATE Korbanix.Kbx401Zls SET ZlsKst = '100' WHERE ZlsLes = 3",
         {std::nullopt, "Fertigung", "Fertigung"}},
        {"cost-centre table not transactional",
         "Kbx120Kid",
         "REPEATABLE-READ",
         "50p",
         make50pFile(bookingRange(0, 3), 100),
         stressBadge(0),
         "UPDATE Korbanix.Kbx120Kid SET KidKst = 'Montage' WHERE KidNum = 100",
         {"Fertigung", "Montage", "Montage"}},
        {"READ COMMITTED",
         nullptr,
         "READ-COMMITTED",
         "dta",
         dtaLine("B0", 3) + dtaLine("B1", 3) + dtaLine("B2", 1),
         "B0",
         "UPDATE Korbanix.Kbx401Zls SET ZlsKst = '100' WHERE ZlsLes = 3",
         {std::nullopt, "Fertigung", "Fertigung"}},
        {"REPEATABLE READ reads its snapshot",
         nullptr,
         "REPEATABLE-READ",
         "dta",
         dtaLine("B0", 3) + dtaLine("B1", 3) + dtaLine("B2", 1),
         "B0",
         "UPDATE Korbanix.Kbx401Zls SET ZlsKst = '100' WHERE ZlsLes = 3",
         {std::nullopt, std::nullopt, "Fertigung"}},
    };
    for (const auto& c : cases) {
        for (const Path& path : kPaths) {
            SCOPED_TRACE(std::string(c.name) + ", " + path.name);
            if (c.engineOf != nullptr) {
                changeSchema(std::string("ALTER TABLE Korbanix.") + c.engineOf + " ENGINE=MyISAM",
                             std::string("ALTER TABLE Korbanix.") + c.engineOf + " ENGINE=InnoDB");
            }
            setGlobalIsolation(c.isolation);
            freshTables();

            // The other session holds a lock that the gate booking's insert
            // waits for; it changes the master data while the run waits and
            // then lets it go on.
            TestDb other;
            ASSERT_EQ(other.scalar("SELECT GET_LOCK('settings_gate', 0)"), DbValue("1"));
            db_->exec(
                "CREATE TRIGGER Korbanix.settings_gate BEFORE INSERT ON Korbanix.Kbx321Bew FOR EACH ROW "
                "IF NEW.BewIDN = " +
                db_->literal(c.gateBadge) +
                " THEN DO GET_LOCK('settings_gate', 60); DO RELEASE_LOCK('settings_gate'); END IF");
            std::atomic<bool> gateReached{false};
            std::atomic<bool> runEnded{false};
            std::thread changer([&] {
                const auto deadline = Clock::now() + std::chrono::seconds(60);
                while (!runEnded && Clock::now() < deadline) {
                    if (other.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'User lock'") ==
                        DbValue("1")) {
                        gateReached = true;
                        break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                if (gateReached) other.exec(c.change);
                other.exec("DO RELEASE_LOCK('settings_gate')");
            });
            TestTree tree;
            const std::string name = std::string("in.") + c.type;
            tree.writeFile(name, c.bytes);
            const ToolResult run = runTool(tree, {name, c.type, kTerminal}, path.env);
            runEnded = true;
            changer.join();

            EXPECT_TRUE(gateReached) << "the run never waited at its first booking";
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.stdoutBytes, "");
            EXPECT_EQ(importerLog(tree, name), "");
            EXPECT_EQ(column(db_->bookings(), kKst), c.costCentres);
            undoChanges();
        }
    }
}

// Another session holds a lock that every insert of the run waits for,
// longer than the run's lock wait. The run gives up at the first booking
// that times out (1205), as at a lost connection: it reports that booking,
// keeps none and fails, after about one lock wait instead of one per
// booking. Every wait must end as 1205: a row lock too, even where the
// server's own innodb_lock_wait_timeout is longer than the client waits for
// an answer. Once the lock is gone, a second run imports the file.
TEST_F(ServerSettings, ALockHeldElsewhereEndsTheRunAfterOneLockWait) {
    constexpr int kBookings = 5;
    const std::string file = make62pFile(bookingRange(0, kBookings));
    std::vector<DbValue> badges;
    for (int k = 0; k < kBookings; ++k) badges.push_back(stressBadge(k));
    const std::string consoleReport = "  ID " + stressBadge(0) + ": Insert-Fehler: 1205\n";
    const std::string logReport = "\r\nInsert-Fehler: 1205\r\nID: " + stressBadge(0) +
                                  ", Terminal: T1, Datum: 20240101000000, Uhrzeit: 20240101000000, Art: \r\n";

    enum class Holder { GlobalReadLock, TableWriteLock, RowLock };
    const struct {
        const char* name;
        Holder holder;
        const char* maxAllowedPacket;  // nullptr: the server's
        bool reference = false;        // the plain plan, which stops on its own
    } cases[] = {
        {"FLUSH TABLES WITH READ LOCK", Holder::GlobalReadLock, nullptr},
        {"LOCK TABLES ... WRITE", Holder::TableWriteLock, nullptr},
        {"a row lock, the server's innodb_lock_wait_timeout an hour", Holder::RowLock, nullptr},
        // So small that the bytes of each booking fill a batch: the booking
        // that did not fit beside the one that waited is not sent after it.
        {"LOCK TABLES ... WRITE, one booking a batch", Holder::TableWriteLock, "2048"},
        {"the reference run, LOCK TABLES ... WRITE", Holder::TableWriteLock, nullptr, true},
        {"the reference run, a row lock", Holder::RowLock, nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshTables();
        if (c.maxAllowedPacket != nullptr) setGlobal("max_allowed_packet", c.maxAllowedPacket);
        TestDb holder;
        AdminSession adminHolder(*server_);
        switch (c.holder) {
        case Holder::GlobalReadLock:
            ASSERT_TRUE(adminHolder.exec("FLUSH TABLES WITH READ LOCK"));
            break;
        case Holder::TableWriteLock:
            ASSERT_TRUE(holder.exec("LOCK TABLES Korbanix.Kbx321Bew WRITE"));
            break;
        case Holder::RowLock:
            setGlobal("innodb_lock_wait_timeout", "3600");
            // The first booking of the file, inserted and not committed.
            ASSERT_TRUE(holder.exec("START TRANSACTION"));
            ASSERT_TRUE(
                holder.exec("INSERT INTO Korbanix.Kbx321Bew (BewTID, BewLID, BewIDN, BewUhr, BewSrc) VALUES ('T1', "
                            "'01', " +
                            holder.literal(badges[0]) + ", '20240101000000', '62p')"));
            break;
        }

        TestTree tree;
        tree.writeFile("in.62p", file);
        const auto start = Clock::now();
        Env env = kShortLockWait;
        if (c.reference) env.push_back({kOneByOneSwitch, "1"});
        const ToolResult run = runTool(tree, {"in.62p", "62p", kTerminal}, env, kLongestLockedRunSeconds + 30);
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
        adminHolder.exec("UNLOCK TABLES");
        holder.exec("UNLOCK TABLES");
        holder.exec("ROLLBACK");

        EXPECT_LE(seconds, kLongestLockedRunSeconds);
        EXPECT_EQ(run.exitCode, toolExitStatus(1205));
        EXPECT_EQ(run.stdoutBytes.compare(0, consoleReport.size(), consoleReport), 0) << run.stdoutBytes;
        EXPECT_EQ(occurrences(run.stdoutBytes, "Insert-Fehler"), 1u) << run.stdoutBytes;
        const std::string log = importerLog(tree, "in.62p");
        EXPECT_EQ(log.compare(0, logReport.size(), logReport), 0) << log;
        EXPECT_EQ(occurrences(log, "Insert-Fehler"), 1u) << log;
        // Nothing was kept, so there is no COMMIT to fail, as at a lost
        // connection.
        EXPECT_EQ(occurrences(log, "COMMIT-Fehler"), 0u) << log;
        // The line that counts the bookings not attempted follows the report.
        const std::string stopLine = "Sperrwartezeit ueberschritten: " + std::to_string(kBookings - 1) +
                                     " weitere Buchungssaetze nicht eingelesen";
        EXPECT_EQ(run.stdoutBytes, consoleReport + stopLine + "\n");
        EXPECT_EQ(log, logReport + stopLine + "\r\n");
        EXPECT_EQ(db_->bookings().size(), 0u);

        TestTree again;
        again.writeFile("in.62p", file);
        const ToolResult rerun = runTool(again, {"in.62p", "62p", kTerminal});
        EXPECT_EQ(rerun.exitCode, 0);
        EXPECT_EQ(rerun.stdoutBytes, "");
        EXPECT_EQ(importerLog(again, "in.62p"), "");
        EXPECT_EQ(column(db_->bookings(), kIDN), badges);
    }
}

// What a run sends before its first booking, as the server's general log
// has it: besides the master-data lookups its file needs, the session's
// settings and the server facts, one statement each. And no question that
// walks the tables of a whole schema (a site's holds thousands): each one
// that reads information_schema looks up the tables it names alone.
TEST_F(ServerSettings, BeforeItsFirstBookingARunSendsTwoStatementsBesideItsLookupsAndScansNoSchema) {
    setGlobal("log_output", "'TABLE'");
    setGlobal("general_log", "1");
    std::string dta;
    for (int i = 0; i < 10; ++i) dta += dtaLine("B" + std::to_string(i), 1 + i % 3);
    // Lookups: each answer is asked once. dta: the terminal's 32 readers in
    // one statement, then the cost centres of readers 1 and 2; 50p: the cost
    // centre, the default function key and its booking type. The engines of
    // the master-data tables are asked, with the other facts, by a run that
    // looks master data up, and by no other.
    const struct {
        const char* type;
        std::string bytes;
        std::size_t lookups;
        bool masterDataAsked;
    } cases[] = {
        {"62p", make62pFile(bookingRange(0, 10)), 0, false},
        {"dta", dta, 3, true},
        {"50p", make50pFile(bookingRange(0, 10), 100), 3, true},
    };
    for (const auto& c : cases) {
        for (const Path& path : kPaths) {
            SCOPED_TRACE(std::string(c.type) + ", " + path.name);
            freshTables();
            ASSERT_TRUE(admin_->exec("TRUNCATE TABLE mysql.general_log"));
            TestTree tree;
            const std::string name = std::string("in.") + c.type;
            tree.writeFile(name, c.bytes);
            const ToolResult run = runTool(tree, {name, c.type, kTerminal}, path.env);
            ASSERT_EQ(run.exitCode, 0) << run.stdoutBytes;

            const std::string thread = admin_->scalar(
                "SELECT thread_id FROM mysql.general_log WHERE command_type IN ('Query', 'Prepare') AND "
                "argument LIKE 'INSERT INTO Korbanix.Kbx321Bew%' LIMIT 1");
            ASSERT_FALSE(thread.empty());
            // The general log keeps its rows in the order they came.
            const auto sent = admin_->rows(
                "SELECT argument FROM mysql.general_log WHERE command_type IN ('Query', 'Prepare', 'Execute') "
                "AND thread_id = " +
                thread);
            std::vector<std::string> beforeFirstBooking;
            std::size_t lookups = 0;
            std::string listed;
            const auto asksMasterData = [](const std::string& statement) {
                return statement.find("TABLE_NAME = 'Kbx401Zls'") != std::string::npos;
            };
            std::size_t masterDataQuestions = 0;
            for (const auto& row : sent) masterDataQuestions += asksMasterData(row[0]) ? 1 : 0;
            for (const auto& row : sent) {
                const std::string& statement = row[0];
                if (statement.compare(0, 6, "INSERT") == 0) break;
                listed += statement + "\n";
                // The lookups name a master-data table right after FROM.
                if (statement.find("FROM  Korbanix.Kbx") != std::string::npos) {
                    ++lookups;
                    continue;
                }
                beforeFirstBooking.push_back(statement);
            }
            EXPECT_LE(beforeFirstBooking.size(), 2u) << listed;
            EXPECT_EQ(lookups, c.lookups) << listed;
            EXPECT_EQ(masterDataQuestions, c.masterDataAsked ? 1u : 0u) << listed;
            EXPECT_EQ(std::count_if(beforeFirstBooking.begin(), beforeFirstBooking.end(), asksMasterData),
                      c.masterDataAsked ? 1 : 0)
                << listed;

            for (const std::string& statement : beforeFirstBooking) {
                if (statement.find("information_schema") == std::string::npos) continue;
                SCOPED_TRACE(statement);
                for (const DbRow& plan : db_->query("EXPLAIN " + statement)) {
                    const std::string extra = plan.back().value_or("");
                    if (extra.find("Scanned") == std::string::npos) continue;
                    EXPECT_NE(extra.find("Scanned 0 databases"), std::string::npos) << extra;
                }
            }
        }
    }
}

// The facts the faster ways rest on (engines, triggers), asked among many
// other tables, some named like the run's own in its database and in
// another one, with other engines and a trigger each: every answer is that
// of the run's own five tables. The same for an account with rights on the
// database and one with rights on the five tables alone.
void expectSameFacts(const ServerFacts& byName, const ServerFacts& facts) {
    EXPECT_EQ(byName.known, facts.known);
    EXPECT_EQ(byName.maxPacket, facts.maxPacket);
    EXPECT_EQ(byName.strict, facts.strict);
    EXPECT_EQ(byName.snapshotReads, facts.snapshotReads);
    EXPECT_EQ(byName.serializable, facts.serializable);
    EXPECT_EQ(byName.connectionLatin1, facts.connectionLatin1);
    EXPECT_EQ(byName.bookingsTransactional, facts.bookingsTransactional);
    EXPECT_EQ(byName.bookingsTriggers, facts.bookingsTriggers);
    EXPECT_EQ(byName.masterDataKnown, facts.masterDataKnown);
    EXPECT_EQ(byName.masterDataTransactional, facts.masterDataTransactional);
    EXPECT_EQ(byName.valuesTables, facts.valuesTables);
}

TEST_F(ServerSettings, TheServerFactsDescribeTheRunsOwnTablesAmongManyOthers) {
    constexpr int kExtraTables = 300;
    for (int i = 0; i < kExtraTables; ++i) {
        const std::string table = "Korbanix.settings_extra_" + std::to_string(i);
        changeSchema("CREATE TABLE " + table + " (id INT PRIMARY KEY) ENGINE=InnoDB", "DROP TABLE IF EXISTS " + table);
    }
    changeSchema("CREATE DATABASE KorbanixArchiv", "DROP DATABASE IF EXISTS KorbanixArchiv");
    for (const char* table : {"KorbanixArchiv.Kbx321Bew", "KorbanixArchiv.Kbx401Zls", "Korbanix.Kbx321Bew_alt",
                              "Korbanix.Kbx321Bewx", "Korbanix.XKbx120Kid"}) {
        changeSchema(std::string("CREATE TABLE ") + table + " (id INT PRIMARY KEY) ENGINE=MyISAM",
                     std::string("DROP TABLE IF EXISTS ") + table);
    }
    ASSERT_TRUE(
        admin_->exec("CREATE TRIGGER KorbanixArchiv.settings_archive BEFORE INSERT ON KorbanixArchiv.Kbx321Bew "
                     "FOR EACH ROW SET NEW.id = NEW.id"));
    ASSERT_TRUE(
        admin_->exec("CREATE TRIGGER Korbanix.settings_alt BEFORE INSERT ON Korbanix.Kbx321Bew_alt "
                     "FOR EACH ROW SET NEW.id = NEW.id"));

    // The rights a run needs, granted on the tables; triggers show only to
    // an account that may create them.
    const std::string tablesOnlyPassword = "tables-only-7";
    changeSchema("CREATE USER 'settings_tables'@'localhost' IDENTIFIED BY '" + tablesOnlyPassword + "'",
                 "DROP USER IF EXISTS 'settings_tables'@'localhost'");
    ASSERT_TRUE(admin_->exec("GRANT SELECT, INSERT, TRIGGER ON Korbanix.Kbx321Bew TO 'settings_tables'@'localhost'"));
    for (const char* table : {"Kbx1140Trm", "Kbx120Kid", "Kbx112Tta", "Kbx401Zls"}) {
        ASSERT_TRUE(
            admin_->exec(std::string("GRANT SELECT ON Korbanix.") + table + " TO 'settings_tables'@'localhost'"));
    }
    const struct {
        const char* name;
        std::string user;
        std::string password;
    } accounts[] = {
        {"rights on the database", testDbUser(), testDbPassword()},
        {"rights on the five tables", "settings_tables", tablesOnlyPassword},
    };

    const struct {
        const char* name;
        const char* change;  // by the administrator before the question, or nullptr
        const char* undo;
        bool bookingsTransactional;
        bool bookingsTriggers;
        bool masterDataTransactional;
    } cases[] = {
        {"as created", nullptr, nullptr, true, false, true},
        {"bookings table MyISAM", "ALTER TABLE Korbanix.Kbx321Bew ENGINE=MyISAM",
         "ALTER TABLE Korbanix.Kbx321Bew ENGINE=InnoDB", false, false, true},
        {"a trigger on the bookings table",
         "CREATE TRIGGER Korbanix.settings_facts BEFORE INSERT ON Korbanix.Kbx321Bew FOR EACH ROW "
         "SET NEW.BewRes = NEW.BewRes",
         "DROP TRIGGER IF EXISTS Korbanix.settings_facts", true, true, true},
        {"reader table MyISAM", "ALTER TABLE Korbanix.Kbx401Zls ENGINE=MyISAM",
         "ALTER TABLE Korbanix.Kbx401Zls ENGINE=InnoDB", true, false, false},
    };
    for (const auto& c : cases) {
        if (c.change != nullptr) changeSchema(c.change, c.undo);
        for (const auto& account : accounts) {
            SCOPED_TRACE(std::string(c.name) + ", " + account.name);
            ASSERT_EQ(dbOpen(account.user.c_str(), account.password.c_str(), "", kDatabaseName), 0);
            const ServerFacts facts = readServerFacts();
            // A server that lacks a variable's name is asked by name: the
            // same facts, under other session settings too.
            expectSameFacts(readServerFactsByName(), facts);
            // Asked without the master-data tables, both ways, and about
            // them afterwards: the same facts in the end.
            for (ServerFacts (*read)(FactsScope) : {readServerFacts, readServerFactsByName}) {
                ServerFacts bookingsOnly = read(FactsScope::BookingsTable);
                EXPECT_FALSE(bookingsOnly.masterDataKnown);
                EXPECT_FALSE(bookingsOnly.allowLookupMemo());
                readMasterDataFacts(bookingsOnly);
                expectSameFacts(bookingsOnly, facts);
            }
            ASSERT_EQ(mysql_query(dbConnection,
                                  "SET SESSION sql_mode = 'NO_ENGINE_SUBSTITUTION', SESSION tx_isolation = "
                                  "'SERIALIZABLE', SESSION character_set_client = 'utf8mb4'"),
                      0)
                << mysql_error(dbConnection);
            const ServerFacts other = readServerFacts();
            EXPECT_FALSE(other.strict);
            EXPECT_TRUE(other.serializable);
            EXPECT_FALSE(other.connectionLatin1);
            expectSameFacts(readServerFactsByName(), other);
            mysql_close(dbConnection);
            dbConnection = nullptr;
            ASSERT_TRUE(facts.known);
            EXPECT_TRUE(facts.masterDataKnown);
            EXPECT_EQ(facts.bookingsTransactional, c.bookingsTransactional);
            EXPECT_EQ(facts.bookingsTriggers, c.bookingsTriggers);
            EXPECT_EQ(facts.masterDataTransactional, c.masterDataTransactional);
            // The session's own facts come with them.
            EXPECT_TRUE(facts.strict);
            EXPECT_TRUE(facts.snapshotReads);
            EXPECT_FALSE(facts.serializable);
            EXPECT_TRUE(facts.connectionLatin1);
            EXPECT_GT(facts.maxPacket, 0u);
        }
        if (c.undo != nullptr) {
            ASSERT_TRUE(admin_->exec(c.undo));
        }
    }
}

}  // namespace
