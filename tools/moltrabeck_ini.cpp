// moltrabeck-ini: writes and inspects the configuration file that holds the
// database connection settings, with its values encrypted exactly as the
// tool decrypts them.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/ini_reader.h"
#include "config/value_cipher.h"
#include "moltrabeck/version.h"
#include "platform/platform.h"

namespace {

// These match the exit statuses listed at the end of the usage text.
constexpr int kExitOk = 0;
constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;

// The reader keeps at most 200 characters of a value. A value of n characters
// is stored as 16 hex characters per started 8 bytes, so 12 blocks (192 hex
// characters, 96 characters of text) is the most that survives whole.
constexpr std::size_t kValueHexMax = widths::kIniField - 1;
// Integer division drops a partial block: any hex limit from 192 to 207 gives 12 blocks, which is
// 96 characters; the static_assert pins that result.
constexpr std::size_t kValueMaxChars = kValueHexMax / 16 * 8;
static_assert(kValueMaxChars == 96, "documented in the usage text");

// Every pair needs a section text and a non-zero number: the connection setup
// asks with an empty section and number 0, so either of those would make a
// pair answer every key.
constexpr const char* kSectionLine = ";Datenbank;\r\n";

// Printed to stderr after a usage error and to stdout for --help.
const char kUsage[] =
    "Usage:\n"
    "  moltrabeck-ini encrypt TEXT\n"
    "      Prints the encrypted hex form of TEXT.\n"
    "  moltrabeck-ini decrypt HEX\n"
    "      Prints the text that HEX decrypts to.\n"
    "  moltrabeck-ini write --login USER (--pass-stdin | --pass-file PWFILE | --pass PASSWORD)\n"
    "                       [--host HOST] [--force] FILE\n"
    "      Writes a complete configuration file (Windows line ends) with the\n"
    "      entries LOGIN, PASS and, with --host, NET8. The tool expects it at\n"
    "      ..\\..\\Files\\Vellantra.Ini relative to its working directory.\n"
    "      The file is readable by its owner only.\n"
    "      --pass-stdin reads the password as one line from standard input\n"
    "      (prompted, without echo, on a terminal); --pass-file reads it from\n"
    "      PWFILE (one trailing line end dropped). Prefer either to --pass, which\n"
    "      shows the password to every user of the machine in the process list.\n"
    "      USER and PASSWORD may hold at most 96 characters each (a longer value\n"
    "      does not survive the reader), HOST at most 41 (the tool ignores a\n"
    "      longer host); none may contain a line break. An existing FILE is only\n"
    "      replaced with --force.\n"
    "  moltrabeck-ini --help\n"
    "  moltrabeck-ini --version\n"
    "\n"
    "Exit status: 0 done, 1 the file could not be written, 2 usage error or\n"
    "refused value.\n";

// nullptr is passed when the reason has already been printed, for example by parseWrite.
int usageError(const char* message) {
    if (message != nullptr) {
        std::fprintf(stderr, "moltrabeck-ini: %s\n", message);
    }
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

int finishOutput() {
    // ferror also catches an earlier printf that failed, which fflush alone might not report;
    // without it a broken stdout would still end with status 0.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "moltrabeck-ini: cannot write to standard output\n");
        return kExitIo;
    }
    return kExitOk;
}

bool encryptToHex(const char* text, std::string& hex) {
    // This gives 16 hex characters for each started 8 bytes plus one spare block and a NUL. For
    // example, 10 or 8 characters both give (1 + 1) * 16 + 1 = 33.
    std::vector<char> buffer((std::strlen(text) / 8 + 1) * 16 + 1);
    if (!encryptValue(text, buffer.data(), buffer.size(), kConfigKey)) {
        return false;
    }
    hex = buffer.data();
    return true;
}

int runEncrypt(const char* text) {
    std::string hex;
    if (!encryptToHex(text, hex)) {
        std::fprintf(stderr, "moltrabeck-ini: cannot encrypt the text\n");
        return kExitIo;
    }
    std::printf("%s\n", hex.c_str());
    return finishOutput();
}

int runDecrypt(const char* hex) {
    // Every two hex characters give at most one byte of text; the extra room holds the terminator.
    std::vector<char> text(std::strlen(hex) / 2 + 9);
    decryptValue(hex, text.data(), text.size(), kConfigKey);
    std::printf("%s\n", text.data());
    return finishOutput();
}

// Filled in by parseWrite with pointers into argv; pass may later point at runWrite's secret
// buffer.
struct WriteRequest {
    const char* login = nullptr;
    const char* pass = nullptr;
    const char* passFile = nullptr;
    bool passStdin = false;
    const char* host = nullptr;
    const char* file = nullptr;
    bool force = false;
};

// Refuses what the reader could not give back exactly. Returns false after
// printing the reason.
bool checkValue(const char* option, const char* value, std::size_t maxChars, const char* why) {
    // Each entry is written as one "\r\n"-terminated line, so a line break inside a value would
    // split it.
    if (std::strpbrk(value, "\r\n") != nullptr) {
        std::fprintf(stderr, "moltrabeck-ini: the value of %s must not contain a line break\n", option);
        return false;
    }
    const std::size_t length = std::strlen(value);
    if (length > maxChars) {
        std::fprintf(stderr,
                     "moltrabeck-ini: the value of %s has %lu characters; at most %lu are "
                     "possible (%s)\n",
                     option, static_cast<unsigned long>(length), static_cast<unsigned long>(maxChars), why);
        return false;
    }
    return true;
}

// Arguments after "write" start at index 2. After "--", every word is taken as the file name, even
// one starting with "--". A value option takes the next word as it is, so "--pass --force" sets
// the password to "--force".
bool parseWrite(int argc, char** argv, WriteRequest& request) {
    bool optionsDone = false;
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        const char** target = nullptr;
        if (!optionsDone && std::strcmp(arg, "--") == 0) {
            optionsDone = true;
            continue;
        }
        if (!optionsDone && std::strcmp(arg, "--force") == 0) {
            request.force = true;
            continue;
        }
        if (!optionsDone && std::strcmp(arg, "--pass-stdin") == 0) {
            request.passStdin = true;
            continue;
        }
        if (!optionsDone && std::strcmp(arg, "--login") == 0) {
            target = &request.login;
        } else if (!optionsDone && std::strcmp(arg, "--pass") == 0) {
            target = &request.pass;
        } else if (!optionsDone && std::strcmp(arg, "--pass-file") == 0) {
            target = &request.passFile;
        } else if (!optionsDone && std::strcmp(arg, "--host") == 0) {
            target = &request.host;
        } else if (!optionsDone && std::strncmp(arg, "--", 2) == 0) {
            std::fprintf(stderr, "moltrabeck-ini: unknown option %s\n", arg);
            return false;
        }
        if (target != nullptr) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "moltrabeck-ini: %s needs a value\n", arg);
                return false;
            }
            // A repeated option is refused instead of letting the last one win.
            if (*target != nullptr) {
                std::fprintf(stderr, "moltrabeck-ini: %s given twice\n", arg);
                return false;
            }
            *target = argv[++i];
            continue;
        }
        if (request.file != nullptr) {
            std::fprintf(stderr, "moltrabeck-ini: more than one file given\n");
            return false;
        }
        request.file = arg;
    }
    // Each bool adds 0 or 1, so this counts exactly how many password sources were given.
    const int passSources = (request.pass != nullptr) + (request.passFile != nullptr) + request.passStdin;
    if (request.login == nullptr || passSources == 0 || request.file == nullptr) {
        std::fprintf(stderr, "moltrabeck-ini: write needs --login, a password and a file\n");
        return false;
    }
    if (passSources > 1) {
        std::fprintf(stderr, "moltrabeck-ini: give the password one way only\n");
        return false;
    }
    return true;
}

