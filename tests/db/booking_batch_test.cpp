// Bookings sent in batches store exactly the rows that one INSERT per
// booking stores, whichever way the batch goes to the server, and each
// booking's status comes back in order.
#include "db/booking_batch.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "booking/buchungssatz.h"
#include "db/db_session.h"
#include "db/insert_bewegung.h"
#include "db/server_facts.h"
#include "db/server_statements.h"
#include "tests/db/db_fixture.h"

namespace {

struct Told {
    std::string badge;
    int status;
};

// Records whose values are awkward in every way a value can be: quotes,
// backslashes, single-byte letters, line ends, trailing blanks, NULL and
// non-NULL cost centres, negative and extreme numbers, full fields and a
// field that lost its NUL.
std::vector<Buchungssatz> awkwardRecords() {
    std::vector<Buchungssatz> records;
    const char* const badges[] = {"O'Brien", "C:\\dir\\", "M\xE4ller", "\"'\\'", "a\r\nb", "trail  ", " ", ""};
    std::int16_t status = INT16_MIN;
    for (const char* badge : badges) {
        Buchungssatz record;
        clearBuchungssatz(record);
        setField(record.BewIDN, badge);
        setField(record.BewTID, "T1 ");
        // Each its own time: badges that compare alike stay apart.
        setField(record.BewUhr, ("2024010208150" + std::to_string(records.size())).c_str());
        setField(record.BewSrc, "dta");
        if (badge[0] != 'C') setField(record.BewKst, badge);
        setField(record.BewRes, "08-16   ");
        record.BewSta = status;
        status = static_cast<std::int16_t>(status / 3 + 7);
        records.push_back(record);
    }
    Buchungssatz full;
    std::memset(&full, '\'', sizeof full);
    full.BewSta = INT16_MAX;
    records.push_back(full);  // every field without its NUL
    return records;
}

// Drives a batch as the owner of an import does: a booking that does not
// fit sends the waiting ones first, a batch that is due goes at once, and
// each sent booking's status is told in order.
class BatchTest : public DbTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DbTest::SetUp();
        statements = std::make_unique<ServerStatements>(bulkUse());
        batch = std::make_unique<BookingBatch>(*statements);
        ASSERT_TRUE(statements->ready() && batch->ready());
        // The tests' failures come from triggers, which keep a run from
        // batching; the batch itself is told that it may, so that its redo
        // of a refused batch is seen.
        ServerFacts facts = readServerFacts();
        ASSERT_TRUE(facts.known);
        facts.bookingsTriggers = false;
        batch->configure(facts);
    }
    void TearDown() override {
        batch.reset();
        statements.reset();
    }
    BulkUse bulkUse() const { return GetParam() ? BulkUse::Never : BulkUse::Always; }

    void queue(const Buchungssatz& record) {
        if (!batch->hasRoomFor(record)) send();
        const int index = batch->add(record);
        badges.push_back(std::string(record.BewIDN, strnlen(record.BewIDN, sizeof record.BewIDN)));
        ASSERT_EQ(index + 1, batch->count());
        if (batch->due()) send();
    }
    void send() {
        const int count = batch->count();
        const int sent = batch->send().told;
        EXPECT_EQ(sent, count);
        for (int i = 0; i < sent; ++i) told.push_back({badges[static_cast<std::size_t>(i)], batch->status(i)});
        badges.clear();
    }

    std::unique_ptr<ServerStatements> statements;
    std::unique_ptr<BookingBatch> batch;
    std::vector<std::string> badges;  // of the waiting bookings
    std::vector<Told> told;
};

TEST_P(BatchTest, StoresWhatOneInsertPerBookingStores) {
    const std::vector<Buchungssatz> records = awkwardRecords();
    for (const Buchungssatz& record : records) ASSERT_EQ(insertBewegung(record), 0);
    ASSERT_EQ(dbCommit(), 0);
    const std::vector<DbRow> oneByOne = db.bookings();
    ASSERT_EQ(oneByOne.size(), records.size());
    db.exec("TRUNCATE TABLE Korbanix.Kbx321Bew");

    // Many times over (each round its own reader), so that they travel in
    // batches of every size.
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        for (Buchungssatz record : records) {
            setField(record.BewLID, std::to_string(round).c_str());
            queue(record);
        }
    }
    send();
    ASSERT_EQ(dbCommit(), 0);
    ASSERT_EQ(told.size(), records.size() * kRounds);
    for (const Told& t : told) EXPECT_EQ(t.status, 0) << t.badge;

    const std::vector<DbRow> batched = db.bookings();
    ASSERT_EQ(batched.size(), records.size() * kRounds);
    for (std::size_t i = 0; i < batched.size(); ++i) {
        DbRow expected = oneByOne[i % records.size()];
        expected[2] = std::to_string(i / records.size()).substr(0, widths::kBewLID - 1);  // BewLID
        EXPECT_EQ(batched[i], expected) << "row " << i;
    }
}

