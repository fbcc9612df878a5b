// Whole runs with the operator's settings file ../../Files/moltrabeck.cnf:
// a file that says nothing changes nothing, a faulty one stops the run
// before it connects, the connection options reach the client library with
// the configuration's LOGIN, PASS and NET8 still first, and the monitoring
// file tells how each run of a terminal ended.
//
// The monitoring files are checked with the exposition format's own parser
// (Debian's python3-prometheus-client).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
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
using Env = std::vector<std::pair<std::string, std::string>>;

const std::regex kStartLines("\r\n\r\n={40}>\r\nStart : \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n");

// The log with the time stamps of its start lines taken out.
std::string withoutStamps(const std::string& log) {
    return std::regex_replace(log, kStartLines, "<start>");
}

std::string dtaLine(const std::string& terminal, const std::string& badge, const std::string& minute,
                    const char* art = "K05", const char* station = "12") {
    return terminal + ",3," + badge + ",20240102,2024010208" + minute + "00," + art + ",000,SO=" + station + "\n";
}

// The settings file's path as the run names it.
std::string settingsPathShown() {
    return toolRunsUnderWine() ? "..\\..\\Files\\moltrabeck.cnf" : "../../Files/moltrabeck.cnf";
}

void writeSettings(const TestTree& tree, const std::string& text) {
    tree.writeFile("../../Files/moltrabeck.cnf", text);
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The samples of a monitoring file as the format's parser reads them, one
// line each: name, the terminal label as hex of its UTF-8, type, result (or
// kind, or exit class), value. "parse error: ..." when the parser refuses
// the file.
std::string parsedSamples(const std::string& path) {
    static const char* const kScript =
        "import sys\n"
        "from prometheus_client.parser import text_string_to_metric_families as parse\n"
        "try:\n"
        "    text = open(sys.argv[1], encoding='utf-8').read()\n"
        "    for family in parse(text):\n"
        "        for s in family.samples:\n"
        "            print(s.name, s.labels['terminal'].encode('utf-8').hex(), s.labels['type'],\n"
        "                  s.labels.get('result', s.labels.get('kind', s.labels.get('exit_class', '-'))),\n"
        "                  s.value, s.timestamp)\n"
        "except Exception as error:\n"
        "    print('parse error:', error)\n";
    // Debian's interpreter, which the package python3-prometheus-client serves
    // (another python3 may come first on the PATH).
    const char* python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string command = std::string(python) + " -c " + shellQuoted(kScript) + " " + shellQuoted(path) + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        ::pclose(pipe);
    }
    return out;
}

std::string hex(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// The value of one sample in parsedSamples' output (of the type given, or
// of any); NaN when it is missing.
double sampleValue(const std::string& samples, const std::string& name, const std::string& result = "-",
                   const std::string& ofType = "") {
    std::istringstream lines(samples);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string sampleName, terminal, type, sampleResult, value;
        fields >> sampleName >> terminal >> type >> sampleResult >> value;
        if (sampleName == name && sampleResult == result && (ofType.empty() || type == ofType)) {
            return std::stod(value);
        }
    }
    return std::nan("");
}

// The classes of the last run whose sample is 1, in the file's order.
std::string lastExitClass(const std::string& samples) {
    std::string classes;
    for (const char* exitClass : {"done", "retry", "set_aside", "not_imported"}) {
        if (sampleValue(samples, "moltrabeck_last_exit_class", exitClass) == 1) classes += exitClass;
    }
    return classes;
}

// The sum of the terminal's runs counter over its types and classes.
double runsCounted(const std::string& samples) {
    std::istringstream lines(samples);
    std::string line;
    double sum = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string sampleName, terminal, type, exitClass, value;
        fields >> sampleName >> terminal >> type >> exitClass >> value;
        if (sampleName == "moltrabeck_runs_total") sum += std::stod(value);
    }
    return sum;
}

// The names of the files in dir, sorted.
std::vector<std::string> fileNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A terminal's monitoring file and the companion whose lock its runs take.
std::vector<std::string> monitoringFiles(const std::string& terminal) {
    return {"moltrabeck_" + terminal + ".prom", "moltrabeck_" + terminal + ".prom.lock"};
}

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        db.resetTables();
        db.addTerminal("T1", 1, 1, 10);
        db.addTerminal("T2", 1, 1, 10);
    }

    // A monitoring directory beside the tree's working directory.
    std::string metricsDir(const TestTree& tree, const std::string& settingsPrefix = "") {
        const std::string dir = tree.root() + "/metrics";
        fs::create_directories(dir);
        writeSettings(tree, settingsPrefix + "[moltrabeck]\nmetrics-dir = " + toolDir(dir) + "\n");
        return dir;
    }

    TestDb db;
};

