#pragma once

#include <cstddef>

#include "formats/string_list.h"

namespace widths {

constexpr std::size_t kSplitField = 250;  // a field's 249 characters and the NUL
constexpr int kDtaLineChars = 498;        // the longest dta line, its line end included

}  // namespace widths

// Fields of one comma-delimited line, or nullptr for a line without fields.
StringList* splitLine(const char* line);
