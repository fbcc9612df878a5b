// The operator's settings file in a run: read before the connection, and the
// monitoring file written when the run ends.
#pragma once

#include <chrono>

#include "run/exit_class.h"
#include "run/run_journal.h"
#include "run/run_metrics.h"
#include "run/run_state.h"

// Exit code of a run whose settings file cannot be read or is faulty.
constexpr int kExitSettingsFile = 97;

// What the monitoring file of one run tells, gathered while the run goes on.
// Owned by the run flow, which writes the file once the run's code is known.
struct RunMonitoring {
    // As early as the run can take it: the file's duration is that of the
    // whole run, connection included.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    // Whether the file is to be written: a monitoring directory is set and
    // the run accepts its terminal.
    bool enabled = false;
    char terminal[widths::kTerminalName] = {};
    char type[widths::kSourceType] = {};
    RunCounts counts;
    // Where the run ended, where the exit code does not tell it alone.
    RunEnd end = RunEnd::Imported;
    // Whether the settings file was read (well or faulty) by the run.
    bool settingsRead = false;
    // The journal's words for the failure that set the exit code (noteFailure).
    char firstFailure[widths::kFirstFailure] = {};

    // Notes the text of the failure that sets the run's exit code: the line
    // the log or the console gave it, without the line feeds around it. The
    // first note stands, so the step that decides the code notes it.
    void noteFailure(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// Reads the settings file (config/settings_file.h) into runSettings. A
// faulty one is reported in the log and on the console ("Einstellungsdatei
// fehlerhaft: <path>: <reason>") and its exit code returned; 0 otherwise.
// With a monitoring directory set and a terminal the run accepts, the
// monitoring is enabled.
int loadOperatorSettings(const char* terminal, RunMonitoring& monitoring);

// Writes the monitoring file of an enabled run with its exit code (before
// the platform maps it). A failure is said on standard error only: the
// run's result, console and log stay as they are.
void writeMonitoringFile(const RunMonitoring& monitoring, int exitCode);
