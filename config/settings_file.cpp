// Reads the settings file the way the client library will read it, and
// refuses what the library would take differently from what the operator
// wrote (see settings_file.h).
#include "config/settings_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

Settings runSettings;

namespace {

// A settings file is a few lines; anything this large is not one.
constexpr std::size_t kMaxFileBytes = 64 * 1024;
// The library reads a line into 4096 bytes; a longer one arrives in pieces
// that it takes as lines of their own.
constexpr std::size_t kMaxLineChars = 4094;
// Room after a directory for the name of the file the tool writes there
// (the monitoring file with its temporary suffix, a journal backup).
constexpr std::size_t kMetricsNameRoom = 256;

// The groups the library reads besides the one it is given.
const char* const kReadGroups[] = {"client", "client-server", "client-mariadb", kSettingsGroup};

// The options the library knows (Debian 12's Connector/C 3.3), with "-" for
// "_" as the library compares them.
const char* const kLibraryOptions[] = {"port",
                                       "socket",
                                       "compress",
                                       "password",
                                       "pipe",
                                       "timeout",
                                       "user",
                                       "init-command",
                                       "host",
                                       "database",
                                       "debug",
                                       "return-found-rows",
                                       "ssl-key",
                                       "ssl-cert",
                                       "ssl-ca",
                                       "ssl-capath",
                                       "ssl-crl",
                                       "ssl-crlpath",
                                       "ssl-verify-server-cert",
                                       "character-sets-dir",
                                       "default-character-set",
                                       "interactive-timeout",
                                       "connect-timeout",
                                       "local-infile",
                                       "disable-local-infile",
                                       "ssl-cipher",
                                       "max-allowed-packet",
                                       "net-buffer-length",
                                       "protocol",
                                       "shared-memory-base-name",
                                       "multi-results",
                                       "multi-statements",
                                       "multi-queries",
                                       "secure-auth",
                                       "report-data-truncation",
                                       "reconnect",
                                       "plugin-dir",
                                       "default-auth",
                                       "ssl-fp",
                                       "ssl-fp-list",
                                       "ssl-fplist",
                                       "ssl-passphrase",
                                       "tls-version",
                                       "server-public-key",
                                       "bind-address",
                                       "ssl-enforce",
                                       "restricted-auth",
                                       "tls-fp",
                                       "tls-fplist",
                                       "tls-key",
                                       "tls-cert",
                                       "tls-ca",
                                       "tls-capath",
                                       "tls-crl",
                                       "tls-crlpath",
                                       "tls-cipher",
                                       "tls-passphrase",
                                       "tls-enforce",
                                       "tls-verify-peer",
                                       "zstd-compression-level"};

// Options the tool sets itself and depends on: the file is read after them
// and would win. A reconnect would commit the rest of a run booking by
// booking; another character set would change the bytes of every booking;
// the connect timeout keeps a run from waiting for ever.
const char* const kSetByTheTool[] = {"reconnect", "default-character-set", "connect-timeout", "timeout"};

// The two names of the server-certificate check.
const char* const kVerifyOptions[] = {"ssl-verify-server-cert", "tls-verify-peer"};

constexpr const char* kMetricsDir = "metrics-dir";
constexpr const char* kJournalDir = "journal-dir";
constexpr const char* kJournalMaxBytes = "journal-max-bytes";
constexpr const char* kJournalBackups = "journal-backups";
// The tool's own settings, all in its own group.
const char* const kOwnSettings[] = {kMetricsDir, kJournalDir, kJournalMaxBytes, kJournalBackups};

// A whole number of decimal digits within [least, most].
bool numberIn(const char* text, long least, long most, long& out) {
    if (*text == '\0') return false;
    long value = 0;
    for (const char* at = text; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9') return false;
        value = value * 10 + (*at - '0');
        if (value > most) return false;
    }
    if (value < least) return false;
    out = value;
    return true;
}

template <std::size_t N>
bool listed(const char* const (&list)[N], const char* name) {
    for (const char* entry : list) {
        if (std::strcmp(entry, name) == 0) return true;
    }
    return false;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

SettingsResult fault(char* problem, std::size_t problemSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

SettingsResult fault(char* problem, std::size_t problemSize, const char* format, ...) {
    if (problem != nullptr && problemSize > 0) {
        std::va_list args;
        va_start(args, format);
        std::vsnprintf(problem, problemSize, format, args);
        va_end(args);
    }
    return SettingsResult::Faulty;
}

// The value after "=" as the library stores it: blanks around it dropped,
// one quote at each end dropped, \n \t \r \b \s \" \' \\ resolved and any
// other backslash kept. False when it does not fit out.
bool libraryValue(const char* begin, const char* end, char* out, std::size_t outSize) {
    while (begin < end && isSpace(*begin)) ++begin;
    while (end > begin && isSpace(end[-1])) --end;
    if (begin < end && (*begin == '\'' || *begin == '"')) {
        ++begin;
        if (begin < end && (end[-1] == '\'' || end[-1] == '"')) --end;
    }
    std::size_t used = 0;
    for (const char* at = begin; at < end; ++at) {
        char first = *at;
        char second = '\0';
        if (first == '\\' && at + 1 < end) {
            ++at;
            switch (*at) {
            case 'n':
                first = '\n';
                break;
            case 't':
                first = '\t';
                break;
            case 'r':
                first = '\r';
                break;
            case 'b':
                first = '\b';
                break;
            case 's':
                first = ' ';
                break;
            case '"':
                first = '"';
                break;
            case '\'':
                first = '\'';
                break;
            case '\\':
                first = '\\';
                break;
            default:
                second = *at;
                break;
            }
        }
        if (used + (second != '\0' ? 2 : 1) >= outSize) return false;
        out[used++] = first;
        if (second != '\0') out[used++] = second;
    }
    out[used] = '\0';
    return true;
}

// What the library makes of the check's option, line by line, compared with
// what the file means. The library reads a bare option line with its line
// end as part of the name and skips it; only a bare last line without any
// line end reaches it as the option, and then as 0. "on" or "true" it reads
// as 0 as well. The tool sets the check before the library reads the file,
// so a bare line means on unless the library meets a 0 after that.
struct VerifyTrack {
    bool seen = false;
    bool meaning = false;         // the file's meaning so far (last line wins)
    bool libraryIfPreset = true;  // the library's value when the tool set it on
    bool libraryIfNot = false;    // ... when the tool left it off
    int lastLine = 0;
    char lastName[64] = {};
};

}  // namespace

SettingsResult readSettingsFile(const char* path, Settings& out, char* problem, std::size_t problemSize) {
    out = Settings();
    if (problem != nullptr && problemSize > 0) problem[0] = '\0';
    if (!platformPathExists(path)) return SettingsResult::Absent;

    static char text[kMaxFileBytes + 1];
    std::size_t size = 0;
    {
        PlatformFilePtr file(platformOpen(path, FileMode::ReadBinary));
        if (!file) return fault(problem, problemSize, "nicht lesbar");
        size = platformRead(text, 1, sizeof text, file.get());
    }
    if (size > kMaxFileBytes)
        return fault(problem, problemSize, "groesser als %u Bytes", static_cast<unsigned>(kMaxFileBytes));
    if (!platformNativePath(path, out.path, sizeof out.path)) return fault(problem, problemSize, "Pfad zu lang");

    bool inGroup = false;
    bool readGroup = false;
    bool ownGroup = false;
    VerifyTrack verify;
    int lineNumber = 0;
    for (std::size_t begin = 0; begin < size;) {
        ++lineNumber;
        const char* line = text + begin;
        const void* newline = std::memchr(line, '\n', size - begin);
        const char* end = newline != nullptr ? static_cast<const char*>(newline) : text + size;
        const bool lastWithoutLineEnd = newline == nullptr;
        begin = static_cast<std::size_t>(end - text) + 1;

        if (std::memchr(line, '\0', static_cast<std::size_t>(end - line)) != nullptr) {
            return fault(problem, problemSize, "Zeile %d: enthaelt ein NUL-Byte", lineNumber);
        }
        if (static_cast<std::size_t>(end - line) > kMaxLineChars) {
            return fault(problem, problemSize, "Zeile %d: laenger als %u Zeichen", lineNumber,
                         static_cast<unsigned>(kMaxLineChars));
        }
        const char* at = line;
        while (at < end && isSpace(*at)) ++at;
        if (at == end || *at == '#' || *at == ';') continue;
        if (*at == '!') {
            // The library would read further files that the tool cannot check.
            return fault(problem, problemSize, "Zeile %d: !include und !includedir werden nicht unterstuetzt",
                         lineNumber);
        }
        if (*at == '[') {
            const char* close = static_cast<const char*>(std::memchr(at, ']', static_cast<std::size_t>(end - at)));
            if (close == nullptr) return fault(problem, problemSize, "Zeile %d: ] fehlt", lineNumber);
            for (const char* rest = close + 1; rest < end; ++rest) {
                if (!isSpace(*rest)) return fault(problem, problemSize, "Zeile %d: Text nach ]", lineNumber);
            }
            const char* nameEnd = close;
            while (nameEnd > at + 1 && isSpace(nameEnd[-1])) --nameEnd;
            char group[64];
            const std::size_t length = static_cast<std::size_t>(nameEnd - (at + 1));
            inGroup = true;
            readGroup = false;
            ownGroup = false;
            if (length < sizeof group) {
                std::memcpy(group, at + 1, length);
                group[length] = '\0';
                readGroup = listed(kReadGroups, group);
                ownGroup = std::strcmp(group, kSettingsGroup) == 0;
            }
            continue;
        }
        if (!inGroup) {
            // The library stops reading at such a line and keeps what it has.
            return fault(problem, problemSize, "Zeile %d: Einstellung vor der ersten Gruppe", lineNumber);
        }
        if (!readGroup) continue;

        char name[64];
        std::size_t nameLength = 0;
        const char* nameEnd = at;
        while (nameEnd < end && isNameChar(*nameEnd)) ++nameEnd;
        const char* afterName = nameEnd;
        while (afterName < end && isSpace(*afterName)) ++afterName;
        const bool hasValue = afterName < end && *afterName == '=';
        if (nameEnd == at || (afterName < end && !hasValue) || static_cast<std::size_t>(nameEnd - at) >= sizeof name) {
            return fault(problem, problemSize, "Zeile %d: ungueltiger Name", lineNumber);
        }
        for (const char* c = at; c < nameEnd; ++c) name[nameLength++] = *c == '_' ? '-' : *c;
        name[nameLength] = '\0';

        if (listed(kSetByTheTool, name)) {
            return fault(problem, problemSize, "Zeile %d: %s setzt das Programm selbst", lineNumber, name);
        }
        if (listed(kOwnSettings, name)) {
            if (!ownGroup)
                return fault(problem, problemSize, "Zeile %d: %s gehoert in [%s]", lineNumber, name, kSettingsGroup);
            if (!hasValue) return fault(problem, problemSize, "Zeile %d: %s ohne Wert", lineNumber, name);
            const bool isDir = std::strcmp(name, kMetricsDir) == 0 || std::strcmp(name, kJournalDir) == 0;
            if (isDir) {
                char* dir = std::strcmp(name, kMetricsDir) == 0 ? out.metricsDir : out.journalDir;
                if (!libraryValue(afterName + 1, end, dir, sizeof out.metricsDir - kMetricsNameRoom)) {
                    return fault(problem, problemSize, "Zeile %d: %s: Wert zu lang", lineNumber, name);
                }
                if (dir[0] == '\0') return fault(problem, problemSize, "Zeile %d: %s ohne Wert", lineNumber, name);
                continue;
            }
            const bool isMaxBytes = std::strcmp(name, kJournalMaxBytes) == 0;
            const long least = isMaxBytes ? kJournalMaxBytesLeast : 1;
            const long most = isMaxBytes ? kJournalMaxBytesMost : kJournalBackupsMost;
            char value[24];
            long number = 0;
            const bool fits = libraryValue(afterName + 1, end, value, sizeof value);
            if (!fits || !numberIn(value, least, most, number)) {
                return fault(problem, problemSize, "Zeile %d: %s = %.20s: erlaubt sind %ld bis %ld", lineNumber, name,
                             fits ? value : "...", least, most);
            }
            if (isMaxBytes) {
                out.journalMaxBytes = number;
            } else {
                out.journalBackups = static_cast<int>(number);
            }
            continue;
        }
        if (!listed(kLibraryOptions, name)) {
            // Other programs' options are at home in [client]; in the tool's
            // own group an unknown name is a mistake (a misspelt option would
            // otherwise be dropped without a word).
            if (ownGroup) {
                return fault(problem, problemSize, "Zeile %d: unbekannte Einstellung %s in [%s]", lineNumber, name,
                             kSettingsGroup);
            }
            continue;
        }
        if (!listed(kVerifyOptions, name)) continue;

        bool on = true;
        if (hasValue) {
            char value[16];
            const bool fits = libraryValue(afterName + 1, end, value, sizeof value);
            if (!fits || (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0)) {
                return fault(problem, problemSize, "Zeile %d: %s = %.20s: erlaubt sind 0 und 1", lineNumber, name,
                             fits ? value : "...");
            }
            on = value[0] == '1';
            verify.libraryIfPreset = on;
            verify.libraryIfNot = on;
        } else if (lastWithoutLineEnd && nameEnd == end) {
            verify.libraryIfPreset = false;
            verify.libraryIfNot = false;
        }
        verify.seen = true;
        verify.meaning = on;
        verify.lastLine = lineNumber;
        std::snprintf(verify.lastName, sizeof verify.lastName, "%s", name);
    }

    if (verify.seen && (verify.meaning ? verify.libraryIfPreset : verify.libraryIfNot) != verify.meaning) {
        return fault(problem, problemSize,
                     "Zeile %d: %s ohne Wert wird von der Client-Bibliothek nicht als 1 gelesen; \"%s = 1\" schreiben",
                     verify.lastLine, verify.lastName, verify.lastName);
    }
    out.verifyServerCert = verify.meaning;
    out.present = true;
    return SettingsResult::Read;
}
