// Whole runs with a journal directory in the operator's settings file: every
// run, whatever its end, appends one line to DIR/moltrabeck-journal.jsonl
// that a JSON parser reads (tests/e2e/journal_lines.py, with Python's own
// json module), the journal rotates by size, runs at the same time never
// split or mix their lines, and a journal that cannot be written leaves the
// run as it is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/support/records.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using Env = std::vector<std::pair<std::string, std::string>>;

const std::regex kStartLines("\r\n\r\n={40}>\r\nStart : \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\r\n");

std::string withoutStamps(const std::string& log) {
    return std::regex_replace(log, kStartLines, "<start>");
}

std::string dtaLine(const std::string& terminal, const std::string& badge, const std::string& minute,
                    const char* art = "K05", const char* station = "12") {
    return terminal + ",3," + badge + ",20240102,2024010208" + minute + "00," + art + ",000,SO=" + station + "\n";
}

void writeSettings(const TestTree& tree, const std::string& text) {
    tree.writeFile("../../Files/moltrabeck.cnf", text);
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The journal's entries as journal_lines.py prints them, one each.
std::vector<std::string> journalEntries(const std::string& path) {
    const std::string command =
        "python3 " + shellQuoted(MOLTRABECK_JOURNAL_LINES_PATH) + " " + shellQuoted(path) + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        ::pclose(pipe);
    }
    std::vector<std::string> entries;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) entries.push_back(line);
    return entries;
}

struct Bookings {
    long read = 0, inserted = 0, existing = 0;
    std::string refused = "{}";
    long faulty = 0, canteen = 0, notAttempted = 0;
    long readerCostCentre = 0;  // inserted without their reader's cost centre
};

std::string quoted(const char* text) {
    return text == nullptr ? "null" : "\"" + std::string(text) + "\"";
}

// An entry as journal_lines.py prints it (texts given as it escapes them).
std::string entry(const char* file, const char* type, const char* terminal, bool check, int code, const char* exitClass,
                  const char* failure, const Bookings& b = {}) {
    return "{\"bookings\":{\"canteen\":" + std::to_string(b.canteen) + ",\"existing\":" + std::to_string(b.existing) +
           ",\"faulty\":" + std::to_string(b.faulty) +
           ",\"incomplete\":{\"booking_type\":0,\"cost_centre_number\":0,\"reader_cost_centre\":" +
           std::to_string(b.readerCostCentre) + "},\"inserted\":" + std::to_string(b.inserted) +
           ",\"not_attempted\":" + std::to_string(b.notAttempted) + ",\"read\":" + std::to_string(b.read) +
           ",\"refused\":" + b.refused + "},\"check\":" + (check ? "true" : "false") +
           ",\"duration_s\":\"<duration>\",\"exit_class\":\"" + exitClass + "\",\"exit_code\":" + std::to_string(code) +
           ",\"file\":" + quoted(file) + ",\"first_failure\":" + quoted(failure) +
           ",\"log_lines_lost\":0,\"terminal\":" + quoted(terminal) + ",\"time\":\"<time>\",\"type\":" + quoted(type) +
           "}";
}

