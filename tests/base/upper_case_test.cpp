/*
 * Checks that strUpper changes only a to z, in place, and returns its argument. The punctuation
 * next to both letter ranges and bytes above 0x7F stay as they are.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/upper_case.h"

namespace {

TEST(StrUpper, OnlyLettersAToZChange) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"dtax", "DTAX"},
        {"40p", "40P"},
        {"/d", "/D"},
        {"azAZ@[`{09", "AZAZ@[`{09"},
        {"\xe4\xf6\xfc\xff", "\xe4\xf6\xfc\xff"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(strUpper(text.data()), text.data());
        EXPECT_EQ(text, c.out) << c.in;
    }
}

}  // namespace
