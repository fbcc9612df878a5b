// The rule that keeps an import's output in file order, seen at the object
// that owns the import: bookings wait in a batch, and every line the import
// is given comes after the reports of the bookings before it.
#include "import/file_import.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "booking/buchungssatz.h"
#include "db/booking_batch.h"
#include "db/db_session.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "tests/db/db_fixture.h"

namespace {

// A CHECK constraint refuses a booking without a trigger, which would keep
// the import from batching.
constexpr int kConstraintFailed = 4025;

// The values of a booking that the tests vary; the rest is alike.
struct Values {
    std::string reader = "";
    std::string time = "20240102080000";
    std::string art = "K05";
};

Buchungssatz bookingOf(const std::string& badge, const Values& values = {}) {
    Buchungssatz record;
    clearBuchungssatz(record);
    setField(record.BewIDN, badge.c_str());
    setField(record.BewTID, "T1");
    setField(record.BewLID, values.reader.c_str());
    setField(record.BewDtm, "20240102");
    setField(record.BewUhr, values.time.c_str());
    setField(record.BewArt, values.art.c_str());
    setField(record.BewSrc, "62p");
    return record;
}

std::string existsReport(const std::string& badge) {
    return "ID " + badge + ": Buchungssatz existiert bereits\r\nID: " + badge +
           ", Terminal: T1, Datum: 20240102, Uhrzeit: 20240102080000, Art: K05\r\n";
}

std::string failureReport(const std::string& badge, int status) {
    return "\r\nInsert-Fehler: " + std::to_string(status) + "\r\nID: " + badge +
           ", Terminal: T1, Datum: 20240102, Uhrzeit: 20240102080000, Art: K05\r\n";
}

// Both insert paths: bulk execution where the server offers it (for the
// small batches too), and the multi-row INSERT of servers without it.
class FileImportTest : public DbTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        DbTest::SetUp();
        logFilePath = kLogFilePath;
        logBackupPath = kLogBackupPath;
        logEnabled = 1;
        debugMode = 1;
    }
    void TearDown() override {
        for (auto statement = undo.rbegin(); statement != undo.rend(); ++statement) db.exec(*statement);
        logEnabled = 0;
        debugMode = 0;
    }
    RunOptions pathOptions() const {
        RunOptions options;
        options.bulk = GetParam() ? BulkUse::Never : BulkUse::Always;
        return options;
    }

    // Makes every insert of a booking with this badge fail with the
    // constraint's error.
    void refuseBadge(const std::string& badge) {
        const std::string name = "test_refuse_" + std::to_string(undo.size());
        db.exec("ALTER TABLE Korbanix.Kbx321Bew ADD CONSTRAINT " + name + " CHECK (BewIDN <> '" + badge + "')");
        undo.push_back("ALTER TABLE Korbanix.Kbx321Bew DROP CONSTRAINT " + name);
    }
    // What puts the table back after the test, last first.
    std::vector<std::string> undo;

    // An existing row of the badge, committed before the import.
    void addExisting(const std::string& badge, const Values& values = {}) {
        db.exec("INSERT INTO Korbanix.Kbx321Bew (BewIDN, BewTID, BewLID, BewDtm, BewUhr, BewArt, BewSrc) VALUES ('" +
                badge + "', 'T1', '" + values.reader + "', '20240102', '" + values.time + "', '" + values.art +
                "', '62p')");
    }

    // A change of the bookings table, undone after the test.
    void changeTable(const std::string& change, const std::string& undoChange) {
        db.exec("ALTER TABLE Korbanix.Kbx321Bew " + change);
        undo.push_back("ALTER TABLE Korbanix.Kbx321Bew " + undoChange);
    }

    // Imports the badges, every tenth of them (from the first) in the table
    // already, and checks that each booking is reported, counted and stored as
    // one INSERT per booking would have left it: those in refused fail with
    // their status, and the first of them is the result.
    void importEveryTenthExisting(const std::vector<std::string>& badges,
                                  const std::map<std::string, int>& refused = {}) {
        for (std::size_t i = 0; i < badges.size(); i += 10) addExisting(badges[i]);
        std::string expectedLog;
        std::string expectedConsole;
        int existing = 0;
        int result = 0;
        FileImport import(ImportMode::Import, pathOptions());
        ASSERT_TRUE(import.ready());
        testing::internal::CaptureStdout();
        for (std::size_t i = 0; i < badges.size(); ++i) {
            const std::string& badge = badges[i];
            import.insertFixedWidth(bookingOf(badge), "  ");
            const auto refusal = refused.find(badge);
            if (i % 10 == 0) {
                expectedLog += existsReport(badge);
                expectedConsole += "   ID " + badge + ": Buchungssatz existiert bereits\n";
                ++existing;
            } else if (refusal != refused.end()) {
                expectedLog += failureReport(badge, refusal->second);
                expectedConsole += "  ID " + badge + ": Insert-Fehler: " + std::to_string(refusal->second) + "\n";
                if (result == 0) result = refusal->second;
            }
        }
        EXPECT_EQ(import.finish(), result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedConsole);
        EXPECT_EQ(tree.logBytes(), expectedLog);
        const int failed = static_cast<int>(refused.size());
        EXPECT_EQ(import.counts().existing, existing);
        EXPECT_EQ(import.counts().failed, failed);
        EXPECT_EQ(import.counts().inserted, static_cast<int>(badges.size()) - existing - failed);
        ASSERT_EQ(dbCommit(), 0);
        EXPECT_EQ(db.bookings().size(), badges.size() - refused.size());
    }
};

