// The monitoring file of a run: what a node or Windows exporter's textfile
// collector reads (the Prometheus text format), one file per terminal,
// replaced whole by every run of that terminal.
#pragma once

#include <cstddef>

#include "run/exit_class.h"

// What master data a booking went without when it was completed: each
// leaves a value in the row that payroll cannot use.
enum class MissingMasterData : int {
    BookingType,       // its function key has no booking type ("???")
    CostCentreNumber,  // its cost-centre number has no cost centre
    ReaderCostCentre,  // its reader has no cost-centre number
};
constexpr int kMissingMasterDataKinds = 3;

// How many bookings an insert failure's error number refused.
struct RefusalCount {
    int status = 0;
    long count = 0;
};

// What became of the bookings of the run's file; counted by the import that
// owns them.
struct RunCounts {
    long inserted = 0;
    long existing = 0;      // "existiert bereits"
    long failed = 0;        // any other insert failure
    long faulty = 0;        // source lines that were no booking
    long canteen = 0;       // handed to the canteen sink
    long notAttempted = 0;  // left when the import stopped early

    // Inserted bookings that went without master data: per kind, and the
    // bookings themselves (one booking may miss more than one kind).
    long incomplete[kMissingMasterDataKinds] = {};
    long incompleteBookings = 0;

    // The failed ones by error number, in the order first met. A run meets
    // one or two numbers; those beyond the table's room are only summed.
    static constexpr int kRefusalNumbers = 8;
    RefusalCount refusals[kRefusalNumbers] = {};
    int refusalNumbers = 0;
    long otherRefusals = 0;

    void countRefusal(int status);
};

struct RunMetrics {
    const char* terminal = "";  // as given on the command line (Windows-1252)
    const char* type = "";      // the file type as the run took it
    int exitCode = 0;           // the tool's code, before the platform maps it
    ExitClass exitClass = ExitClass::Done;
    double endTime = 0;  // seconds since 1970
    double durationSeconds = 0;
    long logLinesLost = 0;  // run-log lines the log could not take
    RunCounts counts;
};

// One sample of the runs counter: its labels as the file spells them
// (between the braces, escaped) and its count.
struct RunCounter {
    static constexpr std::size_t kLabels = 256;
    char labels[kLabels] = {};
    unsigned long long count = 0;
};

// The runs counter of a terminal by file type and exit class, carried from
// file to file. One terminal meets four types and four classes; the room
// takes unknown types besides.
struct RunCounters {
    static constexpr int kRoom = 64;
    RunCounter counters[kRoom];
    int used = 0;
    // Samples of the previous file that found no room, oldest first: they
    // are not carried on, and the operator is told how many.
    long dropped = 0;
};

// The moltrabeck_runs_total samples of an earlier file's text, in its
// order. Only whole lines count (a line feed ends them), and only counts
// written as digits; a label set met before is passed over.
void runCountersIn(const char* text, std::size_t size, RunCounters& counters);

// Adds the run to the counters: its type's four classes are there from
// its first run on (each from 0), so that a class seen for the first time
// is an increase, not a new series; the run's own class goes up by one.
// Where the room is full the oldest samples make way.
void countRun(const RunMetrics& metrics, RunCounters& counters);

// The file's name for a terminal: "moltrabeck_<terminal>.prom", where every
// byte of the name other than A-Z, a-z, 0-9, "-", "_" and "." is written as
// "%" and two upper-case hex digits (so "%" itself becomes "%25" and two
// terminals never share a name). False when it does not fit out.
bool metricsFileName(const char* terminal, char* out, std::size_t size);

// The file's text. lastSuccess is when the last run that exited 0 ended; a
// negative value leaves that sample out. Returns the length, or 0 when the
// text does not fit out.
std::size_t formatRunMetrics(const RunMetrics& metrics, double lastSuccess, const RunCounters& counters, char* out,
                             std::size_t size);

// The moltrabeck_last_success_timestamp_seconds value of an earlier file's
// text; negative when it has none.
double lastSuccessIn(const char* text, std::size_t size);

// What became of a run's monitoring file.
struct MetricsWrite {
    bool written = false;
    // Why not: the step and the system's reason.
    char reason[256] = {};
    // Counter samples of the previous file that found no room in the new one.
    long countersDropped = 0;
};

// Writes the terminal's file in dir: this run's end as the last success when
// it exited 0, otherwise the one the previous file held; the previous file's
// run counters with this run added. Reading the previous file and putting
// the new one in its place is one step between runs of the terminal: it
// holds the lock of the companion file "<file>.lock" (which collectors of
// *.prom files pass over), so that no run's count is lost to another's. The
// previous file is unchanged when the new one could not be written.
MetricsWrite writeRunMetrics(const char* dir, const RunMetrics& metrics);
