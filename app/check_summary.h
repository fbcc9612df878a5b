#pragma once

#include "run/run_metrics.h"

// The closing lines of a check run on the console: what the import of the
// file would do with its bookings and lines.
void printCheckSummary(const RunCounts& counts);
