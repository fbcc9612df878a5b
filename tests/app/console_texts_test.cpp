#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/console_texts.h"

namespace {

// Every line of the box is as wide as its frame, with the borders aligned.
TEST(Banner, BoxLinesShareTheFrame) {
    testing::internal::CaptureStdout();
    printBanner();
    std::string banner = testing::internal::GetCapturedStdout();

    ASSERT_EQ(banner.substr(0, 1), "\n");
    ASSERT_EQ(banner.substr(banner.size() - 2), "\n\n");
    std::istringstream lines(banner.substr(1, banner.size() - 2));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        SCOPED_TRACE(line);
        ASSERT_EQ(line.size(), 54u);
        EXPECT_EQ(line.substr(0, 2), "**");
        EXPECT_EQ(line.substr(52), "**");
    }
    EXPECT_EQ(count, 8);
}

}  // namespace
