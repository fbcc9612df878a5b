// The settings file as the tool checks it before the client library reads
// it: what the library would take differently from what the operator wrote
// is refused, the rest read as every option file is read.
#include <gtest/gtest.h>

#include <string>

#include "config/settings_file.h"
#include "tests/platform/temp_dir.h"

namespace {

// Bundles what readSettingsFile reports (result, message, parsed values) so the table-driven tests
// below can compare all three after each read.
struct Outcome {
    SettingsResult result;
    std::string problem;
    Settings settings;
};

// Writes the text as a file in a fresh temporary directory and reads it back the way the tool
// would, returning whatever readSettingsFile reported.
Outcome readText(const std::string& text) {
    TempDir dir;
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(dir.ok());
    const std::string path = dir.write("moltrabeck.cnf", text);
    Outcome outcome;
    // The buffer's size is passed along so readSettingsFile can bound the message it writes.
    char problem[512];
    outcome.result = readSettingsFile(path.c_str(), outcome.settings, problem, sizeof problem);
    // Copied into a std::string so the message outlives the local buffer and compares with == in
    // the tests.
    outcome.problem = problem;
    return outcome;
}

// A missing file and a file under a missing directory both count as Absent, not as an error.
// dir.file("") points at the temporary directory itself, which exists but cannot be read as a
// file, so it is Faulty.
TEST(SettingsFile, NothingAtThePathIsAbsentAndADirectoryIsUnreadable) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    Settings settings;
    char problem[512];
    EXPECT_EQ(readSettingsFile(dir.file("missing.cnf").c_str(), settings, problem, sizeof problem),
              SettingsResult::Absent);
    EXPECT_FALSE(settings.present);
    EXPECT_EQ(readSettingsFile(dir.file("missing/below.cnf").c_str(), settings, problem, sizeof problem),
              SettingsResult::Absent);
    EXPECT_EQ(readSettingsFile(dir.file("").c_str(), settings, problem, sizeof problem), SettingsResult::Faulty);
    EXPECT_STREQ(problem, "nicht lesbar");
    // The same Settings object was used for all three reads, and present is still false after the
    // Faulty one.
    EXPECT_FALSE(settings.present);
}

TEST(SettingsFile, ReadsWhatTheToolNeedsFromTheGroupsTheLibraryReads) {
    // Every text here must come back Read. Later values win: [moltrabeck] 0 overrides [client] 1.
    // "[client ]" is accepted. Inside double quotes "\\" becomes one backslash, so the file's
    // C:\\metrics dir yields C:\metrics dir. Unquoted backslashes are kept as written.
    const struct {
        const char* text;
        bool verify;
        const char* metricsDir;
    } cases[] = {
        {"", false, ""},
        {"# nothing\n\n; at all\n", false, ""},
        {"[client]\nssl-ca = /etc/ca.pem\nssl-verify-server-cert = 1\n", true, ""},
        // A bare line means on, as in every option file; underscores are dashes.
        {"[client]\nssl-verify-server-cert\nport=3306\n", true, ""},
        {"[client]\r\nssl_verify_server_cert\r\n", true, ""},
        {"[client-mariadb]\ntls-verify-peer = '1'\n", true, ""},
        {"[client]\nssl-verify-server-cert=1\n[moltrabeck]\nssl-verify-server-cert = 0\n", false, ""},
        // Groups of other programs are not read, whatever they hold.
        {"[mysqld]\nssl-verify-server-cert\nbogus = 1\n", false, ""},
        {"[client ]\nssl-verify-server-cert = 1\n", true, ""},
        {"[moltrabeck]\nmetrics-dir = /var/lib/prometheus/node-exporter\n", false, "/var/lib/prometheus/node-exporter"},
        {"[moltrabeck]\nmetrics_dir = \"C:\\\\metrics dir\"\n", false, "C:\\metrics dir"},
        {"[moltrabeck]\nmetrics-dir=C:\\metrics\\moltrabeck\n", false, "C:\\metrics\\moltrabeck"},
        // Other programs' options are at home in [client].
        {"[client]\nno-auto-rehash\nloose-whatever = 2\n", false, ""},
    };
    // Even an empty or comment-only file counts as Read with present set, so present means "a file
    // was there and accepted", not "it set something".
    for (const auto& c : cases) {
        const Outcome outcome = readText(c.text);
        // The input text and the problem are streamed into the failure message so a failing case
        // shows which of the table's texts broke.
        EXPECT_EQ(outcome.result, SettingsResult::Read) << c.text << "\n" << outcome.problem;
        EXPECT_TRUE(outcome.settings.present) << c.text;
        EXPECT_EQ(outcome.settings.verifyServerCert, c.verify) << c.text;
        EXPECT_STREQ(outcome.settings.metricsDir, c.metricsDir) << c.text;
    }
}

