/*
 * Runs a database server for a single test through scripts/test-db.sh and opens administrator
 * sessions on it. start makes a temporary directory and runs the script's start command into it.
 * It then reads back the exported variables from env, the process id from server.pid and the
 * server's argument vector from /proc, so that restart can fork and exec that same command after
 * stop. serverAlive is the liveness check that stop, restart and shutdown all rely on.
 * AdminSession logs in over that directory's mysqld.sock as the system account running the tests
 * and turns failed statements into gtest failures.
 */
#include "tests/stress/private_server.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <mysql.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/stress/tool_process.h"
#include "tests/support/test_tree.h"

namespace {

// Wraps text in single quotes for the shell; each embedded quote closes the quoting, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The first pair with that name wins; an absent name yields an empty string.
std::string envValue(const std::vector<std::pair<std::string, std::string>>& env, const char* name) {
    for (const auto& [key, value] : env) {
        if (key == name) return value;
    }
    return "";
}

}  // namespace

PrivateServer::~PrivateServer() {
    shutdown();
}

bool PrivateServer::start(std::string& error, const std::string& serverOptions) {
    // mkdtemp replaces the XXXXXX in place, so the buffer of pattern becomes the new directory's
    // path.
    std::string pattern = (std::filesystem::temp_directory_path() / "moltrabeck-stress-db.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot create a directory for the server";
        return false;
    }
    dir_ = pattern;
    // The options reach the script through an environment variable, and all its output goes to
    // start.log so that a failure can quote it.
    const std::string command = "MOLTRABECK_DB_SERVER_OPTIONS=" + shellQuoted(serverOptions) + " bash " +
                                shellQuoted(std::string(MOLTRABECK_SOURCE_DIR) + "/scripts/test-db.sh") + " start " +
                                shellQuoted(dir_) + " </dev/null >" + shellQuoted(dir_ + "/start.log") + " 2>&1";
    if (std::system(command.c_str()) != 0) {
        error = "scripts/test-db.sh start failed:\n" + readFileBytes(dir_ + "/start.log");
        return false;
    }

    std::istringstream envFile(readFileBytes(dir_ + "/env"));
    std::string line;
    // Only lines of the form "export NAME=VALUE" are kept, split at the first '='; the value is
    // taken verbatim, so "export A=b=c" gives A and b=c.
    while (std::getline(envFile, line)) {
        const std::string prefix = "export ";
        const std::size_t equals = line.find('=');
        if (line.compare(0, prefix.size(), prefix) != 0 || equals == std::string::npos) continue;
        env_.emplace_back(line.substr(prefix.size(), equals - prefix.size()), line.substr(equals + 1));
    }
    // atol gives 0 for an empty or unreadable file, which the check below rejects.
    pid_ = static_cast<pid_t>(std::atol(readFileBytes(dir_ + "/server.pid").c_str()));
    // The command line to start it again with, exactly as the script chose it.
    const std::string cmdline = readFileBytes("/proc/" + std::to_string(pid_) + "/cmdline");
    // The /proc cmdline holds the arguments separated by NUL bytes; "a\0b\0" yields a and b, and a
    // missing final NUL ends the loop through npos.
    for (std::size_t at = 0; at < cmdline.size();) {
        const std::size_t end = cmdline.find('\0', at);
        commandLine_.push_back(cmdline.substr(at, end - at));
        at = end == std::string::npos ? cmdline.size() : end + 1;
    }
    if (env_.size() < 4 || pid_ <= 0 || commandLine_.empty()) {
        error = "the server started, but " + dir_ + " does not describe it";
        return false;
    }
    return true;
}

void PrivateServer::useFromThisProcess() const {
    for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
}

// ourChild_ is set only once restart has forked the server itself; waitpid then reaps it, and
// after that the id is not trusted any more. Signal 0 merely tests whether the process exists.
bool PrivateServer::serverAlive() {
    if (pid_ <= 0) return false;
    if (ourChild_) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ourChild_ = false;
            return false;
        }
    }
    if (::kill(pid_, 0) != 0) return false;
    // A server that nobody has reaped yet has ended all the same.
    const std::string stat = readFileBytes("/proc/" + std::to_string(pid_) + "/stat");
    // The process name in stat is in parentheses and may hold spaces, so the state letter is found
    // after the last ')'.
    const std::size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 3, " Z ") != 0;
}

