/*
 * Table tests for findNthChar and copySubstring that pin their edge cases: fewer matches than
 * asked for, lengths of zero or below, and copies reaching past the source or the destination.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "base/substring.h"

namespace {

TEST(Substring, FindNthChar) {
    struct Case {
        const char* text;
        int n;
        int expected;
    };
    // Positions are zero-based. With fewer than n matches the last match's position is returned;
    // with none, -1.
    const Case cases[] = {
        {"a;b;c", 1, 1}, {"a;b;c", 2, 3}, {"a;b;c", 3, 3},  // fewer than n: the last one
        {";", 2, 0},     {"abc", 1, -1},  {"", 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(findNthChar(c.text, ';', c.n), c.expected) << c.text << " n=" << c.n;
    }
}

TEST(Substring, CopySubstring) {
    struct Case {
        const char* source;
        int start;
        int length;
        std::size_t destSize;
        const char* expected;
    };
    // start is zero-based. The copy is cut to destSize-1 characters plus the NUL, so "abcdef" into
    // four bytes gives "abc".
    const Case cases[] = {
        {"abcdef", 1, 3, 16, "bcd"}, {"abcdef", 2, 0, 16, "cdef"},   // 0: to the end
        {"abc\n", 1, 0, 16, "bc\n"}, {"abcdef", 1, -1, 16, "keep"},  // negative: destination untouched
        {"abc", 1, 10, 16, "bc"},                                    // never past the source
        {"abc", 3, 0, 16, ""},       {"abcdef", 0, 0, 4, "abc"},     // never past the destination
        {"abcdef", 1, 5, 3, "bc"},
    };
    for (const Case& c : cases) {
        // The "keep" prefill shows that the negative-length case wrote nothing.
        char dest[16] = "keep";
        copySubstring(c.source, c.start, c.length, dest, c.destSize);
        EXPECT_STREQ(dest, c.expected) << c.source << " " << c.start << " " << c.length;
    }
}

}  // namespace
