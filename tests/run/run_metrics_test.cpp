// The monitoring file: its name for any terminal, its text in the exposition
// format, and its replacement by the next run.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/run_metrics.h"
#include "tests/platform/temp_dir.h"

namespace {

// Reports a non-fatal failure naming the terminal when the name does not fit the 256-byte buffer.
std::string fileName(const std::string& terminal) {
    char name[256];
    EXPECT_TRUE(metricsFileName(terminal.c_str(), name, sizeof name)) << terminal;
    return name;
}

// The static 32 KiB buffer is reused by every call; the result is copied out by length, not read
// up to a NUL. A length of 0 counts as failure.
std::string format(const RunMetrics& metrics, double lastSuccess, const RunCounters& counters = RunCounters{}) {
    static char text[32 * 1024];
    const std::size_t length = formatRunMetrics(metrics, lastSuccess, counters, text, sizeof text);
    EXPECT_GT(length, 0u);
    return std::string(text, length);
}

// Letters, digits, '-', '_' and '.' stay as they are, and every other byte becomes %XX in
// upper-case hex. Since '%' itself is encoded, no two terminals share a name, and ".." stays an
// ordinary name after the prefix.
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
    // "TRM7302-long" needs 28 characters plus the NUL, so 20 bytes must be refused.
    char small[20];
    EXPECT_FALSE(metricsFileName("TRM7302-long", small, sizeof small));
}

// Fixes the whole text: the order of the families, three decimals on seconds, zero-valued samples
// still written, and extra labels appended after terminal and type.
TEST(RunMetrics, TextHasEveryGaugeWithEscapedUtf8Labels) {
    RunMetrics metrics;
    metrics.terminal = "T1";
    metrics.type = "dta";
    metrics.exitCode = 1406;
    metrics.endTime = 1700000000.25;
    metrics.durationSeconds = 0.5;
    // The fields map in order to inserted, existing, failed, faulty, canteen and not_attempted,
    // then to the three kinds of missing master data.
    metrics.counts = RunCounts{3, 2, 1, 4, 5, 6, {7, 0, 8}};
    metrics.exitClass = ExitClass::SetAside;
    metrics.logLinesLost = 9;
    RunCounters counters;
    // Adds one to the set_aside counter for T1/dta, which is why runs_total shows 1 there and 0
    // for the other three classes.
    countRun(metrics, counters);
    const std::string labels = "{terminal=\"T1\",type=\"dta\"";
    EXPECT_EQ(format(metrics, 1699999999, counters),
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
                  ",kind=\"reader_cost_centre\"} 8\n"
                  "# HELP moltrabeck_last_exit_class How the last run ended: 1 for its class (done, retry, set_aside, "
                  "not_imported), 0 for the others.\n"
                  "# TYPE moltrabeck_last_exit_class gauge\n"
                  "moltrabeck_last_exit_class" +
                  labels + ",exit_class=\"done\"} 0\nmoltrabeck_last_exit_class" + labels +
                  ",exit_class=\"retry\"} 0\nmoltrabeck_last_exit_class" + labels +
                  ",exit_class=\"set_aside\"} 1\nmoltrabeck_last_exit_class" + labels +
                  ",exit_class=\"not_imported\"} 0\n"
                  "# HELP moltrabeck_last_run_log_lines_lost Run-log lines the last run could not write to the log.\n"
                  "# TYPE moltrabeck_last_run_log_lines_lost gauge\n"
                  "moltrabeck_last_run_log_lines_lost" +
                  labels +
                  "} 9\n"
                  "# HELP moltrabeck_runs_total Runs of the terminal by file type and exit class, counted across "
                  "runs.\n"
                  "# TYPE moltrabeck_runs_total counter\n"
                  "moltrabeck_runs_total" +
                  labels + ",exit_class=\"done\"} 0\nmoltrabeck_runs_total" + labels +
                  ",exit_class=\"retry\"} 0\nmoltrabeck_runs_total" + labels +
                  ",exit_class=\"set_aside\"} 1\nmoltrabeck_runs_total" + labels + ",exit_class=\"not_imported\"} 0\n");

    // No last success known: the sample is left out, not written as 0.
    EXPECT_EQ(format(metrics, -1).find("moltrabeck_last_success_timestamp_seconds{"), std::string::npos);

    // Backslash, quote and line feed escaped; Windows-1252 bytes as UTF-8.
    metrics.terminal = "a\\b\"c\nd \x80\xE4\x9F";
    // The terminal is changed after the first format, so only the escaping differs from the text
    // above. The high bytes must come out as the multi-byte sequences expected below.
    const std::string text = format(metrics, -1);
    EXPECT_NE(text.find("{terminal=\"a\\\\b\\\"c\\nd \xE2\x82\xAC\xC3\xA4\xC5\xB8\",type=\"dta\"}"), std::string::npos)
        << text;
}

