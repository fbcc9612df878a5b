// The run's line in the operator's journal (run/run_journal.h), written
// when the run's exit code is known, by import and check runs alike.
#pragma once

#include "app/operator_settings.h"

// What the run was called with: its arguments as the run flow saw them
// (argv[1] the source file, argv[2] the type, argv[3] the terminal) and
// whether it was a check run.
struct JournalCall {
    int argc = 0;
    char** argv = nullptr;
    bool check = false;
};

// Appends the run's line where the settings file names a journal
// directory. A run that ended before reading the settings file reads it now,
// quietly. A journal that cannot be written is said once on standard
// error; the run's result, console and log stay as they are.
void writeJournalRecord(const RunMonitoring& monitoring, const JournalCall& call, int exitCode);
