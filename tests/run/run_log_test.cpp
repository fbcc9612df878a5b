// The run log: one appended line per call, rotated once past the threshold.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/widths.h"
#include "run/run_log.h"
#include "run/run_state.h"
#include "tests/platform/temp_dir.h"

namespace {

class RunLog : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        log = dir.file("log.txt");
        bak = dir.file("log.bak");
        logFilePath = log.c_str();
        logBackupPath = bak.c_str();
        logEnabled = 1;
    }
    void TearDown() override {
        logFilePath = kLogFilePath;
        logBackupPath = kLogBackupPath;
        logEnabled = 0;
    }

    // A log of the given size, so that the next line lands on the threshold.
    void makeLogOfSize(long size) {
        dir.write("log.txt", "");
        ASSERT_EQ(::truncate(log.c_str(), size), 0);
    }

    static bool exists(const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0;
    }
    static long sizeOf(const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
    }
    static std::string tail(const std::string& path, std::size_t n) {
        std::string all = readBytes(path);
        return all.size() < n ? all : all.substr(all.size() - n);
    }

    TempDir dir;
    std::string log;
    std::string bak;
};

TEST_F(RunLog, AppendsLinesWithCrLf) {
    writeLog(logFilePath, "\n\n===>");
    writeLog(logFilePath, "Quelldatei auf Server nicht gefunden\n");
    logFormatted("Start : %s", "05.03.2024 07:08:09");
    EXPECT_EQ(readBytes(log),
              "\r\n\r\n===>\r\n"
              "Quelldatei auf Server nicht gefunden\r\n\r\n"
              "Start : 05.03.2024 07:08:09\r\n");
}

TEST_F(RunLog, WritesNothingWhileDisabled) {
    logEnabled = 0;
    writeLog(logFilePath, "line");
    logFormatted("%s", "line");
    EXPECT_FALSE(exists(log));
}

TEST_F(RunLog, MissingDirectoryDropsTheLineSilently) {
    std::string lost = dir.file("nodir/log.txt");
    writeLog(lost.c_str(), "line");
    EXPECT_FALSE(exists(lost));
}

TEST_F(RunLog, ExactlyTheThresholdStays) {
    makeLogOfSize(widths::kLogRotateBytes - 6);
    writeLog(logFilePath, "ENDE");  // 4 characters and CR LF
    EXPECT_EQ(sizeOf(log), widths::kLogRotateBytes);
    EXPECT_FALSE(exists(bak));
}

TEST_F(RunLog, OneByteOverRotatesWithTheLineInTheBackup) {
    struct Case {
        bool backupExists;
        bool oneAppend;  // both lines in one writeLogLines
    };
    for (Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.backupExists ? "old backup replaced" : "no backup yet") +
                     (c.oneAppend ? ", one append" : ""));
        ::unlink(bak.c_str());
        if (c.backupExists) {
            dir.write("log.bak", "old backup");
        }
        makeLogOfSize(widths::kLogRotateBytes - 5);
        if (c.oneAppend) {
            const char* const lines[] = {"ENDE", "next"};
            writeLogLines(logFilePath, lines, 2);
        } else {
            writeLog(logFilePath, "ENDE");
            EXPECT_FALSE(exists(log));
            writeLog(logFilePath, "next");
        }

        EXPECT_EQ(sizeOf(bak), widths::kLogRotateBytes + 1);
        EXPECT_EQ(tail(bak, 6), "ENDE\r\n");
        EXPECT_EQ(readBytes(log), "next\r\n");
    }
}

// Many lines in one append reach the log together, yet the log rotates
// after exactly the line that takes it past the threshold, a line feed
// inside a line counted as the CR LF it becomes.
TEST_F(RunLog, OneAppendRotatesAfterTheLineThatCrossesTheThreshold) {
    makeLogOfSize(widths::kLogRotateBytes - 20);
    // 8, 6 and 6 bytes: the third line ends exactly at the threshold (it
    // stays), the fourth crosses it.
    const char* const lines[] = {"aa\nbb", "cccc", "dddd", "eeee", "ffff", "gggg"};
    writeLogLines(logFilePath, lines, 6);
    EXPECT_EQ(sizeOf(bak), widths::kLogRotateBytes + 6);
    EXPECT_EQ(tail(bak, 22), "bb\r\ncccc\r\ndddd\r\neeee\r\n");
    EXPECT_EQ(readBytes(log), "ffff\r\ngggg\r\n");
}

