// The locks a run holds until its COMMIT, held against those of one INSERT
// per booking. While a run's transaction is open, a second session probes
// the rows and gaps next to the file's keys: an insert into the gap on
// either side of a key, a locking read of the neighbouring rows and of the
// key's own row. What waits for the run under a batched way must wait
// under the reference run too; anything else is a lock that one INSERT per
// booking would not take, and it keeps other sessions waiting for nothing.
//
// The run is held with everything before its last booking done: another
// session holds an uncommitted row of the last booking's key, so that the
// run's last INSERT waits for it. The probes run then, each with no lock
// wait at all (a conflict answers 1205 at once).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/stress/private_server.h"
#include "tests/support/records.h"
#include "tests/support/support.h"
#include "tests/support/testing_options.h"

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Way {
    const char* name;
    Env env;
};
const Way kReference = {"reference (one INSERT per booking)",
                        {{kOneByOneSwitch, "1"}, {kNoBulkSwitch, ""}, {kAllBulkSwitch, ""}}};
const Way kBatched[] = {
    {"as shipped", {{kOneByOneSwitch, ""}, {kNoBulkSwitch, ""}, {kAllBulkSwitch, ""}}},
    {"bulk execution", {{kOneByOneSwitch, ""}, {kNoBulkSwitch, ""}, {kAllBulkSwitch, "1"}}},
};

// What the table holds when the run starts.
enum class Delivery {
    Fresh,  // none of the file's bookings
    Again,  // all of them but the last
    // all of them but the last; once the run has its view, another session
    // deletes them but the first and commits
    AgainDeletedAfterView,
    // K10 and K40 only, and K40 of the file has a value too long for its
    // (narrowed) column: a strict server refuses that booking before it
    // looks at the key. Fifteen fresh bookings after K10 make the first
    // batch meet few existing ones, so that the second is sent as INSERT
    // IGNORE, which takes the value cut short and goes on to the key.
    AgainWithARefusedValue,
};

const char* nameOf(Delivery delivery) {
    switch (delivery) {
    case Delivery::Fresh:
        return "a fresh file";
    case Delivery::Again:
        return "a re-delivery";
    case Delivery::AgainDeletedAfterView:
        return "a re-delivery whose rows another session deleted after the run's view";
    case Delivery::AgainWithARefusedValue:
        return "a re-delivery with a booking whose value the table refuses";
    }
    return "";
}

// Badges in key order: the file's keys K10 .. K60 and K90 (the last, which
// the holding session keeps the run waiting on), stored neighbours K05,
// K15, .. K95 between them, and gaps such as K18 and K22 on either side of
// a key. Terminal, time, reader and source type are the same for all.
const char* const kTerminal = "T1";
const std::vector<std::string> kFileBadges = {"K10", "K20", "K30", "K40", "K50", "K60", "K90"};

std::string badge(int number) {
    return "K" + std::string(number < 10 ? "0" : "") + std::to_string(number);
}

std::string dtaFile(const std::vector<std::string>& badges) {
    std::string file;
    for (const std::string& b : badges) file += dtaLine(b, "K05,000,SO=12", kTerminal);
    return file;
}

// The file of the delivery, in order.
std::string fileOf(Delivery delivery) {
    if (delivery != Delivery::AgainWithARefusedValue) return dtaFile(kFileBadges);
    std::string file = dtaFile({kFileBadges.front()});
    for (int n = 1; n <= 15; ++n) file += dtaLine("A" + std::to_string(100 + n), "K05,000,SO=12", kTerminal);
    for (std::size_t k = 1; k < kFileBadges.size(); ++k) {
        const std::string longText = kFileBadges[k] == "K40" ? ",VonBis=" + std::string(60, 'v') : "";
        file += dtaLine(kFileBadges[k], "K05,000,SO=12" + longText, kTerminal);
    }
    return file;
}

// The result column narrowed, so that a long VonBis text does not fit.
constexpr const char* kNarrowResult = "ALTER TABLE Korbanix.Kbx321Bew MODIFY BewRes VARCHAR(40) NOT NULL DEFAULT ''";
constexpr const char* kWideResult = "ALTER TABLE Korbanix.Kbx321Bew MODIFY BewRes VARCHAR(136) NOT NULL DEFAULT ''";

// A run's seconds are few; the holding session adds its hold.
constexpr int kRunTimeoutSeconds = 120;

