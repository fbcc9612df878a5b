// The fixture of the whole-run tests that import one source file: writing
// the file, running the tool (or the tool linked with the recording canteen
// sink) on it, and reading back the importer's part of the run log and the
// rows. Header only: a test program that runs the sink defines
// MOLTRABECK_TEST_SINK_PATH (tests/e2e/CMakeLists.txt).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/records.h"
#include "tests/support/support.h"

// What one fixed-width type looks like to the tests that treat all three
// alike. `record` builds a valid record of the badge; booked on terminal T1
// with addStandardMasterData, its booking gets BewArt `art`.
struct Format {
    const char* type;           // the type argument (upper case: the tool folds it)
    const char* src;            // BewSrc, and the name in the tool's messages
    std::size_t length;         // record length
    const char* failurePrefix;  // leading blanks of the console's insert-failure line
    const char* art;
    std::string (*record)(const std::string& badge);
    bool numbersItself;  // the importer counts BewLfn (62p takes it from the record)
};

inline const std::vector<Format>& formats() {
    static const std::vector<Format> all = {
        {"62P", "62p", 33, "  ", "", standard62p, false},
        {"50P", "50p", 32, "   ", "P07", standard50p, true},
        {"40P", "40p", 29, "   ", "K03", standard40p, true},
    };
    return all;
}

// Terminal T1 with default function key 7 (booking type P07), key 3
// (booking type K03), cost-centre number 12 (cost centre KST12) and reader 1
// booking to number 12.
inline void addStandardMasterData(TestDb& db) {
    db.addTerminal("T1", 1, 1, 10);
    db.addTta(10, 1, 3, std::string("7"), std::string("P07"));
    db.addTta(10, 1, std::nullopt, std::string("3"), std::string("K03"));
    db.addKid(12, std::string("KST12"), 1, 1);
    db.addZls("T1", 1, std::string("12"));
}

// Terminal T1 whose reader 3 books to cost-centre number 7 (cost centre
// KST7): what the dta lines of dtaLine need.
inline void addDtaMasterData(TestDb& db) {
    db.addTerminal("T1", 1, 1, 10);
    db.addZls("T1", 3, std::string("7"));
    db.addKid(7, std::string("KST7"), 1, 1);
}

// The lines the importer and the content check wrote to the run log in the
// last run: everything between the source-path line and the end of the run.
inline std::string importerLog(const TestTree& tree, const std::string& sourceName) {
    const std::string log = tree.logBytes();
    const std::string begin = "\r\nEinlesen Datei " + sourceName + "\r\n";
    const std::string end = "\r\nENDE\r\n<========================================\r\n";
    const std::size_t from = log.rfind(begin);
    const std::size_t to = log.rfind(end);
    if (from == std::string::npos || to == std::string::npos || to < from + begin.size() ||
        to + end.size() != log.size()) {
        ADD_FAILURE() << "the run log does not hold one whole run of " << sourceName << ":\n" << log;
        return log;
    }
    return log.substr(from + begin.size(), to - from - begin.size());
}

// The status a test sees for the tool's exit code: spelled out for Linux by
// the caller, so that a wrong mapping shows; the whole code under Wine.
inline int exitStatus(int code, int onLinux) {
    return toolRunsUnderWine() ? toolExitStatus(code) : onLinux;
}

// The source file's name for a type: in.62p etc.
inline std::string sourceName(const std::string& type) {
    std::string name = "in.";
    for (char c : type) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
}

// The built tool, and the same tool linked with the recording canteen sink
// (tests/e2e/recording_canteen_sink.cpp).
enum class Program { Tool, WithTestSink };

struct ImportOptions {
    bool debug = false;
    std::string terminal = "T1";
    Program program = Program::Tool;
    std::vector<std::pair<std::string, std::string>> env = {};
};

// A run by the tool linked with the recording canteen sink, which appends
// every hand-off to sinkFile.
inline ImportOptions withSink(const std::string& sinkFile, bool debug) {
    ImportOptions options;
    options.debug = debug;
    options.program = Program::WithTestSink;
    options.env = {{"MOLTRABECK_SINK_FILE", sinkFile}};
    return options;
}

// Writes the bytes as the tree's source file of the type and imports it.
inline ToolResult importFile(const TestTree& tree, const std::string& type, const std::string& bytes,
                             const ImportOptions& options = {}) {
    const std::string name = sourceName(type);
    tree.writeFile(name, bytes);
    std::vector<std::string> args{name, type, options.terminal};
    if (options.debug) args.push_back("/D");
    if (options.program == Program::WithTestSink) {
#ifdef MOLTRABECK_TEST_SINK_PATH
        return runProgram(MOLTRABECK_TEST_SINK_PATH, tree, args, options.env);
#else
        ADD_FAILURE() << "this test program is built without the recording canteen sink";
        return {};
#endif
    }
    return runTool(tree, args, options.env);
}

// The importer's part of the run log of the tree's last run of the type.
inline std::string importLog(const TestTree& tree, const std::string& type) {
    return importerLog(tree, sourceName(type));
}

// The values of one column of the rows, in row order.
inline std::vector<DbValue> column(const std::vector<DbRow>& rows, std::size_t index) {
    std::vector<DbValue> values;
    for (const DbRow& row : rows) values.push_back(row.at(index));
    return values;
}

// Empty tables at the start of each test.
class WholeRun : public ::testing::Test {
protected:
    void SetUp() override { db.resetTables(); }

    TestDb db;
};