// Statuses come back one per booking, in queue order: a duplicate of an
// earlier batch, a duplicate within the batch, a trigger's error.
TEST_P(BatchTest, TellsEachBookingsStatusInOrder) {
    db.failInsertsOfBadge("BAD", 1644);
    std::vector<std::pair<std::string, int>> expected;
    auto add = [&](const std::string& badge, int status) {
        Buchungssatz record;
        clearBuchungssatz(record);
        setField(record.BewIDN, badge.c_str());
        queue(record);
        expected.push_back({badge, status});
    };
    for (int i = 0; i < 40; ++i) add("A" + std::to_string(i), 0);
    add("A3", 1062);
    for (int i = 40; i < 70; ++i) add("A" + std::to_string(i), 0);
    add("BAD", 1644);
    add("A69", 1062);
    for (int i = 70; i < 200; ++i) add("A" + std::to_string(i), 0);
    send();
    ASSERT_EQ(told.size(), expected.size());
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].badge, expected[i].first) << i;
        EXPECT_EQ(told[i].status, expected[i].second) << i;
    }
    ASSERT_EQ(dbCommit(), 0);
    EXPECT_EQ(db.bookings().size(), 200u);
}

// The server's prepared statements of all sessions.
long preparedStatements(TestDb& db) {
    const std::vector<DbRow> rows = db.query("SHOW GLOBAL STATUS LIKE 'Prepared_stmt_count'");
    return rows.size() == 1 && rows[0].size() == 2 && rows[0][1] ? std::atol(rows[0][1]->c_str()) : -1;
}

// The statements a batch prepares are its own: configured again, or gone,
// it leaves none of them behind on the server.
TEST_P(BatchTest, LeavesNoPreparedStatementBehind) {
    batch.reset();
    statements.reset();
    const long before = preparedStatements(db);
    ASSERT_GE(before, 0);
    {
        ServerStatements own(bulkUse());
        BookingBatch again(own);
        ServerFacts facts = readServerFacts();
        for (int round = 0; round < 3; ++round) {
            again.configure(facts);
            for (int i = 0; i < 20; ++i) {
                Buchungssatz record;
                clearBuchungssatz(record);
                setField(record.BewIDN, ("R" + std::to_string(round) + "-" + std::to_string(i)).c_str());
                again.add(record);
            }
            // The last booking again: the batch goes one booking at a time.
            Buchungssatz record;
            clearBuchungssatz(record);
            setField(record.BewIDN, ("R" + std::to_string(round) + "-19").c_str());
            again.add(record);
            EXPECT_EQ(again.send().told, 21);
        }
    }
    // A statement's close gets no answer: the server may count it a moment
    // longer.
    long after = preparedStatements(db);
    for (int wait = 0; wait < 100 && after != before; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        after = preparedStatements(db);
    }
    EXPECT_EQ(after, before);
}

// Prepared statements the tool's own session has executed so far.
long statementsExecuted() {
    DbQuery query;
    query.statement = "SHOW SESSION STATUS LIKE 'Com_stmt_execute'";
    if (dbExecute(query) != 0) return -1;
    MYSQL_ROW row = nullptr;
    const long count = dbFetchRow(query, &row) == 0 && row[1] != nullptr ? std::atol(row[1]) : -1;
    dbFreeResult(query);
    return count;
}

// A bulk execution of INSERT IGNORE that skips a row can hand the next row
// an auto-increment number another session already holds: two runs of one
// file then wait for each other's rows and one of them deadlocks, where
// one INSERT per booking would not. INSERT IGNORE therefore never goes by
// bulk execution; its answer stays the server's own.
TEST_P(BatchTest, InsertIgnoreGoesAsOneMultiRowInsert) {
    Buchungssatz existing;
    clearBuchungssatz(existing);
    setField(existing.BewIDN, "K7");
    ASSERT_EQ(insertBewegung(existing), 0);
    ASSERT_EQ(dbCommit(), 0);

    constexpr int kCount = 40;
    std::vector<BookingValues> bookings(kCount);
    bool send[kCount];
    for (int i = 0; i < kCount; ++i) {
        Buchungssatz record;
        clearBuchungssatz(record);
        setField(record.BewIDN, ("K" + std::to_string(i)).c_str());
        bookings[static_cast<std::size_t>(i)].setBooking(record);
        send[i] = true;
    }
    const long before = statementsExecuted();
    RowsAnswer answer;
    const StatementResult result = statements->insertRows(bookings.data(), send, kCount, true, answer);
    const long after = statementsExecuted();
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(answer.inserted, static_cast<std::uint64_t>(kCount - 1));
    EXPECT_EQ(answer.warnings, 1u);
    EXPECT_GE(before, 0);
    EXPECT_EQ(after, before);
    ASSERT_EQ(dbCommit(), 0);
    EXPECT_EQ(db.bookings().size(), static_cast<std::size_t>(kCount));
}

INSTANTIATE_TEST_SUITE_P(BothPaths, BatchTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "MultiRow" : "Bulk"; });

}  // namespace