// What the runs between its construction and text() wrote to standard
// error (the child processes inherit this process's).
class StderrCapture {
public:
    StderrCapture() {
        path_ = (fs::temp_directory_path() / ("moltrabeck-stderr." + std::to_string(::getpid()))).string();
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrCapture() {
        restore();
        ::unlink(path_.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The tool's own lines (Wine adds lines of its own).
    std::string text() {
        restore();
        std::istringstream lines(readFileBytes(path_));
        ::unlink(path_.c_str());
        std::string line, own;
        while (std::getline(lines, line)) {
            // The Windows runtime ends its lines with CR LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("moltrabeck:", 0) == 0) own += line + "\n";
        }
        return own;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::string path_;
    int saved_ = -1;
};

class Journal : public ::testing::Test {
protected:
    void SetUp() override {
        db.resetTables();
        db.addTerminal("T1", 1, 1, 10);
        db.addTerminal("T2", 1, 1, 10);
    }

    // A journal directory beside the tree's working directory; returns the
    // journal's path.
    std::string journalIn(const TestTree& tree, const std::string& more = "") {
        const std::string dir = tree.root() + "/journal";
        fs::create_directories(dir);
        writeSettings(tree, "[moltrabeck]\njournal-dir = " + toolDir(dir) + "\n" + more);
        return dir + "/moltrabeck-journal.jsonl";
    }

    TestDb db;
};

// One line per run, for every way a run ends: what the caller is to do with
// the file (exit_class), the failure that set the code, and the bookings.
TEST_F(Journal, OneLinePerRunOfEachOutcome) {
    TestTree tree("127.0.0.1");
    const std::string journal = journalIn(tree);
    tree.writeFile("in.dta", dtaLine("T1", "801", "00") + dtaLine("T1", "802", "01") + "T1,3,803\n" +
                                 dtaLine("T1", "804", "02", "K01", "37136"));
    tree.writeFile("refused.dta", dtaLine("T1", "805", "03") + dtaLine("T1", "806", "04"));
    tree.writeFile("short.40p", std::string(30, '0'));
    tree.writeFile("in.xyz", "abc");
    db.failInsertsOfBadge("806", 1644);

    // read, inserted, existing, refused, faulty, canteen, not attempted,
    // without their reader's cost centre (T1 has none for reader 3)
    const Bookings first{4, 2, 0, "{}", 1, 1, 0, 2};
    const Bookings again{4, 0, 2, "{}", 1, 1, 0, 0};
    const Bookings refused{2, 1, 0, "{\"1644\":1}", 0, 0, 0, 1};
    const std::string refusal =
        "Insert-Fehler: 1644, ID: 806, Terminal: T1, Datum: 20240102, Uhrzeit: 20240102080400, Art: K05";
    const struct {
        std::vector<std::string> args;
        Env env;
        int exitCode;
        std::string entry;
    } runs[] = {
        {{"in.dta", "dta", "T1"}, {}, 0, entry("in.dta", "dta", "T1", false, 0, "done", nullptr, first)},
        {{"--check", "in.dta", "DTA", "T1"}, {}, 0, entry("in.dta", "dta", "T1", true, 0, "done", nullptr, again)},
        {{"refused.dta", "dta", "T1"},
         {},
         1644,
         entry("refused.dta", "dta", "T1", false, 1644, "set_aside", refusal.c_str(), refused)},
        {{"in.dta", "dta", "T1"},
         {{"MYSQL_TCP_PORT", "1"}},
         2002,
         entry("in.dta", "dta", "T1", false, 2002, "retry", "dbConnect-Fehler: 2002")},
        {{"in.xyz", "xyzw", "T2"},
         {},
         0,
         entry("in.xyz", "xyz", "T2", false, 0, "not_imported", "unbekannter Dateityp : XYZ")},
        {{"short.40p", "40p", "T1"},
         {},
         -1,
         entry("short.40p", "40p", "T1", false, -1, "set_aside", "falsche Satzlaenge der Quelldatei(40p)")},
        {{"gone.dta", "dta", "T1"},
         {},
         90,
         entry("gone.dta", "dta", "T1", false, 90, "set_aside", "Quelldatei auf Server nicht gefunden")},
        {{"in.dta", "dta"}, {}, 98, entry("in.dta", "dta", nullptr, false, 98, "set_aside", "Parameterfehler")},
        {{}, {}, 98, entry(nullptr, nullptr, nullptr, false, 98, "set_aside", "Parameterfehler")},
        {{"in.dta", "dta", std::string(50, 'T')},
         {},
         98,
         entry("in.dta", "dta", std::string(50, 'T').c_str(), false, 98, "set_aside", "Parameterfehler(Terminalname)")},
    };
    std::vector<std::string> expected;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.entry);
        EXPECT_EQ(runTool(tree, run.args, run.env).exitCode, toolExitStatus(run.exitCode));
        expected.push_back(run.entry);
        EXPECT_EQ(journalEntries(journal), expected);
    }
    // The log took every line.
    EXPECT_NE(withoutStamps(tree.logBytes()).find("ENDE"), std::string::npos);
}

// Terminal names and paths are Windows-1252 bytes: the journal holds them as
// UTF-8, with JSON's escapes where a character needs one. The time carries
// the zone's offset, also one off the full hour.
TEST_F(Journal, TextsArriveAsUtf8WithEscapes) {
    TestTree tree("127.0.0.1");
    const std::string journal = journalIn(tree);
    // A quote, a backslash and a tab; outside Wine (which hands a Windows
    // program its arguments in its own code page) also ü, €, and a byte the
    // code page leaves free.
    const bool wine = toolRunsUnderWine();
    const std::string file = wine ? "f\"q\\x\t.dta" : "f\xfc\x80\"q\\x\t\x81.dta";
    const std::string terminal = wine ? "T" : "T\xe4\x9f";
    // The same zone in the spelling of both runtimes (east is "-").
    ASSERT_EQ(runTool(tree, {file, "dta", terminal}, {{"TZ", "IST-5:30"}}).exitCode, toolExitStatus(90));
    const std::string fileJson = wine ? "f\\\"q\\\\x\\t.dta" : "f\\u00fc\\u20ac\\\"q\\\\x\\t\\u0081.dta";
    EXPECT_EQ(journalEntries(journal),
              std::vector<std::string>{entry(fileJson.c_str(), "dta", wine ? "T" : "T\\u00e4\\u0178", false, 90,
                                             "set_aside", "Quelldatei auf Server nicht gefunden")});
    const std::string raw = readFileBytes(journal);
    if (!wine) {
        // The raw line holds the characters themselves as UTF-8.
        EXPECT_NE(raw.find("\"file\":\"f\xc3\xbc\xe2\x82\xac\\\"q\\\\x\\t\xc2\x81.dta\""), std::string::npos) << raw;
    }
    // journal_lines.py has held the time against the clock.
    EXPECT_TRUE(std::regex_search(raw, std::regex("\"time\":\"[-0-9T:]+\\+05:30\""))) << raw;
}

// Past journal-max-bytes the journal becomes backup 1, backup 1 becomes 2,
// and the oldest beyond journal-backups goes; no line is lost or split on
// the way, and none is ever left in a journal file past the limit but the
// one that took it there.
TEST_F(Journal, RotatesBySizeKeepingNumberedBackups) {
    TestTree tree;
    const std::string journal = journalIn(tree, "journal-max-bytes = 4096\njournal-backups = 2\n");
    const std::string dir = tree.root() + "/journal";
    const int runs = 40;
    for (int i = 0; i < runs; ++i) {
        ASSERT_EQ(runTool(tree, {"run-" + std::to_string(100 + i)}).exitCode, 98);
    }
    std::vector<std::string> names;
    for (const auto& found : fs::directory_iterator(dir)) names.push_back(found.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"moltrabeck-journal.1.jsonl", "moltrabeck-journal.2.jsonl",
                                               "moltrabeck-journal.jsonl"}));
    // Oldest first: the runs' files follow each other to the last run.
    std::vector<std::string> files;
    for (const char* name : {"moltrabeck-journal.2.jsonl", "moltrabeck-journal.1.jsonl", "moltrabeck-journal.jsonl"}) {
        const std::string path = dir + "/" + name;
        const std::vector<std::string> entries = journalEntries(path);
        const std::size_t size = readFileBytes(path).size();
        const std::size_t lineSize = entries.empty() ? 0 : readFileBytes(path).find('\n') + 1;
        EXPECT_LE(size, 4096 + lineSize) << name;
        if (std::string(name) != "moltrabeck-journal.jsonl") {
            EXPECT_GT(size, 4096u) << name;
        }
        for (const std::string& e : entries) {
            const std::smatch found = [&] {
                std::smatch m;
                std::regex_search(e, m, std::regex("\"file\":\"run-(\\d+)\""));
                return m;
            }();
            ASSERT_FALSE(found.empty()) << e;
            files.push_back(found[1]);
        }
    }
    ASSERT_FALSE(files.empty());
    EXPECT_GT(files.size(), 20u);
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(files[i], std::to_string(100 + runs - static_cast<int>(files.size()) + static_cast<int>(i)));
    }
}

