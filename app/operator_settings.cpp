/*
 * Reads the operator's settings file at the start of a run and, with a monitoring directory set
 * and an acceptable terminal, enables monitoring with the terminal and the lower-cased type. At
 * the end of the run it writes the monitoring file from the gathered state.
 */
#include "app/operator_settings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/widths.h"
#include "config/settings_file.h"
#include "platform/platform.h"
#include "run/console.h"
#include "run/run_log.h"
#include "run/run_state.h"

namespace {

// The same rule as the run's own check of its terminal argument: a name it
// refuses names no terminal, and gets no file.
bool acceptedTerminal(const char* terminal) {
    // A name that fills all of terminalName, or the debug switch /D or /d standing where the
    // terminal belongs, is refused.
    return std::strlen(terminal) < widths::kTerminalName && std::strcmp(terminal, "/D") != 0 &&
           std::strcmp(terminal, "/d") != 0;
}

}  // namespace

void RunMonitoring::noteFailure(const char* format, ...) {
    if (firstFailure[0] != '\0') return;
    std::va_list args;
    va_start(args, format);
    // vsnprintf truncates to the field and terminates it, so a long log message is cut rather than
    // overrunning firstFailure.
    std::vsnprintf(firstFailure, sizeof firstFailure, format, args);
    va_end(args);
    // Leading and trailing line feeds are cut; e.g. "\nunbekannter Dateityp : X\n" becomes
    // "unbekannter Dateityp : X". memmove is used because the source and destination overlap.
    const std::size_t leading = std::strspn(firstFailure, "\n");
    std::size_t length = std::strlen(firstFailure + leading);
    while (length > 0 && firstFailure[leading + length - 1] == '\n') --length;
    std::memmove(firstFailure, firstFailure + leading, length);
    firstFailure[length] = '\0';
}

void writeMonitoringFile(const RunMonitoring& monitoring, int exitCode) {
    if (!monitoring.enabled) return;
    RunMetrics metrics;
    metrics.terminal = monitoring.terminal;
    metrics.type = monitoring.type;
    metrics.exitCode = exitCode;
    // endTime is wall-clock seconds since the epoch, while the duration uses the steady clock from
    // start, so a clock change does not skew it.
    metrics.endTime = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    metrics.durationSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - monitoring.start).count();
    metrics.counts = monitoring.counts;
    metrics.exitClass = classifyExit(monitoring.end, exitCode);
    // The run's last log line is written: nothing after it can be lost.
    metrics.logLinesLost = logLinesLost();
    const MetricsWrite write = writeRunMetrics(runSettings.metricsDir, metrics);
    if (write.written && write.countersDropped == 0) return;
    char dir[widths::kPathMax];
    if (!platformNativePath(runSettings.metricsDir, dir, sizeof dir)) std::snprintf(dir, sizeof dir, "?");
    if (!write.written) {
        std::fprintf(stderr, "moltrabeck: Monitoring-Datei in %s nicht geschrieben: %s\n", dir, write.reason);
    } else {
        std::fprintf(
            stderr, "moltrabeck: Monitoring-Datei in %s: %ld Zaehler der vorigen Datei ohne Platz, nicht uebernommen\n",
            dir, write.countersDropped);
    }
}

int loadOperatorSettings(const char* terminal, RunMonitoring& monitoring) {
    char problem[512];
    monitoring.settingsRead = true;
    if (readSettingsFile(kSettingsFilePath, runSettings, problem, sizeof problem) == SettingsResult::Faulty) {
        char path[widths::kPathMax];
        if (!platformNativePath(kSettingsFilePath, path, sizeof path)) std::snprintf(path, sizeof path, "?");
        logFormatted("Einstellungsdatei fehlerhaft: %s: %s", path, problem);
        consolePrintf("Einstellungsdatei fehlerhaft: %s: %s\n", path, problem);
        monitoring.noteFailure("%s", logMessage);
        return kExitSettingsFile;
    }
    // Without a metrics directory, or with a refused terminal, monitoring stays off and the run
    // goes on with 0.
    if (runSettings.metricsDir[0] == '\0' || !acceptedTerminal(terminal)) return 0;
    std::snprintf(monitoring.terminal, sizeof monitoring.terminal, "%s", terminal);
    // Copies sourceType in lower case and leaves the last byte zero; e.g. "DTA" becomes "dta". The
    // run sets sourceType from its type argument before this call.
    for (std::size_t i = 0; i + 1 < sizeof monitoring.type && sourceType[i] != '\0'; ++i) {
        const char c = sourceType[i];
        monitoring.type[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    monitoring.enabled = true;
    return 0;
}