class LockProbe : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new PrivateServer;
        startError_.clear();
        if (server_->start(startError_, "")) server_->useFromThisProcess();
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static std::string socket() { return server_->directory() + "/mysqld.sock"; }

    void SetUp() override {
        ASSERT_TRUE(startError_.empty()) << startError_;
        admin_ = std::make_unique<AdminSession>(*server_);
        ASSERT_TRUE(admin_->connected());
    }

    void TearDown() override {
        if (admin_ == nullptr || !admin_->connected()) return;
        setIsolation("DEFAULT");
        admin_->exec(kWideResult);
    }

    void setIsolation(const std::string& value) {
        if (admin_->tryExec("SET GLOBAL transaction_isolation = " + value) != 0) {
            admin_->exec("SET GLOBAL tx_isolation = " + value);
        }
    }

    // Returns once a transaction waits for a lock that the session with
    // this connection id holds; false when the time is up or the run ended.
    bool waitUntilBlockedBy(const std::string& holderId, const std::atomic<bool>& runEnded) {
        const std::string question =
            "SELECT COUNT(*) FROM information_schema.INNODB_LOCK_WAITS w JOIN information_schema.INNODB_TRX t "
            "ON t.trx_id = w.blocking_trx_id WHERE t.trx_mysql_thread_id = " +
            holderId;
        // A bulk execution may show as waiting only seconds after it waits.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < deadline && !runEnded) {
            if (admin_->scalar(question) != "0") return true;
            // The server refreshes these tables only when they have not been
            // read for 100 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return false;
    }

    // The probes that wait for the run's locks, by name, with the run held
    // at its last booking.
    std::set<std::string> probe(const Way& way, Delivery delivery, bool& held, int& exitCode) {
        held = false;
        exitCode = -1;
        TestDb db(socket());
        db.resetTables();
        admin_->exec(delivery == Delivery::AgainWithARefusedValue ? kNarrowResult : kWideResult);
        db.addTerminal(kTerminal, 1, 1, 10);
        db.addZls(kTerminal, 3, std::string("100"));
        db.addKid(100, std::string("Fertigung"), 1, 1);

        // The neighbours and (for a re-delivery) the file's rows, stored as
        // the reference run stores them.
        std::vector<std::string> before;
        for (int n = 5; n <= 95; n += 10) before.push_back(badge(n));
        if (delivery == Delivery::Again || delivery == Delivery::AgainDeletedAfterView) {
            before.insert(before.end(), kFileBadges.begin(), kFileBadges.end() - 1);
        }
        if (delivery == Delivery::AgainWithARefusedValue) {
            before.push_back("K10");
            before.push_back("K40");
        }
        {
            TestTree tree;
            tree.writeFile("before.dta", dtaFile(before));
            const ToolResult storing = runTool(tree, {"before.dta", "dta", kTerminal}, kReference.env);
            EXPECT_EQ(storing.exitCode, 0) << storing.stdoutBytes;
        }
        const std::vector<DbRow> stored =
            db.query("SELECT BewTID, BewUhr, BewLID, BewSrc FROM Korbanix.Kbx321Bew WHERE BewIDN = 'K05'");
        if (stored.empty()) {
            ADD_FAILURE() << "the neighbours were not stored";
            return {};
        }
        const DbRow& like = stored[0];
        const std::string where = "BewTID = " + db.literal(like[0]) + " AND BewUhr = " + db.literal(like[1]) +
                                  " AND BewLID = " + db.literal(like[2]) + " AND BewSrc = " + db.literal(like[3]);
        auto rowOf = [&](const std::string& b) {
            return "SELECT BewNr FROM Korbanix.Kbx321Bew WHERE " + where + " AND BewIDN = '" + b + "'";
        };
        auto insertOf = [&](const std::string& b) {
            return "INSERT INTO Korbanix.Kbx321Bew (BewTID, BewIDN, BewUhr, BewLID, BewSrc) VALUES (" +
                   db.literal(like[0]) + ", '" + b + "', " + db.literal(like[1]) + ", " + db.literal(like[2]) + ", " +
                   db.literal(like[3]) + ")";
        };

        // The last booking's row, uncommitted: the run waits for it at the end.
        TestDb last(socket());
        const std::string lastId = *last.scalar("SELECT CONNECTION_ID()");
        last.exec("START TRANSACTION");
        last.exec(insertOf(kFileBadges.back()));
        // The first booking's row, locked, where the run is to take its
        // view before another session deletes the others.
        TestDb first(socket());
        const std::string firstId = *first.scalar("SELECT CONNECTION_ID()");
        if (delivery == Delivery::AgainDeletedAfterView) {
            first.exec("START TRANSACTION");
            first.exec(rowOf(kFileBadges.front()) + " FOR UPDATE");
        }

        TestTree tree;
        tree.writeFile("in.dta", fileOf(delivery));
        std::atomic<bool> runEnded{false};
        ToolResult result;
        std::thread run([&] {
            result = runTool(tree, {"in.dta", "dta", kTerminal}, way.env, kRunTimeoutSeconds);
            runEnded = true;
        });

        bool ready = true;
        if (delivery == Delivery::AgainDeletedAfterView) {
            ready = waitUntilBlockedBy(firstId, runEnded);
            EXPECT_TRUE(ready) << "the run never waited for the first booking's row";
            // One by one, by number: a scan would wait for the first
            // booking's row.
            TestDb deleter(socket());
            for (std::size_t k = 1; k + 1 < kFileBadges.size(); ++k) {
                const DbValue number = deleter.scalar(rowOf(kFileBadges[k]));
                deleter.exec("DELETE FROM Korbanix.Kbx321Bew WHERE BewNr = " + number.value_or("0"));
            }
            first.exec("ROLLBACK");
        }
        std::set<std::string> waiting;
        if (ready) held = waitUntilBlockedBy(lastId, runEnded);
        if (held) {
            TestDb prober(socket());
            prober.exec("SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
            prober.exec("SET SESSION innodb_lock_wait_timeout = 0");
            auto attempt = [&](const std::string& name, const std::string& sql) {
                prober.exec("START TRANSACTION");
                const int answer = prober.tryExec(sql);
                prober.exec("ROLLBACK");
                if (answer == 1205) {
                    waiting.insert(name);
                } else if (answer != 0) {
                    ADD_FAILURE() << "probe " << name << " failed with " << answer;
                }
            };
            for (std::size_t k = 0; k + 1 < kFileBadges.size(); ++k) {
                const int n = std::atoi(kFileBadges[k].c_str() + 1);
                attempt("the row of " + badge(n), rowOf(badge(n)) + " FOR UPDATE");
                attempt("an insert into the gap below " + badge(n), insertOf(badge(n - 2)));
                attempt("an insert into the gap above " + badge(n), insertOf(badge(n + 2)));
                attempt("the neighbour below " + badge(n), rowOf(badge(n - 5)) + " FOR UPDATE");
                attempt("the neighbour above " + badge(n), rowOf(badge(n + 5)) + " FOR UPDATE");
            }
        }
        // The run goes on without the last booking's row, and commits.
        last.exec("ROLLBACK");
        run.join();
        exitCode = result.exitCode;
        return waiting;
    }

    static PrivateServer* server_;
    static std::string startError_;
    std::unique_ptr<AdminSession> admin_;
};