// A file that sets nothing leaves console, log, rows and exit code as they
// are without it.
TEST_F(SettingsFile, AFileThatSetsNothingChangesNothing) {
    const std::string source = dtaLine("T1", "801", "00") + dtaLine("T1", "802", "01") + "T1,3,803\n";
    auto run = [&](const char* settings) {
        db.resetTables();
        db.addTerminal("T1", 1, 1, 10);
        TestTree tree("127.0.0.1");
        if (settings != nullptr) writeSettings(tree, settings);
        tree.writeFile("in.dta", source);
        const ToolResult result = runTool(tree, {"in.dta", "dta", "T1", "/D"});
        return std::make_tuple(result.exitCode, result.stdoutBytes, withoutStamps(tree.logBytes()), db.bookings());
    };
    const auto without = run(nullptr);
    EXPECT_EQ(std::get<0>(without), 0);
    EXPECT_EQ(std::get<3>(without).size(), 2u);
    for (const char* settings : {"", "# nothing here\n\n[client]\n[moltrabeck]\n", "[mysqld]\nport = 1\n"}) {
        SCOPED_TRACE(settings);
        EXPECT_EQ(run(settings), without);
    }
}

// A settings file that cannot be read or says what the client library would
// take otherwise ends the run before it connects: one line in the log and on
// the console, exit 97, nothing imported.
TEST_F(SettingsFile, AFaultyFileStopsTheRunBeforeItConnects) {
    const struct {
        const char* text;  // nullptr: a directory in the file's place
        const char* reason;
    } cases[] = {
        {nullptr, "nicht lesbar"},
        {"[moltrabeck]\nmetrics-dri = /tmp\n", "Zeile 2: unbekannte Einstellung metrics-dri in [moltrabeck]"},
        {"[client\nssl-ca = /etc/ca.pem\n", "Zeile 1: ] fehlt"},
        {"[client]\nssl-verify-server-cert = on\n", "Zeile 2: ssl-verify-server-cert = on: erlaubt sind 0 und 1"},
        {"[client]\nssl-ca = /etc/ca.pem\nssl-verify-server-cert",
         "Zeile 3: ssl-verify-server-cert ohne Wert wird von der Client-Bibliothek nicht als 1 gelesen; "
         "\"ssl-verify-server-cert = 1\" schreiben"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        TestTree tree("127.0.0.1");
        if (c.text != nullptr) {
            writeSettings(tree, c.text);
        } else {
            fs::create_directories(tree.root() + "/Files/moltrabeck.cnf");
        }
        tree.writeFile("in.dta", dtaLine("T1", "801", "00"));
        const ToolResult run = runTool(tree, {"in.dta", "dta", "T1"});
        const std::string line = "Einstellungsdatei fehlerhaft: " + settingsPathShown() + ": " + c.reason;
        EXPECT_EQ(run.exitCode, toolExitStatus(97));
        EXPECT_EQ(run.stdoutBytes, line + "\n");
        EXPECT_EQ(withoutStamps(tree.logBytes()), "<start>" + line + "\r\n");
        EXPECT_TRUE(db.bookings().empty());
    }
}

// LOGIN, PASS and NET8 of the configuration win over user, password and host
// of the file; an empty NET8 leaves the host to the library, which takes the
// file's. Each case can only succeed (or fail) its own way: the socket is
// missing, and the file's host is one no resolver knows.
TEST_F(SettingsFile, ConfigurationWinsAndAnEmptyNet8TakesTheFilesHost) {
    const char* socket = std::getenv("MYSQL_UNIX_PORT");
    ASSERT_TRUE(socket != nullptr) << "run through scripts/test.sh";
    const Env noSocket = {{"MYSQL_UNIX_PORT", std::string(socket) + ".missing"}};
    const struct {
        const char* what;
        const char* net8;
        const char* settings;
        int exitCode;
    } cases[] = {
        {"file's host, NET8 empty", "", "[client]\nhost = 127.0.0.1\n", 0},
        {"NET8 over the file's host, user and password", "127.0.0.1",
         "[client]\nhost = no-such-host.invalid\nuser = nobody\n[moltrabeck]\npassword = wrong\n", 0},
        {"file's unknown host, NET8 empty", "", "[client]\nhost = no-such-host.invalid\n", 2005},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.resetTables();
        db.addTerminal("T1", 1, 1, 10);
        TestTree tree(c.net8);
        writeSettings(tree, c.settings);
        tree.writeFile("in.dta", dtaLine("T1", "801", "00"));
        const ToolResult run = runTool(tree, {"in.dta", "dta", "T1"}, noSocket);
        EXPECT_EQ(run.exitCode, toolExitStatus(c.exitCode));
        EXPECT_EQ(db.bookings().size(), c.exitCode == 0 ? 1u : 0u) << tree.logBytes();
        if (c.exitCode != 0) {
            EXPECT_NE(tree.logBytes().find("dbConnect-Fehler: " + std::to_string(c.exitCode) + "\r\n"),
                      std::string::npos);
        }
    }
}

// After a success, a refused booking and a failed connection the file holds
// that run's exit code, class and end, the end of the last success carried
// over from the file before, and the runs so far by type and class; it
// parses as the exposition format, without time stamps on the samples.
TEST_F(SettingsFile, MonitoringFileTellsHowTheLastRunEnded) {
    TestTree tree("127.0.0.1");
    const std::string dir = metricsDir(tree);
    const std::string file = dir + "/moltrabeck_T1.prom";

    tree.writeFile("in.dta", dtaLine("T1", "801", "00"));
    const double before = static_cast<double>(std::time(nullptr));
    ASSERT_EQ(runTool(tree, {"in.dta", "dta", "T1"}).exitCode, 0);
    std::string samples = parsedSamples(file);
    ASSERT_EQ(samples.find("parse error"), std::string::npos) << samples;
    const double success = sampleValue(samples, "moltrabeck_last_success_timestamp_seconds");
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_run_timestamp_seconds"), success);
    EXPECT_GE(success, before);
    EXPECT_LE(success, static_cast<double>(std::time(nullptr)) + 1);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_exit_code"), 0);
    EXPECT_GE(sampleValue(samples, "moltrabeck_last_run_duration_seconds"), 0);
    EXPECT_LT(sampleValue(samples, "moltrabeck_last_run_duration_seconds"), 60);
    EXPECT_EQ(lastExitClass(samples), "done");
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_run_log_lines_lost"), 0);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "done"), 1);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "retry"), 0);
    // Every sample: labels terminal T1 and type dta, no time stamp.
    std::istringstream lines(samples);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_NE(line.find(" " + hex("T1") + " dta "), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 5), " None") << line;
    }
    EXPECT_EQ(count, 22) << samples;

    // A booking the server refuses.
    db.failInsertsOfBadge("802", 1644);
    tree.writeFile("in.dta", dtaLine("T1", "802", "01"));
    ASSERT_EQ(runTool(tree, {"in.dta", "dta", "T1"}).exitCode, toolExitStatus(1644));
    samples = parsedSamples(file);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_exit_code"), 1644) << samples;
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_success_timestamp_seconds"), success);
    const double failedRun = sampleValue(samples, "moltrabeck_last_run_timestamp_seconds");
    EXPECT_GE(failedRun, success);
    EXPECT_EQ(lastExitClass(samples), "set_aside");
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "done"), 1);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "set_aside"), 1);

    // A connection the server refuses.
    tree.writeConfig(testDbUser(), testDbPassword() + "x", "127.0.0.1");
    ASSERT_EQ(runTool(tree, {"in.dta", "62p", "T1"}).exitCode, toolExitStatus(1045));
    samples = parsedSamples(file);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_exit_code"), 1045) << samples;
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_success_timestamp_seconds"), success);
    EXPECT_GE(sampleValue(samples, "moltrabeck_last_run_timestamp_seconds"), failedRun);
    EXPECT_NE(samples.find(" " + hex("T1") + " 62p "), std::string::npos) << samples;
    EXPECT_EQ(lastExitClass(samples), "set_aside");
    // The counts of the dta runs are carried on beside the 62p one's.
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "done", "dta"), 1);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "set_aside", "dta"), 1);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "set_aside", "62p"), 1);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "done", "62p"), 0);
    EXPECT_EQ(runsCounted(samples), 3);

    // No server at the port: a run to retry.
    tree.writeConfig(testDbUser(), testDbPassword(), "127.0.0.1");
    ASSERT_EQ(runTool(tree, {"in.dta", "dta", "T1"}, {{"MYSQL_TCP_PORT", "1"}}).exitCode,
              toolExitStatus(noServerCode()));
    samples = parsedSamples(file);
    EXPECT_EQ(lastExitClass(samples), "retry") << samples;
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "retry", "dta"), 1);
    EXPECT_EQ(runsCounted(samples), 4);

    // The file and its lock's companion, nothing else left in the directory.
    EXPECT_EQ(fileNames(dir), monitoringFiles("T1"));
}

