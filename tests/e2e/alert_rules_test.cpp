// The alerting rules of docs/prometheus/moltrabeck-rules.yml, proven with
// promtool on monitoring files that whole runs of the tool wrote: a run that
// succeeded, one whose file is set aside, one to retry, one whose log lost
// its lines, one with master data missing, and a failure between two
// scrapes. The files become promtool's input series as a collector would
// show them (prom_series.py reads them with the exposition format's own
// parser), so a metric or label that the rules name and the tool no longer
// writes fails here.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/records.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// A closed port: the Windows client library says so as 2002, the Linux one
// as 2003; both are a run to retry.
int noServerCode() {
    return toolRunsUnderWine() ? 2002 : 2003;
}

// Standard output and error of a command, and its exit status.
struct CommandResult {
    int status = -1;
    std::string output;
};

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
        const int status = ::pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return result;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Debian's interpreter, which python3-prometheus-client serves, and
// promtool of the package prometheus.
std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}
std::string promtool() {
    return ::access("/usr/bin/promtool", X_OK) == 0 ? "/usr/bin/promtool" : "promtool";
}

std::string dtaLineOf(const std::string& terminal, const std::string& badge) {
    return terminal + ",3," + badge + ",20240102,20240102080000,K05,000,SO=12\n";
}

// The input series of files scraped one after another, each as many times
// as given, indented for a test group of promtool's test file.
std::string inputSeries(long origin, const std::vector<std::pair<std::string, int>>& scrapes) {
    std::string command = python() + " " + quoted(MOLTRABECK_PROM_SERIES) + " " + std::to_string(origin);
    for (const auto& [file, count] : scrapes) command += " " + quoted(file + ":" + std::to_string(count));
    const CommandResult converted = runCommand(command);
    EXPECT_EQ(converted.status, 0) << converted.output;
    std::istringstream lines(converted.output);
    std::string indented;
    std::string line;
    while (std::getline(lines, line)) indented += "      " + line + "\n";
    return indented;
}

// One expectation of promtool's alert_rule_test: the alerts firing at
// evalTime, each given by its labels and annotations as YAML maps.
std::string expectAlerts(const std::string& evalTime, const std::string& alert,
                         const std::vector<std::string>& alerts) {
    std::string text = "      - eval_time: " + evalTime + "\n        alertname: " + alert + "\n        exp_alerts:";
    if (alerts.empty()) return text + " []\n";
    text += "\n";
    for (const std::string& each : alerts) text += "          - " + each + "\n";
    return text;
}

std::string retryAlert(const std::string& terminal, const std::string& type) {
    return "{exp_labels: {severity: warning, terminal: " + terminal + ", type: \"" + type +
           "\", exit_class: retry}, exp_annotations: {summary: \"Terminal " + terminal + ": the last " + type +
           " run failed on the database server or the connection\", description: \"Exit code and reason are in the "
           "run log. The file can be run again once the server is reachable.\"}}";
}

std::string setAsideAlert(const std::string& terminal, const std::string& type, const std::string& exitClass) {
    return "{exp_labels: {severity: critical, terminal: " + terminal + ", type: \"" + type +
           "\", exit_class: " + exitClass + "}, exp_annotations: {summary: \"Terminal " + terminal + ": the last " +
           type + " file was not imported (" + exitClass +
           ")\", description: \"The run log names the booking or the reason. Running the same file again fails "
           "again: set it aside and correct it.\"}}";
}

std::string betweenScrapesAlert(const std::string& terminal, const std::string& type, const std::string& exitClass) {
    return "{exp_labels: {severity: warning, terminal: " + terminal + ", type: \"" + type +
           "\", exit_class: " + exitClass + "}, exp_annotations: {summary: \"Terminal " + terminal + ": a " + type +
           " run ended " + exitClass +
           " within the last hour\", description: \"A later run succeeded. The run log tells which file failed and "
           "why; a file set aside needs a person.\"}}";
}

std::string noRecentSuccessAlert(const std::string& terminal, const std::string& type) {
    return "{exp_labels: {severity: warning, terminal: " + terminal + ", type: \"" + type +
           "\"}, exp_annotations: {summary: \"Terminal " + terminal +
           ": no successful run for more than 26 hours\", description: \"Either no file arrived or every run failed; "
           "moltrabeck_last_exit_code tells the last run's end.\"}}";
}

