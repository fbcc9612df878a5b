#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/platform.h"

#include "tests/support/test_tree.h"
#include "tests/support/testing_options.h"

extern char** environ;

namespace {

// The folder of the Windows build (moltrabeck.exe and exitcode_launcher.exe)
// when the tests run it under Wine (tests/wine/run.sh), else nullptr.
const char* wineToolDir() {
    const char* dir = std::getenv("MOLTRABECK_TOOL_UNDER_WINE");
    return dir != nullptr && *dir != '\0' ? dir : nullptr;
}

// The console output of the Windows program as the tool wrote it: its
// runtime turns every line feed into CR LF, so each CR LF is one line feed
// again, and a line feed without its CR is a fault of the Windows build.
std::string consoleBytesFromWindows(const std::string& raw) {
    std::string written;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) {
            ADD_FAILURE() << "line feed without CR at byte " << i << " of the console output";
        }
        written += raw[i];
    }
    return written;
}

using Environment = std::map<std::string, std::string>;

// The test's environment with extraEnv added or replaced.
Environment environmentWith(const std::vector<std::pair<std::string, std::string>>& extraEnv) {
    Environment env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals != nullptr) env[std::string(*entry, static_cast<std::size_t>(equals - *entry))] = equals + 1;
    }
    for (const auto& [name, value] : extraEnv) env[name] = value;
    return env;
}

// The installed program reads no test switch: a run given one runs the
// test build, which reads them into its options (testing_options.h).
const char* toolPathFor(const Environment& env) {
    for (const char* name : kTestSwitches) {
        const auto found = env.find(name);
        if (found != env.end() && !found->second.empty()) return MOLTRABECK_TESTING_TOOL_PATH;
    }
    return MOLTRABECK_TOOL_PATH;
}

}  // namespace

const char* toolPath() {
    return toolPathFor(environmentWith({}));
}

int toolExitStatus(int code) {
    return wineToolDir() != nullptr ? code : platformExitStatus(code);
}

bool toolRunsUnderWine() {
    return wineToolDir() != nullptr;
}

std::string toolDir(const std::string& dir) {
    return toolRunsUnderWine() ? "Z:" + dir : dir;
}

ToolResult runTool(const TestTree& tree, const std::vector<std::string>& args,
                   const std::vector<std::pair<std::string, std::string>>& extraEnv, int timeoutSeconds) {
    return runProgram(toolPathFor(environmentWith(extraEnv)), tree, args, extraEnv, timeoutSeconds);
}

ToolResult runProgram(const std::string& programPath, const TestTree& tree, const std::vector<std::string>& args,
                      const std::vector<std::pair<std::string, std::string>>& extraEnv, int timeoutSeconds) {
    ToolResult result;

    // Everything the child needs is built before fork: after it, the child
    // only changes directory, redirects and execs.
    const Environment env = environmentWith(extraEnv);
    std::vector<std::string> envTexts;
    for (const auto& [name, value] : env) envTexts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : envTexts) envp.push_back(text.data());
    envp.push_back(nullptr);

    // The Windows program is the installed one: it takes no test switch, and
    // a test that needs one cannot run against it.
    if (wineToolDir() != nullptr && programPath == MOLTRABECK_TESTING_TOOL_PATH) {
        ADD_FAILURE() << "a run with a test switch needs the test build, which does not run under Wine";
        return result;
    }
    // Under Wine the launcher starts the Windows program and writes its whole
    // exit code to a file: a Linux parent sees only the low byte of it.
    const char* wineDir = programPath == MOLTRABECK_TOOL_PATH ? wineToolDir() : nullptr;
    std::string exitCodeFile;
    std::vector<std::string> argTexts{programPath};
    if (wineDir != nullptr) {
        std::string pattern = (std::filesystem::temp_directory_path() / "moltrabeck-exitcode.XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            ADD_FAILURE() << "cannot create the exit-code file";
            return result;
        }
        ::close(fd);
        exitCodeFile = pattern;
        const char* loader = std::getenv("MOLTRABECK_WINE");
        argTexts = {loader != nullptr ? loader : "/usr/bin/wine", std::string(wineDir) + "/exitcode_launcher.exe",
                    exitCodeFile, std::string(wineDir) + "/moltrabeck.exe"};
    }
    argTexts.insert(argTexts.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& text : argTexts) argv.push_back(text.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    int errorFds[2];
    if (::pipe(pipeFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    if (::pipe(errorFds) != 0) {
        ADD_FAILURE() << "pipe failed";
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return result;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        for (int fd : {pipeFds[0], pipeFds[1], errorFds[0], errorFds[1]}) ::close(fd);
        return result;
    }
    if (pid == 0) {
        const int devNull = ::open("/dev/null", O_RDONLY);
        if (devNull < 0 || ::dup2(devNull, 0) < 0 || ::dup2(pipeFds[1], 1) < 0 || ::dup2(errorFds[1], 2) < 0 ||
            ::chdir(tree.workDir().c_str()) != 0) {
            ::_exit(127);
        }
        for (int fd : {pipeFds[0], pipeFds[1], errorFds[0], errorFds[1], devNull}) ::close(fd);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ::close(errorFds[1]);

    // Both pipes are read as the tool writes, so that neither fills up and
    // holds it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    char chunk[4096];
    pollfd fds[2] = {{pipeFds[0], POLLIN, 0}, {errorFds[0], POLLIN, 0}};
    std::string* into[2] = {&result.stdoutBytes, &result.stderrBytes};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                continue;
            }
            into[i]->append(chunk, static_cast<std::size_t>(got));
        }
    }
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
        ADD_FAILURE() << programPath << " did not end within " << timeoutSeconds << " seconds; killed";
    }
    // What the tool said there stays in the test's output, as before.
    std::fwrite(result.stderrBytes.data(), 1, result.stderrBytes.size(), stderr);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode == 127 && !timedOut && ::access(programPath.c_str(), X_OK) != 0) {
            ADD_FAILURE() << "cannot run " << programPath;
        }
    } else if (WIFSIGNALED(status)) {
        result.exitCode = 128 + WTERMSIG(status);
        if (!timedOut) ADD_FAILURE() << programPath << " was killed by signal " << WTERMSIG(status);
    }
    if (wineDir != nullptr) {
        std::ifstream in(exitCodeFile);
        long code = 0;
        if (in >> code) {
            result.exitCode = static_cast<int>(code);
        } else if (!timedOut) {
            ADD_FAILURE() << "the exit-code launcher recorded no exit code (Wine ended with " << result.exitCode << ")";
        }
        ::unlink(exitCodeFile.c_str());
        result.stdoutBytes = consoleBytesFromWindows(result.stdoutBytes);
    }
    return result;
}