// Refusals by error number in the order first met; numbers beyond the
// table's room are summed, not written past it.
TEST(RunMetrics, RefusalsAreCountedByErrorNumber) {
    // Trace: 1644, 1406 and then 1 to 6 fill all eight slots. The repeats of 1644 and 1406 raise
    // their counts to 2. Both 7 and 8 arrive after the table is full, so 7, 8 and the second 8
    // give otherRefusals = 3; the repeated 8 gets no slot either.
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
    // A space and "}" in the label value check that the parser does not end the label set at the
    // first brace.
    metrics.terminal = "A B} 7";
    metrics.type = "62p";
    const std::string text = format(metrics, 1234.5);
    EXPECT_DOUBLE_EQ(lastSuccessIn(text.data(), text.size()), 1234.5);
    const std::string none = format(metrics, -1);
    EXPECT_LT(lastSuccessIn(none.data(), none.size()), 0);
    EXPECT_LT(lastSuccessIn("", 0), 0);
    // A value with trailing characters counts as no last success at all, not as 12.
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

    // A Retry run records no success, so the first file must hold none.
    metrics.exitCode = 1045;
    metrics.exitClass = ExitClass::Retry;
    metrics.endTime = 100;
    MetricsWrite write = writeRunMetrics(base.c_str(), metrics);
    ASSERT_TRUE(write.written) << write.reason;
    std::string text = readBytes(path);
    EXPECT_LT(lastSuccessIn(text.data(), text.size()), 0) << text;

    // The Done run at 200 becomes the last success. The Retry run at 300 must carry 200 over from
    // the file rather than lose it, and its counters go on from the file too: retry 2 (runs one
    // and three), done 1.
    metrics.exitCode = 0;
    metrics.exitClass = ExitClass::Done;
    metrics.endTime = 200;
    write = writeRunMetrics(dir.file("").c_str(), metrics);
    ASSERT_TRUE(write.written) << write.reason;
    metrics.exitCode = 2013;
    metrics.exitClass = ExitClass::Retry;
    metrics.endTime = 300;
    write = writeRunMetrics(dir.file("").c_str(), metrics);
    ASSERT_TRUE(write.written) << write.reason;
    EXPECT_EQ(write.countersDropped, 0);
    text = readBytes(path);
    EXPECT_DOUBLE_EQ(lastSuccessIn(text.data(), text.size()), 200) << text;
    // The label keeps the raw "/", while the file name has it as %2F.
    EXPECT_NE(text.find("moltrabeck_last_exit_code{terminal=\"T/1\",type=\"dta\"} 2013\n"), std::string::npos);
    // The counter goes on from the file before.
    EXPECT_NE(text.find("moltrabeck_runs_total{terminal=\"T/1\",type=\"dta\",exit_class=\"retry\"} 2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("moltrabeck_runs_total{terminal=\"T/1\",type=\"dta\",exit_class=\"done\"} 1\n"),
              std::string::npos);

    // The file and the lock's companion, no temporary one left beside them.
    std::vector<std::string> names;
    // After three writes the directory must hold only the file and its .lock, so no temporary file
    // is left behind.
    for (const auto& entry : std::filesystem::directory_iterator(base)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"moltrabeck_T%2F1.prom", "moltrabeck_T%2F1.prom.lock"}));

    // A directory that cannot take the file: a reason, and nothing changed.
    const std::string blocked = dir.write("not-a-directory", "x");
    write = writeRunMetrics(blocked.c_str(), metrics);
    EXPECT_FALSE(write.written);
    EXPECT_STRNE(write.reason, "");
    EXPECT_EQ(readBytes(blocked), "x");
}

