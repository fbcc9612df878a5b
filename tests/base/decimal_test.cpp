#include <gtest/gtest.h>

#include <cstdint>

#include "base/decimal.h"

namespace {

TEST(ReadDecimal, FollowsTheDecimalRuleAndSaturates) {
    EXPECT_EQ(readDecimal("  -0042abc", 10), -42);
    EXPECT_EQ(readDecimal("123", 2), 12);
    EXPECT_EQ(readDecimal("-", 1), 0);
    EXPECT_EQ(readDecimal("99999999999999999999", 20), INT32_MAX);
    EXPECT_EQ(readDecimal("-99999999999999999999", 21), INT32_MIN);
}

// Without a count the text is read up to its NUL, as configuration numbers
// and database values are.
TEST(ReadDecimal, WholeText) {
    const struct {
        const char* text;
        std::int32_t number;
    } cases[] = {
        {"\v\f\r 17;x", 17},
        {"+0", 0},
        {"-2147483648", INT32_MIN},
        {"2147483648", INT32_MAX},
        {"-2147483649", INT32_MIN},
        {"", 0},
        {"x12", 0},
        {"- 5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(readDecimal(c.text), c.number) << c.text;
}

}  // namespace
