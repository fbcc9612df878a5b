// Appending as the Windows runtime's text streams write: LF becomes CR LF.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/widths.h"
#include "platform/platform.h"
#include "tests/platform/temp_dir.h"

namespace {

// Each case starts without a file or with given raw bytes, opens for text appending, writes the
// pieces in turn, and compares the whole file with the expected raw bytes.
TEST(AppendWrite, TranslatesLineFeedsAndTellsTheSize) {
    struct {
        const char* name;
        std::string existing;  // raw bytes before the open, "" for no file
        std::vector<std::string> writes;
        // Expected file content after all writes, the existing bytes included.
        std::string raw;
    } cases[] = {
        {"new file", "", {"a\nb\n"}, "a\r\nb\r\n"},
        {"pieces", "", {"x", "y\n"}, "xy\r\n"},
        {"cr lf in the text", "", {"a\r\nb"}, "a\r\r\nb"},
        {"leading and trailing line feeds", "", {"\nENDE\n"}, "\r\nENDE\r\n"},
        {"existing content kept", "old\r\n", {"new\n"}, "old\r\nnew\r\n"},
    };
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("log.txt");
        ::unlink(path.c_str());
        if (!c.existing.empty()) {
            dir.write("log.txt", c.existing);
        }
        PlatformFilePtr file(platformOpen(path.c_str(), FileMode::AppendText));
        ASSERT_TRUE(file);
        // Starts as the existing bytes so the final comparison still holds if a case had no
        // writes.
        std::string written = c.existing;
        for (const std::string& text : c.writes) {
            ASSERT_EQ(platformWriteText(file.get(), text.c_str()), 0);
            // The position must count the bytes on disk, CRs included: after "a\nb\n" the file
            // holds 6 bytes and the tell must say 6, not 4.
            written = readBytes(path);
            EXPECT_EQ(platformTell(file.get()), static_cast<long>(written.size()));
        }
        EXPECT_EQ(written, c.raw);
    }
}

// Each LF doubles to two bytes, so the output is 6 * kLogMessage + 3 bytes; it must still arrive
// complete and in order from one call.
TEST(AppendWrite, TextLongerThanTheBufferArrivesWhole) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string path = dir.file("long.txt");
    std::string text(3 * widths::kLogMessage, '\n');
    text += "end";
    PlatformFilePtr file(platformOpen(path.c_str(), FileMode::AppendText));
    ASSERT_TRUE(file);
    ASSERT_EQ(platformWriteText(file.get(), text.c_str()), 0);

    std::string expected;
    for (std::size_t i = 0; i < 3 * widths::kLogMessage; ++i) {
        expected += "\r\n";
    }
    expected += "end";
    EXPECT_EQ(readBytes(path), expected);
}

// A text that cannot be written whole (here the file size limit stands in
// for a full disk) leaves nothing of itself, so the next line starts clean.
TEST(AppendWrite, TextThatDoesNotFitLeavesNothing) {
    for (bool log : {false, true}) {
        SCOPED_TRACE(log ? "opened as the log" : "opened for appending");
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        const std::string path = dir.file("full.txt");
        PlatformFilePtr file(log ? platformOpenLog(path.c_str()) : platformOpen(path.c_str(), FileMode::AppendText));
        ASSERT_TRUE(file);
        ASSERT_EQ(platformWriteText(file.get(), "first\n"), 0);
        // "first\n" becomes "first\r\n", 7 bytes.
        EXPECT_EQ(platformTell(file.get()), 7);

        const std::string torn(40, 't');
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would end the process; ignored, the
        // write fails with an error instead.
        void (*previous)(int) = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // The limit is 27 bytes, so only 20 more fit while the translated text needs 42.
        small.rlim_cur = 7 + 20;  // room for 20 of the 41 bytes
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const int status = platformWriteText(file.get(), (torn + "\n").c_str());
        // The file is read while the limit still holds; limit and signal handler are restored
        // before any expectation runs.
        const std::string afterFailure = readBytes(path);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, previous);

        EXPECT_EQ(status, -1);
        EXPECT_EQ(afterFailure, "first\r\n");
        ASSERT_EQ(platformWriteText(file.get(), "next\n"), 0);
        EXPECT_EQ(readBytes(path), "first\r\nnext\r\n");
        // 13 is 7 for "first\r\n" plus 6 for "next\r\n", so no torn bytes are counted either.
        EXPECT_EQ(platformTell(file.get()), 13);
    }
}

// Runs started at the same time share one log: their lines must stay whole.
TEST(AppendWrite, ConcurrentWritersNeverInterleaveLines) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string path = dir.file("shared.txt");
    constexpr int kWriters = 3;
    constexpr int kLines = 150;
    // Each line is 3000 letters and an LF, 3002 bytes once translated.
    constexpr std::size_t kLineChars = 3000;

    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Each writer uses its own letter, so a line mixing letters shows interleaving.
            std::string line(kLineChars, static_cast<char>('a' + w));
            line += '\n';
            for (int i = 0; i < kLines; ++i) {
                // Opening afresh for every line makes each write an independent append racing the
                // other processes.
                PlatformFile* file = platformOpen(path.c_str(), FileMode::AppendText);
                if (file == nullptr || platformWriteText(file, line.c_str()) != 0) {
                    ::_exit(1);
                }
                platformClose(file);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::string raw = readBytes(path);
    // 3 writers times 150 lines times 3002 bytes is 1,350,900 bytes; any lost or doubled byte
    // fails here first.
    ASSERT_EQ(raw.size(), kWriters * kLines * (kLineChars + 2));
    // Every 3002-byte block from the start must be one letter repeated and a CR LF; an interleaved
    // write breaks the block it lands in and all that follow.
    for (std::size_t at = 0; at < raw.size(); at += kLineChars + 2) {
        std::string line = raw.substr(at, kLineChars + 2);
        ASSERT_EQ(line, std::string(kLineChars, line[0]) + "\r\n") << "at byte " << at;
    }
}

}  // namespace
