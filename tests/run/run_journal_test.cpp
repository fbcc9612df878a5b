// The journal's text: JSON escapes, Windows-1252 as UTF-8, bounded
// building, and the RFC 3339 time with its offset.
#include <gtest/gtest.h>

#include <string>

#include "run/json_text.h"
#include "run/run_journal.h"

namespace {

std::string asString(const char* text, std::size_t maxBytes = static_cast<std::size_t>(-1)) {
    char out[256];
    JsonText json(out, sizeof out);
    json.string(text, maxBytes);
    EXPECT_TRUE(json.complete());
    return std::string(out, json.length());
}

TEST(JsonText, EscapesWhatJsonAsksAndConvertsTheCodePage) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"", "\"\""},
        {"T1", "\"T1\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\r\ttab", "\"line\\nfeed\\r\\ttab\""},
        // Every other control below 0x20 by its number; DEL may stand.
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        // Latin-1 letters, the code page's own 0x80-0x9F, and a byte it
        // leaves free (a C1 control, which JSON takes as it is).
        {"\xe4\xfc\xdf\xff", "\"\xc3\xa4\xc3\xbc\xc3\x9f\xc3\xbf\""},
        {"\x80\x9f\x85", "\"\xe2\x82\xac\xc5\xb8\xe2\x80\xa6\""},
        {"\x81\x8d", "\"\xc2\x81\xc2\x8d\""},
    };
    for (const auto& c : cases) EXPECT_EQ(asString(c.text), c.json) << c.text;
    EXPECT_EQ(asString(nullptr), "null");
}

TEST(JsonText, CutsALongTextAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(asString("abcdef", 3), "\"abc\"");
    EXPECT_EQ(asString("\xe4\xe4\xe4", 2), "\"\xc3\xa4\xc3\xa4\"");

    char out[8];
    JsonText json(out, sizeof out);
    json.raw("{\"a\":");
    EXPECT_TRUE(json.complete());
    json.string("xyz");
    EXPECT_FALSE(json.complete());
    // Nothing is added once something did not fit.
    json.raw("}");
    EXPECT_FALSE(json.complete());
    EXPECT_LT(json.length(), sizeof out);
}

TEST(RunJournal, TimeCarriesItsOffset) {
    std::tm local{};
    local.tm_year = 126;
    local.tm_mon = 11;
    local.tm_mday = 14;
    local.tm_hour = 1;
    local.tm_min = 2;
    local.tm_sec = 3;
    const struct {
        long offset;
        const char* text;
    } cases[] = {
        {0, "2026-12-14T01:02:03Z"},           {3600, "2026-12-14T01:02:03+01:00"},
        {7200, "2026-12-14T01:02:03+02:00"},   {19800, "2026-12-14T01:02:03+05:30"},
        {-12600, "2026-12-14T01:02:03-03:30"}, {-36000, "2026-12-14T01:02:03-10:00"},
    };
    for (const auto& c : cases) {
        char text[widths::kJournalTime];
        journalTime(local, c.offset, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.offset;
    }
}

// The line of an entry at the limits of what a run hands over still fits.
TEST(RunJournal, TheLongestEntryFitsItsLine) {
    const std::string path(widths::kPathMax, '\x01');
    const std::string argument(widths::kJournalArgument * 2, '\x02');
    const std::string failure(widths::kFirstFailure, '\x03');
    JournalEntry entry;
    entry.time = "2026-12-14T01:02:03+05:30";
    entry.file = path.c_str();
    entry.type = argument.c_str();
    entry.terminal = argument.c_str();
    entry.firstFailure = failure.c_str();
    entry.exitClass = "set_aside";
    entry.exitCode = -2147483647 - 1;
    for (int i = 0; i < RunCounts::kRefusalNumbers; ++i) entry.counts.countRefusal(-1000000000 - i);
    entry.counts.countRefusal(5);
    static char line[widths::kJournalLine];
    const std::size_t length = formatJournalLine(entry, line, sizeof line);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(line[length - 1], '\n');
    EXPECT_EQ(std::string(line, length).find('\n'), length - 1);
    EXPECT_NE(std::string(line).find("\"other\":1}"), std::string::npos);
}

}  // namespace
