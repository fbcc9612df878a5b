/*
 * Turns a run's results into text that two runs can be compared by, and describes where two
 * outcomes differ. rowsText and withoutTimestamps prepare the rows and log parts of a RunOutcome.
 * firstDifference compares each part; for a text part that differs, lineDifference splits both
 * sides with lines and shows the first unequal line, escaped through visible.
 */
#include "tests/differential/outcome.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each piece keeps its own '\n', so a last line without one stays distinct from a line with one;
// empty text gives no lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> all;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size() - 1;
        all.push_back(text.substr(at, end + 1 - at));
        at = end + 1;
    }
    return all;
}

std::string lineDifference(const char* part, const std::string& reference, const std::string& other) {
    const std::vector<std::string> left = lines(reference);
    const std::vector<std::string> right = lines(other);
    std::size_t n = 0;
    while (n < left.size() && n < right.size() && left[n] == right[n]) ++n;
    std::string text = std::string(part) + " differs at line " + std::to_string(n + 1) + " (reference " +
                       std::to_string(left.size()) + " lines, this way " + std::to_string(right.size()) + ")\n";
    if (n > 0) text += "    both:      " + visible(left[n - 1]) + "\n";
    text += "  - reference: " + (n < left.size() ? visible(left[n]) : std::string("(end)")) + "\n";
    text += "  + this way:  " + (n < right.size() ? visible(right[n]) : std::string("(end)")) + "\n";
    return text;
}

}  // namespace

std::string visible(const std::string& bytes) {
    std::string text;
    for (unsigned char c : bytes) {
        // A backslash is escaped as well, so a literal "\x41" in the bytes cannot pass for an
        // escape.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string withoutTimestamps(const std::string& log) {
    const std::string start = "Start : ";
    const std::size_t stampLength = 19;  // dd.mm.yyyy hh:mm:ss
    std::string text = log;
    for (std::size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        // Only a full 19-byte stamp is replaced. The replacement has the same length, so later
        // search positions stay valid.
        if (at + start.size() + stampLength <= text.size()) {
            text.replace(at + start.size(), stampLength, "dd.mm.yyyy hh:mm:ss");
        }
    }
    return text;
}

std::string rowsText(const std::vector<DbRow>& rows) {
    std::string text;
    for (const DbRow& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0) text += " | ";
            // Values are quoted, so a column holding the text NULL shows as 'NULL', unlike a real
            // NULL.
            text += row[c] ? "'" + visible(*row[c]) + "'" : std::string("NULL");
        }
        text += "\n";
    }
    return text;
}

std::string firstDifference(const RunOutcome& reference, const RunOutcome& other) {
    std::string text;
    // Every differing part is reported, not just the first, so several parts can appear in the
    // result.
    if (reference.exitCode != other.exitCode) {
        text += "exit code differs: reference " + std::to_string(reference.exitCode) + ", this way " +
                std::to_string(other.exitCode) + "\n";
    }
    if (reference.console != other.console) text += lineDifference("console", reference.console, other.console);
    if (reference.log != other.log) text += lineDifference("run log", reference.log, other.log);
    if (reference.rows != other.rows) text += lineDifference("rows", reference.rows, other.rows);
    return text;
}