// A line given while bookings wait follows their reports, in the log and on
// the console alike, though no batch was full.
TEST_P(FileImportTest, ALineWaitsForTheReportsOfTheBookingsBeforeIt) {
    addExisting("OLD");
    FileImport import(ImportMode::Import, pathOptions());
    ASSERT_TRUE(import.ready());
    testing::internal::CaptureStdout();
    import.insertFixedWidth(bookingOf("NEW1"), "  ");
    import.insertFixedWidth(bookingOf("OLD"), "  ");
    import.log("line after %s", "two bookings");
    import.console("console after two bookings\n");
    import.insertFixedWidth(bookingOf("NEW2"), "  ");
    EXPECT_EQ(import.finish(), 0);
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(tree.logBytes(), existsReport("OLD") + "line after two bookings\r\n");
    EXPECT_EQ(console, "   ID OLD: Buchungssatz existiert bereits\nconsole after two bookings\n");
    ASSERT_EQ(dbCommit(), 0);
    EXPECT_EQ(db.bookings().size(), 3u);
}

// Reports come in the order of the bookings across many batches, a refused
// batch is redone so that each refusal belongs to its own booking, the first
// failure is the import's result, and the counts add up.
TEST_P(FileImportTest, ReportsInFileOrderAndTheFirstFailureKept) {
    refuseBadge("BAD");
    for (int i : {3, 70, 400}) addExisting("B" + std::to_string(i));
    std::string expectedLog;
    FileImport import(ImportMode::Import, pathOptions());
    ASSERT_TRUE(import.ready());
    testing::internal::CaptureStdout();
    for (int i = 0; i < 600; ++i) {
        const std::string badge = "B" + std::to_string(i);
        import.insertFixedWidth(bookingOf(badge), "  ");
        if (i == 3 || i == 70 || i == 400) expectedLog += existsReport(badge);
        if (i == 100 || i == 500) {
            import.insertFixedWidth(bookingOf("BAD"), "  ");
            expectedLog += failureReport("BAD", kConstraintFailed);
        }
        if (i == 101) {
            import.insertFixedWidth(bookingOf("B101"), "  ");  // the same booking again
            expectedLog += existsReport("B101");
        }
    }
    EXPECT_EQ(import.finish(), kConstraintFailed);
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(tree.logBytes(), expectedLog);
    EXPECT_EQ(console,
              "   ID B3: Buchungssatz existiert bereits\n"
              "   ID B70: Buchungssatz existiert bereits\n"
              "  ID BAD: Insert-Fehler: 4025\n"
              "   ID B101: Buchungssatz existiert bereits\n"
              "   ID B400: Buchungssatz existiert bereits\n"
              "  ID BAD: Insert-Fehler: 4025\n");
    const RunCounts& counts = import.counts();
    EXPECT_EQ(counts.inserted, 597);
    EXPECT_EQ(counts.existing, 4);
    EXPECT_EQ(counts.failed, 2);
    EXPECT_EQ(counts.notAttempted, 0);
    ASSERT_EQ(dbCommit(), 0);
    EXPECT_EQ(db.bookings().size(), 600u);
}

