#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "booking/buchungssatz.h"
#include "db/db_session.h"
#include "db/insert_bewegung.h"
#include "db/server_facts.h"
#include "db/table_shape.h"
#include "tests/db/db_fixture.h"

namespace {

// A statement of exactly `length` characters that selects one text.
std::string selectOfLength(std::size_t length) {
    return "SELECT '" + std::string(length - 9, 'x') + "'";
}

int execute(DbQuery& query, const std::string& sql) {
    sqlFormat("%s", sql.c_str());
    query.statement = sqlBuffer;
    return dbExecute(query);
}

}  // namespace

TEST_F(DbTest, FetchGivesEachRowOnceAndReleaseWorksOnce) {
    DbQuery query;
    ASSERT_EQ(execute(query, "SELECT 'a'"), 0);
    MYSQL_ROW row = nullptr;
    ASSERT_EQ(dbFetchRow(query, &row), 0);
    EXPECT_STREQ(row[0], "a");

    MYSQL_ROW untouched = reinterpret_cast<MYSQL_ROW>(&query);
    row = untouched;
    EXPECT_EQ(dbFetchRow(query, &row), 1032);
    EXPECT_EQ(dbFetchRow(query, &row), 1032);
    EXPECT_EQ(row, untouched);

    EXPECT_EQ(dbFreeResult(query), 0);
    EXPECT_EQ(dbFreeResult(query), -1);
    EXPECT_EQ(dbFetchRow(query, &row), -1);
    EXPECT_EQ(row, untouched);
}

TEST_F(DbTest, InsertHasNoResultAndASecondOneIsADuplicate) {
    Buchungssatz record;
    clearBuchungssatz(record);
    setField(record.BewIDN, "815");

    DbQuery query;
    sqlFormat("INSERT INTO Korbanix.Kbx321Bew (BewIDN) VALUES ('1')");
    query.statement = sqlBuffer;
    ASSERT_EQ(dbExecute(query), 0);
    EXPECT_EQ(query.result, nullptr);
    MYSQL_ROW row = nullptr;
    EXPECT_EQ(dbFetchRow(query, &row), -1);
    EXPECT_EQ(dbFreeResult(query), -1);

    EXPECT_EQ(dbExecute(query), 1062);
    EXPECT_EQ(query.result, nullptr);
    EXPECT_EQ(insertBewegung(record), 0);
    EXPECT_EQ(insertBewegung(record), 1062);
}

TEST_F(DbTest, StatementMustFitTheBufferWithItsTerminator) {
    DbQuery query;
    ASSERT_EQ(execute(query, selectOfLength(widths::kSqlBuffer - 1)), 0);
    MYSQL_ROW row = nullptr;
    ASSERT_EQ(dbFetchRow(query, &row), 0);
    EXPECT_EQ(std::strlen(row[0]), widths::kSqlBuffer - 10);
    dbFreeResult(query);

    const std::string tooLong = selectOfLength(widths::kSqlBuffer);
    EXPECT_EXIT(sqlFormat("%s", tooLong.c_str()), ::testing::ExitedWithCode(1), "");
}

TEST_F(DbTest, BookingsBecomeVisibleOnlyWithTheCommit) {
    Buchungssatz record;
    clearBuchungssatz(record);
    setField(record.BewIDN, "4711");
    ASSERT_EQ(insertBewegung(record), 0);
    EXPECT_TRUE(db.bookings().empty());
    EXPECT_EQ(dbCommit(), 0);
    EXPECT_EQ(db.bookings().size(), 1u);
}

// The end of a run that keeps nothing: the rows are gone, and the result is
// what a COMMIT would have said, the failure that took the transaction
// included.
TEST_F(DbTest, RollBackKeepsNothingAndSaysWhatTheCommitWould) {
    const struct {
        const char* what;
        int givenUp;  // 0: nothing failed
        int status;
    } cases[] = {{"a whole transaction", 0, 0}, {"one given up after a lock wait", kLockWaitTimeout, kLockWaitTimeout}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(dbConnect(), 0);
        Buchungssatz record;
        clearBuchungssatz(record);
        setField(record.BewIDN, "4711");
        ASSERT_EQ(insertBewegung(record), 0);
        if (c.givenUp != 0) dbGiveUpTransaction(c.givenUp);
        EXPECT_EQ(dbRollBack(), c.status);
        EXPECT_EQ(dbCommit(), c.status);
        EXPECT_TRUE(db.bookings().empty());
    }
}