// A run whose log cannot take its lines says how many it lost; a run whose
// log takes them says 0.
TEST_F(SettingsFile, MonitoringFileCountsTheLogLinesLost) {
    TestTree tree("127.0.0.1");
    const std::string file = metricsDir(tree) + "/moltrabeck_T1.prom";
    tree.writeFile("in.dta", dtaLine("T1", "801", "00") + "T1,3,803\n");
    ASSERT_EQ(runTool(tree, {"in.dta", "dta", "T1"}).exitCode, 0);
    EXPECT_EQ(sampleValue(parsedSamples(file), "moltrabeck_last_run_log_lines_lost"), 0);
    const std::string log = tree.logBytes();
    ASSERT_FALSE(log.empty());

    // A directory where the log should be: no line of the run reaches it.
    fs::remove(tree.logPath());
    fs::create_directories(tree.logPath());
    db.resetTables();
    db.addTerminal("T1", 1, 1, 10);
    ASSERT_EQ(runTool(tree, {"in.dta", "dta", "T1"}).exitCode, 0);
    const std::string samples = parsedSamples(file);
    // Each of the run's writes to the log is one or more of its lines.
    const double lost = sampleValue(samples, "moltrabeck_last_run_log_lines_lost");
    std::size_t logLines = 0;
    for (std::size_t at = log.find("\r\n"); at != std::string::npos; at = log.find("\r\n", at + 2)) ++logLines;
    EXPECT_GT(lost, 0) << samples;
    EXPECT_LE(lost, static_cast<double>(logLines));
    EXPECT_EQ(lastExitClass(samples), "done");
}

