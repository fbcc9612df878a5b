// Reading a run log in the tests that judge runs by what they logged.
#pragma once

#include <cstddef>
#include <string>

// How often part occurs in text, occurrences not overlapping.
std::size_t occurrences(const std::string& text, const std::string& part);

bool endsWith(const std::string& text, const std::string& tail);
