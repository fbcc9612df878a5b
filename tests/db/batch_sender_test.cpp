// The batch sender's decisions, against a scripted server: which statements
// a batch sends, in what order, and what each answer makes of the bookings'
// statuses and of the import. What the statements mean is the real server's
// business and is tested against it (booking_batch_test, file_import_test
// and the differential test); here every answer is given by the script.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "db/batch_statements.h"
#include "db/booking_batch.h"
#include "db/server_facts.h"

namespace {

constexpr int kDuplicate = 1062;
constexpr int kLockWait = 1205;
constexpr int kDeadlock = 1213;
constexpr int kLost = 2013;
constexpr int kNotAsked = -2;  // in a script: the statement is never asked

enum class Call { InsertOne, Insert, InsertIgnore, Find, Lock, Warnings, Savepoint, Undo, RollBack };

const char* nameOf(Call call) {
    switch (call) {
    case Call::InsertOne:
        return "one";
    case Call::Insert:
        return "insert";
    case Call::InsertIgnore:
        return "ignore";
    case Call::Find:
        return "find";
    case Call::Lock:
        return "lock";
    case Call::Warnings:
        return "warnings";
    case Call::Savepoint:
        return "savepoint";
    case Call::Undo:
        return "undo";
    case Call::RollBack:
        return "rollback";
    }
    return "?";
}

// One scripted answer. For Find and Lock `rows` are the bookings found; for
// Warnings the bookings each warning names as a skipped duplicate (-1: a
// warning of another kind); for InsertIgnore the rows inserted and warnings.
struct Answer {
    Call call;
    int error = 0;
    std::vector<int> rows = {};
    std::uint64_t inserted = 0;
    unsigned int warnings = 0;
};

// Each booking i has the key T1-B<i> (terminal, badge); the table's key is
// named K.
std::string keyTextOf(int booking) {
    return "T1-B" + std::to_string(booking);
}

class ScriptedServer final : public BatchStatements {
public:
    std::deque<Answer> script;
    // What was asked, one entry per statement: "insert 0,1,2", "find 1,2"...
    std::vector<std::string> asked;
    TableShape table;
    int givenUp = 0;

    ScriptedServer() {
        table.known = true;
        table.otherColumnsFill = true;
        for (ColumnShape& column : table.columns) {
            column.kind = ColumnShape::Kind::Text;
            column.latin1 = true;
            column.maxLength = 300;
            column.nullable = true;
        }
        table.columns[kStatusColumn].kind = ColumnShape::Kind::Integer;
        table.columns[kStatusColumn].minValue = -32768;
        table.columns[kStatusColumn].maxValue = 32767;
        table.keyColumns[0] = 1;  // BewTID
        table.keyColumns[1] = 3;  // BewIDN
        table.keyCount = 2;
        std::snprintf(table.keyName, sizeof table.keyName, "K");
    }

    void configure(const ServerFacts&) override {}
    bool batches() const override { return true; }
    std::size_t packetLimit() const override { return 0; }

