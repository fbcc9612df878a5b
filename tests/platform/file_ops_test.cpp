// Paths, opening failures, remove and rename, and the process exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/widths.h"
#include "platform/platform.h"
#include "tests/platform/temp_dir.h"

namespace {

std::string backslashed(std::string path) {
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

TEST(FileOps, BackslashPathsReachTheirFiles) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0700), 0);
    std::string log = backslashed(dir.file("sub/log.txt"));

    PlatformFilePtr file(platformOpen(log.c_str(), FileMode::AppendText));
    ASSERT_TRUE(file);
    platformWriteText(file.get(), "x");
    file.reset();
    EXPECT_EQ(readBytes(dir.file("sub/log.txt")), "x");

    std::string bak = backslashed(dir.file("sub/log.bak"));
    EXPECT_EQ(platformRename(log.c_str(), bak.c_str()), 0);
    EXPECT_EQ(readBytes(dir.file("sub/log.bak")), "x");
    EXPECT_EQ(platformRemove(bak.c_str()), 0);
    EXPECT_EQ(platformRemove(bak.c_str()), -1);
}

TEST(FileOps, OpenFailures) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string tooLong = dir.file(std::string(widths::kPathMax, 'p'));
    EXPECT_EQ(platformOpen(dir.file("missing").c_str(), FileMode::ReadText), nullptr);
    EXPECT_EQ(platformOpen(dir.file("missing").c_str(), FileMode::ReadBinary), nullptr);
    EXPECT_EQ(platformOpen(dir.file("nodir/log.txt").c_str(), FileMode::AppendText), nullptr);
    EXPECT_EQ(platformOpen(dir.file("").c_str(), FileMode::ReadBinary), nullptr) << "a directory";
    EXPECT_EQ(platformOpen(tooLong.c_str(), FileMode::AppendText), nullptr);
    EXPECT_EQ(platformRemove(tooLong.c_str()), -1);
}

// Only a regular file is a source, configuration or log: a FIFO would block
// the open, a device would deliver bytes without end. Neither may block.
TEST(FileOps, OnlyRegularFilesOpen) {
    // An open that blocks ends the test program instead of hanging it.
    ::alarm(30);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    const std::string others[] = {dir.file("fifo"), "/dev/zero", "/dev/null", dir.file("")};
    for (const std::string& path : others) {
        for (FileMode mode : {FileMode::ReadText, FileMode::ReadBinary, FileMode::AppendText}) {
            SCOPED_TRACE(path + " mode " + std::to_string(static_cast<int>(mode)));
            EXPECT_EQ(platformOpen(path.c_str(), mode), nullptr);
        }
    }
    ::alarm(0);
}

// A lock file is created where missing and held until it is closed: a
// second process waits for it. What is no lock file (a directory, a FIFO,
// a path that leads nowhere) gives nullptr and a reason, without blocking.
TEST(FileOps, ALockIsHeldUntilItsFileCloses) {
    ::alarm(30);
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string path = dir.file("a.lock");
    char reason[256] = "";
    PlatformFilePtr lock(platformOpenLock(path.c_str(), reason, sizeof reason));
    ASSERT_TRUE(lock) << reason;
    EXPECT_EQ(readBytes(path), "");

    // The child notes when it got the lock; the parent lets go only after
    // it has written its own mark, so the child's comes second.
    const std::string order = dir.file("order");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its copy of the parent's descriptor would hold the lock on.
        lock.reset();
        char childReason[256] = "";
        PlatformFilePtr second(platformOpenLock(path.c_str(), childReason, sizeof childReason));
        PlatformFilePtr mark(platformOpen(order.c_str(), FileMode::AppendText));
        platformWriteText(mark.get(), "child");
        std::_Exit(second ? 0 : 1);
    }
    ::usleep(200 * 1000);
    {
        PlatformFilePtr mark(platformOpen(order.c_str(), FileMode::AppendText));
        platformWriteText(mark.get(), "parent,");
    }
    lock.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readBytes(order), "parent,child");

    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    for (const std::string& other : {dir.file(""), dir.file("fifo"), dir.file("nodir/a.lock")}) {
        SCOPED_TRACE(other);
        reason[0] = '\0';
        EXPECT_EQ(platformOpenLock(other.c_str(), reason, sizeof reason), nullptr);
        EXPECT_EQ(std::string(reason).rfind("Sperren: ", 0), 0u) << reason;
    }
    ::alarm(0);
}

// The log rotation deletes the backup before renaming; a rename never
// replaces a file silently, as on the system the tool comes from.
TEST(FileOps, RenameKeepsAnExistingTarget) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    std::string from = dir.write("a", "new");
    std::string to = dir.write("b", "old");
    EXPECT_EQ(platformRename(from.c_str(), to.c_str()), -1);
    EXPECT_EQ(readBytes(to), "old");
    EXPECT_EQ(readBytes(from), "new");
}

TEST(FileOps, ExitStatusNeverTurnsAFailureIntoAnotherCode) {
    const struct {
        int code;
        int status;
    } cases[] = {
        {0, 0},      {1, 1},      {90, 90},    {98, 98},    {255, 255},  {256, 255},
        {1045, 255}, {1062, 255}, {1114, 255}, {1280, 255}, {2002, 255}, {-1, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platformExitStatus(c.code), c.status) << c.code;
    }
}

TEST(FileOpsDeathTest, ExitEndsTheProcessWithTheMappedStatus) {
    EXPECT_EXIT(platformExit(1280), testing::ExitedWithCode(255), "");
    EXPECT_EXIT(platformExit(90), testing::ExitedWithCode(90), "");
}

}  // namespace
