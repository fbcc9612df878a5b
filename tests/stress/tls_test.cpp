// Runs against a server that accepts nothing but TLS
// (require_secure_transport), with a CA and server certificates of the
// test's own made with openssl: the settings file's ssl-ca and
// ssl-verify-server-cert give a verified connection, and every other
// certificate, CA or host name ends the run as a failed connection.
//
// Runs on a server of its own, started with the TLS options.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/stress/private_server.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTerminal = "TLS1";
constexpr int kTlsFailure = 2026;

std::string connectFailure(int number) {
    return "Datenbankverbindung fehlgeschlagen, Fehler: " + std::to_string(number) + "\n";
}

bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A CA, and certificates it signs for the given host names (subject
// alternative names).
bool makeCa(const std::string& dir, const std::string& name) {
    return run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=moltrabeck test " + name + "' -keyout '" +
               dir + "/" + name + ".key' -out '" + dir + "/" + name + ".pem'");
}

bool makeServerCertificate(const std::string& dir, const std::string& ca, const std::string& name,
                           const std::string& altNames) {
    const std::string base = dir + "/" + name;
    {
        std::ofstream ext(base + ".ext");
        ext << "subjectAltName=" << altNames << "\n";
        if (!ext.flush()) return false;
    }
    return run("openssl req -newkey rsa:2048 -nodes -subj '/CN=" + name + "' -keyout '" + base + ".key' -out '" + base +
               ".csr'") &&
           run("openssl x509 -req -days 2 -in '" + base + ".csr' -CA '" + dir + "/" + ca + ".pem' -CAkey '" + dir +
               "/" + ca + ".key' -CAcreateserial -extfile '" + base + ".ext' -out '" + base + ".pem'");
}

class Tls : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "moltrabeck-tls.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            startError_ = "cannot create a directory for the certificates";
            return;
        }
        certs_ = pattern;
        if (!makeCa(certs_, "ca") || !makeCa(certs_, "other-ca") ||
            !makeServerCertificate(certs_, "ca", "server", "DNS:localhost,IP:127.0.0.1") ||
            !makeServerCertificate(certs_, "ca", "elsewhere", "DNS:db.elsewhere.invalid")) {
            startError_ = "openssl could not make the test certificates (package openssl)";
            return;
        }
        // The server reads its certificate from these two; a test may put
        // another one there and make it read them again (FLUSH SSL).
        fs::copy_file(certs_ + "/server.pem", certs_ + "/active.pem");
        fs::copy_file(certs_ + "/server.key", certs_ + "/active.key");
        server_ = new PrivateServer;
        if (server_->start(startError_, "--ssl-ca=" + certs_ + "/ca.pem --ssl-cert=" + certs_ +
                                            "/active.pem --ssl-key=" + certs_ +
                                            "/active.key --require-secure-transport=ON")) {
            server_->useFromThisProcess();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
        std::error_code ignored;
        if (!certs_.empty()) fs::remove_all(certs_, ignored);
    }
    void SetUp() override {
        ASSERT_TRUE(startError_.empty()) << startError_;
        db_ = std::make_unique<TestDb>();
        db_->resetTables();
        db_->addTerminal(kTerminal, 1, 1, 10);
    }

    // The server presents the certificate `name` from now on.
    static bool serve(const std::string& name) {
        fs::copy_file(certs_ + "/" + name + ".pem", certs_ + "/active.pem", fs::copy_options::overwrite_existing);
        fs::copy_file(certs_ + "/" + name + ".key", certs_ + "/active.key", fs::copy_options::overwrite_existing);
        const std::string client = "$(command -v mariadb || command -v mysql) --no-defaults --socket='" +
                                   server_->directory() + "/mysqld.sock' --user=\"$(id -un)\" -e 'FLUSH SSL'";
        return run(client);
    }

    // One run over TCP to 127.0.0.1 with this settings file (none: no file).
    ToolResult importWith(const char* settings, TestTree& tree) {
        if (settings != nullptr) tree.writeFile("../../Files/moltrabeck.cnf", settings);
        tree.writeFile("in.dta", std::string(kTerminal) + ",3,815,20240102,20240102080000,K05,000,SO=12\n");
        return runTool(tree, {"in.dta", "dta", kTerminal});
    }

    std::string settings(const char* ca, const char* verify) const {
        return "[client]\nssl-ca = " + certs_ + "/" + ca + ".pem\n" + verify + "\n";
    }

    static PrivateServer* server_;
    static std::string startError_;
    static std::string certs_;
    std::unique_ptr<TestDb> db_;
};

PrivateServer* Tls::server_ = nullptr;
std::string Tls::startError_;
std::string Tls::certs_;

// The CA that signed the server's certificate, with the check on: the rows
// are stored. Any other CA: a failed connection, nothing imported. No
// settings file: clear text, which this server refuses with the number of
// a wrong password.
TEST_F(Tls, OnlyTheServersCaGetsIn) {
    const std::string verified = settings("ca", "ssl-verify-server-cert = 1");
    const std::string bare = settings("ca", "ssl-verify-server-cert") + "port = 0\n";
    const std::string otherCa = settings("other-ca", "ssl-verify-server-cert = 1");
    const std::string otherCaBare = settings("other-ca", "ssl-verify-server-cert");
    const struct {
        const char* what;
        const char* settings;
        int exitCode;
    } cases[] = {
        {"ssl-ca and the check", verified.c_str(), 0},
        {"a bare check line", bare.c_str(), 0},
        {"another CA", otherCa.c_str(), kTlsFailure},
        {"another CA, bare check line", otherCaBare.c_str(), kTlsFailure},
        {"no settings file", nullptr, 1045},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db_->resetTables();
        TestTree tree("127.0.0.1");
        const ToolResult result = importWith(c.settings, tree);
        EXPECT_EQ(result.exitCode, toolExitStatus(c.exitCode)) << (c.settings ? c.settings : "");
        if (c.exitCode == 0) {
            EXPECT_EQ(result.stdoutBytes, "");
            EXPECT_EQ(db_->bookings().size(), 1u);
        } else {
            EXPECT_EQ(result.stdoutBytes, connectFailure(c.exitCode));
            EXPECT_NE(tree.logBytes().find("\r\ndbConnect-Fehler: " + std::to_string(c.exitCode) + "\r\n"),
                      std::string::npos)
                << tree.logBytes();
            EXPECT_TRUE(db_->bookings().empty());
        }
    }
}

// A certificate of the right CA that names another host: refused when the
// check is on, whether written "= 1" or as a bare line; taken without it,
// which shows that it is the check that refuses.
TEST_F(Tls, ACertificateForAnotherHostIsRefused) {
    ASSERT_TRUE(serve("elsewhere"));
    const std::string verified = settings("ca", "ssl-verify-server-cert = 1");
    const std::string bare = settings("ca", "ssl-verify-server-cert");
    const std::string unchecked = settings("ca", "");
    const struct {
        const char* what;
        const char* settings;
        int exitCode;
    } cases[] = {
        {"check = 1", verified.c_str(), kTlsFailure},
        {"bare check line", bare.c_str(), kTlsFailure},
        {"no check", unchecked.c_str(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        db_->resetTables();
        TestTree tree("127.0.0.1");
        const ToolResult result = importWith(c.settings, tree);
        EXPECT_EQ(result.exitCode, toolExitStatus(c.exitCode)) << tree.logBytes();
        EXPECT_EQ(db_->bookings().size(), c.exitCode == 0 ? 1u : 0u);
    }
    EXPECT_TRUE(serve("server"));
}

}  // namespace