// Writes the used counters as "labels count" lines in table order, so two tables compare equal
// only when order, labels and counts all match.
std::string countersText(const RunCounters& counters) {
    std::string text;
    for (int i = 0; i < counters.used; ++i) {
        text += std::string(counters.counters[i].labels) + " " + std::to_string(counters.counters[i].count) + "\n";
    }
    return text;
}

// The counters of an earlier file come back as written, whatever their
// labels hold; what is no whole sample of ours is passed over.
TEST(RunMetrics, CountersAreReadBackFromAnEarlierFile) {
    RunMetrics metrics;
    // Quote, brace, space and backslash in one value; the labels come back in their escaped form
    // as stored in the file.
    metrics.terminal = "A\"B} 7\\";
    metrics.type = "dta";
    RunCounters written;
    // Each terminal/type pair takes four counters in the fixed order done, retry, set_aside,
    // not_imported. Two Retry runs and one Done give dta 2 and 1, and a later 62p SetAside run
    // adds four more entries.
    for (const ExitClass exitClass : {ExitClass::Retry, ExitClass::Retry, ExitClass::Done}) {
        metrics.exitClass = exitClass;
        countRun(metrics, written);
    }
    metrics.type = "62p";
    metrics.exitClass = ExitClass::SetAside;
    countRun(metrics, written);
    const std::string file = format(metrics, -1, written);
    RunCounters read;
    runCountersIn(file.data(), file.size(), read);
    EXPECT_EQ(countersText(read), countersText(written));
    EXPECT_EQ(countersText(read),
              "terminal=\"A\\\"B} 7\\\\\",type=\"dta\",exit_class=\"done\" 1\n"
              "terminal=\"A\\\"B} 7\\\\\",type=\"dta\",exit_class=\"retry\" 2\n"
              "terminal=\"A\\\"B} 7\\\\\",type=\"dta\",exit_class=\"set_aside\" 0\n"
              "terminal=\"A\\\"B} 7\\\\\",type=\"dta\",exit_class=\"not_imported\" 0\n"
              "terminal=\"A\\\"B} 7\\\\\",type=\"62p\",exit_class=\"done\" 0\n"
              "terminal=\"A\\\"B} 7\\\\\",type=\"62p\",exit_class=\"retry\" 0\n"
              "terminal=\"A\\\"B} 7\\\\\",type=\"62p\",exit_class=\"set_aside\" 1\n"
              "terminal=\"A\\\"B} 7\\\\\",type=\"62p\",exit_class=\"not_imported\" 0\n");
    EXPECT_EQ(read.dropped, 0);

    // Each case passes only whole, newline-ended samples of exactly this name with a closed label
    // set and a bare decimal count. A repeated label set keeps its first count, and a count one
    // past the largest 64-bit unsigned value is rejected.
    const struct {
        const char* what;
        std::string text;
        std::string counters;
    } cases[] = {
        {"a last line cut off", "moltrabeck_runs_total{a=\"1\"} 5\nmoltrabeck_runs_total{a=\"2\"} 12", "a=\"1\" 5\n"},
        {"no digits", "moltrabeck_runs_total{a=\"1\"} 5x\nmoltrabeck_runs_total{a=\"2\"} -1\n", ""},
        {"a time stamp", "moltrabeck_runs_total{a=\"1\"} 5 1700000000\n", ""},
        {"a label set met before", "moltrabeck_runs_total{a=\"1\"} 5\nmoltrabeck_runs_total{a=\"1\"} 9\n",
         "a=\"1\" 5\n"},
        {"another name", "moltrabeck_runs_totals{a=\"1\"} 5\nmoltrabeck_runs_total 5\n", ""},
        {"a brace never closed", "moltrabeck_runs_total{a=\"1} 5\n", ""},
        {"too large", "moltrabeck_runs_total{a=\"1\"} 18446744073709551616\n", ""},
    };
    for (const auto& c : cases) {
        RunCounters counters;
        runCountersIn(c.text.data(), c.text.size(), counters);
        EXPECT_EQ(countersText(counters), c.counters) << c.what;
    }
}