// Room for the longest value the reader keeps, with space to tell that a
// longer one was given.
constexpr std::size_t kSecretBuffer = 4096;

// The password from standard input or a file, into secret. Returns false
// after printing the reason.
bool readPassword(const WriteRequest& request, char (&secret)[kSecretBuffer]) {
    // Only standard input and a file are read here; --pass is used directly by runWrite.
    if (request.passStdin) {
        if (!platformReadSecretLine("Password: ", secret, sizeof secret)) {
            std::fprintf(stderr, "moltrabeck-ini: no password line on standard input\n");
            return false;
        }
        return true;
    }
    PlatformFilePtr file(platformOpen(request.passFile, FileMode::ReadBinary));
    if (!file) {
        std::fprintf(stderr, "moltrabeck-ini: cannot read %s\n", request.passFile);
        return false;
    }
    // Reading one byte less than the buffer leaves room for the NUL; a read that fills all of that
    // room is refused as too long.
    std::size_t length = platformRead(secret, 1, sizeof secret - 1, file.get());
    if (length == sizeof secret - 1) {
        std::fprintf(stderr, "moltrabeck-ini: %s is too long for a password\n", request.passFile);
        return false;
    }
    // One "\n" and then one "\r" are dropped, so "pw\r\n" and "pw\n" both become "pw", but
    // "pw\n\n" keeps one "\n".
    if (length > 0 && secret[length - 1] == '\n') --length;
    if (length > 0 && secret[length - 1] == '\r') --length;
    secret[length] = '\0';
    // A NUL byte inside the data would cut the C string short, which shows as strlen being less
    // than length.
    if (std::strlen(secret) != length) {
        std::fprintf(stderr, "moltrabeck-ini: %s holds a NUL byte\n", request.passFile);
        return false;
    }
    return true;
}

