/*
 * Starts the tool as a child process with stdin from /dev/null, stdout to a file and the tree's
 * work directory as its current directory, then tracks how it ends. running() polls without
 * blocking and records an exit through reaped(); wait() repeats that every 5 ms until a deadline,
 * then kills, reaps and marks timedOut. The destructor kills a child that was never reaped.
 */
#include "tests/stress/tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "tests/support/run_tool.h"
#include "tests/support/test_db.h"
#include "tests/support/test_tree.h"

void closeInheritedDescriptors() {
    long limit = ::sysconf(_SC_OPEN_MAX);
    // sysconf returns -1 when there is no limit; capping at 65536 keeps the loop bounded.
    if (limit < 0 || limit > 65536) limit = 65536;
    for (int fd = 3; fd < limit; ++fd) ::close(fd);
}

ToolProcess::ToolProcess(const TestTree& tree, const std::vector<std::string>& args, const std::string& stdoutPath) {
    // Everything the child needs is built before fork.
    std::vector<std::string> argTexts{toolPath()};
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    const std::string workDir = tree.workDir();

    std::fflush(nullptr);
    pid_ = ::fork();
    // The parent returns here; a failed fork leaves pid_ negative, which running() and wait()
    // treat as no child.
    if (pid_ != 0) return;
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Any setup failure ends the child with 127, the same status as a failed execv.
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::chdir(workDir.c_str()) != 0) {
        ::_exit(127);
    }
    closeInheritedDescriptors();
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

ToolProcess::~ToolProcess() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        wait(10);
    }
}

void ToolProcess::reaped(int status) {
    ended_ = true;
    if (WIFEXITED(status)) {
        end_.exited = true;
        end_.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end_.signal = WTERMSIG(status);
    }
}

bool ToolProcess::running() {
    if (pid_ <= 0 || ended_) return false;
    int status = 0;
    const pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got == pid_) {
        reaped(status);
        return false;
    }
    // A waitpid error also returns false, but leaves ended_ unset.
    return got == 0;
}

ToolEnd ToolProcess::wait(int timeoutSeconds) {
    if (pid_ <= 0) return end_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            // Retries when a signal interrupts the blocking wait, so the killed child is always
            // reaped.
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped(status);
            end_.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return end_;
}

std::string toolSessionRunning(TestDb& db, ToolProcess& tool, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 2 ms for up to 60 s, and gives up early once the tool has ended; returns "" when
    // no matching session is found.
    while (tool.running() && std::chrono::steady_clock::now() < deadline) {
        const std::vector<DbRow> rows =
            db.query("SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND INFO LIKE " +
                     db.literal("%" + text + "%"));
        if (!rows.empty() && rows[0][0]) return *rows[0][0];
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return "";
}
