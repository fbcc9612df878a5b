#include "app/journal_record.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "config/settings_file.h"
#include "platform/platform.h"
#include "run/exit_class.h"
#include "run/run_journal.h"
#include "run/run_log.h"

namespace {

// The settings of a run that ended before it read them (too few
// arguments). Nothing of this reaches the console or the log: a faulty
// file only means that there is no journal.
bool settingsForJournal(const RunMonitoring& monitoring) {
    if (monitoring.settingsRead) return runSettings.present;
    char problem[512];
    if (readSettingsFile(kSettingsFilePath, runSettings, problem, sizeof problem) == SettingsResult::Faulty) {
        std::fprintf(stderr, "moltrabeck: kein Journal: Einstellungsdatei fehlerhaft: %s\n", problem);
        return false;
    }
    return runSettings.present;
}

// The type as the run takes it: its first three characters, in lower case
// as the monitoring file names it.
void typeOf(const char* argument, char (&out)[widths::kSourceType]) {
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i + 1 < sizeof out && argument[i] != '\0'; ++i) {
        const char c = argument[i];
        out[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
}

}  // namespace

void writeJournalRecord(const RunMonitoring& monitoring, const JournalCall& call, int exitCode) {
    if (!settingsForJournal(monitoring) || runSettings.journalDir[0] == '\0') return;

    JournalEntry entry;
    char time[widths::kJournalTime] = "";
    std::tm local{};
    long offset = 0;
    if (platformLocalTimeWithOffset(&local, &offset)) journalTime(local, offset, time, sizeof time);
    entry.time = time;
    char type[widths::kSourceType];
    entry.file = call.argc > 1 ? call.argv[1] : nullptr;
    if (call.argc > 2) {
        typeOf(call.argv[2], type);
        entry.type = type;
    }
    entry.terminal = call.argc > 3 ? call.argv[3] : nullptr;
    entry.check = call.check;
    entry.durationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - monitoring.start).count();
    entry.exitCode = exitCode;
    entry.exitClass = exitClassName(classifyExit(monitoring.end, exitCode));
    entry.firstFailure = monitoring.firstFailure[0] != '\0' ? monitoring.firstFailure : nullptr;
    entry.counts = monitoring.counts;
    entry.logLinesLost = logLinesLost();

    static char line[widths::kJournalLine];
    const std::size_t length = formatJournalLine(entry, line, sizeof line);
    char reason[256] = "Text zu lang";
    const JournalPlace place{runSettings.journalDir, runSettings.journalMaxBytes, runSettings.journalBackups};
    if (length == 0 || !appendJournalLine(place, line, length, reason, sizeof reason)) {
        char dir[widths::kPathMax];
        if (!platformNativePath(runSettings.journalDir, dir, sizeof dir)) std::snprintf(dir, sizeof dir, "?");
        std::fprintf(stderr, "moltrabeck: Journal in %s nicht geschrieben: %s\n", dir, reason);
    }
}