// The lines of one append stay together in a log that another run writes
// to at the same time: the other run's line comes before or after them.
TEST_F(RunLog, NoOtherWriterGetsBetweenTheLinesOfOneAppend) {
    constexpr int kAppends = 200;
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        for (int n = 0; n < kAppends; ++n) writeLog(logFilePath, "other");
        ::_exit(0);
    }
    for (int n = 0; n < kAppends; ++n) {
        const char* const lines[] = {"first", "second"};
        writeLogLines(logFilePath, lines, 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string all = readBytes(log);
    EXPECT_EQ(all.find("first\r\nother"), std::string::npos);
    std::size_t firsts = 0;
    for (std::size_t at = all.find("first\r\n"); at != std::string::npos; at = all.find("first\r\n", at + 1)) {
        ++firsts;
        EXPECT_EQ(all.compare(at, 15, "first\r\nsecond\r\n"), 0) << at;
    }
    EXPECT_EQ(firsts, static_cast<std::size_t>(kAppends));
}

// Runs that share the log may all see it past the threshold at once: only
// one of them may rotate it, or a later one deletes the fresh backup. With
// many writers crossing the threshold together, every line must end in the
// log or in the backup, the old log's whole content in the backup. Writers
// of two-line reports must find both lines adjacent, also where the log was
// rotated between them.
class ConcurrentRunLog : public RunLog, public testing::WithParamInterface<int> {};

TEST_P(ConcurrentRunLog, WritersCrossingTheThresholdLoseNoLineAndSplitNoReport) {
    const int linesPerAppend = GetParam();
    constexpr int kWriters = 8;
    constexpr int kLines = 20;
    constexpr int kRounds = 30;
    const std::string filler(90, 'f');
    auto lineText = [&](int w, int n, int part) {
        return "w" + std::to_string(w) + " n" + std::to_string(n) + " p" + std::to_string(part) + " " + filler;
    };
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ::unlink(bak.c_str());
        // The old log: a first line and padding up to the threshold, so that
        // the first line of every writer takes it past.
        const std::string head = "old log of round " + std::to_string(round) + "\r\n";
        dir.write("log.txt", head);
        ASSERT_EQ(::truncate(log.c_str(), widths::kLogRotateBytes), 0);

        int start[2];
        ASSERT_EQ(::pipe(start), 0);
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(start[1]);
                char go;
                if (::read(start[0], &go, 1) != 0) ::_exit(2);
                for (int n = 0; n < kLines; ++n) {
                    std::vector<std::string> texts;
                    std::vector<const char*> lines;
                    for (int part = 0; part < linesPerAppend; ++part) texts.push_back(lineText(w, n, part));
                    for (const std::string& text : texts) lines.push_back(text.c_str());
                    writeLogLines(logFilePath, lines.data(), lines.size());
                }
                ::_exit(0);
            }
            writers.push_back(pid);
        }
        ::close(start[0]);
        ::close(start[1]);  // all writers start at once
        for (pid_t pid : writers) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        const std::string backup = readBytes(bak);
        const std::string current = readBytes(log);
        ASSERT_EQ(backup.compare(0, head.size(), head), 0) << "the old log is not in the backup";
        // Past the old log's bytes: what the writers added, in the order
        // they added it.
        const std::size_t oldBytes = static_cast<std::size_t>(widths::kLogRotateBytes);
        const std::string both = (backup.size() > oldBytes ? backup.substr(oldBytes) : backup) + current;
        int missing = 0;
        int split = 0;
        for (int w = 0; w < kWriters; ++w) {
            for (int n = 0; n < kLines; ++n) {
                std::string report;
                for (int part = 0; part < linesPerAppend; ++part) report += lineText(w, n, part) + "\r\n";
                const std::string first = lineText(w, n, 0) + "\r\n";
                if (both.find(first) == std::string::npos) {
                    ++missing;
                } else if (both.find(report) == std::string::npos) {
                    ++split;
                }
            }
        }
        ASSERT_EQ(missing, 0) << "lines lost of " << kWriters * kLines;
        EXPECT_EQ(split, 0) << "reports split by another writer's line";
        EXPECT_LE(static_cast<long>(current.size()), widths::kLogRotateBytes) << "rotated more than once";
    }
}

INSTANTIATE_TEST_SUITE_P(LinesPerAppend, ConcurrentRunLog, testing::Values(1, 2));

TEST_F(RunLog, FormattedLineIsBoundedByTheMessageBuffer) {
    std::string huge(2 * widths::kLogMessage, 'p');
    logFormatted("\nEinlesen Datei %s", huge.c_str());
    EXPECT_EQ(std::strlen(logMessage), widths::kLogMessage - 1);
    EXPECT_EQ(sizeOf(log), static_cast<long>(widths::kLogMessage - 1 + 2 + 1));
}

TEST(Timestamp, ZeroPaddedFieldsAndFourDigitYear) {
    std::tm time{};
    time.tm_mday = 5;
    time.tm_mon = 2;
    time.tm_year = 124;
    time.tm_hour = 7;
    time.tm_min = 8;
    time.tm_sec = 9;
    char text[widths::kTimestamp];
    formatTimestamp(time, text, sizeof text);
    EXPECT_STREQ(text, "05.03.2024 07:08:09");

    time.tm_year = -1800;  // the year 100
    formatTimestamp(time, text, sizeof text);
    EXPECT_STREQ(text, "05.03.0100 07:08:09");

    EXPECT_TRUE(std::regex_match(getTimestamp(), std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)")));
}

}  // namespace