// What became of each booking of the last run's file. Needs the counts from
// the import (see app/run_flow.cpp).
TEST_F(SettingsFile, MonitoringFileCountsTheBookingsOfTheLastRun) {
    TestTree tree("127.0.0.1");
    const std::string file = metricsDir(tree) + "/moltrabeck_T1.prom";
    tree.writeFile("in.dta", dtaLine("T1", "801", "00") + dtaLine("T1", "802", "01") + "T1,3,803\n" +
                                 dtaLine("T1", "804", "02", "K01", "37136"));
    const struct {
        const char* what;
        const char* failingBadge;
        int exitCode;
        double inserted, existing, failed, faulty, canteen;
    } runs[] = {
        {"first import", nullptr, 0, 2, 0, 0, 1, 1},
        {"the same again", nullptr, 0, 0, 2, 0, 1, 1},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(runTool(tree, {"in.dta", "dta", "T1"}).exitCode, toolExitStatus(r.exitCode));
        const std::string samples = parsedSamples(file);
        const std::string name = "moltrabeck_last_run_bookings";
        EXPECT_EQ(sampleValue(samples, name, "inserted"), r.inserted) << samples;
        EXPECT_EQ(sampleValue(samples, name, "existing"), r.existing);
        EXPECT_EQ(sampleValue(samples, name, "failed"), r.failed);
        EXPECT_EQ(sampleValue(samples, name, "faulty"), r.faulty);
        EXPECT_EQ(sampleValue(samples, name, "canteen"), r.canteen);
        EXPECT_EQ(sampleValue(samples, name, "not_attempted"), 0);
    }

    db.failInsertsOfBadge("806", 1644);
    tree.writeFile("in.dta", dtaLine("T1", "805", "03") + dtaLine("T1", "806", "04") + dtaLine("T1", "807", "05"));
    ASSERT_EQ(runTool(tree, {"in.dta", "dta", "T1"}).exitCode, toolExitStatus(1644));
    const std::string samples = parsedSamples(file);
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_run_bookings", "inserted"), 2) << samples;
    EXPECT_EQ(sampleValue(samples, "moltrabeck_last_run_bookings", "failed"), 1);
    // 801 and 802 of the first run, 805 and 807 of this one.
    EXPECT_EQ(db.bookings().size(), 4u);
}

