// What a run leaves behind, in a form two runs can be compared by, and the
// description of the first place where two such outcomes differ.
#pragma once

#include <string>
#include <vector>

#include "tests/support/test_db.h"

struct RunOutcome {
    int exitCode = -1;
    std::string console;  // standard output, byte for byte
    std::string log;      // the whole run log, the start line's time stamp blanked
    std::string rows;     // the bookings table, one line per row in insertion order
};

// The run log with the time of its start lines replaced by a fixed text:
// the only bytes that two runs of the same file may not share.
std::string withoutTimestamps(const std::string& log);

// The rows as text: every column but the auto-increment number, which
// counts the attempts as well as the rows, a NULL as NULL, bytes outside
// printable ASCII as \xNN.
std::string rowsText(const std::vector<DbRow>& rows);

// Empty when the outcomes are equal; otherwise each of the four parts that
// differs, with its first differing line on both sides.
std::string firstDifference(const RunOutcome& reference, const RunOutcome& other);

// A text's bytes with everything outside printable ASCII as \xNN (CR and
// LF included), so that a message shows what the bytes are.
std::string visible(const std::string& bytes);
