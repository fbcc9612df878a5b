#include "app/operator_settings.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/widths.h"
#include "config/settings_file.h"
#include "platform/platform.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

// As early as the process can take it: the monitoring file's duration is
// that of the whole run, connection included.
const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

char monitoredTerminal[widths::kTerminalName];
char monitoredType[widths::kSourceType];
RunCounts runCounts;

// The same rule as the run's own check of its terminal argument: a name it
// refuses names no terminal, and gets no file.
bool acceptedTerminal(const char* terminal) {
    return std::strlen(terminal) < widths::kTerminalName && std::strcmp(terminal, "/D") != 0 &&
           std::strcmp(terminal, "/d") != 0;
}

void writeMonitoringFile(int exitCode) {
    RunMetrics metrics;
    metrics.terminal = monitoredTerminal;
    metrics.type = monitoredType;
    metrics.exitCode = exitCode;
    metrics.endTime = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    metrics.durationSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
    metrics.counts = runCounts;
    char reason[256];
    if (!writeRunMetrics(runSettings.metricsDir, metrics, reason, sizeof reason)) {
        // Standard error only: the run's result, console and log stay as
        // they are.
        char dir[widths::kPathMax];
        if (!platformNativePath(runSettings.metricsDir, dir, sizeof dir)) std::snprintf(dir, sizeof dir, "?");
        std::fprintf(stderr, "moltrabeck: Monitoring-Datei in %s nicht geschrieben: %s\n", dir, reason);
    }
}

}  // namespace

int loadOperatorSettings(const char* terminal) {
    char problem[512];
    if (readSettingsFile(kSettingsFilePath, runSettings, problem, sizeof problem) == SettingsResult::Faulty) {
        char path[widths::kPathMax];
        if (!platformNativePath(kSettingsFilePath, path, sizeof path)) std::snprintf(path, sizeof path, "?");
        logFormatted("Einstellungsdatei fehlerhaft: %s: %s", path, problem);
        std::printf("Einstellungsdatei fehlerhaft: %s: %s\n", path, problem);
        return kExitSettingsFile;
    }
    if (runSettings.metricsDir[0] == '\0' || !acceptedTerminal(terminal)) return 0;
    std::snprintf(monitoredTerminal, sizeof monitoredTerminal, "%s", terminal);
    for (std::size_t i = 0; i + 1 < sizeof monitoredType && sourceType[i] != '\0'; ++i) {
        const char c = sourceType[i];
        monitoredType[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    platformSetExitHook(writeMonitoringFile);
    return 0;
}

void noteRunCounts(const RunCounts& counts) {
    runCounts = counts;
}