    StatementResult insertOne(const BookingValues& booking) override {
        const Answer answer = next(Call::InsertOne, std::string(booking.record.BewIDN + 1));
        return resultOf(answer);
    }
    StatementResult insertRows(BookingValues*, const bool* send, int count, bool ignoring, RowsAnswer& rows) override {
        const Answer answer = next(ignoring ? Call::InsertIgnore : Call::Insert, listOf(send, count));
        rows.inserted = answer.inserted;
        rows.warnings = answer.warnings;
        return resultOf(answer);
    }
    StatementResult findExisting(const BookingValues*, const bool* ask, int count, bool locking, bool* found) override {
        const Answer answer = next(locking ? Call::Lock : Call::Find, listOf(ask, count));
        // Marks its rows even where it fails: a failed read is no answer.
        for (int row : answer.rows) found[row] = true;
        return resultOf(answer);
    }
    StatementResult readWarnings(WarningList& list) override {
        const Answer answer = next(Call::Warnings, "");
        list.shown = static_cast<int>(answer.rows.size());
        for (std::size_t w = 0; w < answer.rows.size(); ++w) {
            const int row = answer.rows[w];
            const std::string message = row >= 0 ? "Duplicate entry '" + keyTextOf(row) + "' for key 'K'"
                                                 : std::string("Data truncated for column 'BewArt' at row 1");
            list.warnings[w].code = row >= 0 ? kDuplicate : 1265;
            std::snprintf(list.warnings[w].message, sizeof list.warnings[w].message, "%s", message.c_str());
        }
        return resultOf(answer);
    }
    StatementResult setSavepoint() override { return resultOf(next(Call::Savepoint, "")); }
    StatementResult undoToSavepoint() override { return resultOf(next(Call::Undo, "")); }
    StatementResult rollBack() override { return resultOf(next(Call::RollBack, "")); }
    void giveUpTransaction(int status) override { givenUp = status; }
    const TableShape& shape() override { return table; }

private:
    Answer next(Call call, const std::string& rows) {
        asked.push_back(rows.empty() ? nameOf(call) : std::string(nameOf(call)) + " " + rows);
        if (script.empty()) {
            ADD_FAILURE() << "not in the script: " << asked.back();
            return {call};
        }
        const Answer answer = script.front();
        script.pop_front();
        EXPECT_EQ(answer.call, call) << "asked " << asked.back() << ", the script expected " << nameOf(answer.call);
        return answer;
    }
    // A deadlock takes the transaction (StatementResult knows); nothing else
    // does here.
    static StatementResult resultOf(const Answer& answer) {
        if (answer.error == kNotAsked) return StatementResult::notAsked();
        return answer.error == 0 ? StatementResult::done() : StatementResult::refused(answer.error);
    }
    static std::string listOf(const bool* rows, int count) {
        std::string list;
        for (int i = 0; i < count; ++i) {
            if (!rows[i]) continue;
            if (!list.empty()) list += ",";
            list += std::to_string(i);
        }
        return list;
    }
};

struct Case {
    const char* name;
    // The server's facts and what the batch before met.
    bool serializable;
    bool duplicatesBefore;  // the batch before this one met existing bookings
    int existingBefore;     // of 8
    bool typedKey;          // the key is not compared as sent (say, an INT reader)
    std::vector<Answer> script;
    std::vector<std::string> asked;
    std::vector<int> statuses;  // one per booking told
    ImportStop stop;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

constexpr int kBookings = 4;

// A prior batch of 8 bookings, the first `existing` of them existing: a
// plain insert met with a duplicate, then found by the SELECT, or (under
// SERIALIZABLE, where none is asked) one at a time.
void sendPriorBatch(ScriptedServer& server, BookingBatch& batch, int existing, bool serializable) {
    for (int i = 0; i < 8; ++i) {
        Buchungssatz record;
        clearBuchungssatz(record);
        batch.add(record);
    }
    server.script.push_back({Call::Insert, kDuplicate});
    if (serializable) {
        for (int i = 0; i < 8; ++i) server.script.push_back({Call::InsertOne, i < existing ? kDuplicate : 0});
    } else {
        std::vector<int> found;
        for (int i = 0; i < existing; ++i) found.push_back(i);
        server.script.push_back({Call::Find, 0, found});
        server.script.push_back({Call::Lock, 0, found});
        if (existing < 8) server.script.push_back({Call::Insert});
    }
    batch.send();
    EXPECT_TRUE(server.script.empty());
    server.asked.clear();
}

class BatchSender : public ::testing::TestWithParam<Case> {};

TEST_P(BatchSender, SendsAndTells) {
    const Case& c = GetParam();
    ScriptedServer server;
    BookingBatch batch(server);
    ASSERT_TRUE(batch.ready());
    ServerFacts facts;
    facts.known = true;
    facts.valuesTables = true;
    facts.connectionLatin1 = true;
    facts.serializable = c.serializable;
    batch.configure(facts);
    if (c.duplicatesBefore) sendPriorBatch(server, batch, c.existingBefore, c.serializable);
    if (c.typedKey) {
        server.table.columns[2].kind = ColumnShape::Kind::Integer;  // BewLID
        server.table.keyColumns[1] = 2;
    }

    for (int i = 0; i < kBookings; ++i) {
        Buchungssatz record;
        clearBuchungssatz(record);
        setField(record.BewTID, "T1");
        setField(record.BewIDN, ("B" + std::to_string(i)).c_str());
        setField(record.BewLID, std::to_string(i).c_str());
        batch.add(record);
    }
    server.script.insert(server.script.end(), c.script.begin(), c.script.end());
    const BatchOutcome outcome = batch.send();

    EXPECT_EQ(server.asked, c.asked);
    EXPECT_TRUE(server.script.empty()) << server.script.size() << " scripted answers left";
    ASSERT_EQ(outcome.told, static_cast<int>(c.statuses.size()));
    for (int i = 0; i < outcome.told; ++i) EXPECT_EQ(batch.status(i), c.statuses[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(outcome.stop, c.stop);
}

using A = Answer;
const std::vector<Case> kCases = {
    // --- A batch after one without existing bookings: one plain INSERT.
    {"FreshBatchInOneInsert",
     false,
     false,
     0,
     false,
     {A{Call::Insert}},
     {"insert 0,1,2,3"},
     {0, 0, 0, 0},
     ImportStop::None},
    {"ADuplicateLooksAtTheBatchAgain",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kDuplicate}, A{Call::Find, 0, {2}}, A{Call::Savepoint}, A{Call::Insert}, A{Call::Lock, 0, {2}}},
     {"insert 0,1,2,3", "find 0,1,2,3", "savepoint", "insert 0,1,3", "lock 2"},
     {0, 0, kDuplicate, 0},
     ImportStop::None},
    {"ARowGoneSinceTheViewIsInserted",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kDuplicate}, A{Call::Find, 0, {2}}, A{Call::Savepoint}, A{Call::Insert}, A{Call::Lock},
      A{Call::Undo}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}},
     {"insert 0,1,2,3", "find 0,1,2,3", "savepoint", "insert 0,1,3", "lock 2", "undo", "one 0", "one 1", "one 2",
      "one 3"},
     {0, 0, 0, 0},
     ImportStop::None},
    {"ADuplicateNoSelectFindsGoesOneByOne",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kDuplicate}, A{Call::Find}, A{Call::Insert, kDuplicate}, A{Call::InsertOne}, A{Call::InsertOne},
      A{Call::InsertOne}, A{Call::InsertOne, kDuplicate}},
     {"insert 0,1,2,3", "find 0,1,2,3", "insert 0,1,2,3", "one 0", "one 1", "one 2", "one 3"},
     {0, 0, 0, kDuplicate},
     ImportStop::None},
    // --- Failures that end the import: the first booking not decided.
    {"ALockWaitEndsTheImport",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kLockWait}},
     {"insert 0,1,2,3"},
     {kLockWait},
     ImportStop::LockWait},
    {"ALostConnectionEndsTheImport",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kLost}},
     {"insert 0,1,2,3"},
     {kLost},
     ImportStop::LostConnection},
    {"ALockWaitAfterAFoundOneIsTheNextOnes",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kDuplicate}, A{Call::Find, 0, {0}}, A{Call::Lock, 0, {0}}, A{Call::Insert, kLockWait}},
     {"insert 0,1,2,3", "find 0,1,2,3", "lock 0", "insert 1,2,3"},
     {kDuplicate, kLockWait},
     ImportStop::LockWait},
    // --- A deadlock took the transaction: everything again, the deadlock
    // told, where no single booking meets it again, on the first booking the
    // failed statement carried: the one one INSERT per booking would have
    // sent where the batch met it, never an existing booking confirmed
    // before it.
    {"ADeadlockIsToldOnTheFirstBooking",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kDeadlock}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}},
     {"insert 0,1,2,3", "one 0", "one 1", "one 2", "one 3"},
     {kDeadlock, 0, 0, 0},
     ImportStop::None},
    {"ALockWaitInTheRedoOfADeadlockEndsTheImport",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kDeadlock}, A{Call::InsertOne, kLockWait}},
     {"insert 0,1,2,3", "one 0"},
     {kLockWait},
     ImportStop::LockWait},
    {"ADeadlockInTheLockingReadRedoesEverything",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kDuplicate}, A{Call::Find, 0, {1}}, A{Call::Savepoint}, A{Call::Insert}, A{Call::Lock, kDeadlock},
      A{Call::InsertOne}, A{Call::InsertOne, kDuplicate}, A{Call::InsertOne}, A{Call::InsertOne}},
     {"insert 0,1,2,3", "find 0,1,2,3", "savepoint", "insert 0,2,3", "lock 1", "one 0", "one 1", "one 2", "one 3"},
     {0, kDeadlock, 0, 0},
     ImportStop::None},
    {"ADeadlockIsToldOnTheBookingThatMetIt",
     false,
     true,
     4,
     false,
     {A{Call::Find, 0, {0}}, A{Call::Lock, 0, {0}}, A{Call::Insert, kDeadlock}, A{Call::InsertOne, kDuplicate},
      A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}},
     {"find 0,1,2,3", "lock 0", "insert 1,2,3", "one 0", "one 1", "one 2", "one 3"},
     {kDuplicate, kDeadlock, 0, 0},
     ImportStop::None},
    // --- A SELECT the server does not answer is not asked again; a read
    // that failed half-way found nothing.
    {"AFailedSelectFindsNothing",
     false,
     false,
     0,
     false,
     {A{Call::Insert, kDuplicate}, A{Call::Find, 1064, {1, 2}}, A{Call::Insert, kDuplicate}, A{Call::InsertOne},
      A{Call::InsertOne, kDuplicate}, A{Call::InsertOne}, A{Call::InsertOne}},
     {"insert 0,1,2,3", "find 0,1,2,3", "insert 0,1,2,3", "one 0", "one 1", "one 2", "one 3"},
     {0, kDuplicate, 0, 0},
     ImportStop::None},
    // --- After a batch with many existing bookings the SELECT comes first.
    // A found booking is locked when one INSERT per booking would reach it:
    // those before the first new one first, the others after the new ones,
    // so that a twin run of the same file meets no lock ahead of them.
    {"ManyBeforeSelectFirst",
     false,
     true,
     4,
     false,
     {A{Call::Find, 0, {0, 3}}, A{Call::Lock, 0, {0}}, A{Call::Savepoint}, A{Call::Insert}, A{Call::Lock, 0, {3}}},
     {"find 0,1,2,3", "lock 0", "savepoint", "insert 1,2", "lock 3"},
     {kDuplicate, 0, 0, kDuplicate},
     ImportStop::None},
    // A key compared by conversion: the INSERT itself confirms the found ones.
    {"ATypedKeyIsConfirmedByTheInsert",
     false,
     true,
     4,
     true,
     {A{Call::Find, 0, {1}}, A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 0, 1}, A{Call::Warnings, 0, {1}},
      A{Call::Insert}},
     {"find 0,1,2,3", "savepoint", "ignore 1", "warnings", "insert 0,2,3"},
     {0, kDuplicate, 0, 0},
     ImportStop::None},
    {"AFoundOneTheInsertStoresGoesOneByOne",
     false,
     true,
     4,
     true,
     {A{Call::Find, 0, {1}}, A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 0, 1}, A{Call::Warnings, 0, {-1}},
      A{Call::Undo}, A{Call::InsertOne}, A{Call::InsertOne, 1265}, A{Call::InsertOne}, A{Call::InsertOne}},
     {"find 0,1,2,3", "savepoint", "ignore 1", "warnings", "undo", "one 0", "one 1", "one 2", "one 3"},
     {0, 1265, 0, 0},
     ImportStop::None},
    // --- After a batch with few existing bookings the INSERT skips them.
    {"FewBeforeSkippedByTheInsert",
     false,
     true,
     1,
     false,
     {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 3, 1}, A{Call::Warnings, 0, {2}}},
     {"savepoint", "ignore 0,1,2,3", "warnings"},
     {0, 0, kDuplicate, 0},
     ImportStop::None},
    {"AnotherWarningUndoesTheBatch",
     false,
     true,
     1,
     false,
     {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 3, 2}, A{Call::Warnings, 0, {2, -1}}, A{Call::Undo},
      A{Call::Find, 0, {2}}, A{Call::Savepoint}, A{Call::Insert, 1406}, A{Call::InsertOne}, A{Call::InsertOne, 1406},
      A{Call::InsertOne, kDuplicate}, A{Call::InsertOne}},
     {"savepoint", "ignore 0,1,2,3", "warnings", "undo", "find 0,1,2,3", "savepoint", "insert 0,1,3", "one 0", "one 1",
      "one 2", "one 3"},
     {0, 1406, kDuplicate, 0},
     ImportStop::None},
    // An undo that fails leaves rows no one can take back: the transaction
    // is rolled back and given up, and the batch told again from the start.
    {"AFailedUndoGivesUpTheTransaction",
     false,
     true,
     1,
     false,
     {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 3, 1}, A{Call::Warnings, 0, {-1}}, A{Call::Undo, 1305},
      A{Call::RollBack}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}},
     {"savepoint", "ignore 0,1,2,3", "warnings", "undo", "rollback", "one 0", "one 1", "one 2", "one 3"},
     {1305, 0, 0, 0},
     ImportStop::None},
    // --- SERIALIZABLE: every read locks gaps, so no SELECT; the INSERT
    // IGNORE answers a batch of nothing but existing bookings.
    {"SerializableAllExisting",
     true,
     true,
     8,
     false,
     {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 0, 4}, A{Call::Warnings, 0, {0, 1, 2, 3}}},
     {"savepoint", "ignore 0,1,2,3", "warnings"},
     {kDuplicate, kDuplicate, kDuplicate, kDuplicate},
     ImportStop::None},
    {"SerializableMixedOneByOne",
     true,
     true,
     8,
     true,
     {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 2, 2}, A{Call::Warnings, 0, {0, 3}}, A{Call::Undo},
      A{Call::InsertOne, kDuplicate}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne, kDuplicate}},
     {"savepoint", "ignore 0,1,2,3", "warnings", "undo", "one 0", "one 1", "one 2", "one 3"},
     {kDuplicate, 0, 0, kDuplicate},
     ImportStop::None},
};

