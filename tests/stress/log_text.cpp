/*
 * Counts non-overlapping occurrences of a substring and tests whether text ends with a given tail,
 * for judging run logs by their text.
 */
#include "tests/stress/log_text.h"

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Each search resumes past the previous match, so "aa" occurs once in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

bool endsWith(const std::string& text, const std::string& tail) {
    // Checking the size first keeps the unsigned subtraction from wrapping when the tail is longer
    // than the text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