// A counter of the tool's own session so far; -1 where it cannot be read.
long sessionStatus(const char* name) {
    DbQuery query;
    const std::string statement = std::string("SHOW SESSION STATUS LIKE '") + name + "'";
    query.statement = statement.c_str();
    if (dbExecute(query) != 0) return -1;
    long value = -1;
    MYSQL_ROW row = nullptr;
    if (dbFetchRow(query, &row) == 0 && row[1] != nullptr) value = std::atol(row[1]);
    dbFreeResult(query);
    return value;
}

// Statements of the tool's own session so far, of every kind that can
// carry bookings.
long insertStatementsRun() {
    long total = 0;
    for (const char* name : {"Com_insert", "Com_stmt_execute"}) {
        const long count = sessionStatus(name);
        if (count < 0) return -1;
        total += count;
    }
    return total;
}

// A file of which every third booking exists already: each existing one is
// reported at its place, the new ones are stored, and the batches find them
// as sets, not one statement per booking (on the multi-row path as well as
// the bulk one). A booking twice within one batch, which no question before
// the insert can find, is in the test above.
TEST_P(FileImportTest, ExistingBookingsAreFoundAsASet) {
    constexpr int kBookings = 3000;
    std::string expectedLog;
    std::string expectedConsole;
    for (int i = 0; i < kBookings; i += 3) addExisting("B" + std::to_string(i));
    const long before = insertStatementsRun();
    FileImport import(ImportMode::Import, pathOptions());
    ASSERT_TRUE(import.ready());
    testing::internal::CaptureStdout();
    for (int i = 0; i < kBookings; ++i) {
        const std::string badge = "B" + std::to_string(i);
        import.insertFixedWidth(bookingOf(badge), "  ");
        if (i % 3 == 0) {
            expectedLog += existsReport(badge);
            expectedConsole += "   ID " + badge + ": Buchungssatz existiert bereits\n";
        }
    }
    EXPECT_EQ(import.finish(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expectedConsole);
    const long statements = insertStatementsRun() - before;
    EXPECT_EQ(tree.logBytes(), expectedLog);
    EXPECT_EQ(import.counts().existing, kBookings / 3);
    EXPECT_EQ(import.counts().inserted, kBookings - kBookings / 3);
    EXPECT_LT(statements, kBookings / 20) << "the existing bookings were not found as sets";
    ASSERT_EQ(dbCommit(), 0);
    EXPECT_EQ(db.bookings().size(), static_cast<std::size_t>(kBookings));
}

std::vector<std::string> numberedBadges(int count) {
    std::vector<std::string> badges;
    for (int i = 0; i < count; ++i) badges.push_back("B" + std::to_string(i));
    return badges;
}

// A file with a few existing bookings among new ones: the server skips them
// within the batch's own INSERT, with no question before each batch, and
// each is still reported at its place.
TEST_P(FileImportTest, AFewExistingBookingsAreSkippedByTheInsertItself) {
    const long selects = sessionStatus("Com_select");
    const long inserts = insertStatementsRun();
    importEveryTenthExisting(numberedBadges(6000));
    EXPECT_LT(insertStatementsRun() - inserts, 6000 / 20) << "the bookings did not go in batches";
    EXPECT_LT(sessionStatus("Com_select") - selects, 8) << "the existing bookings were asked for before each batch";
}

// Where the server skips or changes a booking of such a batch for another
// reason than its existing key (a CHECK constraint refuses it, a value too
// long for its column would be stored cut), the batch is undone and sent
// the exact way: each such booking fails as it fails alone, and nothing
// changed is stored. The same where the server tells duplicates in another
// language, which cannot be read.
TEST_P(FileImportTest, ABatchAnsweredWithMoreThanDuplicatesGoesTheExactWay) {
    constexpr int kDataTooLong = 1406;
    db.exec("ALTER TABLE Korbanix.Kbx321Bew MODIFY BewIDN VARCHAR(5) NOT NULL DEFAULT ''");
    undo.push_back("ALTER TABLE Korbanix.Kbx321Bew MODIFY BewIDN VARCHAR(50) NOT NULL DEFAULT ''");
    refuseBadge("B2507");
    std::vector<std::string> badges = numberedBadges(3000);
    badges[1505] = "B1505X";
    importEveryTenthExisting(badges, {{"B1505X", kDataTooLong}, {"B2507", kConstraintFailed}});
}

TEST_P(FileImportTest, DuplicatesToldInAnotherLanguageGiveTheSameAnswer) {
    DbQuery query;
    query.statement = "SET SESSION lc_messages = 'de_DE'";
    ASSERT_EQ(dbExecute(query), 0);
    importEveryTenthExisting(numberedBadges(3000));
}

// The first failure is the one the import met first, whatever fails after
// it. (Triggers refuse these bookings, so they go one at a time.)
TEST_P(FileImportTest, TheFirstOfDifferentFailuresIsTheResult) {
    constexpr int kSignalError = 1644;
    constexpr int kOtherError = 1366;
    db.failInsertsOfBadge("BAD", kSignalError);
    db.failInsertsOfBadge("ODD", kOtherError);
    FileImport import(ImportMode::Import, pathOptions());
    ASSERT_TRUE(import.ready());
    testing::internal::CaptureStdout();
    for (const char* badge : {"A", "BAD", "B", "ODD", "BAD", "C"}) import.insertFixedWidth(bookingOf(badge), "  ");
    EXPECT_EQ(import.finish(), kSignalError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  ID BAD: Insert-Fehler: 1644\n  ID ODD: Insert-Fehler: 1366\n  ID BAD: Insert-Fehler: 1644\n");
    EXPECT_EQ(import.counts().failed, 3);
    EXPECT_EQ(import.counts().inserted, 3);
}

// The expected report of a booking of bookingOf().
std::string reportOf(const std::string& badge, int status, const Values& values) {
    const std::string head = status == kDuplicateRow ? "ID " + badge + ": Buchungssatz existiert bereits\r\n"
                                                     : "\r\nInsert-Fehler: " + std::to_string(status) + "\r\n";
    return head + "ID: " + badge + ", Terminal: T1, Datum: 20240102, Uhrzeit: " + values.time + ", Art: " + values.art +
           "\r\n";
}

// Imports 16 bookings B0..B15 with the base values, then the bookings of
// `second`, and checks that exactly the named ones are reported, with
// their status (and that the import's result is the first failure).
void importAndExpect(FileImport& import, const Values& base, const std::vector<std::pair<std::string, Values>>& second,
                     const std::map<std::string, int>& reported, const std::set<std::string>& existingFirst,
                     TestTree& tree) {
    std::string expectedLog;
    int result = 0;
    for (int i = 0; i < 16; ++i) {
        const std::string badge = "B" + std::to_string(i);
        import.insertFixedWidth(bookingOf(badge, base), "  ");
        if (existingFirst.count(badge) != 0) expectedLog += reportOf(badge, kDuplicateRow, base);
    }
    for (const auto& [badge, values] : second) {
        import.insertFixedWidth(bookingOf(badge, values), "  ");
        const auto report = reported.find(badge);
        if (report == reported.end()) continue;
        expectedLog += reportOf(badge, report->second, values);
        if (result == 0 && report->second != kDuplicateRow) result = report->second;
    }
    EXPECT_EQ(import.finish(), result);
    EXPECT_EQ(tree.logBytes(), expectedLog);
}

std::set<std::string> firstSixteen() {
    std::set<std::string> badges;
    for (int i = 0; i < 16; ++i) badges.insert("B" + std::to_string(i));
    return badges;
}

// A booking the SELECT finds by converting its text into the key column's
// type, or one whose other value the column refuses: the server would
// refuse its INSERT before it looked at the key, so it is told refused, as
// one INSERT per booking tells it, not existing. The batch before it met
// nothing but existing bookings, so that this one asks the SELECT first.
TEST_P(FileImportTest, AFoundBookingTheServerWouldRefuseIsToldRefused) {
    const struct {
        const char* what;
        const char* change;
        const char* undoChange;
        Values base;
        Values stored;
        Values sent;
        int status;
    } cases[] = {
        {"an INT reader, text after the digits",
         "MODIFY BewLID INT NOT NULL DEFAULT 0",
         "MODIFY BewLID VARCHAR(5) NOT NULL DEFAULT ''",
         {"1"},
         {"5"},
         {"5x"},
         1265},
        {"an INT reader, empty",
         "MODIFY BewLID INT NOT NULL DEFAULT 0",
         "MODIFY BewLID VARCHAR(5) NOT NULL DEFAULT ''",
         {"1"},
         {"0"},
         {""},
         1366},
        {"a DATETIME time of 13 digits",
         "MODIFY BewUhr DATETIME NOT NULL",
         "MODIFY BewUhr VARCHAR(19) NOT NULL DEFAULT ''",
         {},
         {},
         {"", "2024010208000"},
         1292},
        {"a booking type too long",
         "MODIFY BewArt VARCHAR(2) NOT NULL DEFAULT ''",
         "MODIFY BewArt VARCHAR(3) NOT NULL DEFAULT ''",
         {"", "20240102080000", "K5"},
         {"", "20240102080000", "K5"},
         {"", "20240102080000", "UEG"},
         1406},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.resetTables();
        changeTable(c.change, c.undoChange);
        for (int i = 0; i < 16; ++i) addExisting("B" + std::to_string(i), c.base);
        addExisting("S", c.stored);
        std::vector<std::pair<std::string, Values>> second;
        for (int i = 0; i < 20; ++i) second.push_back({"N" + std::to_string(i), c.base});
        second.insert(second.begin() + 10, {"S", c.sent});
        {
            FileImport import(ImportMode::Import, pathOptions());
            ASSERT_TRUE(import.ready());
            testing::internal::CaptureStdout();
            importAndExpect(import, c.base, second, {{"S", c.status}}, firstSixteen(), tree);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(import.counts().failed, 1);
            EXPECT_EQ(import.counts().inserted, 20);
        }
        ASSERT_EQ(dbCommit(), 0);
        EXPECT_EQ(db.bookings().size(), 16u + 1u + 20u);
        std::remove(tree.logPath().c_str());
        // Back as it was, for the next case.
        db.exec(undo.back());
        undo.pop_back();
    }
}

// A warning of a skipped duplicate shows the key as the server keeps it: a
// prefix of the badge, a CHAR badge without its trailing blanks. Such a
// warning could name another booking of the batch than the one skipped, so
// it names none: the batch is told the exact way. The batch before met one
// existing booking in 16, so that this one would skip them in its INSERT.
TEST_P(FileImportTest, AKeyTheWarningShowsOtherwiseNamesNoBooking) {
    const struct {
        const char* what;
        const char* change;
        const char* undoChange;
        const char* first;
        const char* second;
    } cases[] = {
        {"a prefix of the badge in the key",
         "DROP KEY BewBuchung, ADD UNIQUE KEY BewBuchung (BewTID, BewIDN(6), BewUhr, BewLID, BewSrc)",
         "DROP KEY BewBuchung, ADD UNIQUE KEY BewBuchung (BewTID, BewIDN, BewUhr, BewLID, BewSrc)", "PQRSTU",
         "PQRSTU1"},
        {"a CHAR badge", "MODIFY BewIDN CHAR(50) NOT NULL DEFAULT ''", "MODIFY BewIDN VARCHAR(50) NOT NULL DEFAULT ''",
         "123", "123 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.resetTables();
        changeTable(c.change, c.undoChange);
        addExisting("B0");
        std::vector<std::pair<std::string, Values>> second;
        for (int i = 0; i < 20; ++i) second.push_back({"N" + std::to_string(i), Values{}});
        second.insert(second.begin() + 5, {c.first, Values{}});
        second.insert(second.begin() + 12, {c.second, Values{}});
        {
            FileImport import(ImportMode::Import, pathOptions());
            ASSERT_TRUE(import.ready());
            testing::internal::CaptureStdout();
            importAndExpect(import, Values{}, second, {{c.second, kDuplicateRow}}, {"B0"}, tree);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(import.counts().existing, 2);
        }
        ASSERT_EQ(dbCommit(), 0);
        EXPECT_EQ(db.bookings().size(), 16u + 21u);
        std::remove(tree.logPath().c_str());
        db.exec(undo.back());
        undo.pop_back();
    }
}

// Whether the tool's own session has been in one statement for a while,
// asked on another: here, only a lock wait takes it that long.
bool toolSessionWaits(TestDb& observer) {
    const DbValue waiting = observer.scalar(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE COMMAND <> 'Sleep' AND TIME_MS > 500 "
        "AND ID = " +
        std::to_string(mysql_thread_id(dbConnection)));
    return waiting.has_value() && *waiting != "0";
}

// "existiert bereits" means that the row is there when the file is
// committed, as one INSERT per booking meant it: that INSERT waits for a
// row another session has not committed yet, and meets the row as it is
// now, not as the transaction first saw it. Under READ UNCOMMITTED another
// session's row that it then rolls back is no existing booking; under
// REPEATABLE READ a row deleted after the transaction began is none either.
TEST_P(FileImportTest, AnExistingBookingIsTheRowThereAtTheCommit) {
    for (int i = 0; i < 16; ++i) addExisting("B" + std::to_string(i));
    std::vector<std::pair<std::string, Values>> second;
    for (int i = 0; i < 20; ++i) second.push_back({"N" + std::to_string(i), Values{}});
    second.insert(second.begin() + 3, {"UNCOMMITTED", Values{}});
    second.insert(second.begin() + 8, {"DELETED", Values{}});
    addExisting("DELETED");

    for (const char* level : {"READ UNCOMMITTED", "REPEATABLE READ"}) {
        SCOPED_TRACE(level);
        DbQuery query;
        const std::string isolation = std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") + level;
        query.statement = isolation.c_str();
        ASSERT_EQ(dbExecute(query), 0);

        // Another session's booking, not committed; rolled back once the
        // tool waits for it.
        TestDb other;
        ASSERT_TRUE(other.exec("START TRANSACTION"));
        ASSERT_TRUE(
            other.exec("INSERT INTO Korbanix.Kbx321Bew (BewIDN, BewTID, BewDtm, BewUhr, BewArt, BewSrc) "
                       "VALUES ('UNCOMMITTED', 'T1', '20240102', '20240102080000', 'K05', '62p')"));
        std::atomic<bool> waited{false};
        std::thread rollBack([&] {
            TestDb observer;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!toolSessionWaits(observer) && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            waited = toolSessionWaits(observer);
            other.exec("ROLLBACK");
        });
        {
            FileImport import(ImportMode::Import, pathOptions());
            ASSERT_TRUE(import.ready());
            testing::internal::CaptureStdout();
            std::string expectedLog;
            for (int i = 0; i < 16; ++i) {
                const std::string badge = "B" + std::to_string(i);
                import.insertFixedWidth(bookingOf(badge), "  ");
                expectedLog += reportOf(badge, kDuplicateRow, Values{});
            }
            // The first batch went: the transaction's view is taken. The
            // booking is deleted after it (found on its key: the rows the
            // tool met are locked).
            db.exec(
                "DELETE FROM Korbanix.Kbx321Bew WHERE BewTID = 'T1' AND BewIDN = 'DELETED' AND BewUhr = "
                "'20240102080000' AND BewLID = '' AND BewSrc = '62p'");
            for (const auto& [badge, values] : second) import.insertFixedWidth(bookingOf(badge, values), "  ");
            EXPECT_EQ(import.finish(), 0);
            rollBack.join();
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(tree.logBytes(), expectedLog);
            EXPECT_EQ(import.counts().inserted, 22);
        }
        EXPECT_TRUE(waited) << "the tool did not wait for the uncommitted row";
        ASSERT_EQ(dbCommit(), 0);
        EXPECT_EQ(db.bookings().size(), 16u + 22u);
        // The same start for the next level.
        std::remove(tree.logPath().c_str());
        db.exec("DELETE FROM Korbanix.Kbx321Bew WHERE BewIDN NOT LIKE 'B%'");
        addExisting("DELETED");
    }
}

// A run whose first bookings need no master data asks about the master-data
// tables with its first lookup, and decides on their answer whether its
// lookups may use the memo.
TEST_P(FileImportTest, TheMasterDataTablesAreAskedAboutWithTheFirstLookup) {
    for (const bool readersTransactional : {true, false}) {
        SCOPED_TRACE(readersTransactional ? "reader table InnoDB" : "reader table MyISAM");
        if (!readersTransactional) {
            db.exec("ALTER TABLE Korbanix.Kbx401Zls ENGINE=MyISAM");
            undo.push_back("ALTER TABLE Korbanix.Kbx401Zls ENGINE=InnoDB");
        }
        FileImport import(ImportMode::Import, pathOptions());
        ASSERT_TRUE(import.ready());
        import.insertFixedWidth(bookingOf("M1"), "  ");
        EXPECT_FALSE(import.server().masterDataKnown);
        EXPECT_EQ(import.memo() != nullptr, readersTransactional);
        EXPECT_TRUE(import.server().masterDataKnown);
        EXPECT_EQ(import.server().masterDataTransactional, readersTransactional);
        EXPECT_EQ(import.finish(), 0);
        ASSERT_EQ(dbRollBack(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, FileImportTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "MultiRow" : "Bulk"; });

}  // namespace