INSTANTIATE_TEST_SUITE_P(Cases, BatchSender, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// --- Batches one after the other: what one batch met must not change what
// a later failure means, and the batch's size follows what the batches met.

// One batch of a sequence: its bookings B0...B<count - 1>, the script of its
// statements, and what it must ask and tell.
struct Batch {
    int count;
    std::vector<Answer> script;
    std::vector<std::string> asked;
    std::vector<int> statuses;
};

struct Sequence {
    const char* name;
    std::vector<Batch> batches;
    int givenUp;  // the status the transaction was given up with, 0 none
};

void PrintTo(const Sequence& s, std::ostream* out) {
    *out << s.name;
}

ServerFacts plainFacts() {
    ServerFacts facts;
    facts.known = true;
    facts.valuesTables = true;
    facts.connectionLatin1 = true;
    return facts;
}

void addBookings(BookingBatch& batch, int count) {
    for (int i = 0; i < count; ++i) {
        Buchungssatz record;
        clearBuchungssatz(record);
        setField(record.BewTID, "T1");
        setField(record.BewIDN, ("B" + std::to_string(i)).c_str());
        batch.add(record);
    }
}

class BatchSequence : public ::testing::TestWithParam<Sequence> {};

TEST_P(BatchSequence, EachBatchIsToldByItsOwnFailures) {
    const Sequence& s = GetParam();
    ScriptedServer server;
    BookingBatch batch(server);
    ASSERT_TRUE(batch.ready());
    batch.configure(plainFacts());
    for (std::size_t b = 0; b < s.batches.size(); ++b) {
        SCOPED_TRACE("batch " + std::to_string(b));
        const Batch& expected = s.batches[b];
        addBookings(batch, expected.count);
        server.asked.clear();
        server.script.assign(expected.script.begin(), expected.script.end());
        const BatchOutcome outcome = batch.send();
        EXPECT_EQ(server.asked, expected.asked);
        EXPECT_TRUE(server.script.empty()) << server.script.size() << " scripted answers left";
        ASSERT_EQ(outcome.told, static_cast<int>(expected.statuses.size()));
        EXPECT_EQ(outcome.stop, ImportStop::None);
        for (int i = 0; i < outcome.told; ++i) {
            EXPECT_EQ(batch.status(i), expected.statuses[static_cast<std::size_t>(i)]) << i;
        }
    }
    EXPECT_EQ(server.givenUp, s.givenUp);
}

// The batch before: 8 bookings, the second of them existing, after a
// deadlock that no single booking met again (told on the first).
const Batch kDeadlockedFew = {
    8,
    {A{Call::Insert, kDeadlock}, A{Call::InsertOne}, A{Call::InsertOne, kDuplicate}, A{Call::InsertOne},
     A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}},
    {"insert 0,1,2,3,4,5,6,7", "one 0", "one 1", "one 2", "one 3", "one 4", "one 5", "one 6", "one 7"},
    {kDeadlock, kDuplicate, 0, 0, 0, 0, 0, 0}};