std::string neverSucceededAlert(const std::string& terminal, const std::string& type) {
    return "{exp_labels: {severity: warning, terminal: " + terminal + ", type: \"" + type +
           "\"}, exp_annotations: {summary: \"Terminal " + terminal +
           ": no run has ever succeeded\", description: \"moltrabeck_last_exit_code tells the last run's end.\"}}";
}

std::string masterDataAlert(const std::string& terminal, const std::string& type, const std::string& kind, int count) {
    return "{exp_labels: {severity: warning, terminal: " + terminal + ", type: \"" + type + "\", kind: " + kind +
           "}, exp_annotations: {summary: \"Terminal " + terminal + ": " + std::to_string(count) +
           " bookings without " + kind +
           "\", description: \"Complete the master data of the terminal, then check its next file with moltrabeck "
           "--check.\"}}";
}

std::string linesLostAlert(const std::string& terminal, const std::string& type, long lost) {
    return "{exp_labels: {severity: warning, terminal: " + terminal + ", type: \"" + type +
           "\"}, exp_annotations: {summary: \"Terminal " + terminal + ": the run log lost " + std::to_string(lost) +
           " lines of the last run\", description: \"Check the run log's directory, its permissions and the free "
           "space of its disk.\"}}";
}

// The value of the first sample of a metric in a monitoring file that has
// the label text given; -1 when there is none.
double sampleIn(const std::string& file, const std::string& metric, const std::string& labelText) {
    std::istringstream lines(readFileBytes(file));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(metric + "{", 0) == 0 && line.find(labelText) != std::string::npos) {
            return std::stod(line.substr(line.rfind(' ') + 1));
        }
    }
    return -1;
}

class AlertRules : public ::testing::Test {
protected:
    void SetUp() override {
        db.resetTables();
        for (const char* terminal : {"T1", "T2", "T3", "T4"}) db.addTerminal(terminal, 1, 1, 10);
        // T5's reader 3 has no cost centre: its bookings go in without one.
        db.addTerminal("T5", 1, 1, 10);
        db.addZls("T1", 3, std::string("7"));
        db.addZls("T4", 3, std::string("7"));
        db.addKid(7, std::string("KST7"), 1, 1);
    }

    TestDb db;
};

