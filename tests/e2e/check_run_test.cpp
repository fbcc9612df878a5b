// Whole check runs (--check): the import of a file in a transaction that is
// rolled back, which leaves the table, the run log, the canteen sink and the
// monitoring directory as they were, says on the console what the import
// would do and ends with the import's exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/whole_run.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSignalError = 1644;

// Every file below dir with its bytes.
std::map<std::string, std::string> filesIn(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files[entry.path().string()] = readFileBytes(entry.path().string());
    }
    return files;
}

std::string line(const std::string& reader, const std::string& badge, const std::string& minute,
                 const std::string& rest = "K05,000,SO=12") {
    return "T1," + reader + "," + badge + ",20240102,2024010208" + minute + "00," + rest + "\n";
}

class CheckRun : public WholeRun {
protected:
    void SetUp() override {
        WholeRun::SetUp();
        addDtaMasterData(db);  // reader 3 books to KST7; reader 5 has no cost centre
    }

    ToolResult run(Program program, const std::vector<std::string>& args) {
        if (program == Program::Tool) return runTool(tree, args);
#ifdef MOLTRABECK_TEST_SINK_PATH
        return runProgram(MOLTRABECK_TEST_SINK_PATH, tree, args, {{ "MOLTRABECK_SINK_FILE", sinkFile() }});
#else
        ADD_FAILURE() << "this test program is built without the recording canteen sink";
        return {};
#endif
    }

    std::string sinkFile() const {
        return tree.root() + "/sink.txt";
    }

    TestTree tree{"127.0.0.1"};
};

// The variant with the recording sink proves that nothing reaches the sink.
// It is a Linux program, which neither takes the Windows path of the
// monitoring directory nor ends with the Windows program's codes, so under
// Wine only the Windows program runs.
TEST_F(CheckRun, ChangesNothingSaysWhatTheImportWouldDoAndEndsLikeIt) {
    const std::string metrics = tree.root() + "/metrics";
    fs::create_directories(metrics);
    tree.writeFile("../../Files/moltrabeck.cnf", "[moltrabeck]\nmetrics-dir = " + toolDir(metrics) + "\n");

    const std::string file = line("3", "801", "00") +                                   // new
                             line("3", "802", "01") +                                   // there already
                             line("3", "803", "02") +                                   // refused
                             "T1,3,809\n" +                                             // no booking
                             line("5", "805", "03") +                                   // reader without cost centre
                             line("5", "806", "04", "K05,000,SO=12,Kostenstelle=99") +  // and no such number
                             line("3", "804", "05", "K01,000,SO=37136");                // canteen
    const std::string checkConsole =
        "   ID 802: Buchungssatz existiert bereits\n"
        "   ID 803: Insert-Fehler: 1644\n"
        "FEHLERHAFTER BUCHUNGSSATZ !!\n"
        "   ID 805: Stammdaten unvollstaendig: Leser ohne Kostenstelle\n"
        "   ID 806: Stammdaten unvollstaendig: Kostenstellennummer nicht gefunden, Leser ohne Kostenstelle\n"
        "\n"
        "Pruefung ohne Speichern:\n"
        "Buchungssaetze gelesen: 6\n"
        "wuerden eingefuegt: 3\n"
        "existieren bereits: 1\n"
        "abgewiesen: 1\n"
        "  Insert-Fehler 1644: 1\n"
        "fehlerhafte Zeilen: 1\n"
        "Kantinenbuchungen: 1\n"
        "Stammdaten unvollstaendig: 2\n"
        "  Kostenstellennummer nicht gefunden: 1\n"
        "  Leser ohne Kostenstelle: 2\n";
    const std::string importConsole =
        "   ID 803: Insert-Fehler: 1644\n"
        "FEHLERHAFTER BUCHUNGSSATZ !!\n";

    std::vector<Program> programs{Program::Tool};
    if (!toolRunsUnderWine()) programs.push_back(Program::WithTestSink);
    for (Program program : programs) {
        SCOPED_TRACE(program == Program::Tool ? "tool" : "tool with the recording sink");
        db.resetTables();
        addDtaMasterData(db);
        fs::remove(sinkFile());
        tree.writeFile("in.dta", line("3", "802", "01"));
        ASSERT_EQ(run(program, {"in.dta", "dta", "T1"}).exitCode, 0);
        db.failInsertsOfBadge("803", kSignalError);
        tree.writeFile("in.dta", file);

        const std::vector<DbRow> rows = db.bookings();
        const std::string log = tree.logBytes();
        const std::map<std::string, std::string> monitoring = filesIn(metrics);
        ASSERT_EQ(monitoring.size(), 2u);  // the file and the companion its runs lock

        const ToolResult check = run(program, {"--check", "in.dta", "dta", "T1"});
        EXPECT_EQ(check.stdoutBytes, checkConsole);
        EXPECT_EQ(check.exitCode, toolExitStatus(kSignalError));
        EXPECT_EQ(db.bookings(), rows);
        EXPECT_EQ(tree.logBytes(), log);
        EXPECT_EQ(filesIn(metrics), monitoring);
        EXPECT_FALSE(fs::exists(sinkFile()));

        const ToolResult import = run(program, {"in.dta", "dta", "T1"});
        EXPECT_EQ(import.stdoutBytes, importConsole);
        EXPECT_EQ(import.exitCode, check.exitCode);
        EXPECT_EQ(column(db.bookings(), kIDN), (std::vector<DbValue>{std::string("802"), std::string("801"),
                                                                     std::string("805"), std::string("806")}));
        EXPECT_NE(tree.logBytes(), log);
        EXPECT_NE(filesIn(metrics), monitoring);
        EXPECT_EQ(fs::exists(sinkFile()), program == Program::WithTestSink);
    }
}

// --check followed by fewer than the import's three arguments is no check:
// the word is the source file of an import, as it always was.
TEST_F(CheckRun, WithoutTheImportsArgumentsTheWordIsASourceFile) {
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* consoleStart;
        bool logged;
    } cases[] = {
        {{"--check"}, 98, "Parameterfehler\n", false},
        {{"--check", "in.dta"}, 98, "Parameterfehler\n", false},
        {{"--check", "in.dta", "dta"}, 90, "", true},
    };
    tree.writeFile("in.dta", line("3", "801", "00"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        const std::string logBefore = tree.logBytes();
        const ToolResult result = runTool(tree, c.args);
        EXPECT_EQ(result.exitCode, toolExitStatus(c.exitCode));
        const std::string start = c.consoleStart;
        EXPECT_EQ(result.stdoutBytes.substr(0, start.empty() ? std::string::npos : start.size()), start);
        EXPECT_EQ(tree.logBytes() != logBefore, c.logged);
        EXPECT_EQ(tree.logBytes().find("Einlesen Datei --check\r\n") != std::string::npos, c.logged);
    }
    EXPECT_TRUE(db.bookings().empty());
}

}  // namespace