// The journal's directory and rotation; without them, the defaults.
TEST(SettingsFile, ReadsTheJournalsDirectoryAndRotation) {
    // Keys that are absent leave the defaults. Quoted numbers and underscores are accepted as for
    // any other option. 1073741824 is the largest size the refusal test below allows.
    const struct {
        const char* text;
        const char* dir;
        long maxBytes;
        int backups;
    } cases[] = {
        {"[client]\nport = 3306\n", "", kJournalMaxBytesDefault, kJournalBackupsDefault},
        {"[moltrabeck]\njournal-dir = /var/log/moltrabeck\n", "/var/log/moltrabeck", kJournalMaxBytesDefault,
         kJournalBackupsDefault},
        {"[moltrabeck]\njournal_dir = 'C:\\\\journal'\njournal-max-bytes = 4096\njournal-backups = 9\n", "C:\\journal",
         4096, 9},
        {"[moltrabeck]\njournal-max-bytes = \"1073741824\"\njournal-backups=1\n", "", 1073741824L, 1},
    };
    for (const auto& c : cases) {
        const Outcome outcome = readText(c.text);
        // ASSERT stops at the first text that was not read, since its journal fields would mean
        // nothing.
        ASSERT_EQ(outcome.result, SettingsResult::Read) << c.text << "\n" << outcome.problem;
        EXPECT_STREQ(outcome.settings.journalDir, c.dir) << c.text;
        EXPECT_EQ(outcome.settings.journalMaxBytes, c.maxBytes) << c.text;
        EXPECT_EQ(outcome.settings.journalBackups, c.backups) << c.text;
    }
}

