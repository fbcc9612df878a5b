#pragma once

#include "run/run_options.h"

// One whole import run: returns the tool's exit code (before platform
// mapping). The program's own calls (own_calls.h) are answered before it.
int runMoltrabeck(int argc, char** argv, const RunOptions& options);

// A check run of the import whose arguments follow the word --check
// (argv[1]): the whole import in a transaction that is rolled back, nothing
// logged, nothing handed to the canteen, and a summary on the console.
// Returns the exit code the import would end with.
int runCheck(int argc, char** argv, const RunOptions& options);