// Inserted bookings that went without master data, by what they missed;
// every kind has its sample, 0 included. Bookings refused or there already
// leave no row and do not count.
TEST_F(SettingsFile, MonitoringFileCountsIncompleteBookingsByKind) {
    db.addTta(10, 1, 3, std::string("7"), std::string("P07"));
    db.addTta(10, 1, std::nullopt, std::string("3"), std::string("K03"));
    db.addKid(12, std::string("KST12"), 1, 1);
    db.addZls("T1", 1, std::string("12"));
    db.failInsertsOfBadge("909", 1644);
    TestTree tree("127.0.0.1");
    // T3 has no default function key: its 50p bookings get no booking type.
    db.addTerminal("T3", 1, 1, 11);
    const struct {
        const char* type;
        const char* terminal;
        std::string bytes;
        int exitCode;
        double bookingType, costCentreNumber, readerCostCentre;
    } cases[] = {
        // A key without booking type; a reader without cost centre; both.
        {"40p", "T1",
         standard40p("901") + record40p("902", '5') + record40p("903", '3', "09") + record40p("904", '5', "09"), 0, 2,
         0, 2},
        // A number without cost centre, once refused and once there already.
        {"50p", "T1", record50p("911", "0000099") + record50p("909", "0000099") + record50p("911", "0000099"), 1644, 0,
         1, 0},
        // No default key, so no booking type; once with no cost centre either.
        {"50p", "T3", record50p("921", "0000012") + record50p("922", "0000099"), 0, 2, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " on " + c.terminal);
        const std::string file = metricsDir(tree) + "/moltrabeck_" + c.terminal + ".prom";
        tree.writeFile("in.src", c.bytes);
        ASSERT_EQ(runTool(tree, {"in.src", c.type, c.terminal}).exitCode, toolExitStatus(c.exitCode));
        const std::string samples = parsedSamples(file);
        const std::string name = "moltrabeck_last_run_incomplete_bookings";
        EXPECT_EQ(sampleValue(samples, name, "booking_type"), c.bookingType) << samples;
        EXPECT_EQ(sampleValue(samples, name, "cost_centre_number"), c.costCentreNumber);
        EXPECT_EQ(sampleValue(samples, name, "reader_cost_centre"), c.readerCostCentre);
    }
}

// Runs of different terminals at the same time write a file each; runs of
// one terminal leave one whole file that counts every one of them.
TEST_F(SettingsFile, RunsAtTheSameTimeLeaveWholeFiles) {
    TestTree tree("127.0.0.1");
    const std::string dir = metricsDir(tree);
    tree.writeFile("t1.dta", dtaLine("T1", "801", "00"));
    tree.writeFile("t2.dta", dtaLine("T2", "802", "00"));
    for (int round = 0; round < 4; ++round) {
        std::vector<std::future<ToolResult>> runs;
        for (const char* terminal : {"T1", "T2", "T1", "T2"}) {
            const std::string source = terminal == std::string("T1") ? "t1.dta" : "t2.dta";
            runs.push_back(std::async(std::launch::async, [&tree, source, terminal] {
                return runTool(tree, {source, "dta", terminal});
            }));
        }
        for (auto& run : runs) EXPECT_EQ(run.get().exitCode, 0);
        for (const char* terminal : {"T1", "T2"}) {
            const std::string samples = parsedSamples(dir + "/moltrabeck_" + terminal + ".prom");
            EXPECT_EQ(samples.find("parse error"), std::string::npos) << samples;
            std::istringstream lines(samples);
            std::string line;
            int count = 0;
            while (std::getline(lines, line)) {
                ++count;
                EXPECT_NE(line.find(" " + hex(terminal) + " dta "), std::string::npos) << line;
            }
            EXPECT_EQ(count, 22) << samples;
            EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "done"), 2 * (round + 1)) << samples;
        }
    }
    std::vector<std::string> expected = monitoringFiles("T1");
    for (const std::string& name : monitoringFiles("T2")) expected.push_back(name);
    EXPECT_EQ(fileNames(dir), expected);
}

