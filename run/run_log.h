// The run log: one text file shared by every run started in the same
// working directory, appended to one whole line at a time.
#pragma once

#include <cstddef>
#include <ctime>

#include "base/widths.h"

constexpr const char* kLogFilePath = "..\\..\\Vellantra_php\\log\\MtrabeckLog.txt";
constexpr const char* kLogBackupPath = "..\\..\\Vellantra_php\\log\\MtrabeckLog.bak";

namespace widths {

// The log is rotated after the line that takes it past this many bytes (a
// log of exactly this size stays).
constexpr long kLogRotateBytes = 10485760L;
constexpr std::size_t kTimestamp = 20;  // dd.mm.yyyy hh:mm:ss and the NUL

}  // namespace widths

// Whether lines reach the log at all: 0 until the run flow has read its
// arguments and set it, so nothing before that writes a log line. Lives for
// the process.
extern int logEnabled;

// Where the log and its rotated backup go. Set by the run flow (to the paths
// above) when it enables the log; tests point them at a folder of their own.
// Read by writeLog, writeLogLines and logFormatted.
extern const char* logFilePath;
extern const char* logBackupPath;

// logFormatted's output, kept for the process; written only by it, read by
// tests that look at the last formatted line.
extern char logMessage[widths::kLogMessage];

// Appends text and a line feed; rotates past the threshold. Never reports.
void writeLog(const char* path, const char* text);

// Appends the lines, each with a line feed, under one lock of the log: no
// other run's line falls between them, and they cost one open. A line that
// takes the log past the threshold still goes with it into the backup, and
// the lines after it start the new log, which is locked before any other
// run can write to it.
void writeLogLines(const char* path, const char* const* lines, std::size_t count);

// How many lines of this process the log could not take (it could not be
// opened, or a write did not arrive whole); lines of a disabled log are not
// counted, as they were never meant to reach it.
long logLinesLost();

// Formats into logMessage (bounded) and appends it to logFilePath.
void logFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "dd.mm.yyyy hh:mm:ss" of the current local time, in a static buffer.
const char* getTimestamp();
// The same text for a given time, into out (bounded by size).
void formatTimestamp(const std::tm& time, char* out, std::size_t size);
