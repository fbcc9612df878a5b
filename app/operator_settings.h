// The operator's settings file in a run: read before the connection, and the
// monitoring file written when the run ends.
#pragma once

#include "run/run_metrics.h"

// Exit code of a run whose settings file cannot be read or is faulty.
constexpr int kExitSettingsFile = 97;

// Reads the settings file (config/settings_file.h) into runSettings. A
// faulty one is reported in the log and on the console ("Einstellungsdatei
// fehlerhaft: <path>: <reason>") and its exit code returned; 0 otherwise.
// With a monitoring directory set and a terminal the run accepts, the
// monitoring file is written when the process ends, however it ends.
int loadOperatorSettings(const char* terminal);

// What became of the bookings of the run's file, for the monitoring file.
void noteRunCounts(const RunCounts& counts);