TEST_F(AlertRules, FireForTheTerminalsWhoseRunsNeedAPerson) {
    const std::string rules = MOLTRABECK_RULES_FILE;
    const CommandResult checked = runCommand(promtool() + " check rules " + quoted(rules));
    ASSERT_EQ(checked.status, 0) << "promtool (Debian package prometheus) checks the rules: " << checked.output;

    const long origin = static_cast<long>(std::time(nullptr));
    TestTree tree("127.0.0.1");
    const std::string dir = tree.root() + "/metrics";
    fs::create_directories(dir);
    tree.writeFile("../../Files/moltrabeck.cnf", "[moltrabeck]\nmetrics-dir = " + toolDir(dir) + "\n");
    auto file = [&](const std::string& terminal) { return dir + "/moltrabeck_" + terminal + ".prom"; };
    const std::vector<std::pair<std::string, std::string>> noServer = {{"MYSQL_TCP_PORT", "1"}};

    // T1 succeeds; T2's file is no whole number of records; T3 finds no
    // server; T5's booking goes in without a cost centre.
    tree.writeFile("t1.dta", dtaLineOf("T1", "801"));
    ASSERT_EQ(runTool(tree, {"t1.dta", "dta", "T1"}).exitCode, 0);
    const std::string t1Done = tree.root() + "/t1-done.prom";
    fs::copy_file(file("T1"), t1Done);
    tree.writeFile("t2.62p", standard62p("802") + "X");
    ASSERT_EQ(runTool(tree, {"t2.62p", "62p", "T2"}).exitCode, toolExitStatus(-1));
    tree.writeFile("t3.dta", dtaLineOf("T3", "803"));
    ASSERT_EQ(runTool(tree, {"t3.dta", "dta", "T3"}, noServer).exitCode, toolExitStatus(noServerCode()));
    tree.writeFile("t5.dta", dtaLineOf("T5", "805"));
    ASSERT_EQ(runTool(tree, {"t5.dta", "dta", "T5"}).exitCode, 0);
    const double incomplete = sampleIn(file("T5"), "moltrabeck_last_run_incomplete_bookings", "reader_cost_centre");
    ASSERT_EQ(incomplete, 1) << readFileBytes(file("T5"));

    // T1 once to retry and once more with success, both between two
    // scrapes: the last run's gauges say done, the counter says more.
    ASSERT_EQ(runTool(tree, {"t1.dta", "dta", "T1"}, noServer).exitCode, toolExitStatus(noServerCode()));
    ASSERT_EQ(runTool(tree, {"t1.dta", "dta", "T1"}).exitCode, 0);

    // T4 succeeds, but its lines find a directory where the log should be.
    fs::remove(tree.logPath());
    fs::create_directories(tree.logPath());
    tree.writeFile("t4.dta", dtaLineOf("T4", "804"));
    ASSERT_EQ(runTool(tree, {"t4.dta", "dta", "T4"}).exitCode, 0);
    const double lost = sampleIn(file("T4"), "moltrabeck_last_run_log_lines_lost", "T4");
    ASSERT_GT(lost, 0) << readFileBytes(file("T4"));

    std::string test = "rule_files:\n  - " + rules + "\nevaluation_interval: 1m\ntests:\n";

    // The last runs, scraped every minute for an hour: what fails now.
    const std::vector<std::pair<std::string, int>> lastRuns = {
        {t1Done, 60}, {file("T2"), 60}, {file("T3"), 60}, {file("T4"), 60}, {file("T5"), 60}};
    test += "  - name: the last runs\n    interval: 1m\n    input_series:\n";
    for (const auto& scrapes : lastRuns) test += inputSeries(origin, {scrapes});
    test += "    alert_rule_test:\n";
    test += expectAlerts("2m", "MoltrabeckFileSetAside", {setAsideAlert("T2", "62p", "set_aside")});
    test += expectAlerts("2m", "MoltrabeckRunToRetry", {});  // still within its time to be retried
    test += expectAlerts("40m", "MoltrabeckRunToRetry", {retryAlert("T3", "dta")});
    test += expectAlerts("40m", "MoltrabeckFileSetAside", {setAsideAlert("T2", "62p", "set_aside")});
    test += expectAlerts("2m", "MoltrabeckMasterDataMissing",
                         {masterDataAlert("T5", "dta", "reader_cost_centre", static_cast<int>(incomplete))});
    test += expectAlerts("2m", "MoltrabeckRunLogLinesLost", {linesLostAlert("T4", "dta", static_cast<long>(lost))});
    test += expectAlerts("40m", "MoltrabeckRunFailedBetweenScrapes", {});
    test += expectAlerts("40m", "MoltrabeckNoRecentSuccess", {});
    test += expectAlerts("40m", "MoltrabeckNeverSucceeded", {});

    // The same files for more than a day: every terminal without a success
    // since then, and those that never had one.
    test += "  - name: a day later\n    interval: 4m\n    input_series:\n";
    for (const auto& scrapes : lastRuns) test += inputSeries(origin, {{scrapes.first, 28 * 15}});
    test += "    alert_rule_test:\n";
    test += expectAlerts("25h", "MoltrabeckNoRecentSuccess", {});
    test += expectAlerts("25h", "MoltrabeckNeverSucceeded", {});
    test += expectAlerts(
        "27h", "MoltrabeckNoRecentSuccess",
        {noRecentSuccessAlert("T1", "dta"), noRecentSuccessAlert("T4", "dta"), noRecentSuccessAlert("T5", "dta")});
    test += expectAlerts("27h", "MoltrabeckNeverSucceeded",
                         {neverSucceededAlert("T2", "62p"), neverSucceededAlert("T3", "dta")});

    // T1 scraped after its first success, then after the two runs between
    // two scrapes: the failure shows for the hour the rule looks back.
    test += "  - name: a failure between two scrapes\n    interval: 1m\n    input_series:\n";
    test += inputSeries(origin, {{t1Done, 10}, {file("T1"), 70}});
    test += "    alert_rule_test:\n";
    test += expectAlerts("5m", "MoltrabeckRunFailedBetweenScrapes", {});
    test += expectAlerts("15m", "MoltrabeckRunFailedBetweenScrapes", {betweenScrapesAlert("T1", "dta", "retry")});
    test += expectAlerts("15m", "MoltrabeckRunToRetry", {});
    test += expectAlerts("65m", "MoltrabeckRunFailedBetweenScrapes", {betweenScrapesAlert("T1", "dta", "retry")});
    test += expectAlerts("75m", "MoltrabeckRunFailedBetweenScrapes", {});

    const std::string testFile = tree.root() + "/moltrabeck-rules-test.yml";
    std::ofstream(testFile, std::ios::binary) << test;
    const CommandResult tested = runCommand(promtool() + " test rules " + quoted(testFile));
    EXPECT_EQ(tested.status, 0) << tested.output << "\n" << test.substr(0, 4000);
}

}  // namespace