// Eight runs at once, three times: every line parses, one per run.
TEST_F(Journal, RunsAtTheSameTimeLeaveOneWholeLineEach) {
    TestTree tree("127.0.0.1");
    const std::string journal = journalIn(tree, "journal-max-bytes = 4096\n");
    tree.writeFile("t1.dta", dtaLine("T1", "801", "00") + dtaLine("T1", "802", "01"));
    tree.writeFile("t2.dta", dtaLine("T2", "803", "00"));
    std::size_t lines = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::future<ToolResult>> runs;
        for (int i = 0; i < 8; ++i) {
            const char* terminal = i % 2 == 0 ? "T1" : "T2";
            const std::string source = i % 2 == 0 ? "t1.dta" : "t2.dta";
            std::vector<std::string> args{source, "dta", terminal};
            if (i % 4 == 3) args.resize(2);
            runs.push_back(std::async(std::launch::async, [&tree, args] { return runTool(tree, args); }));
        }
        for (auto& run : runs) run.get();
    }
    const std::string dir = tree.root() + "/journal";
    for (const auto& found : fs::directory_iterator(dir)) {
        for (const std::string& e : journalEntries(found.path().string())) {
            ++lines;
            EXPECT_EQ(e.rfind("{\"bookings\":", 0), 0u) << e;
        }
    }
    EXPECT_EQ(lines, 24u);
}

