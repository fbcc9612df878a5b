// The run log: one text file shared by every run started in the same
// working directory, appended to one whole line at a time.
#pragma once

#include <cstddef>
#include <ctime>

#include "base/widths.h"

constexpr const char* kLogFilePath = "..\\..\\Vellantra_php\\log\\MtrabeckLog.txt";
constexpr const char* kLogBackupPath = "..\\..\\Vellantra_php\\log\\MtrabeckLog.bak";

// Whether lines reach the log at all: 0 until the run flow has read its
// arguments and set it, so nothing before that writes a log line. Lives for
// the process.
extern int logEnabled;

// Where the log and its rotated backup go. Set by the run flow (to the paths
// above) when it enables the log; tests point them at a folder of their own.
// Read by writeLog and logFormatted.
extern const char* logFilePath;
extern const char* logBackupPath;

// logFormatted's output, kept for the process; written only by it, read by
// tests that look at the last formatted line.
extern char logMessage[widths::kLogMessage];

// Appends text and a line feed; rotates past the threshold. Never reports.
void writeLog(const char* path, const char* text);

// Keeps the log open, its lock held, from the first line written while it
// lives until it ends: the lines of one report then cost one open, and no
// other run's line falls between them. A rotation still starts a new log
// after the line that crosses the threshold. Holds may nest; the outermost
// one closes the log.
class LogHold {
public:
    LogHold();
    ~LogHold();
    LogHold(const LogHold&) = delete;
    LogHold& operator=(const LogHold&) = delete;
};

// Formats into logMessage (bounded) and appends it to logFilePath.
void logFormatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "dd.mm.yyyy hh:mm:ss" of the current local time, in a static buffer.
const char* getTimestamp();
// The same text for a given time, into out (bounded by size).
void formatTimestamp(const std::tm& time, char* out, std::size_t size);
