#pragma once

#include <optional>

#include "run/run_options.h"

// A call whose first argument is one of the program's own words (--version,
// --help, --check) instead of a source file. It is answered outside an
// import's run: nothing is logged and no monitoring file is written. Returns
// the exit code of such a call, or nothing when the arguments are those of
// an import. A check run goes with the options.
std::optional<int> runOwnCall(int argc, char** argv, const RunOptions& options);