// Many runs of one terminal at once, some of them failing: the counter holds
// every run, in the class it ended in. That is what the lock is for: without
// it two runs read the same count and one of them is lost.
TEST_F(SettingsFile, RunsOfOneTerminalAtOnceAreAllCounted) {
    TestTree tree("127.0.0.1");
    const std::string dir = metricsDir(tree);
    tree.writeFile("t1.dta", dtaLine("T1", "801", "00"));
    tree.writeFile("short.62p", "0503240830");
    constexpr int kRuns = 12;
    std::vector<std::future<ToolResult>> runs;
    for (int i = 0; i < kRuns; ++i) {
        // Every third run a file too short to import.
        const bool tooShort = i % 3 == 2;
        runs.push_back(std::async(std::launch::async, [&tree, tooShort] {
            return tooShort ? runTool(tree, {"short.62p", "62p", "T1"}) : runTool(tree, {"t1.dta", "dta", "T1"});
        }));
    }
    for (auto& run : runs) EXPECT_EQ(run.get().exitCode, 0);
    const std::string samples = parsedSamples(dir + "/moltrabeck_T1.prom");
    EXPECT_EQ(samples.find("parse error"), std::string::npos) << samples;
    EXPECT_EQ(runsCounted(samples), kRuns) << samples;
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "done", "dta"), kRuns - kRuns / 3) << samples;
    EXPECT_EQ(sampleValue(samples, "moltrabeck_runs_total", "not_imported", "62p"), kRuns / 3) << samples;
    EXPECT_EQ(fileNames(dir), monitoringFiles("T1"));
}

// A directory that cannot take the file leaves the run exactly as it is
// without monitoring (the reason goes to standard error only).
TEST_F(SettingsFile, AnUnwritableDirectoryLeavesTheRunAsItIs) {
    const std::string source = dtaLine("T1", "801", "00") + "T1,3,803\n";
    auto run = [&](bool monitored, bool readOnly) {
        db.resetTables();
        db.addTerminal("T1", 1, 1, 10);
        TestTree tree("127.0.0.1");
        if (monitored) {
            std::string dir = tree.root() + "/metrics";
            if (readOnly) {
                fs::create_directories(dir);
                ::chmod(dir.c_str(), 0555);
            } else {
                // Holds also for root, whom no permission stops.
                tree.writeFile("../../metrics", "a file, not a directory");
            }
            writeSettings(tree, "[moltrabeck]\nmetrics-dir = " + toolDir(dir) + "\n");
        }
        tree.writeFile("in.dta", source);
        const ToolResult result = runTool(tree, {"in.dta", "dta", "T1", "/D"});
        const std::string log = withoutStamps(tree.logBytes());
        if (monitored && readOnly) ::chmod((tree.root() + "/metrics").c_str(), 0755);
        return std::make_tuple(result.exitCode, result.stdoutBytes, log, db.bookings());
    };
    const auto without = run(false, false);
    EXPECT_EQ(std::get<0>(without), 0);
    EXPECT_EQ(run(true, false), without);
    if (::geteuid() != 0) {
        EXPECT_EQ(run(true, true), without);
    }
}

// Terminal names that are no safe file names get a file name of their own;
// the label keeps the name, escaped, as UTF-8 of the Windows-1252 bytes.
TEST_F(SettingsFile, TerminalNamesThatAreNoFileNames) {
    const struct {
        std::string terminal;
        const char* fileName;
        std::string labelUtf8;
    } cases[] = {
        {"Halle/1", "moltrabeck_Halle%2F1.prom", "Halle/1"},
        {"Tor \"Nord\"\\2", "moltrabeck_Tor%20%22Nord%22%5C2.prom", "Tor \"Nord\"\\2"},
        {"T\xFCr\x80", "moltrabeck_T%FCr%80.prom", "T\xC3\xBCr\xE2\x82\xAC"},
    };
    TestTree tree("127.0.0.1");
    const std::string dir = metricsDir(tree);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        if (toolRunsUnderWine() && c.terminal.find('\x80') != std::string::npos) {
            // Wine hands the program its arguments in the code page of the
            // Linux locale, not byte for byte.
            continue;
        }
        db.addTerminal(c.terminal, 1, 1, 10);
        tree.writeFile("in.dta", dtaLine("T1", "801", "00"));
        EXPECT_EQ(runTool(tree, {"in.dta", "dta", c.terminal}).exitCode, 0);
        const std::string samples = parsedSamples(dir + "/" + c.fileName);
        EXPECT_EQ(samples.find("parse error"), std::string::npos) << samples;
        EXPECT_NE(samples.find("moltrabeck_last_exit_code " + hex(c.labelUtf8) + " dta - 0.0 None\n"),
                  std::string::npos)
            << samples;
    }
}

}  // namespace
