// The companion tool, run as a separate process the way an operator runs it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/ini_reader.h"
#include "config/value_cipher.h"

// Passed to posix_spawn, so the tool runs with the test's own environment.
extern char** environ;

namespace {

// exitCode stays -1 when the tool could not be spawned or did not exit normally.
struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class MoltrabeckIni : public ::testing::Test {
protected:
    // Each test gets a fresh directory, so files from one test cannot satisfy another's checks.
    void SetUp() override {
        char pattern[] = "/tmp/mb_ini_tool_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    std::string path(const char* name) const { return dir_ + "/" + name; }

    // Standard input comes from the file stdinPath when one is given.
    ToolRun run(const std::vector<std::string>& args, const std::string& stdinPath = "") const {
        // argv[0] is the tool path given by the build. argv holds pointers into argStrings, which
        // must outlive the spawn.
        std::vector<std::string> argStrings{MOLTRABECK_INI_PATH};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : argStrings) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);

        // Output and errors go to files in the test directory, truncated when the tool starts and
        // read back once it has ended.
        const std::string outPath = dir_ + "/.stdout";
        const std::string errPath = dir_ + "/.stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Without stdinPath the tool inherits the test's standard input.
        if (!stdinPath.empty()) posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ToolRun result;
        pid_t pid = 0;
        // Waits for the tool synchronously; a failed spawn leaves exitCode at -1.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A tool ended by a signal also reports -1 rather than an exit status.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    std::string dir_;
};

TEST_F(MoltrabeckIni, WrittenFileReadsBackExactly) {
    // The ; and the byte above 127 in the login check that such characters survive, since the
    // value is stored as hex.
    const std::string login = "svc;user \xE4";
    // 96 and 41 characters are the longest password and host the tool accepts; one more is refused
    // in a later test.
    const std::string pass(96, '#');
    const std::string host(41, 'h');
    const std::string file = path("Vellantra.Ini");
    const ToolRun written = run({"write", "--login", login, "--pass", pass, "--host", host, file});
    ASSERT_EQ(written.exitCode, 0) << written.err;

    const std::string content = readFile(file);
    // rfind(..., 0) == 0 checks that the file starts with the section line and the LOGIN entry.
    // Lines end in CR LF, and NET8 is entry 3.
    EXPECT_EQ(content.rfind(";Datenbank;\r\n1;LOGIN;", 0), 0u);
    EXPECT_NE(content.find("\r\n;Datenbank;\r\n3;NET8;"), std::string::npos);
    EXPECT_EQ(content.substr(content.size() - 2), "\r\n");

    const struct {
        const char* key;
        std::string value;
    } expected[] = {{"LOGIN", login}, {"PASS", pass}, {"NET8", host}};
    for (const auto& [key, value] : expected) {
        readIniValue("", key, 0, file.c_str());
        EXPECT_EQ(std::string(iniKey), key);
        EXPECT_EQ(std::string(iniValue), value) << key;
    }
}

TEST_F(MoltrabeckIni, HostIsOptionalAndValuesMayBeEmpty) {
    const std::string file = path("config.ini");
    // The file name comes first, --pass is empty and --host is absent, so the file has no NET8
    // entry and that lookup leaves iniKey empty.
    ASSERT_EQ(run({"write", file, "--pass", "", "--login", "u"}).exitCode, 0);
    readIniValue("", "PASS", 0, file.c_str());
    EXPECT_EQ(std::string(iniKey), "PASS");
    EXPECT_EQ(std::string(iniValue), "");
    readIniValue("", "NET8", 0, file.c_str());
    EXPECT_EQ(std::string(iniKey), "");
}

TEST_F(MoltrabeckIni, RefusesWhatCannotBeReadBack) {
    const std::string file = path("refused.ini");
    // Refused cases: line-break characters in values, values one over their limits, a missing
    // password or output file, an unknown option, two password sources, a password file that
    // cannot be read, and missing or incomplete commands.
    const std::vector<std::vector<std::string>> refused = {
        {"write", "--login", "a\nb", "--pass", "p", file},
        {"write", "--login", "u", "--pass", "p\r", file},
        {"write", "--login", std::string(97, 'u'), "--pass", "p", file},
        {"write", "--login", "u", "--pass", std::string(97, 'p'), file},
        {"write", "--login", "u", "--pass", "p", "--host", std::string(42, 'h'), file},
        {"write", "--login", "u", file},
        {"write", "--login", "u", "--pass", "p"},
        {"write", "--login", "u", "--pass", "p", "--bogus", file},
        {"write", "--login", "u", "--pass", "p", "--pass-stdin", file},
        {"write", "--login", "u", "--pass-file", path("missing"), file},
        {"write", "--login", "u", "--pass-file", file},
        {},
        {"unknown"},
        {"encrypt"},
    };
    for (const auto& args : refused) {
        std::string shown;
        // Shortens each argument to 20 characters so the 97-character ones keep the trace
        // readable.
        for (const auto& arg : args) shown += arg.substr(0, 20) + " ";
        SCOPED_TRACE(shown);
        const ToolRun result = run(args);
        // Exit code 2 marks a refusal, which must come with a message on standard error and leave
        // no file behind.
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_FALSE(result.err.empty());
        EXPECT_EQ(access(file.c_str(), F_OK), -1) << "file written despite refusal";
    }
}

TEST_F(MoltrabeckIni, NeverOverwritesWithoutForce) {
    const std::string file = path("existing.ini");
    std::ofstream(file, std::ios::binary) << "keep me";

    const ToolRun refused = run({"write", "--login", "u", "--pass", "p", file});
    EXPECT_EQ(refused.exitCode, 2);
    // The refusal must name --force, and the existing bytes must stay as they were.
    EXPECT_NE(refused.err.find("--force"), std::string::npos);
    EXPECT_EQ(readFile(file), "keep me");

    // --force may come before the other options.
    ASSERT_EQ(run({"write", "--force", "--login", "u", "--pass", "p", file}).exitCode, 0);
    readIniValue("", "LOGIN", 0, file.c_str());
    EXPECT_EQ(std::string(iniValue), "u");
}

// Looks up the key PASS with number 0 and copies the decrypted value out of the reader's global
// buffer.
std::string passOf(const std::string& file) {
    readIniValue("", "PASS", 0, file.c_str());
    return iniValue;
}

// The password can come without ever being an argument of the process.
TEST_F(MoltrabeckIni, PasswordFromStandardInputOrFile) {
    // Standard input supplies its first line, without the CR LF: an empty line is an empty
    // password, but no input at all is refused. A password file must hold one line with no NUL
    // byte, and the final newline is optional.
    const struct {
        const char* what;
        std::string bytes;
        bool fromFile;
        int exitCode;
        std::string pass;
    } cases[] = {
        {"stdin line", "s3cr;et\n", false, 0, "s3cr;et"},
        {"stdin CR LF", "s3cret\r\nrest\n", false, 0, "s3cret"},
        {"stdin without line end", "s3cret", false, 0, "s3cret"},
        {"stdin empty line", "\n", false, 0, ""},
        {"stdin nothing", "", false, 2, ""},
        {"stdin too long", std::string(97, 'p') + "\n", false, 2, ""},
        {"file", "f1le pass\n", true, 0, "f1le pass"},
        {"file without line end", "f1le", true, 0, "f1le"},
        {"file of two lines", "one\ntwo\n", true, 2, ""},
        {"file with NUL", std::string("a\0b", 3), true, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = path("secret");
        const std::string file = path("out.ini");
        // The source is rewritten for each case, and the output file is removed at the end of each
        // case, so a refusal is never judged against an earlier success.
        std::ofstream(source, std::ios::binary | std::ios::trunc) << c.bytes;
        const ToolRun result = c.fromFile ? run({"write", "--login", "u", "--pass-file", source, file})
                                          : run({"write", "--login", "u", "--pass-stdin", file}, source);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(passOf(file), c.pass);
        } else {
            EXPECT_EQ(access(file.c_str(), F_OK), -1) << "file written despite refusal";
        }
        std::remove(file.c_str());
    }
}

TEST_F(MoltrabeckIni, WrittenFileIsPrivateToItsOwner) {
    const std::string fresh = path("fresh.ini");
    // umask 0 removes the umask's effect, so a file that still ends up 0600 was restricted by the
    // tool itself.
    const mode_t previous = umask(0);
    ASSERT_EQ(run({"write", "--login", "u", "--pass", "p", fresh}).exitCode, 0);
    umask(previous);
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // An existing 0644 file replaced with --force must also end up 0600, so the tool does not keep
    // the old mode.
    const std::string replaced = path("replaced.ini");
    std::ofstream(replaced, std::ios::binary) << "old";
    ASSERT_EQ(chmod(replaced.c_str(), 0644), 0);
    ASSERT_EQ(run({"write", "--force", "--login", "u", "--pass", "p", replaced}).exitCode, 0);
    ASSERT_EQ(stat(replaced.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(passOf(replaced), "p");
}

// On a terminal the tool prompts and the typed password is not echoed.
TEST_F(MoltrabeckIni, PasswordTypedOnATerminalIsNotEchoed) {
    // A pseudo-terminal pair: the tool gets the terminal side as standard input and standard
    // error, and the test reads and types through the master. O_NOCTTY keeps the terminal from
    // becoming the test's controlling terminal.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    const std::string file = path("typed.ini");

    std::vector<std::string> argStrings{MOLTRABECK_INI_PATH, "write", "--login", "u", "--pass-stdin", file};
    std::vector<char*> argv;
    for (std::string& arg : argStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is inherited; only standard input and standard error, where the prompt
    // appears, are the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR, 0);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Everything the terminal shows, until the tool has ended.
    std::string shown;
    // Reads until nothing arrives within timeoutMs, a read fails, or the prompt is in shown. Once
    // the prompt has been seen, each later call reads at most one chunk.
    auto readShown = [&](int timeoutMs) {
        pollfd ready{master, POLLIN, 0};
        char chunk[256];
        while (poll(&ready, 1, timeoutMs) == 1 && (ready.revents & POLLIN) != 0) {
            const ssize_t got = read(master, chunk, sizeof chunk);
            if (got <= 0) break;
            shown.append(chunk, static_cast<std::size_t>(got));
            if (shown.find("Password: ") != std::string::npos) break;
        }
    };
    readShown(10000);
    ASSERT_NE(shown.find("Password: "), std::string::npos) << shown;
    // Types the password as one line; with echo off the terminal must not send it back.
    ASSERT_EQ(write(master, "hidden!\n", 8), 8);
    // A tool that still waits for its line has lost it: end it, fail the test.
    int status = 0;
    // Polls up to 100 times while the tool runs, each time waiting up to 100 ms for output, about
    // ten seconds in all.
    for (int tries = 0; tries < 100 && waitpid(pid, &status, WNOHANG) == 0; ++tries) readShown(100);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        // SIGKILL ends the tool by signal, so WIFEXITED below is false.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Collects whatever the tool wrote after the prompt before the master is closed.
    readShown(200);
    close(master);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    // The typed text must appear nowhere on the terminal, yet the file must hold it.
    EXPECT_EQ(shown.find("hidden"), std::string::npos) << shown;
    EXPECT_EQ(passOf(file), "hidden!");
}

TEST_F(MoltrabeckIni, EncryptAndDecryptMatchTheReader) {
    char hex[64];
    // The tool's encrypt must print exactly the library's hex for the same text followed by one
    // newline, and decrypt must turn that hex back into the text.
    ASSERT_TRUE(encryptValue("geheim", hex, sizeof hex, kConfigKey));
    const ToolRun encrypted = run({"encrypt", "geheim"});
    EXPECT_EQ(encrypted.exitCode, 0);
    EXPECT_EQ(encrypted.out, std::string(hex) + "\n");

    const ToolRun decrypted = run({"decrypt", hex});
    EXPECT_EQ(decrypted.exitCode, 0);
    EXPECT_EQ(decrypted.out, "geheim\n");
}

TEST_F(MoltrabeckIni, HelpStatesTheLimits) {
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Help must mention the 96- and 41-character limits that the refusals enforce.
    EXPECT_NE(help.out.find("96"), std::string::npos);
    EXPECT_NE(help.out.find("41"), std::string::npos);
}

// Operators and the package both name the version that CMake's project() sets.
TEST_F(MoltrabeckIni, VersionIsTheProjectVersion) {
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("moltrabeck-ini ") + MOLTRABECK_PROJECT_VERSION + "\n");
    EXPECT_EQ(version.err, "");

    // An extra argument after --version is refused, and nothing is printed on standard output.
    const ToolRun extra = run({"--version", "1"});
    EXPECT_EQ(extra.exitCode, 2);
    EXPECT_EQ(extra.out, "");
}

}  // namespace
