#include "app/own_calls.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "app/console_texts.h"
#include "app/run_flow.h"
#include "moltrabeck/version.h"
#include "run/console.h"

namespace {

int printVersion(int, char**, const RunOptions&) {
    consolePrintf("moltrabeck %s\n", moltrabeck::kVersion);
    return 0;
}

int printHelp(int, char**, const RunOptions&);

struct OwnCall {
    const char* word;
    // How many arguments may follow the word. With any other number the word
    // is no call of its own but the source file of an import (whose
    // argument checks then apply as they always did).
    int fewestArguments;
    int mostArguments;
    int (*run)(int argc, char** argv, const RunOptions& options);
    // The call's line in the help: its arguments and what it does.
    const char* arguments;
    const char* meaning;
};

// In the order the help lists them.
constexpr OwnCall kOwnCalls[] = {
    // The import's own arguments, of which it ignores those after the fourth.
    {"--check", 3, INT_MAX, runCheck, " <Quelle> <Typ> <Terminal> [/D]", "Import pruefen, nichts wird gespeichert"},
    {"--version", 0, 0, printVersion, "", "Version ausgeben"},
    {"--help", 0, 0, printHelp, "", "diese Hilfe"},
};

void printCall(const char* call, const char* meaning) {
    consolePrintf("  %-50s %s\n", call, meaning);
}

// The banner and the usage of a call without arguments, without its
// "Parameterfehler" (a caller that reads the console tells the two apart by
// the first line, and the exit code says which was asked for), and then
// every call the program takes.
int printHelp(int, char**, const RunOptions&) {
    printBanner();
    printUsage();
    consoleText("\nAufrufe:\n");
    printCall("moltrabeck <Quelle> <Typ> <Terminal> [/D]", "Import der Quelldatei");
    for (const OwnCall& call : kOwnCalls) {
        char text[96];
        std::snprintf(text, sizeof text, "moltrabeck %s%s", call.word, call.arguments);
        printCall(text, call.meaning);
    }
    return 0;
}

}  // namespace

std::optional<int> runOwnCall(int argc, char** argv, const RunOptions& options) {
    if (argc < 2) return std::nullopt;
    const int following = argc - 2;
    for (const OwnCall& call : kOwnCalls) {
        if (std::strcmp(argv[1], call.word) == 0 && following >= call.fewestArguments &&
            following <= call.mostArguments) {
            return call.run(argc, argv, options);
        }
    }
    return std::nullopt;
}