// The section line is repeated before every entry. For example, appendEntry(c, 3, "NET8", host)
// adds ";Datenbank;\r\n3;NET8;<hex>\r\n".
bool appendEntry(std::string& content, int number, const char* key, const char* value) {
    std::string hex;
    if (!encryptToHex(value, hex)) {
        return false;
    }
    content += kSectionLine;
    content += std::to_string(number) + ";" + key + ";" + hex + "\r\n";
    return true;
}

// Returns true when the file can be opened, or when opening fails with EACCES.
bool fileExists(const char* path) {
    std::FILE* probe = std::fopen(path, "rb");
    if (probe == nullptr) {
        // Present but unreadable still counts; any other failure shows when
        // the file is created.
        return errno == EACCES;
    }
    std::fclose(probe);
    return true;
}

// Order of work: parse the arguments, get the password, check the values, build the whole content
// in memory, then create and write the file.
int runWrite(int argc, char** argv) {
    WriteRequest request;
    if (!parseWrite(argc, argv, request)) {
        return usageError(nullptr);
    }
    // Wipe's destructor zeroes secret on every return from here on, the early ones included.
    char secret[kSecretBuffer] = {};
    struct Wipe {
        char* bytes;
        ~Wipe() { std::memset(bytes, 0, kSecretBuffer); }
    } wipe{secret};
    if (request.pass == nullptr) {
        if (!readPassword(request, secret)) return kExitUsage;
        // From here on all password sources go through the same checks and encryption; secret
        // stays alive until runWrite returns.
        request.pass = secret;
    }
    static const char kTooLongToRead[] = "a longer value does not survive the reader";
    if (!checkValue("--login", request.login, kValueMaxChars, kTooLongToRead) ||
        !checkValue("--pass", request.pass, kValueMaxChars, kTooLongToRead) ||
        (request.host != nullptr &&
         !checkValue("--host", request.host, widths::kHostMaxChars, "the tool ignores a longer host"))) {
        return kExitUsage;
    }

    // The content is built before the file is created, so a failure to encrypt leaves no file
    // behind.
    std::string content;
    if (!appendEntry(content, 1, "LOGIN", request.login) || !appendEntry(content, 2, "PASS", request.pass) ||
        (request.host != nullptr && !appendEntry(content, 3, "NET8", request.host))) {
        std::fprintf(stderr, "moltrabeck-ini: cannot encrypt the values\n");
        return kExitIo;
    }

    if (!request.force && fileExists(request.file)) {
        std::fprintf(stderr, "moltrabeck-ini: %s exists; use --force to replace it\n", request.file);
        return kExitUsage;
    }
    std::FILE* out = platformCreatePrivateFile(request.file, request.force);
    if (out == nullptr) {
        // errno is saved first because fprintf may change it.
        const int error = errno;
        std::fprintf(stderr, "moltrabeck-ini: cannot create %s: %s\n", request.file, std::strerror(error));
        // An EEXIST from the create gets the usage status, the same as the existence check above.
        return error == EEXIST ? kExitUsage : kExitIo;
    }
    const bool written = std::fwrite(content.data(), 1, content.size(), out) == content.size();
    // fclose runs even after a short write so the stream is released, and its result matters
    // because buffered data is flushed there.
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "moltrabeck-ini: cannot write %s\n", request.file);
        // A half-written file would be read as a configuration; leave none.
        std::remove(request.file);
        return kExitIo;
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    // A file cut by the size limit is removed like any other half-written one.
    platformFailWritesPastSizeLimit();
    // With no command, the usage text goes to stderr and the exit status is 2.
    if (argc < 2) {
        return usageError(nullptr);
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        std::fputs(kUsage, stdout);
        return finishOutput();
    }
    if (std::strcmp(command, "--version") == 0) {
        if (argc != 2) {
            return usageError("--version takes no argument");
        }
        std::printf("moltrabeck-ini %s\n", moltrabeck::kVersion);
        return finishOutput();
    }
    if (std::strcmp(command, "encrypt") == 0 || std::strcmp(command, "decrypt") == 0) {
        if (argc != 3) {
            return usageError("expected exactly one argument");
        }
        // command is already "encrypt" or "decrypt" here, so its first letter tells them apart.
        return command[0] == 'e' ? runEncrypt(argv[2]) : runDecrypt(argv[2]);
    }
    if (std::strcmp(command, "write") == 0) {
        return runWrite(argc, argv);
    }
    return usageError("unknown command");
}
