// The run journal: one JSON object per run, one line each, appended by every
// run of every terminal to DIR/moltrabeck-journal.jsonl, so that an
// operator (or the program that started the run) can ask afterwards what
// each run did and why it ended as it did.
#pragma once

#include <cstddef>
#include <ctime>

#include "base/widths.h"
#include "run/run_metrics.h"

namespace widths {

// RFC 3339 with seconds and offset: 2026-12-14T01:02:03+01:00 and the NUL.
constexpr std::size_t kJournalTime = 26;
// The text of the failure that set the exit code, as the log or the
// console gave it; a longer one is cut.
constexpr std::size_t kFirstFailure = 512;
// What of an argument the journal takes: a terminal name or a type far
// beyond any the tool accepts is cut, a path only where the tool could not
// use it either.
constexpr std::size_t kJournalArgument = 256;
// One line: every field at its longest, each byte escaped at its widest.
constexpr std::size_t kJournalLine = 6 * (kPathMax + 2 * kJournalArgument + kFirstFailure) + 2048;

}  // namespace widths

constexpr const char* kJournalFileName = "moltrabeck-journal.jsonl";

struct JournalEntry {
    const char* time = "";           // the run's end (journalTime)
    const char* terminal = nullptr;  // the arguments as given (Windows-1252); nullptr when missing
    const char* type = nullptr;
    const char* file = nullptr;
    bool check = false;  // a check run (--check)
    double durationSeconds = 0;
    int exitCode = 0;  // the tool's code, before the platform maps it
    const char* exitClass = "";
    const char* firstFailure = nullptr;  // nullptr: none
    RunCounts counts;
    long logLinesLost = 0;
};

// Where the journal goes and when it is rotated: past maxBytes it becomes
// moltrabeck-journal.1.jsonl, and that one .2 and so on up to backups.
struct JournalPlace {
    const char* dir = "";
    long maxBytes = 0;
    int backups = 0;
};

// "2026-12-14T01:02:03+01:00" (or "Z" for UTC) for a local time and its
// offset in seconds.
void journalTime(const std::tm& local, long offsetSeconds, char* out, std::size_t size);

// The entry's line with its line feed. Returns the length, or 0 when it
// does not fit out.
std::size_t formatJournalLine(const JournalEntry& entry, char* out, std::size_t size);

// Appends the line in one write under the lock the writers of the journal
// share (taken on the journal as the run log's writers take theirs,
// platformOpenLog), and rotates the journal after the line that takes it
// past maxBytes. False with a reason when the line did not reach the
// journal whole; the journal then holds nothing of it.
bool appendJournalLine(const JournalPlace& place, const char* line, std::size_t length, char* reason,
                       std::size_t reasonSize);
