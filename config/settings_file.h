// The operator's settings file beside the configuration: connection options
// in the option-file format every client of the database server knows (the
// client library reads them itself), and the tool's own settings.
//
// The file is checked here before the library sees it, because the library
// skips what it does not understand without a word: a misspelt option, a
// broken group line or a bare "ssl-verify-server-cert" at the wrong place
// would silently leave the connection unencrypted or unverified.
#pragma once

#include <cstddef>

#include "base/widths.h"

constexpr const char* kSettingsFilePath = "..\\..\\Files\\moltrabeck.cnf";
// The group of the tool's own settings; the library reads it as well.
constexpr const char* kSettingsGroup = "moltrabeck";

// The journal's rotation unless the file says otherwise, and what it may say.
constexpr long kJournalMaxBytesDefault = 10485760L;
constexpr long kJournalMaxBytesLeast = 4096L;
constexpr long kJournalMaxBytesMost = 1073741824L;
constexpr int kJournalBackupsDefault = 3;
constexpr int kJournalBackupsMost = 9;

struct Settings {
    // The file was there and read without a fault; all else is unset then.
    bool present = false;
    // Its path as the operating system takes it (for the library and messages).
    char path[widths::kPathMax] = {};
    // What the file means by ssl-verify-server-cert (or tls-verify-peer): the
    // last of them in the groups the library reads; a bare line means on.
    bool verifyServerCert = false;
    // metrics-dir of [moltrabeck]; empty when there is none.
    char metricsDir[widths::kPathMax] = {};
    // journal-dir of [moltrabeck]; empty when there is none. The journal is
    // rotated past journalMaxBytes and keeps journalBackups older files.
    char journalDir[widths::kPathMax] = {};
    long journalMaxBytes = kJournalMaxBytesDefault;
    int journalBackups = kJournalBackupsDefault;
};

enum class SettingsResult {
    Absent,  // nothing at the path: the run goes on as without the feature
    Read,    // out holds the settings
    Faulty,  // problem says why, in the words of the log line
};

// Reads and checks the settings file at path (the tool's own path form).
SettingsResult readSettingsFile(const char* path, Settings& out, char* problem, std::size_t problemSize);

// This run's settings: filled by the run before it connects, read by the
// connection setup and the monitoring file. Not present until then.
extern Settings runSettings;