// A deadlock takes the run's transaction, and says so; the statements
// after it run in a new transaction, and a later refusal there took nothing.
// The COMMIT refuses with the deadlock all the same.
TEST_F(DbTest, OnlyTheFailureThatTookTheTransactionSaysSo) {
    auto insertOf = [](const char* badge) {
        return std::string("INSERT INTO Korbanix.Kbx321Bew (BewTID, BewIDN) VALUES ('T1', '") + badge + "')";
    };
    DbQuery query;
    ASSERT_EQ(execute(query, insertOf("A")), 0);
    // The other session changes more rows, so that the server picks the
    // run as the deadlock's victim.
    TestDb other;
    ASSERT_TRUE(other.exec("START TRANSACTION"));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(other.exec(insertOf(("X" + std::to_string(i)).c_str())));
    ASSERT_TRUE(other.exec(insertOf("B")));
    const DbValue otherId = other.scalar("SELECT CONNECTION_ID()");
    ASSERT_TRUE(otherId.has_value());
    std::thread waiter([&] { other.tryExec(insertOf("A")); });
    TestDb observer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline &&
           observer.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + *otherId +
                           " AND COMMAND <> 'Sleep' AND TIME_MS > 200") != DbValue("1")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const int deadlock = execute(query, insertOf("B"));
    const bool took = query.tookTransaction;
    waiter.join();
    other.exec("ROLLBACK");
    ASSERT_EQ(deadlock, kDeadlock);
    EXPECT_TRUE(took);
    EXPECT_TRUE(dbTransactionLost());

    ASSERT_EQ(execute(query, insertOf("C")), 0);
    EXPECT_NE(execute(query, "INSERT INTO Korbanix.Kbx321Bew (NoSuchColumn) VALUES (1)"), 0);
    EXPECT_FALSE(query.tookTransaction);
    EXPECT_NE(execute(query, insertOf("C")), 0);
    EXPECT_FALSE(query.tookTransaction) << "a duplicate";
    EXPECT_EQ(dbCommit(), kDeadlock);
    EXPECT_TRUE(db.bookings().empty());
}

TEST_F(DbTest, LostConnectionIsNotSilentlyReopened) {
    // Reopening would drop the open transaction and switch autocommit back on.
    db.exec("KILL " + std::to_string(mysql_thread_id(dbConnection)));
    DbQuery query;
    EXPECT_NE(execute(query, "SELECT 1"), 0);
    EXPECT_NE(execute(query, "SELECT 1"), 0);
    EXPECT_NE(dbCommit(), 0);
}

// The server sends a result's rows as it reads them, so a failure met
// while reading (here the connection killed during a lock wait of a locking
// read, after more rows than the server buffers went out) arrives with the
// result, not with the statement. It is the statement's failure all the
// same: the run learns that its connection is gone.
TEST_F(DbTest, AFailureWhileTheRowsAreReadIsTheStatementsToo) {
    constexpr int kRows = 300;
    for (int i = 0; i < kRows; ++i) {
        db.exec("INSERT INTO Korbanix.Kbx321Bew (BewIDN, BewRes) VALUES ('R" + std::to_string(i) + "', '" +
                std::string(130, 'x') + "')");
    }
    // The last row alone, found by its primary key, is held.
    const DbValue last = db.scalar("SELECT MAX(BewNr) FROM Korbanix.Kbx321Bew");
    ASSERT_TRUE(last.has_value());
    TestDb holder;
    ASSERT_TRUE(holder.exec("START TRANSACTION"));
    ASSERT_TRUE(holder.exec("UPDATE Korbanix.Kbx321Bew SET BewSch = 'held' WHERE BewNr = " + *last));
    const std::string tool = std::to_string(mysql_thread_id(dbConnection));
    std::thread killer([&] {
        TestDb observer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline &&
               observer.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + tool +
                               " AND COMMAND <> 'Sleep' AND TIME_MS > 300") != DbValue("1")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        observer.exec("KILL " + tool);
    });
    DbQuery query;
    const int status = execute(query, "SELECT BewRes FROM Korbanix.Kbx321Bew ORDER BY BewNr LOCK IN SHARE MODE");
    killer.join();
    holder.exec("ROLLBACK");
    EXPECT_NE(status, 0);
    EXPECT_NE(query.error, 0);
    EXPECT_TRUE(dbConnectionLost());
}

