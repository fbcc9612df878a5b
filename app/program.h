// The program's entry, shared by the installed program (app/main.cpp, the
// default options) and the test build, which takes its options from its
// environment. Ends the process with the run's exit code.
#pragma once

#include "run/run_options.h"

[[noreturn]] void moltrabeckMain(int argc, char** argv, const RunOptions& options);
