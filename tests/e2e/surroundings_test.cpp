// Whole runs in hostile surroundings: closed standard handles, sources that
// are no regular files, a server that never answers, and runs that share
// the log while it rotates. Whatever the surroundings, a run must end, and
// what it reports must be true.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/records.h"
#include "tests/support/support.h"

namespace {

using Clock = std::chrono::steady_clock;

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
        for (int badge = 1; badge <= 300; ++badge) source += standard62p(std::to_string(badge));
        tree.writeFile("in.62p", source);
        EXPECT_EQ(runWithClosedDescriptors(tree, {"in.62p", "62p", "T1", "/D"}, c.closed), 0);
        EXPECT_EQ(db.bookings().size(), 300u);
        EXPECT_EQ(tree.readFile("in.62p"), source);
        const std::string log = tree.logBytes();
        EXPECT_NE(log.find("\r\nENDE\r\n"), std::string::npos) << log;
    }
}

// A source that is no regular file is refused like a missing one, without
// waiting on the open (a FIFO) or reading without end (a device).
TEST_F(Surroundings, SourceThatIsNoRegularFileIsRefusedLikeAMissingOne) {
    if (toolRunsUnderWine()) GTEST_SKIP() << "FIFOs and devices are conditions of the Linux build";
    const struct {
        const char* what;
        const char* type;
        std::string path;  // empty: a FIFO in the working directory
    } cases[] = {
        {"FIFO as dta", "dta", ""},
        {"FIFO as 62p", "62p", ""},
        {"/dev/zero as dta", "dta", "/dev/zero"},
        {"/dev/zero as 62p", "62p", "/dev/zero"},
        {"/dev/null as 40p", "40p", "/dev/null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestTree tree;
        std::string path = c.path;
        if (path.empty()) {
            path = "in.fifo";
            ASSERT_EQ(::mkfifo((tree.workDir() + "/" + path).c_str(), 0600), 0);
        }
        for (bool debug : {false, true}) {
            std::vector<std::string> args{path, c.type, "T1"};
            if (debug) args.push_back("/D");
            const ToolResult run = runTool(tree, args, {}, 30);
            EXPECT_EQ(run.exitCode, 90);
            EXPECT_EQ(run.stdoutBytes, debug ? "Quelldatei auf Server nicht gefunden\n" : "");
        }
        const std::string log = tree.logBytes();
        EXPECT_NE(log.find("\r\nEinlesen Datei " + path + "\r\nQuelldatei auf Server nicht gefunden\r\n\r\n"),
                  std::string::npos)
            << log;
        EXPECT_TRUE(db.bookings().empty());
    }
}

// A FIFO where the configuration or the log should be counts as missing: the
// run neither waits for it nor writes into it.
TEST_F(Surroundings, FifoInPlaceOfConfigurationOrLogCountsAsMissing) {
    if (toolRunsUnderWine()) GTEST_SKIP() << "FIFOs are a condition of the Linux build";
    TestTree missingConfig;
    ASSERT_EQ(::unlink(missingConfig.configPath().c_str()), 0);
    missingConfig.writeFile("in.62p", standard62p("811"));
    const ToolResult withoutConfig = runTool(missingConfig, {"in.62p", "62p", "T1"}, {}, 30);
    db.resetTables();

    TestTree fifoConfig;
    ASSERT_EQ(::unlink(fifoConfig.configPath().c_str()), 0);
    ASSERT_EQ(::mkfifo(fifoConfig.configPath().c_str(), 0600), 0);
    fifoConfig.writeFile("in.62p", standard62p("811"));
    const ToolResult withFifo = runTool(fifoConfig, {"in.62p", "62p", "T1"}, {}, 30);
    EXPECT_EQ(withFifo.exitCode, withoutConfig.exitCode);
    EXPECT_EQ(withFifo.stdoutBytes, withoutConfig.stdoutBytes);
    db.resetTables();

    TestTree fifoLog;
    ASSERT_EQ(::mkfifo(fifoLog.logPath().c_str(), 0600), 0);
    fifoLog.writeFile("in.62p", standard62p("812"));
    const ToolResult run = runTool(fifoLog, {"in.62p", "62p", "T1"}, {}, 30);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(db.bookings().size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(fifoLog.logPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO was replaced";
}

constexpr const char* kLogNative = "../../Vellantra_php/log/MtrabeckLog.txt";

// What the run says on standard error when the log did not take `lines` of
// its lines.
std::string lostLinesNotice(int lines) {
    return "moltrabeck: " + std::to_string(lines) + (lines == 1 ? " Zeile" : " Zeilen") +
           " des Laufprotokolls nicht geschrieben: " + kLogNative + "\n";
}

// A file size limit must not end the run at the log (by default the kernel
// kills a process that writes past it): the log loses the lines that do not
// fit, whole, the import and its exit code stay, and standard error counts
// what was lost.
TEST_F(Surroundings, FileSizeLimitCostsLogLinesNotTheRun) {
    if (toolRunsUnderWine()) GTEST_SKIP() << "a file size limit is a condition of the Linux build";
    if (::access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "prlimit (util-linux) is not installed";
    // The bytes of the run's lines: the opening separator (47), the start
    // line (29), the source line (25), ENDE (8), the closing separator (43).
    const std::string opening = "\r\n\r\n========================================>\r\n";
    const struct {
        const char* what;
        std::string existing;  // the log before the run
        int limit;
        std::string added;  // what the run adds to it
        int lost;
    } cases[] = {
        {"a log already past the limit", std::string(60, 'x') + "\r\n", 40, "", 5},
        // The start line would be torn at 10 of its 29 bytes; ENDE still fits.
        {"the limit inside the start line", "", 57, opening + "\r\nENDE\r\n", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db.resetTables();
        TestTree tree;
        if (!c.existing.empty()) tree.writeFile(kLogNative, c.existing);
        tree.writeFile("in.62p", standard62p("821"));
        const ToolResult run = runProgram("/usr/bin/prlimit", tree,
                                          {"--fsize=" + std::to_string(c.limit), toolPath(), "in.62p", "62P", "T1"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.stdoutBytes, "");
        EXPECT_EQ(run.stderrBytes, lostLinesNotice(c.lost));
        EXPECT_EQ(db.bookings().size(), 1u);
        EXPECT_EQ(tree.logBytes(), c.existing + c.added);
    }
}

// A full file system under the log: every line is lost whole (the log is
// left empty, not torn), the import and its exit code stay, and standard
// error counts the lines. Needs a tmpfs of its own, which only root mounts.
TEST_F(Surroundings, FullDiskCostsLogLinesNotTheRun) {
    if (toolRunsUnderWine()) GTEST_SKIP() << "the mount is a condition of the Linux build";
    TestTree tree;
    const std::string logDir = tree.root() + "/Vellantra_php/log";
    if (::mount("tmpfs", logDir.c_str(), "tmpfs", 0, "size=64k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // Gone before the tree, which removes the mount point.
    struct Unmount {
        std::string dir;
        ~Unmount() { ::umount2(dir.c_str(), MNT_DETACH); }
    } unmount{logDir};
    const int filler = ::open((logDir + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(filler, 0);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);

    tree.writeFile("in.62p", standard62p("825"));
    const ToolResult run = runTool(tree, {"in.62p", "62P", "T1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(run.stderrBytes, lostLinesNotice(5));
    EXPECT_EQ(db.bookings().size(), 1u);
    EXPECT_EQ(tree.logBytes(), "");
}

// A log that takes nothing (here it leads to the full device, which the
// tool refuses as no regular file): the import goes on and ends with 0, and
// standard error says how many lines were lost. A check run writes no log
// and so loses none.
TEST_F(Surroundings, LogThatTakesNothingIsToldOnStandardError) {
    if (toolRunsUnderWine()) GTEST_SKIP() << "/dev/full is a condition of the Linux build";
    TestTree tree;
    ASSERT_EQ(::symlink("/dev/full", tree.logPath().c_str()), 0);
    tree.writeFile("in.62p", standard62p("822"));
    const ToolResult check = runTool(tree, {"--check", "in.62p", "62P", "T1"});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.stderrBytes, "");
    const ToolResult run = runTool(tree, {"in.62p", "62P", "T1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stdoutBytes, "");
    EXPECT_EQ(run.stderrBytes, lostLinesNotice(5));
    EXPECT_EQ(db.bookings().size(), 1u);
}

// A configuration file that cannot be read leaves the connection to the
// client library's defaults, as a missing one does: the run goes on as
// without the file, and one line on standard error names the file and why.
TEST_F(Surroundings, UnreadableConfigurationIsNamedOnStandardError) {
    if (toolRunsUnderWine()) GTEST_SKIP() << "the paths and reasons are those of the Linux build";
    const std::string fallback = "; Verbindung mit dem Standardbenutzer der Client-Bibliothek\n";
    const std::string named = "moltrabeck: Konfigurationsdatei ../../Files/Vellantra.Ini ";
    const struct {
        const char* what;
        std::function<void(const std::string&)> replace;  // puts this in place of the file
        std::string notice;
        bool onlyWithoutRoot;  // root reads a file whatever its permissions
    } cases[] = {
        {"missing", [](const std::string&) {}, named + "fehlt" + fallback, false},
        {"a directory", [](const std::string& path) { ::mkdir(path.c_str(), 0700); },
         named + "nicht lesbar: Is a directory" + fallback, false},
        {"a FIFO", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); },
         named + "nicht lesbar: Not a regular file" + fallback, false},
        {"no permission",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0000);
             if (fd >= 0) ::close(fd);
         },
         named + "nicht lesbar: Permission denied" + fallback, true},
    };
    ToolResult missing;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.onlyWithoutRoot && ::geteuid() == 0) continue;
        db.resetTables();
        TestTree tree;
        ASSERT_EQ(::unlink(tree.configPath().c_str()), 0);
        c.replace(tree.configPath());
        tree.writeFile("in.62p", standard62p("823"));
        const ToolResult run = runTool(tree, {"in.62p", "62P", "T1"}, {}, 30);
        EXPECT_EQ(run.stderrBytes, c.notice);
        if (c.notice == cases[0].notice) {
            missing = run;
            continue;
        }
        EXPECT_EQ(run.exitCode, missing.exitCode);
        EXPECT_EQ(run.stdoutBytes, missing.stdoutBytes);
    }

    // A readable file says nothing there.
    db.resetTables();
    TestTree tree;
    tree.writeFile("in.62p", standard62p("824"));
    const ToolResult run = runTool(tree, {"in.62p", "62P", "T1"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.stderrBytes, "");
}

// A listener on loopback that accepts every connection and never says a
// word: a server that hangs before its greeting.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "cannot listen on loopback";
            return;
        }
        port_ = ntohs(address.sin_port);
        // Accepted connections stay open, silent, until the listener goes.
        acceptor_ = std::thread([this] {
            for (;;) {
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) return;
                std::lock_guard<std::mutex> hold(mutex_);
                clients_.push_back(client);
            }
        });
    }
    ~SilentServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        if (acceptor_.joinable()) acceptor_.join();
        for (int client : clients_) ::close(client);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<int> clients_;
};

// A server that accepts the connection and never greets must not hold the
// run: the connect timeout ends it as a failed connection.
TEST_F(Surroundings, ServerThatNeverGreetsEndsTheRunAsAFailedConnection) {
    SilentServer server;
    ASSERT_GT(server.port(), 0);
    TestTree tree("127.0.0.1");
    tree.writeFile("in.62p", standard62p("821"));
    const ToolResult run =
        runTool(tree, {"in.62p", "62p", "T1"}, {{"MYSQL_TCP_PORT", std::to_string(server.port())}}, 90);
    EXPECT_EQ(run.exitCode, toolExitStatus(2013));
    EXPECT_EQ(run.stdoutBytes, "Datenbankverbindung fehlgeschlagen, Fehler: 2013\n");
    EXPECT_NE(tree.logBytes().find("\r\ndbConnect-Fehler: 2013\r\n"), std::string::npos) << tree.logBytes();
    EXPECT_TRUE(db.bookings().empty());
}

}  // namespace