// A journal that cannot be written, a faulty settings file for a run with
// too few arguments, and no journal at all: console, log, exit code and rows
// stay as they are; the journal's trouble is said once on standard error.
TEST_F(Journal, TroubleWithTheJournalLeavesTheRunAsItIs) {
    const std::string source = dtaLine("T1", "801", "00") + "T1,3,803\n";
    enum class Setting { None, DirIsAFile, FaultyFile };
    auto run = [&](Setting setting, const std::vector<std::string>& args) {
        db.resetTables();
        db.addTerminal("T1", 1, 1, 10);
        TestTree tree("127.0.0.1");
        const std::string dir = tree.root() + "/journal";
        if (setting == Setting::DirIsAFile) {
            // Holds also for root, whom no permission stops.
            tree.writeFile("../../journal", "a file, not a directory");
            writeSettings(tree, "[moltrabeck]\njournal-dir = " + toolDir(dir) + "\n");
        } else if (setting == Setting::FaultyFile) {
            writeSettings(tree, "[moltrabeck]\njournal-dir = " + toolDir(dir) + "\njournal-backups = 0\n");
        }
        tree.writeFile("in.dta", source);
        StderrCapture stderrText;
        const ToolResult result = runTool(tree, args);
        return std::make_tuple(result.exitCode, result.stdoutBytes, withoutStamps(tree.logBytes()), db.bookings(),
                               stderrText.text());
    };
    for (const auto& args :
         {std::vector<std::string>{"in.dta", "dta", "T1", "/D"}, std::vector<std::string>{"in.dta"}}) {
        SCOPED_TRACE(args.size());
        const auto without = run(Setting::None, args);
        EXPECT_EQ(std::get<4>(without), "");
        auto unwritable = run(Setting::DirIsAFile, args);
        const std::string said = std::get<4>(unwritable);
        EXPECT_TRUE(std::regex_match(said, std::regex("moltrabeck: Journal in .*journal nicht geschrieben: [^\n]+\n")))
            << said;
        std::get<4>(unwritable) = "";
        EXPECT_EQ(unwritable, without);
    }
    // Too few arguments: the run never reads the settings file itself; a
    // faulty one only means no journal.
    const auto without = run(Setting::None, {"in.dta"});
    auto faulty = run(Setting::FaultyFile, {"in.dta"});
    EXPECT_EQ(std::get<4>(faulty),
              "moltrabeck: kein Journal: Einstellungsdatei fehlerhaft: Zeile 3: journal-backups = 0: erlaubt sind 1 "
              "bis 9\n");
    std::get<4>(faulty) = "";
    EXPECT_EQ(faulty, without);
}

// The sample caller (samples/import-one-file.sh) deletes a file that is
// done and moves the others aside by the class the journal gives; a retry
// that does not succeed within its tries is set aside as well.
TEST_F(Journal, TheSampleCallerSortsFilesByTheirClass) {
    if (toolRunsUnderWine()) GTEST_SKIP() << "a POSIX shell caller of the Linux program";
    TestTree tree("127.0.0.1");
    const std::string journal = journalIn(tree);
    db.failInsertsOfBadge("806", 1644);
    tree.writeFile("ok.dta", dtaLine("T1", "801", "00"));
    tree.writeFile("refused.dta", dtaLine("T1", "806", "01"));
    tree.writeFile("in.xyz", "abc");
    tree.writeFile("later.dta", dtaLine("T1", "807", "02"));
    const Env env{{"JOURNAL", journal}, {"MOLTRABECK", toolPath()}, {"TRIES", "1"}};
    Env noServer = env;
    noServer.push_back({"MYSQL_TCP_PORT", "1"});
    const std::string caller = std::string(MOLTRABECK_SAMPLES_DIR) + "/import-one-file.sh";
    const struct {
        const char* file;
        const char* type;
        const Env& env;
        int exitCode;
        const char* movedTo;  // nullptr: deleted
    } cases[] = {
        {"ok.dta", "dta", env, 0, nullptr},
        {"refused.dta", "dta", env, 1, "failed"},
        {"in.xyz", "xyz", env, 1, "unknown"},
        {"later.dta", "dta", noServer, 1, "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(runProgram("/bin/sh", tree, {caller, c.file, c.type, "T1"}, c.env).exitCode, c.exitCode);
        EXPECT_FALSE(fs::exists(tree.workDir() + "/" + c.file));
        if (c.movedTo != nullptr) {
            EXPECT_TRUE(fs::exists(tree.root() + "/" + c.movedTo + "/" + c.file));
        }
    }
    EXPECT_EQ(db.bookings().size(), 1u);
}

}  // namespace
