/*
 * Reports on standard error how many lines of the run log were lost, with the log's native path,
 * or ? where it cannot be converted.
 */
#include "app/lost_log_lines.h"

#include <cstdio>

#include "base/widths.h"
#include "platform/platform.h"
#include "run/run_log.h"

void tellLostLogLines() {
    const long lost = logLinesLost();
    if (lost <= 0) return;
    char path[widths::kPathMax];
    if (!platformNativePath(logFilePath, path, sizeof path)) std::snprintf(path, sizeof path, "?");
    std::fprintf(stderr, "moltrabeck: %ld %s des Laufprotokolls nicht geschrieben: %s\n", lost,
                 lost == 1 ? "Zeile" : "Zeilen", path);
}
