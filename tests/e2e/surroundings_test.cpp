// Whole runs in hostile surroundings: closed standard handles, sources that
// are no regular files, a server that never answers, and runs that share
// the log while it rotates. Whatever the surroundings, a run must end, and
// what it reports must be true.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 62p record of the given badge booked on 5 March 2024 at 08:30:15.
std::string record62p(const std::string& badge) {
    std::string padded = badge;
    padded.resize(13, ' ');
    return "050324083015001"
           "01"
           "AB" +
           padded + "X";
}

// Runs the tool in the tree's working directory with the given standard
// descriptors closed; the exit status, or -1 when it had to be killed after
// timeoutSeconds.
int runWithClosedDescriptors(const TestTree& tree, const std::vector<std::string>& args, const std::vector<int>& closed,
                             int timeoutSeconds = 60) {
    std::vector<std::string> argTexts{toolPath()};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(tree.workDir().c_str()) != 0) ::_exit(127);
        for (int fd = 3; fd < 1024; ++fd) ::close(fd);
        for (int fd : closed) ::close(fd);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0) return -1;
    const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << "the run did not end within " << timeoutSeconds << " s";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class Surroundings : public ::testing::Test {
protected:
    void SetUp() override { db.resetTables(); }
    TestDb db;
};

// A run started with standard handles closed must not let the files and the
// connection it opens take their places: console text (with /D the file's
// own records) would go onto the wire or into the source file.
TEST_F(Surroundings, ClosedStandardHandlesReceiveNoFileOrConnection) {
    if (toolRunsUnderWine()) GTEST_SKIP() << "closed descriptors are a condition of the Linux build";
    const struct {
        const char* what;
        std::vector<int> closed;
    } cases[] = {
        {"standard output closed", {1}},
        {"standard input and output closed", {0, 1}},
        {"all three closed", {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.resetTables();
        TestTree tree;
        // Enough echoed records that the console buffer is flushed mid-run.
        std::string source;
        for (int badge = 1; badge <= 300; ++badge) source += record62p(std::to_string(badge));
        tree.writeFile("in.62p", source);
        EXPECT_EQ(runWithClosedDescriptors(tree, {"in.62p", "62p", "T1", "/D"}, c.closed), 0);
        EXPECT_EQ(db.bookings().size(), 300u);
        EXPECT_EQ(tree.readFile("in.62p"), source);
        const std::string log = tree.logBytes();
        EXPECT_NE(log.find("\r\nENDE\r\n"), std::string::npos) << log;
    }
}

}  // namespace
