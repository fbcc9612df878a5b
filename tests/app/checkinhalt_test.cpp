// The content check sees the file as its open mode delivers it.
#include <gtest/gtest.h>

#include <string>

#include "app/checkinhalt.h"
#include "platform/platform.h"
#include "tests/platform/temp_dir.h"

namespace {

// Each content is checked in both open modes. The only cases whose expected text and binary
// results differ are those with CR LF line ends or a Ctrl-Z byte.
TEST(Checkinhalt, ResultsInBothModesAndTheStreamStartsOver) {
    const struct {
        const char* name;
        std::string raw;
        int text;
        int binary;
    } cases[] = {
        {"empty file", "", 1, 1},
        {"blanks, tab, line feed", "  \t\n", 2, 2},
        {"blank then content", " x", 0, 0},
        {"crlf line ends", "  \r\n \r\n", 2, 0},
        {"lone cr", " \r ", 0, 0},
        {"ctrl-z first",
         "\x1a"
         "abc",
         2, 0},
        {"white space before ctrl-z",
         " \n\x1a"
         "abc",
         2, 0},
        {"nul byte", std::string(" \0", 2), 0, 0},
        {"form feed", "\f", 0, 0},
        {"content after a long run of blanks", std::string(100000, ' ') + "x", 0, 0},
    };
    // One directory for all cases; each case rewrites the same file name.
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("source", c.raw);
        for (FileMode mode : {FileMode::ReadText, FileMode::ReadBinary}) {
            // first is read through a separate handle opened in the same mode, so the mode's
            // translation applies to it as well.
            int first = -1;
            {
                PlatformFilePtr fresh(platformOpen(path.c_str(), mode));
                ASSERT_TRUE(fresh);
                first = platformGetc(fresh.get());
            }
            PlatformFilePtr file(platformOpen(path.c_str(), mode));
            ASSERT_TRUE(file);
            EXPECT_EQ(checkinhalt(file.get()), mode == FileMode::ReadText ? c.text : c.binary)
                << (mode == FileMode::ReadText ? "text" : "binary");
            // The check must leave the stream where a fresh handle starts, so the read after it
            // returns first.
            EXPECT_EQ(platformGetc(file.get()), first) << "next read after the check";
        }
    }
}

}  // namespace