// A server that is already gone counts as stopped; otherwise the process is polled every 10 ms for
// up to 60 s.
bool PrivateServer::stop(int signal) {
    if (!serverAlive()) return true;
    ::kill(pid_, signal);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (serverAlive()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool PrivateServer::restart(std::string& error) {
    if (serverAlive()) {
        error = "the server is still running";
        return false;
    }
    // The argument pointers point into commandLine_ and are built before fork, so the child
    // allocates nothing before execv.
    std::vector<char*> argv;
    for (auto& arg : commandLine_) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const std::string outPath = dir_ + "/server.out";
    // Flushing first keeps buffered stdio output from being written twice, once by each process.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        error = "fork failed";
        return false;
    }
    if (pid == 0) {
        // In the child, stdin comes from /dev/null, and stdout and stderr are appended to
        // server.out; any failure exits with 127.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
        closeInheritedDescriptors();
        ::setsid();
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Marking the server as our child lets serverAlive reap it, so that it never lingers as a
    // zombie.
    pid_ = pid;
    ourChild_ = true;
    // scripts/test-db.sh stop finds the server through this file.
    std::ofstream(dir_ + "/server.pid", std::ios::trunc) << pid_ << "\n";
    if (!waitUntilAnswering(60)) {
        error = "the server did not answer within 60 s after its restart; see " + dir_ + "/mysqld.err";
        return false;
    }
    return true;
}

// A null host with a socket path connects locally, using the test credentials and socket taken
// from env_; each attempt waits at most 2 s to connect.
bool PrivateServer::answers() const {
    MYSQL* connection = mysql_init(nullptr);
    if (connection == nullptr) return false;
    unsigned timeout = 2;
    mysql_options(connection, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    const bool ok = mysql_real_connect(connection, nullptr, envValue(env_, "MOLTRABECK_TEST_USER").c_str(),
                                       envValue(env_, "MOLTRABECK_TEST_PASSWORD").c_str(), "KORBANIX", 0,
                                       envValue(env_, "MYSQL_UNIX_PORT").c_str(), 0) != nullptr;
    mysql_close(connection);
    return ok;
}

// Polls every 50 ms until the deadline.
bool PrivateServer::waitUntilAnswering(int timeoutSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (!answers()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

void PrivateServer::shutdown() {
    // An empty directory means the server never started or has already been shut down, so a second
    // call does nothing.
    if (dir_.empty()) return;
    if (serverAlive()) {
        const std::string command = "bash " + shellQuoted(std::string(MOLTRABECK_SOURCE_DIR) + "/scripts/test-db.sh") +
                                    " stop " + shellQuoted(dir_) + " </dev/null >/dev/null 2>&1";
        // When the script's stop fails, the server is killed outright.
        if (std::system(command.c_str()) != 0) stop(SIGKILL);
        serverAlive();  // reaps a server this process started
    }
    std::error_code ignored;
    // Errors while removing the directory are ignored.
    std::filesystem::remove_all(dir_, ignored);
    dir_.clear();
}

AdminSession::AdminSession(const PrivateServer& server) {
    // The login uses the name of the effective user and no password; on any failure connection_
    // stays null, so connected() reports false.
    const passwd* account = ::getpwuid(::geteuid());
    if (account == nullptr) {
        ADD_FAILURE() << "the system account running the tests has no name";
        return;
    }
    connection_ = mysql_init(nullptr);
    if (connection_ == nullptr) {
        ADD_FAILURE() << "mysql_init failed";
        return;
    }
    const std::string socket = server.directory() + "/mysqld.sock";
    if (mysql_real_connect(connection_, nullptr, account->pw_name, nullptr, nullptr, 0, socket.c_str(), 0) == nullptr) {
        ADD_FAILURE() << "cannot log in as the server's administrator " << account->pw_name << ": "
                      << mysql_error(connection_);
        mysql_close(connection_);
        connection_ = nullptr;
    }
}

AdminSession::~AdminSession() {
    if (connection_ != nullptr) mysql_close(connection_);
}

// Any result set is stored and freed so that the connection is ready for the next statement; the
// returned number is the error left after that, 0 on success, and -1 without a connection.
int AdminSession::tryExec(const std::string& sql) {
    if (connection_ == nullptr) return -1;
    if (mysql_real_query(connection_, sql.data(), sql.size()) != 0) return static_cast<int>(mysql_errno(connection_));
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result != nullptr) mysql_free_result(result);
    return static_cast<int>(mysql_errno(connection_));
}

bool AdminSession::exec(const std::string& sql) {
    const int status = tryExec(sql);
    if (status != 0) {
        ADD_FAILURE() << "administrator statement failed with " << status << " ("
                      << (connection_ != nullptr ? mysql_error(connection_) : "no connection") << "): " << sql;
    }
    return status == 0;
}

std::string AdminSession::scalar(const std::string& sql) {
    // Only the first row is read; a statement without a result set yields an empty string without
    // a failure.
    if (connection_ == nullptr || mysql_real_query(connection_, sql.data(), sql.size()) != 0) {
        ADD_FAILURE() << "administrator query failed: " << sql;
        return "";
    }
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result == nullptr) return "";
    MYSQL_ROW row = mysql_fetch_row(result);
    std::string value = row != nullptr && row[0] != nullptr ? row[0] : "";
    mysql_free_result(result);
    return value;
}

std::vector<std::vector<std::string>> AdminSession::rows(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    if (connection_ == nullptr || mysql_real_query(connection_, sql.data(), sql.size()) != 0) {
        ADD_FAILURE() << "administrator query failed: " << sql;
        return rows;
    }
    MYSQL_RES* result = mysql_store_result(connection_);
    if (result == nullptr) return rows;
    const unsigned int columns = mysql_num_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        // The lengths keep values that contain NUL bytes whole; a NULL value has length 0 and
        // becomes an empty string.
        const unsigned long* lengths = mysql_fetch_lengths(result);
        std::vector<std::string>& values = rows.emplace_back();
        for (unsigned int c = 0; c < columns; ++c) values.emplace_back(row[c] != nullptr ? row[c] : "", lengths[c]);
    }
    mysql_free_result(result);
    return rows;
}