// A terminal of more types than the room takes keeps the newest: the run's
// own samples always, the oldest ones are let go and counted.
TEST(RunMetrics, CountersBeyondTheRoomAreDroppedOldestFirstAndCounted) {
    RunMetrics metrics;
    metrics.terminal = "T1";
    RunCounters counters;
    char types[RunCounters::kRoom / 4 + 1][4];
    // kRoom/4 + 1 types of four counters each exceed the room by four. The expected "t16" at index
    // kRoom-4 means kRoom is 64: 17 types give 68 counters, and t00's four are dropped.
    for (int i = 0; i <= RunCounters::kRoom / 4; ++i) {
        std::snprintf(types[i], sizeof types[i], "t%02d", i);
        metrics.type = types[i];
        countRun(metrics, counters);
    }
    EXPECT_EQ(counters.used, RunCounters::kRoom);
    EXPECT_EQ(counters.dropped, 4);
    EXPECT_EQ(std::string(counters.counters[0].labels), "terminal=\"T1\",type=\"t01\",exit_class=\"done\"");
    EXPECT_EQ(std::string(counters.counters[RunCounters::kRoom - 4].labels),
              "terminal=\"T1\",type=\"t16\",exit_class=\"done\"");
    EXPECT_EQ(counters.counters[RunCounters::kRoom - 4].count, 1u);

    // The full room written and read back: it fits the file, nothing more is dropped.
    // The longest label: 49 bytes that each become three in UTF-8.
    const std::string longest49(49, '\x80');
    metrics.terminal = longest49.c_str();
    RunCounters longest;
    for (int i = 0; i < RunCounters::kRoom / 4; ++i) {
        metrics.type = types[i];
        countRun(metrics, longest);
    }
    const std::string file = format(metrics, 1, longest);
    RunCounters read;
    runCountersIn(file.data(), file.size(), read);
    EXPECT_EQ(countersText(read), countersText(longest));
    EXPECT_EQ(read.dropped, 0);
}

// Runs of one terminal in several processes at once: reading the counter
// and writing it back is one step, so none of their counts is lost.
TEST(RunMetrics, RunsOfOneTerminalAtOnceLoseNoCount) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string base = dir.file("");
    constexpr int kProcesses = 6;
    constexpr int kRuns = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RunMetrics metrics;
            metrics.terminal = "T1";
            metrics.type = p % 2 == 0 ? "dta" : "62p";
            int failed = 0;
            for (int run = 0; run < kRuns; ++run) {
                // Runs 0, 3, …, 39 retry, so each process makes 14 Retry and 26 Done runs.
                metrics.exitClass = run % 3 == 0 ? ExitClass::Retry : ExitClass::Done;
                failed += writeRunMetrics(base.c_str(), metrics).written ? 0 : 1;
            }
            // std::_Exit skips the destructors and exit handlers inherited from the parent, such
            // as those of dir, so the children leave the shared directory to the parent.
            std::_Exit(failed == 0 ? 0 : 1);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::string text = readBytes(dir.file("moltrabeck_T1.prom"));
    RunCounters counters;
    runCountersIn(text.data(), text.size(), counters);
    unsigned long long total = 0;
    for (int i = 0; i < counters.used; ++i) total += counters.counters[i].count;
    // 6 processes times 40 runs must add up to 240 counts. Eight counters means two types times
    // four classes.
    EXPECT_EQ(total, static_cast<unsigned long long>(kProcesses * kRuns)) << text;
    EXPECT_EQ(counters.used, 8) << text;
}

}  // namespace
