// The monitoring file: its name for any terminal, its text in the exposition
// format, and its replacement by the next run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/run_metrics.h"
#include "tests/platform/temp_dir.h"

namespace {

std::string fileName(const std::string& terminal) {
    char name[256];
    EXPECT_TRUE(metricsFileName(terminal.c_str(), name, sizeof name)) << terminal;
    return name;
}

std::string format(const RunMetrics& metrics, double lastSuccess) {
    char text[8192];
    const std::size_t length = formatRunMetrics(metrics, lastSuccess, text, sizeof text);
    EXPECT_GT(length, 0u);
    return std::string(text, length);
}

TEST(RunMetrics, FileNameKeepsSafeCharactersAndEncodesEveryOtherByte) {
    const struct {
        const char* terminal;
        const char* name;
    } cases[] = {
        {"TRM7302", "moltrabeck_TRM7302.prom"},
        {"halle-2_alt.v1", "moltrabeck_halle-2_alt.v1.prom"},
        {"a/b\\c", "moltrabeck_a%2Fb%5Cc.prom"},
        {"Tor \"Nord\"", "moltrabeck_Tor%20%22Nord%22.prom"},
        {"T\xFCr:*?", "moltrabeck_T%FCr%3A%2A%3F.prom"},
        {"50%", "moltrabeck_50%25.prom"},  // so that no other name can map onto it
        {"..", "moltrabeck_...prom"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileName(c.terminal), c.name);
    char small[20];
    EXPECT_FALSE(metricsFileName("TRM7302-long", small, sizeof small));
}

TEST(RunMetrics, TextHasEveryGaugeWithEscapedUtf8Labels) {
    RunMetrics metrics;
    metrics.terminal = "T1";
    metrics.type = "dta";
    metrics.exitCode = 1406;
    metrics.endTime = 1700000000.25;
    metrics.durationSeconds = 0.5;
    metrics.counts = RunCounts{3, 2, 1, 4, 5, 6, {7, 0, 8}};
    const std::string labels = "{terminal=\"T1\",type=\"dta\"";
    EXPECT_EQ(format(metrics, 1699999999),
              "# HELP moltrabeck_last_run_timestamp_seconds When the last run of the terminal ended, in seconds since "
              "1970.\n"
              "# TYPE moltrabeck_last_run_timestamp_seconds gauge\n"
              "moltrabeck_last_run_timestamp_seconds" +
                  labels +
                  "} 1700000000.250\n"
                  "# HELP moltrabeck_last_success_timestamp_seconds When the last run of the terminal that exited 0 "
                  "ended.\n"
                  "# TYPE moltrabeck_last_success_timestamp_seconds gauge\n"
                  "moltrabeck_last_success_timestamp_seconds" +
                  labels +
                  "} 1699999999.000\n"
                  "# HELP moltrabeck_last_exit_code Exit code of the last run (the whole database error number, also "
                  "where the process status is 255).\n"
                  "# TYPE moltrabeck_last_exit_code gauge\n"
                  "moltrabeck_last_exit_code" +
                  labels +
                  "} 1406\n"
                  "# HELP moltrabeck_last_run_duration_seconds How long the last run took.\n"
                  "# TYPE moltrabeck_last_run_duration_seconds gauge\n"
                  "moltrabeck_last_run_duration_seconds" +
                  labels +
                  "} 0.500\n"
                  "# HELP moltrabeck_last_run_bookings Bookings of the last run's file by what became of them.\n"
                  "# TYPE moltrabeck_last_run_bookings gauge\n"
                  "moltrabeck_last_run_bookings" +
                  labels + ",result=\"inserted\"} 3\nmoltrabeck_last_run_bookings" + labels +
                  ",result=\"existing\"} 2\nmoltrabeck_last_run_bookings" + labels +
                  ",result=\"failed\"} 1\nmoltrabeck_last_run_bookings" + labels +
                  ",result=\"faulty\"} 4\nmoltrabeck_last_run_bookings" + labels +
                  ",result=\"canteen\"} 5\nmoltrabeck_last_run_bookings" + labels +
                  ",result=\"not_attempted\"} 6\n"
                  "# HELP moltrabeck_last_run_incomplete_bookings Bookings of the last run's file inserted with master "
                  "data missing, by what was missing.\n"
                  "# TYPE moltrabeck_last_run_incomplete_bookings gauge\n"
                  "moltrabeck_last_run_incomplete_bookings" +
                  labels + ",kind=\"booking_type\"} 7\nmoltrabeck_last_run_incomplete_bookings" + labels +
                  ",kind=\"cost_centre_number\"} 0\nmoltrabeck_last_run_incomplete_bookings" + labels +
                  ",kind=\"reader_cost_centre\"} 8\n");

    // No last success known: the sample is left out, not written as 0.
    EXPECT_EQ(format(metrics, -1).find("moltrabeck_last_success_timestamp_seconds{"), std::string::npos);

    // Backslash, quote and line feed escaped; Windows-1252 bytes as UTF-8.
    metrics.terminal = "a\\b\"c\nd \x80\xE4\x9F";
    const std::string text = format(metrics, -1);
    EXPECT_NE(text.find("{terminal=\"a\\\\b\\\"c\\nd \xE2\x82\xAC\xC3\xA4\xC5\xB8\",type=\"dta\"}"), std::string::npos)
        << text;
}

// Refusals by error number in the order first met; numbers beyond the
// table's room are summed, not written past it.
TEST(RunMetrics, RefusalsAreCountedByErrorNumber) {
    RunCounts counts;
    const int statuses[] = {1644, 1406, 1644, 1, 2, 3, 4, 5, 6, 7, 8, 1406, 8};
    for (int status : statuses) counts.countRefusal(status);
    ASSERT_EQ(counts.refusalNumbers, RunCounts::kRefusalNumbers);
    const RefusalCount expected[] = {{1644, 2}, {1406, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}};
    for (int i = 0; i < RunCounts::kRefusalNumbers; ++i) {
        EXPECT_EQ(counts.refusals[i].status, expected[i].status) << i;
        EXPECT_EQ(counts.refusals[i].count, expected[i].count) << i;
    }
    EXPECT_EQ(counts.otherRefusals, 3);
}

TEST(RunMetrics, LastSuccessIsReadBackFromAnEarlierFile) {
    RunMetrics metrics;
    metrics.terminal = "A B} 7";
    metrics.type = "62p";
    const std::string text = format(metrics, 1234.5);
    EXPECT_DOUBLE_EQ(lastSuccessIn(text.data(), text.size()), 1234.5);
    const std::string none = format(metrics, -1);
    EXPECT_LT(lastSuccessIn(none.data(), none.size()), 0);
    EXPECT_LT(lastSuccessIn("", 0), 0);
    const std::string torn = "moltrabeck_last_success_timestamp_seconds{terminal=\"T\"} 12x\n";
    EXPECT_LT(lastSuccessIn(torn.data(), torn.size()), 0);
}

TEST(RunMetrics, EachRunReplacesTheFileAndAFailedRunKeepsTheLastSuccess) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string base = dir.file("");
    const std::string path = dir.file("moltrabeck_T%2F1.prom");
    RunMetrics metrics;
    metrics.terminal = "T/1";
    metrics.type = "dta";
    char reason[256] = "";

    metrics.exitCode = 1045;
    metrics.endTime = 100;
    ASSERT_TRUE(writeRunMetrics(base.c_str(), metrics, reason, sizeof reason)) << reason;
    std::string text = readBytes(path);
    EXPECT_LT(lastSuccessIn(text.data(), text.size()), 0) << text;

    metrics.exitCode = 0;
    metrics.endTime = 200;
    ASSERT_TRUE(writeRunMetrics(dir.file("").c_str(), metrics, reason, sizeof reason)) << reason;
    metrics.exitCode = 2013;
    metrics.endTime = 300;
    ASSERT_TRUE(writeRunMetrics(dir.file("").c_str(), metrics, reason, sizeof reason)) << reason;
    text = readBytes(path);
    EXPECT_DOUBLE_EQ(lastSuccessIn(text.data(), text.size()), 200) << text;
    EXPECT_NE(text.find("moltrabeck_last_exit_code{terminal=\"T/1\",type=\"dta\"} 2013\n"), std::string::npos);

    // One file, no temporary one left beside it.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(base)) {
        ++files;
        EXPECT_EQ(entry.path().filename().string(), "moltrabeck_T%2F1.prom");
    }
    EXPECT_EQ(files, 1u);

    // A directory that cannot take the file: a reason, and nothing changed.
    const std::string blocked = dir.write("not-a-directory", "x");
    EXPECT_FALSE(writeRunMetrics(blocked.c_str(), metrics, reason, sizeof reason));
    EXPECT_STRNE(reason, "");
    EXPECT_EQ(readBytes(blocked), "x");
}

}  // namespace
