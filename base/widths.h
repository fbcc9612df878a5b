// The widths that more than one layer shares. Every other fixed buffer takes
// its size from the header of the code that owns it.
#pragma once

#include <cstddef>

namespace widths {

// The longest path the tool handles whole (platform paths, the source path
// in the log).
constexpr std::size_t kPathMax = 4096;
// One line of the run log with its values: the longest path and room around
// it. The log writer formats into it, the platform writes it whole.
constexpr std::size_t kLogMessage = kPathMax + 512;

// A 32-bit signed number as decimal text with its NUL.
constexpr std::size_t kNumberText = 12;

}  // namespace widths
