/*
 * Checks the functions that fill a Buchungssatz from one raw record of each source type:
 * fixed-width 62p, 50p and 40p bytes, or a dta line split into a StringList, plus setFunctionKey.
 * Each test starts from a record of 'Z' bytes and passes the raw bytes in a heap copy of exactly
 * the record's size, so an unwritten field or a read past the end shows. fieldsOf turns a record
 * into name/value strings for whole or partial comparison. Besides filling the record, fill50p
 * returns the cost-centre number, and fill40p and fillDta return the reader number and a canteen
 * flag.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "booking/buchungssatz.h"
#include "formats/record_fill.h"
#include "formats/split_line.h"
#include "formats/string_list.h"

namespace {

using Fields = std::map<std::string, std::string>;

// BewSta is the only number and goes through std::to_string, so a fill that leaves its 'Z' bytes
// shows as a value other than 0.
Fields fieldsOf(const Buchungssatz& r) {
    return {{"BewSch", r.BewSch}, {"BewTID", r.BewTID}, {"BewLID", r.BewLID},
            {"BewIDN", r.BewIDN}, {"BewSto", r.BewSto}, {"BewDtm", r.BewDtm},
            {"BewUhr", r.BewUhr}, {"BewLfn", r.BewLfn}, {"BewArt", r.BewArt},
            {"BewTas", r.BewTas}, {"BewEra", r.BewEra}, {"BewKze", r.BewKze},
            {"BewBer", r.BewBer}, {"BewErq", r.BewErq}, {"BewSta", std::to_string(r.BewSta)},
            {"BewKst", r.BewKst}, {"BewQua", r.BewQua}, {"BewRes", r.BewRes},
            {"BewSrc", r.BewSrc}};
}

// Only the fields named in expected are compared.
void expectFields(const Buchungssatz& record, const Fields& expected) {
    const Fields actual = fieldsOf(record);
    // at() throws for a name fieldsOf does not know, so a misspelt field name fails the test
    // instead of comparing with nothing.
    for (const auto& [name, value] : expected) EXPECT_EQ(actual.at(name), value) << name;
}

// A record that is dirty everywhere, so that a fill must clear it.
Buchungssatz dirtyRecord() {
    Buchungssatz record;
    std::memset(&record, 'Z', sizeof record);
    return record;
}

// The record bytes on the heap with nothing behind them, so that a read past
// the record shows up under a memory checker.
std::unique_ptr<char[]> exactBytes(const std::string& bytes) {
    std::unique_ptr<char[]> copy(new char[bytes.size()]);
    std::memcpy(copy.get(), bytes.data(), bytes.size());
    return copy;
}

std::string record62p(const std::string& badge, const std::string& date = "311224235959") {
    // 33 bytes: DDMMYYhhmmss, BewLfn (3), BewLID (2), BewErq (2), the 13-byte badge and BewEra
    // (1).
    std::string bytes = date + "123" + "05" + "ab" + badge + "X";
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(widths::kRecord62p));
    return bytes;
}

TEST(Fill62p, WholeRecord) {
    Buchungssatz record = dirtyRecord();
    // 311224235959 becomes BewDtm 20241231000000 and BewUhr 20241231235959: 20 goes before the
    // two-digit year and the date is reordered to year, month, day. Trailing blanks of the badge
    // are cut, and fields 62p has no source for are emptied.
    fill62p(record, exactBytes(record62p("815          ")).get(), "T62");
    EXPECT_EQ(fieldsOf(record), (Fields{{"BewSch", ""},
                                        {"BewTID", "T62"},
                                        {"BewLID", "05"},
                                        {"BewIDN", "815"},
                                        {"BewSto", "0"},
                                        {"BewDtm", "20241231000000"},
                                        {"BewUhr", "20241231235959"},
                                        {"BewLfn", "123"},
                                        {"BewArt", ""},
                                        {"BewTas", ""},
                                        {"BewEra", "X"},
                                        {"BewKze", ""},
                                        {"BewBer", ""},
                                        {"BewErq", "ab"},
                                        {"BewSta", "0"},
                                        {"BewKst", ""},
                                        {"BewQua", ""},
                                        {"BewRes", ""},
                                        {"BewSrc", "62p"}}));
}

TEST(Fill62p, BadgeAndNulBytes) {
    const std::string nul(1, '\0');
    // An empty badge, from a leading NUL or from only blanks and tabs, is stored as one blank, and
    // leading blanks stay. A NUL in the year leaves out that part only: empty year, month 12 and
    // day 31 give 201231 with no 000000, and BewUhr appends 235959. All-NUL bytes give 20 for both
    // date fields; 0xFF bytes pass through unchanged.
    const struct {
        std::string bytes;
        Fields expected;
    } cases[] = {
        {record62p(nul + "815        x"), {{"BewIDN", " "}}},
        {record62p(std::string(13, ' ')), {{"BewIDN", " "}}},
        {record62p(" \t \t         "), {{"BewIDN", " "}}},
        {record62p("  815        "), {{"BewIDN", "  815"}}},
        {record62p("81" + nul + "5         "), {{"BewIDN", "81"}}},
        {record62p("1234567890123"), {{"BewIDN", "1234567890123"}}},
        // A NUL inside a field ends that field only.
        {record62p("815          ", "3112" + nul + "4235959"),
         {{"BewDtm", "201231"}, {"BewUhr", "201231235959"}, {"BewLfn", "123"}}},
        {std::string(33, '\0'),
         {{"BewIDN", " "}, {"BewDtm", "20"}, {"BewUhr", "20"}, {"BewLfn", ""}, {"BewEra", ""}, {"BewSto", "0"}}},
        {std::string(33, '\xFF'),
         {{"BewDtm",
           "20\xFF\xFF\xFF\xFF\xFF\xFF"
           "000000"},
          {"BewEra", "\xFF"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Buchungssatz record = dirtyRecord();
        fill62p(record, exactBytes(c.bytes).get(), "T62");
        expectFields(record, c.expected);
    }
}

// 32 bytes: DDMMYY, hhmmss, the 13-byte badge and the 7-byte cost-centre field; 010299 gives the
// year 2099.
std::string record50p(const std::string& costCentre, const std::string& badge = "4711         ") {
    std::string bytes =
        "010299"
        "073000" +
        badge + costCentre;
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(widths::kRecord50p));
    return bytes;
}

TEST(Fill50p, RecordAndCostCentreNumber) {
    Buchungssatz record = dirtyRecord();
    // The number is only returned: BewKst stays empty, as do BewLID and BewLfn.
    EXPECT_EQ(fill50p(record, exactBytes(record50p("0000012")).get(), "T50"), 12);
    expectFields(record, {{"BewTID", "T50"},
                          {"BewIDN", "4711"},
                          {"BewDtm", "20990201000000"},
                          {"BewUhr", "20990201073000"},
                          {"BewSto", "0"},
                          {"BewSrc", "50p"},
                          {"BewLID", ""},
                          {"BewLfn", ""},
                          {"BewKst", ""},
                          {"BewTas", ""},
                          {"BewArt", ""}});

    const std::string nul(1, '\0');
    // The cost-centre field is read as a leading integer: whitespace (tab and newline included)
    // skipped, an optional sign, then digits up to the first other byte or NUL; no digits gives 0.
    const std::pair<std::string, std::int32_t> numbers[] = {
        {"0000012", 12},           {"  12   ", 12}, {"       ", 0},       {"abc    ", 0},
        {"-5     ", -5},           {"+7x1234", 7},  {"9999999", 9999999}, {"\t\n 3   ", 3},
        {"12" + nul + "4567", 12}, {"1 2    ", 1},
    };
    for (const auto& [bytes, number] : numbers) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(fill50p(record, exactBytes(record50p(bytes)).get(), "T50"), number);
    }
}

// 29 bytes: badge (13), DDMMYY, hhmmss, the code character, the two-byte reader and BewBer.
std::string record40p(char code, const std::string& reader = "05", char ber = '1') {
    std::string bytes =
        "815          "
        "311224"
        "235959" +
        std::string(1, code) + reader + std::string(1, ber);
    EXPECT_EQ(bytes.size(), static_cast<std::size_t>(widths::kRecord40p));
    return bytes;
}

TEST(Fill40p, Record) {
    Buchungssatz record = dirtyRecord();
    const Fill40p fill = fill40p(record, exactBytes(record40p('3')).get(), "T40");
    EXPECT_EQ(fill.reader, 5);
    EXPECT_EQ(fill.functionKey, 3);
    EXPECT_FALSE(fill.canteen);
    expectFields(record, {{"BewTID", "T40"},
                          {"BewLID", "05"},
                          {"BewIDN", "815"},
                          {"BewDtm", "20241231000000"},
                          {"BewUhr", "20241231235959"},
                          {"BewKze", "3"},
                          {"BewBer", "1"},
                          {"BewTas", "03"},
                          {"BewSto", "0"},
                          {"BewSrc", "40p"},
                          {"BewArt", ""},
                          {"BewLfn", ""},
                          {"BewKst", ""},
                          {"BewEra", ""}});
}

TEST(Fill40p, CodeCharacterToFunctionKey) {
    // Digits 0 to 9 map to keys 0 to 9 and upper-case A to G to 10 to 16; any other byte gives 99,
    // which leaves BewTas empty. K marks a canteen booking, whose key is not checked; a NUL code
    // leaves BewKze empty.
    const struct {
        char code;
        std::int32_t key;
        const char* tas;
        bool canteen;
    } cases[] = {
        {'0', 0, "00", false}, {'9', 9, "09", false}, {'A', 10, "10", false}, {'G', 16, "16", false},
        {'g', 99, "", false},  {'H', 99, "", false},  {' ', 99, "", false},   {'\xE4', 99, "", false},
        {'\0', 99, "", false}, {'K', 99, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("code ") + c.code);
        Buchungssatz record = dirtyRecord();
        const Fill40p fill = fill40p(record, exactBytes(record40p(c.code)).get(), "T40");
        EXPECT_EQ(fill.canteen, c.canteen);
        if (!c.canteen) {
            EXPECT_EQ(fill.functionKey, c.key);
        }
        EXPECT_STREQ(record.BewTas, c.tas);
        EXPECT_EQ(std::string(record.BewKze), c.code != '\0' ? std::string(1, c.code) : std::string());
        // A canteen booking reaches the hand-off before it gets BewSto.
        EXPECT_STREQ(record.BewSto, c.canteen ? "" : "0");
    }
}

TEST(Fill40p, ReaderNumber) {
    // The reader is the two bytes read as a leading integer, with a NUL first byte giving 0;
    // BewLID holds the bytes up to the first NUL.
    const std::pair<std::string, std::int32_t> cases[] = {
        {"05", 5}, {" 5", 5}, {"ab", 0}, {"33", 33}, {"-1", -1}, {std::string(1, '\0') + "7", 0},
    };
    for (const auto& [reader, number] : cases) {
        SCOPED_TRACE(reader);
        Buchungssatz record = dirtyRecord();
        EXPECT_EQ(fill40p(record, exactBytes(record40p('1', reader)).get(), "T40").reader, number);
        EXPECT_EQ(std::string(record.BewLID), reader.substr(0, reader.find('\0')));
    }
}

TEST(FunctionKey, OnlyKeysThatFitBewTas) {
    // Only keys whose decimal text has at most two characters are written, and 99 is left out as
    // well: 0 becomes 00 and -5 stays -5, while 99, 100 and -10 give an empty BewTas.
    const std::pair<std::int32_t, const char*> cases[] = {
        {7, "07"}, {0, "00"}, {98, "98"}, {99, ""}, {100, ""}, {-5, "-5"}, {-9, "-9"}, {-10, ""}, {INT32_MIN, ""},
    };
    for (const auto& [key, tas] : cases) {
        Buchungssatz record{};
        setFunctionKey(record, key);
        EXPECT_STREQ(record.BewTas, tas) << key;
    }
}

struct DtaResult {
    FillDta fill;
    Buchungssatz record;
};

// The result is value-initialised, so fill stays zeroed when splitLine gives no list; the record
// is made dirty only afterwards.
DtaResult fillLine(const std::string& line) {
    StringList* list = splitLine(line.c_str());
    EXPECT_NE(list, nullptr);
    DtaResult result{};
    result.record = dirtyRecord();
    if (list != nullptr) {
        EXPECT_GE(list->itemCount, 8);
        result.fill = fillDta(result.record, *list);
    }
    listFree(list);
    return result;
}

TEST(FillDta, ExampleLine) {
    // Fields in order: terminal, reader, badge, date, time, BewArt, BewEra and the SO= station,
    // which goes to BewSto. The date gets 000000 appended.
    const DtaResult r = fillLine("T1,3,815,20240131,20240131123456,K05,000,SO=12\n");
    EXPECT_EQ(fieldsOf(r.record), (Fields{{"BewSch", ""},
                                          {"BewTID", "T1"},
                                          {"BewLID", "3"},
                                          {"BewIDN", "815"},
                                          {"BewSto", "12"},
                                          {"BewDtm", "20240131000000"},
                                          {"BewUhr", "20240131123456"},
                                          {"BewLfn", ""},
                                          {"BewArt", "K05"},
                                          {"BewTas", ""},
                                          {"BewEra", "000"},
                                          {"BewKze", ""},
                                          {"BewBer", ""},
                                          {"BewErq", ""},
                                          {"BewSta", "0"},
                                          {"BewKst", ""},
                                          {"BewQua", ""},
                                          {"BewRes", ""},
                                          {"BewSrc", "dta"}}));
    EXPECT_EQ(r.fill.reader, 3);
    EXPECT_FALSE(r.fill.canteen);
    EXPECT_FALSE(r.fill.hasCostCentreNumber);
}

TEST(FillDta, StationAndCanteenRouting) {
    // A canteen booking needs BewArt to begin with K01, K02 or K03 together with one of the
    // stations listed here with nothing after it: K021 with 37136 routes, K04 or station 371360
    // does not. BewSto takes the text after the case-sensitive SO=, is 0 when that is missing or
    // empty, and holds at most eight characters.
    const struct {
        std::string art;
        std::string field8;
        const char* sto;
        bool canteen;
    } cases[] = {
        {"K02", "SO=37136", "37136", true},    {"K03", "SO=36292", "36292", true},
        {"K01", "SO=37136", "37136", true},    {"K04", "SO=37136", "37136", false},
        {"K02", "SO=12", "12", false},         {"K02", "SO=", "0", false},
        {"K02", "XY=5", "0", false},           {"K02", "so=37136", "0", false},
        {"K02", "SO=371360", "371360", false}, {"K01X", "SO=37136", "37136", true},
        {"K01 ", "SO=37136", "37136", true},   {"K021", "SO=37136", "37136", true},
        {"K02", "SO=37136 ", "37136 ", false}, {"K02", "SO=123456789", "12345678", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.art + " " + c.field8);
        const DtaResult r = fillLine("T1,3,815,20240131,20240131123456," + c.art + ",100," + c.field8 + "\n");
        EXPECT_STREQ(r.record.BewSto, c.sto);
        EXPECT_EQ(r.fill.canteen, c.canteen);
    }
}

TEST(FillDta, Extension) {
    // A ninth field Kostenstelle= followed by any text sets hasCostCentreNumber, read as a leading
    // integer (abc gives 0); VonBis= fills BewRes, cut to 136 characters. Both prefixes are
    // case-sensitive, an empty ninth field hides a tenth, and BewKst is never set.
    const struct {
        std::string field9;
        bool hasNumber;
        std::int32_t number;
        std::string res;
    } cases[] = {
        {",Kostenstelle=12", true, 12, ""},
        {",Kostenstelle=", false, 0, ""},
        {",Kostenstelle=abc", true, 0, ""},
        {",Kostenstelle= -7x", true, -7, ""},
        {",kostenstelle=12", false, 0, ""},
        {",VonBis=08-16", false, 0, "08-16"},
        {",VonBis=", false, 0, ""},
        {",VONBIS=08-16", false, 0, ""},
        {",VonBis=" + std::string(200, 'v'), false, 0, std::string(136, 'v')},
        {",,Kostenstelle=12", false, 0, ""},
        {"", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field9);
        const DtaResult r = fillLine("T1,3,815,20240131,20240131123456,K05,000,SO=12" + c.field9 + "\n");
        EXPECT_EQ(r.fill.hasCostCentreNumber, c.hasNumber);
        if (c.hasNumber) {
            EXPECT_EQ(r.fill.costCentreNumber, c.number);
        }
        EXPECT_EQ(std::string(r.record.BewRes), c.res);
        EXPECT_STREQ(r.record.BewKst, "");
    }
}

TEST(FillDta, FieldsAreKeptWithinTheRecord) {
    const std::string longId(60, 'i');
    // Each field is cut to its width in the record (BewLID 5, BewIDN 50, BewUhr 19, BewArt 3,
    // BewEra 3) while the reader is parsed from the whole field. A date of eight or more
    // characters gets 000000 over positions 9 to 14 and keeps what follows: 2024013112345678
    // becomes 2024013100000078.
    const DtaResult r = fillLine(std::string(249, 't') + ",1234567," + longId +
                                 ",2024013112345678,123456789012345678901,ABCDE,10000,SO=1\n");
    expectFields(r.record, {{"BewTID", std::string(249, 't')},
                            {"BewLID", "12345"},
                            {"BewIDN", std::string(50, 'i')},
                            {"BewDtm", "2024013100000078"},
                            {"BewUhr", "1234567890123456789"},
                            {"BewArt", "ABC"},
                            {"BewEra", "100"}});
    EXPECT_EQ(r.fill.reader, 1234567);

    // An empty badge, quoted or not, becomes one blank while a quoted badge keeps its blanks; a
    // date under eight characters is stored as is, and 20240131XY loses XY under the zeros.
    const struct {
        std::string field3;
        std::string field4;
        const char* idn;
        const char* dtm;
    } cases[] = {
        {"", "20240131", " ", "20240131000000"},
        {" ", "2024", " ", "2024"},
        {"\"\"", "20240131XY", " ", "20240131000000"},
        {"\" 8 \"", "", " 8 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field3 + "|" + c.field4);
        const DtaResult d = fillLine("T1,3," + c.field3 + "," + c.field4 + ",x,K05,000,SO=12\n");
        EXPECT_STREQ(d.record.BewIDN, c.idn);
        EXPECT_STREQ(d.record.BewDtm, c.dtm);
    }
}

}  // namespace