// Each text must give Faulty with exactly this message, and present stays false. Messages begin
// "Zeile N:" with N counted from 1. Suffixes like 10M are refused. A number too large to hold is
// echoed as "..." instead of its digits. An underscored name is reported in its dashed form
// (connect-timeout). An empty value shows as "tls-verify-peer = :".
TEST(SettingsFile, RefusesWhatTheLibraryWouldReadOtherwiseOrNotAtAll) {
    const struct {
        const char* text;
        const char* problem;
    } cases[] = {
        {"[client\nssl-ca=/x\n", "Zeile 1: ] fehlt"},
        {"[client] ssl-ca=/x\n", "Zeile 1: Text nach ]"},
        {"ssl-ca=/x\n[client]\n", "Zeile 1: Einstellung vor der ersten Gruppe"},
        {"[client]\n!include /etc/other.cnf\n", "Zeile 2: !include und !includedir werden nicht unterstuetzt"},
        {"[client]\n\"quoted\"\n", "Zeile 2: ungueltiger Name"},
        {"[client]\nssl ca = /x\n", "Zeile 2: ungueltiger Name"},
        {"[moltrabeck]\nmetrics-dri = /tmp\n", "Zeile 2: unbekannte Einstellung metrics-dri in [moltrabeck]"},
        {"[moltrabeck]\nssl-verify-server-crt\n",
         "Zeile 2: unbekannte Einstellung ssl-verify-server-crt in [moltrabeck]"},
        {"[client]\nmetrics-dir = /tmp\n", "Zeile 2: metrics-dir gehoert in [moltrabeck]"},
        {"[moltrabeck]\nmetrics-dir\n", "Zeile 2: metrics-dir ohne Wert"},
        {"[moltrabeck]\nmetrics-dir = ''\n", "Zeile 2: metrics-dir ohne Wert"},
        {"[client]\njournal-dir = /tmp\n", "Zeile 2: journal-dir gehoert in [moltrabeck]"},
        {"[moltrabeck]\njournal-dir =\n", "Zeile 2: journal-dir ohne Wert"},
        {"[moltrabeck]\njournal-max-bytes = 4095\n",
         "Zeile 2: journal-max-bytes = 4095: erlaubt sind 4096 bis 1073741824"},
        {"[moltrabeck]\njournal-max-bytes = 10M\n",
         "Zeile 2: journal-max-bytes = 10M: erlaubt sind 4096 bis 1073741824"},
        {"[moltrabeck]\njournal-max-bytes = 999999999999999999999999999999\n",
         "Zeile 2: journal-max-bytes = ...: erlaubt sind 4096 bis 1073741824"},
        {"[moltrabeck]\njournal-backups = 0\n", "Zeile 2: journal-backups = 0: erlaubt sind 1 bis 9"},
        {"[moltrabeck]\njournal-backups = -1\n", "Zeile 2: journal-backups = -1: erlaubt sind 1 bis 9"},
        {"[moltrabeck]\njournal-backups\n", "Zeile 2: journal-backups ohne Wert"},
        {"[client]\nreconnect = 1\n", "Zeile 2: reconnect setzt das Programm selbst"},
        {"[client]\ndefault-character-set = utf8mb4\n", "Zeile 2: default-character-set setzt das Programm selbst"},
        {"[moltrabeck]\nconnect_timeout = 0\n", "Zeile 2: connect-timeout setzt das Programm selbst"},
        // The library reads "on" as 0 ...
        {"[client]\nssl-verify-server-cert = on\n", "Zeile 2: ssl-verify-server-cert = on: erlaubt sind 0 und 1"},
        {"[client]\ntls-verify-peer=\n", "Zeile 2: tls-verify-peer = : erlaubt sind 0 und 1"},
        // ... a bare last line without a line end as well ...
        {"[client]\nssl-ca=/x\nssl-verify-server-cert",
         "Zeile 3: ssl-verify-server-cert ohne Wert wird von der Client-Bibliothek nicht als 1 gelesen; "
         "\"ssl-verify-server-cert = 1\" schreiben"},
        // ... and it skips a bare line, so an earlier 0 stands.
        {"[client]\nssl-verify-server-cert=0\n[moltrabeck]\nssl-verify-server-cert\n",
         "Zeile 4: ssl-verify-server-cert ohne Wert wird von der Client-Bibliothek nicht als 1 gelesen; "
         "\"ssl-verify-server-cert = 1\" schreiben"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = readText(c.text);
        EXPECT_EQ(outcome.result, SettingsResult::Faulty) << c.text;
        EXPECT_EQ(outcome.problem, c.problem) << c.text;
        EXPECT_FALSE(outcome.settings.present) << c.text;
    }
}

// "ssl-ca=/" is 8 characters, so 8 + 4090 = 4098 is refused and 8 + 4086 = 4094 is read. 4094
// characters before the line end is therefore the longest line accepted.
TEST(SettingsFile, RefusesLinesTheLibraryWouldSplitAndFilesThatAreNoSettings) {
    const Outcome longLine = readText("[client]\nssl-ca=/" + std::string(4090, 'a') + "\n");
    EXPECT_EQ(longLine.result, SettingsResult::Faulty);
    EXPECT_EQ(longLine.problem, "Zeile 2: laenger als 4094 Zeichen");
    const Outcome fitting = readText("[client]\nssl-ca=/" + std::string(4086, 'a') + "\n");
    EXPECT_EQ(fitting.result, SettingsResult::Read) << fitting.problem;
    // 9 + 70000 = 70009 bytes exceeds the whole-file limit. That limit is checked before any line,
    // so its message carries no "Zeile" prefix.
    const Outcome huge = readText("[client]\n" + std::string(70000, '#'));
    EXPECT_EQ(huge.result, SettingsResult::Faulty);
    EXPECT_EQ(huge.problem, "groesser als 65536 Bytes");
    // The explicit length 20 keeps the embedded NUL, which the const char* constructor alone would
    // stop at. It also cuts off the final newline, so the file ends in "\0y".
    const Outcome nul = readText(std::string("[client]\nssl-ca=/x\0y\n", 20));
    EXPECT_EQ(nul.result, SettingsResult::Faulty);
    EXPECT_EQ(nul.problem, "Zeile 2: enthaelt ein NUL-Byte");
}

}  // namespace
