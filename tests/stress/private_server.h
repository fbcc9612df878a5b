// A database server of a test's own, started through scripts/test-db.sh, that
// the test may stop, crash and start again without disturbing the server the
// rest of the suite shares. Its data survive a restart: the server comes
// back with the same data directory, socket, port and command line.
#pragma once

#include <mysql.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

class PrivateServer {
public:
    PrivateServer() = default;
    // Shuts the server down and removes its directory.
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts a fresh server (schema loaded), with serverOptions added to its
    // command line; false with a reason on failure.
    bool start(std::string& error, const std::string& serverOptions = "");
    // Points this process and every child it starts at the server: the
    // client library's socket and port variables and the test credentials.
    void useFromThisProcess() const;

    // Sends the signal (SIGTERM: orderly shutdown, SIGKILL: crash) and waits
    // until the server has gone; false when it is still there after 60 s.
    bool stop(int signal);
    // Starts the stopped server again and waits until it answers.
    bool restart(std::string& error);
    // Whether a client can log in now.
    bool answers() const;

    const std::string& directory() const { return dir_; }

private:
    bool waitUntilAnswering(int timeoutSeconds) const;
    bool serverAlive();
    void shutdown();

    std::string dir_;
    std::vector<std::pair<std::string, std::string>> env_;
    std::vector<std::string> commandLine_;
    pid_t pid_ = -1;
    bool ourChild_ = false;
};

// A session of the private server's administrator (the system account that
// runs the tests, logged in through the socket as scripts/test-db.sh set it
// up), for what the test account may not do: server-wide settings, FLUSH
// TABLES WITH READ LOCK. A statement that fails is a test failure.
class AdminSession {
public:
    explicit AdminSession(const PrivateServer& server);
    ~AdminSession();
    AdminSession(const AdminSession&) = delete;
    AdminSession& operator=(const AdminSession&) = delete;

    bool connected() const { return connection_ != nullptr; }
    // Runs a statement; 0 or its error number (no test failure).
    int tryExec(const std::string& sql);
    // Runs a statement that must succeed.
    bool exec(const std::string& sql);
    // The first column of the first row as text; empty for no row or NULL.
    std::string scalar(const std::string& sql);
    // Every row of a query, each value as text (empty for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql);

private:
    MYSQL* connection_ = nullptr;
};
