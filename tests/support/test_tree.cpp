/*
 * Builds a throwaway directory tree for whole-run tests. The tree is a temporary root holding
 * Files, Vellantra_php/log and work/run, plus a configuration file whose values are encrypted and
 * whose credentials come from the environment. TestTree owns the root and removes it when
 * destroyed; writeFile and readFile work relative to the work directory, while the log and
 * configuration paths sit at fixed places below the root. ScopedWorkDir moves the process into the
 * tree's work directory for its lifetime and moves it back afterwards. Problems are reported as
 * gtest failures and the helpers return empty values, so a test carries on and then fails.
 */
#include "tests/support/test_tree.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/value_cipher.h"

namespace fs = std::filesystem;

namespace {

// An unset variable records a failure and yields "", so the caller carries on with an empty value
// instead of stopping.
std::string requiredEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        ADD_FAILURE() << name << " is not set: run the tests through scripts/test.sh";
        return "";
    }
    return value;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    // trunc drops any earlier content, and binary keeps the "\r\n" line ends exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Checked after the write, so a failure to open and a failure to write both show up as this
    // one failure.
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

}  // namespace

std::string testDbUser() {
    return requiredEnv("MOLTRABECK_TEST_USER");
}
std::string testDbPassword() {
    return requiredEnv("MOLTRABECK_TEST_PASSWORD");
}

std::string encryptedConfigValue(const std::string& text) {
    // encryptValue is told the buffer size and reports false when the hex form of text does not
    // fit in it.
    char hex[1024];
    if (!encryptValue(text.c_str(), hex, sizeof hex, kConfigKey)) {
        ADD_FAILURE() << "cannot encrypt a configuration value of " << text.size() << " characters";
        return "";
    }
    return hex;
}

std::string readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as "", just like an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TestTree::TestTree(const std::string& net8) {
    // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the created directory's
    // path.
    std::string pattern = (fs::temp_directory_path() / "moltrabeck-tree.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot create a temporary directory";
        return;
    }
    // root_ is set only after mkdtemp succeeds; the destructor uses an empty root_ to skip the
    // removal.
    root_ = pattern;
    workDir_ = root_ + "/work/run";
    std::error_code error;
    fs::create_directories(root_ + "/Files", error);
    fs::create_directories(root_ + "/Vellantra_php/log", error);
    fs::create_directories(workDir_, error);
    if (error) ADD_FAILURE() << "cannot lay out " << root_ << ": " << error.message();
    // Runs only after Files exists, because configPath lies inside it.
    writeConfig(testDbUser(), testDbPassword(), net8);
}

TestTree::~TestTree() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
    if (!root_.empty()) fs::remove_all(root_, ignored);
}

void TestTree::writeConfig(const std::string& login, const std::string& password, const std::string& net8) {
    std::string text;
    auto pair = [&text](int number, const char* key, const std::string& value) {
        // Each entry is a section line followed by "number;key;hex", both ending in "\r\n". For
        // example, pair(2, "PASS", p) appends ";DB;\r\n2;PASS;<hex of p>\r\n".
        text += ";DB;\r\n" + std::to_string(number) + ";" + key + ";" + encryptedConfigValue(value) + "\r\n";
    };
    pair(1, "LOGIN", login);
    pair(2, "PASS", password);
    // An empty net8 leaves out the NET8 entry entirely.
    if (!net8.empty()) pair(3, "NET8", net8);
    writeConfigBytes(text);
}

void TestTree::writeConfigBytes(const std::string& bytes) const {
    writeBytes(configPath(), bytes);
}

void TestTree::writeFile(const std::string& relativePath, const std::string& bytes) const {
    const fs::path path = fs::path(workDir_) / relativePath;
    std::error_code ignored;
    // Creates the parent directories, so a relative path such as "a/b.txt" works without setting
    // them up first.
    fs::create_directories(path.parent_path(), ignored);
    writeBytes(path.string(), bytes);
}

std::string TestTree::readFile(const std::string& relativePath) const {
    return readFileBytes((fs::path(workDir_) / relativePath).string());
}

std::string TestTree::logBytes() const {
    return readFileBytes(logPath());
}
std::string TestTree::logPath() const {
    return root_ + "/Vellantra_php/log/MtrabeckLog.txt";
}
std::string TestTree::logBackupPath() const {
    return root_ + "/Vellantra_php/log/MtrabeckLog.bak";
}
std::string TestTree::configPath() const {
    return root_ + "/Files/Vellantra.Ini";
}

ScopedWorkDir::ScopedWorkDir(const TestTree& tree) {
    std::error_code error;
    // If current_path fails, previous_ stays empty and the destructor does not change directory.
    previous_ = fs::current_path(error).string();
    // chdir changes the working directory of the whole process, not only of the calling thread.
    if (::chdir(tree.workDir().c_str()) != 0) ADD_FAILURE() << "cannot enter " << tree.workDir();
}

ScopedWorkDir::~ScopedWorkDir() {
    if (!previous_.empty() && ::chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
}
