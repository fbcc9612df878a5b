// Whole runs where every source type is held to the same check, one table
// over the types: the row a single booking completes, values stored exactly
// as read, and the running number after 999.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/whole_run.h"

namespace {

// A run of one source file of a type on terminal T1, with the master data
// the table sets up first.
struct SourceCase {
    const char* name;  // the test's name suffix
    const char* type;  // the type argument
    void (*masterData)(TestDb& db);
    std::string bytes;
};

void noMasterData(TestDb&) {}

// The type's name is the name of its test and what a failure prints of it.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

struct RowCase : SourceCase {
    DbRow row;  // the one row the run leaves
};

void PrintTo(const RowCase& c, std::ostream* os) {
    *os << c.name;
}

class CompletedRow : public WholeRun, public ::testing::WithParamInterface<RowCase> {};

// One booking makes one row, each column filled from the record or from
// master data as its type says; the run is silent.
TEST_P(CompletedRow, OneBookingFillsEveryColumn) {
    const RowCase& c = GetParam();
    c.masterData(db);
    TestTree tree;
    const ToolResult run = importFile(tree, c.type, c.bytes);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(importLog(tree, c.type), "");
    EXPECT_EQ(db.bookings(), std::vector<DbRow>{c.row});
}

// A vector, as the tables below: of a static array of these (a base holding
// a std::string) GCC 12 at -O3 takes the clean-up code for a read of an
// element not yet built and warns (maybe-uninitialized).
const std::vector<RowCase> kRowCases = {
    // Every value comes from the record itself: no master data at all.
    {{"62p", "62p", noMasterData, record62p("815", "123", "07", "AB", "X")},
     {"", "T1", "07", "815", "0", std::nullopt, kDtm, kUhr, "123", "", "", "X", "", "", "AB", "0", "", "62p", ""}},
    // The cost centre comes from the record's number, the function key is
    // the terminal's default key. Type argument in lower case, a number
    // with leading zeros.
    {{"50p", "50p", addStandardMasterData, record50p("815", "0000012")},
     {"", "T1", "", "815", "0", "KST12", kDtm, kUhr, "1", "P07", "07", "", "", "", "", "0", "", "50p", ""}},
    // The cost centre comes from the reader, the function key from the code
    // character.
    {{"40p", "40p", addStandardMasterData, record40p("815", '3', "01", '1')},
     {"", "T1", "01", "815", "0", "KST12", kDtm, kUhr, "1", "K03", "03", "", "3", "1", "", "0", "", "40p", ""}},
    // The line names its terminal T7 while the run is for T1: the row takes
    // the line's terminal, the master-data lookups the run's.
    {{"dta", "dta", addDtaMasterData, dtaLine("815")},
     {"", "T7", "3", "815", "12", "KST7", "20240102000000", "20240102080000", "1", "K05", "", "000", "", "", "", "0",
      "", "dta", ""}},
};

INSTANTIATE_TEST_SUITE_P(EveryType, CompletedRow, ::testing::ValuesIn(kRowCases), caseName<RowCase>);

struct StoredCase : SourceCase {
    std::vector<DbValue> badges;  // BewIDN of the rows, in file order
};

void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredAsRead : public WholeRun, public ::testing::WithParamInterface<StoredCase> {};

// The badge is stored as the record holds it: quotes, backslashes and the
// other bytes below are data like any other.
TEST_P(StoredAsRead, BadgesAreStoredAsRead) {
    const StoredCase& c = GetParam();
    c.masterData(db);
    TestTree tree;
    const ToolResult run = importFile(tree, c.type, c.bytes);
    EXPECT_EQ(run.exitCode, 0) << run.stdoutBytes;
    EXPECT_EQ(importLog(tree, c.type), "");
    EXPECT_EQ(column(db.bookings(), kIDN), c.badges);
}

// 62p: cut behind the badge's last character that is neither blank nor tab;
// line-end and Ctrl-Z bytes and bytes above 0x7F are data too.
StoredCase badges62p() {
    const struct {
        std::string field;
        std::string stored;
    } cases[] = {
        {"815", "815"},
        {"815\t \t", "815"},
        {" 815", " 815"},
        {"1234567890123", "1234567890123"},
        {std::string("81\0 5", 5), "81"},
        {std::string("\0"
                     "815",
                     4),
         " "},
        {"", " "},  // all blanks
        {"O'Brien", "O'Brien"},
        {"C:\\x\\", "C:\\x\\"},
        {"M\xE4ller", "M\xE4ller"},
        {"A\r\nB\x1A"
         "C",
         "A\r\nB\x1A"
         "C"},
    };
    StoredCase stored{{"62p", "62p", noMasterData, ""}, {}};
    int reader = 10;
    for (const auto& c : cases) {
        // Each its own reader, so that badges stored alike stay apart.
        stored.bytes += record62p(c.field, "001", std::to_string(reader++));
        stored.badges.push_back(c.stored);
    }
    return stored;
}

const std::vector<StoredCase> kStoredCases = {
    badges62p(),
    {{"dta", "dta", addDtaMasterData, dtaLine("O'B\\x'") + dtaLine("\\")}, {"O'B\\x'", "\\"}},
};

INSTANTIATE_TEST_SUITE_P(EveryType, StoredAsRead, ::testing::ValuesIn(kStoredCases), caseName<StoredCase>);

struct NumberCase : SourceCase {
    std::size_t bookings;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
    *os << c.name;
}

class RunningNumber : public WholeRun, public ::testing::WithParamInterface<NumberCase> {};

// The types whose importer counts BewLfn itself (62p takes it from the
// record) count 1 to 999 and go on with 1.
TEST_P(RunningNumber, Follows999WithOne) {
    const NumberCase& c = GetParam();
    c.masterData(db);
    TestTree tree;
    ASSERT_EQ(importFile(tree, c.type, c.bytes).exitCode, 0);
    const std::vector<DbValue> numbers = column(db.bookings(), kLfn);
    ASSERT_EQ(numbers.size(), c.bookings);
    EXPECT_EQ(numbers[0], "1");
    EXPECT_EQ(numbers[1], "2");
    EXPECT_EQ(numbers[99], "100");
    EXPECT_EQ(numbers[998], "999");
    EXPECT_EQ(numbers[999], "1");
    if (c.bookings > 1000) {
        EXPECT_EQ(numbers[1000], "2");
    }
}

NumberCase fixedWidthNumbers(const char* name, const char* type, std::string (*record)(const std::string&)) {
    NumberCase c{{name, type, addStandardMasterData, ""}, 1000};
    for (int i = 0; i < 1000; ++i) c.bytes += record("B" + std::to_string(i));
    return c;
}

NumberCase dtaNumbers() {
    NumberCase c{{"dta", "dta", addDtaMasterData, ""}, 1001};
    for (int badge = 1; badge <= 1001; ++badge) c.bytes += dtaLine(std::to_string(badge));
    return c;
}

const std::vector<NumberCase> kNumberCases = {
    fixedWidthNumbers("50p", "50P", standard50p),
    fixedWidthNumbers("40p", "40P", standard40p),
    dtaNumbers(),
};

INSTANTIATE_TEST_SUITE_P(EveryType, RunningNumber, ::testing::ValuesIn(kNumberCases), caseName<NumberCase>);

}  // namespace