PrivateServer* LockProbe::server_ = nullptr;
std::string LockProbe::startError_;

std::string listed(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "    " + name + "\n";
    return text.empty() ? "    (none)\n" : text;
}

// MOLTRABECK_DIFF_SHOW=1 lists what waited on each way.
TEST_F(LockProbe, ABatchedRunHoldsNoLockThatOneInsertPerBookingWouldNotTake) {
    const char* showVariable = std::getenv("MOLTRABECK_DIFF_SHOW");
    const bool show = showVariable != nullptr && *showVariable != '\0';
    for (const char* isolation : {"'REPEATABLE-READ'", "'READ-COMMITTED'"}) {
        setIsolation(isolation);
        for (Delivery delivery :
             {Delivery::Fresh, Delivery::Again, Delivery::AgainDeletedAfterView, Delivery::AgainWithARefusedValue}) {
            const std::string where = std::string(isolation) + ", " + nameOf(delivery);
            SCOPED_TRACE(where);
            bool held = false;
            int referenceExit = -1;
            const std::set<std::string> reference = probe(kReference, delivery, held, referenceExit);
            ASSERT_TRUE(held) << "the reference run was never held at its last booking";
            // Every booking stored or told existing; the refused one ends
            // the run with its failure.
            EXPECT_EQ(referenceExit == 0, delivery != Delivery::AgainWithARefusedValue) << referenceExit;
            // The probes see the run's locks: every row the run stored or
            // met is locked.
            for (std::size_t k = 0; k + 1 < kFileBadges.size(); ++k) {
                const bool refused = delivery == Delivery::AgainWithARefusedValue && kFileBadges[k] == "K40";
                EXPECT_EQ(reference.count("the row of " + kFileBadges[k]), refused ? 0u : 1u) << listed(reference);
            }
            for (const Way& way : kBatched) {
                int exitCode = -1;
                const std::set<std::string> batched = probe(way, delivery, held, exitCode);
                EXPECT_TRUE(held) << way.name << " was never held at its last booking";
                EXPECT_EQ(exitCode, referenceExit) << way.name;
                if (show) {
                    std::printf("%s, %s:\n  reference:\n%s  this way:\n%s", where.c_str(), way.name,
                                listed(reference).c_str(), listed(batched).c_str());
                }
                std::set<std::string> wider;
                for (const std::string& name : batched) {
                    if (reference.count(name) == 0) wider.insert(name);
                }
                EXPECT_TRUE(wider.empty())
                    << way.name << " under " << where << " holds locks that one INSERT per booking does not:\n"
                    << listed(wider) << "  the reference's:\n"
                    << listed(reference) << "  this way's:\n"
                    << listed(batched);
            }
        }
    }
}

}  // namespace