// A deadlock in a batch of new bookings.
const Batch kDeadlocked = {
    4,
    {A{Call::Insert, kDeadlock}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}},
    {"insert 0,1,2,3", "one 0", "one 1", "one 2", "one 3"},
    {kDeadlock, 0, 0, 0}};
// The batch with an existing booking without the deadlock: found by the
// SELECT.
const Batch kFoundFew = {
    8,
    {A{Call::Insert, kDuplicate}, A{Call::Find, 0, {1}}, A{Call::Savepoint}, A{Call::Insert}, A{Call::Lock, 0, {1}}},
    {"insert 0,1,2,3,4,5,6,7", "find 0,1,2,3,4,5,6,7", "savepoint", "insert 0,2,3,4,5,6,7", "lock 1"},
    {0, kDuplicate, 0, 0, 0, 0, 0, 0}};

const std::vector<Sequence> kSequences = {
    // A batch too large after a deadlock is too large, not a lost
    // transaction: booking by booking, none of them told the refusal.
    {"ARefusalAfterADeadlockIsItsOwn",
     {kDeadlocked,
      {4,
       {A{Call::Insert, 1153}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}},
       {"insert 0,1,2,3", "one 0", "one 1", "one 2", "one 3"},
       {0, 0, 0, 0}}},
     0},
    // A duplicate after a deadlock is a duplicate: the bookings the SELECT
    // found are not sent again.
    {"ADuplicateAfterADeadlockIsNoLostTransaction",
     {kDeadlockedFew,
      {4,
       {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 3, 1}, A{Call::Warnings, 0, {2}}},
       {"savepoint", "ignore 0,1,2,3", "warnings"},
       {0, 0, kDuplicate, 0}},
      {4,
       {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 3, 1}, A{Call::Warnings, 0, {-1}}, A{Call::Undo},
        A{Call::Find, 0, {1}}, A{Call::Savepoint}, A{Call::Insert, kDuplicate}, A{Call::InsertOne},
        A{Call::InsertOne, kDuplicate}, A{Call::InsertOne, kDuplicate}, A{Call::InsertOne}},
       {"savepoint", "ignore 0,1,2,3", "warnings", "undo", "find 0,1,2,3", "savepoint", "insert 0,2,3", "one 0",
        "one 1", "one 2", "one 3"},
       {0, kDuplicate, kDuplicate, 0}}},
     0},
    // An undo refused after a deadlock leaves the batch's rows in the
    // transaction: it is rolled back before the bookings are sent again,
    // or they would meet themselves.
    {"AFailedUndoAfterADeadlockRollsBack",
     {kDeadlockedFew,
      {4,
       {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 3, 1}, A{Call::Warnings, 0, {-1}}, A{Call::Undo, 1305},
        A{Call::RollBack}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}, A{Call::InsertOne}},
       {"savepoint", "ignore 0,1,2,3", "warnings", "undo", "rollback", "one 0", "one 1", "one 2", "one 3"},
       {1305, 0, 0, 0}}},
     1305},
    // A ROLLBACK refused: what the transaction holds is unknown, so nothing
    // is sent again; the bookings not told have the ROLLBACK's failure, and
    // the transaction is given up.
    {"ARefusedRollBackSendsNothingAgain",
     {kFoundFew,
      {4,
       {A{Call::Savepoint}, A{Call::InsertIgnore, 0, {}, 3, 1}, A{Call::Warnings, 0, {-1}}, A{Call::Undo, 1305},
        A{Call::RollBack, 1180}},
       {"savepoint", "ignore 0,1,2,3", "warnings", "undo", "rollback"},
       {1180, 1180, 1180, 1180}}},
     1305},
    // A refused INSERT IGNORE is not tried again: the next batch with few
    // existing bookings asks the SELECT.
    {"ARefusedInsertIgnoreIsGivenUpForTheRun",
     {kFoundFew,
      {4,
       {A{Call::Savepoint}, A{Call::InsertIgnore, 1064}, A{Call::Find, 0, {2}}, A{Call::Savepoint}, A{Call::Insert},
        A{Call::Lock, 0, {2}}},
       {"savepoint", "ignore 0,1,2,3", "find 0,1,2,3", "savepoint", "insert 0,1,3", "lock 2"},
       {0, 0, kDuplicate, 0}},
      {4,
       {A{Call::Find, 0, {3}}, A{Call::Savepoint}, A{Call::Insert}, A{Call::Lock, 0, {3}}},
       {"find 0,1,2,3", "savepoint", "insert 0,1,2", "lock 3"},
       {0, 0, 0, kDuplicate}}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Sequences, BatchSequence, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

// A re-delivered file after one refused booking: every booking exists. The
// refusal brings the batch down to one booking; the existing ones, told as
// exactly as new ones, let it grow again, as the owner of an import sends
// it (whenever it is due).
TEST(BatchSize, GrowsAgainAfterARefusalWhenTheBookingsExist) {
    ScriptedServer server;
    BookingBatch batch(server);
    ASSERT_TRUE(batch.ready());
    batch.configure(plainFacts());
    addBookings(batch, 4);
    server.script = {A{Call::Insert, 1406}, A{Call::InsertOne}, A{Call::InsertOne, 1406}, A{Call::InsertOne},
                     A{Call::InsertOne}};
    batch.send();
    ASSERT_TRUE(server.script.empty());

    std::vector<int> sizes;
    for (int booking = 0; booking < 31; ++booking) {
        addBookings(batch, 1);
        if (!batch.due()) continue;
        const int count = batch.count();
        sizes.push_back(count);
        if (count == 1) {
            server.script = {A{Call::InsertOne, kDuplicate}};
        } else {
            std::vector<int> all;
            for (int i = 0; i < count; ++i) all.push_back(i);
            server.script = {A{Call::Find, 0, all}, A{Call::Lock, 0, all}};
        }
        batch.send();
        EXPECT_TRUE(server.script.empty()) << "a batch of " << count;
        for (int i = 0; i < count; ++i) EXPECT_EQ(batch.status(i), kDuplicate);
    }
    EXPECT_EQ(sizes, (std::vector<int>{1, 2, 4, 8, 16}));
}

}  // namespace