// Every lock wait of the session ends as 1205 well before the 120 s read
// timeout: table locks after 60 s, row locks after the server's own wait
// (50 s here) where that is shorter; a shorter wait in the run's options
// shortens both. (A server whose own row lock wait is longer is tried in
// the stress tests.)
TEST_F(DbTest, LockWaitsEndWithinSixtySeconds) {
    const char* const question = "SELECT @@SESSION.lock_wait_timeout, @@SESSION.innodb_lock_wait_timeout";
    auto waits = [&]() {
        DbQuery query;
        std::string both;
        MYSQL_ROW row = nullptr;
        if (execute(query, question) == 0 && dbFetchRow(query, &row) == 0 && row[0] != nullptr && row[1] != nullptr) {
            both = std::string(row[0]) + " " + row[1];
        }
        if (query.result != nullptr) dbFreeResult(query);
        return both;
    };
    EXPECT_EQ(waits(), "60 50");
    RunOptions shortWait;
    shortWait.lockWaitSeconds = 5;
    ASSERT_EQ(dbConnect(shortWait), 0);
    EXPECT_EQ(waits(), "5 5");
}

TEST_F(DbTest, WrongPasswordEndsWithTheServersNumberOnTheConsole) {
    tree.writeConfig(testDbUser(), testDbPassword() + "-wrong", "");
    ::testing::internal::CaptureStdout();
    const int status = dbConnect();
    std::fflush(stdout);
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 1045);
    EXPECT_EQ(console, "Datenbankverbindung fehlgeschlagen, Fehler: 1045\n");
}

// 0...017700000001 is 127.0.0.1 in the resolver's octal notation: a host
// name of any length that reaches the test server without a name service.
// With it as host the connection goes over TCP; ignored, over the socket.
TEST_F(DbTest, Net8IsUsedUpTo41Characters) {
    const std::string loopback = "17700000001";
    struct Case {
        std::string net8;
        const char* route;
    } const cases[] = {
        {"", "socket"},
        {std::string(41 - loopback.size(), '0') + loopback, "TCP/IP"},
        {std::string(42 - loopback.size(), '0') + loopback, "socket"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("NET8 of " + std::to_string(c.net8.size()) + " characters");
        tree.writeConfig(testDbUser(), testDbPassword(), c.net8);
        ASSERT_EQ(dbConnect(), 0);
        EXPECT_NE(std::strstr(mysql_get_host_info(dbConnection), c.route), nullptr)
            << mysql_get_host_info(dbConnection);
    }
}

// A question about the table or the server that is refused is kept and
// told on standard error; the run then knows nothing of the table or the
// server, which sends it the plain way. Here the table is away while its
// shape is asked, and the session refuses every SELECT that reads more than
// a row (max_join_size) while the facts are.
TEST_F(DbTest, RefusedQuestionsAreKeptAndTold) {
    ASSERT_TRUE(db.exec("RENAME TABLE Korbanix.Kbx321Bew TO Korbanix.Kbx321Bew_away"));
    ::testing::internal::CaptureStderr();
    const TableShape shape = learnTableShape();
    std::string told = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(db.exec("RENAME TABLE Korbanix.Kbx321Bew_away TO Korbanix.Kbx321Bew"));
    EXPECT_FALSE(shape.known);
    EXPECT_FALSE(shape.hasKey());
    EXPECT_EQ(shape.failure, 1146);
    EXPECT_NE(told.find("moltrabeck: Aufbau von Korbanix.Kbx321Bew nicht gelesen (Fehler 1146)"), std::string::npos)
        << told;

    DbQuery query;
    ASSERT_EQ(execute(query, "SET SESSION max_join_size = 1"), 0);
    ::testing::internal::CaptureStderr();
    const ServerFacts facts = readServerFacts();
    told = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(execute(query, "SET SESSION max_join_size = DEFAULT"), 0);
    EXPECT_FALSE(facts.known);
    EXPECT_FALSE(facts.allowBatches());
    EXPECT_EQ(facts.failure, 1104);
    EXPECT_NE(told.find("moltrabeck: Angaben des Servers nicht gelesen (Fehler 1104)"), std::string::npos) << told;

    // Asked again, the same server answers: nothing is kept of the refusal.
    EXPECT_TRUE(learnTableShape().known);
    const ServerFacts again = readServerFacts();
    EXPECT_TRUE(again.known);
    EXPECT_EQ(again.failure, 0);
}
