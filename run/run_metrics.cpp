#include "run/run_metrics.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/widths.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace {

constexpr const char* kPrefix = "moltrabeck_";
constexpr const char* kSuffix = ".prom";
constexpr const char* kLastSuccess = "moltrabeck_last_success_timestamp_seconds";
// An earlier file is a few hundred bytes; more is not ours to read.
constexpr std::size_t kPreviousFileBytes = 16 * 1024;
constexpr std::size_t kFileText = 8 * 1024;

// The text format is UTF-8, the terminal name a Windows-1252 text like
// everything else the tool reads: its bytes 0x80-0x9F as that code page has
// them (the five it leaves free as the C1 controls of the same number).
const unsigned short kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bounded text building: once a piece does not fit, the whole is refused.
struct Text {
    char* out;
    std::size_t size;
    std::size_t used = 0;
    bool overflow = false;

    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (overflow) return;
        std::va_list args;
        va_start(args, format);
        const int length = std::vsnprintf(out + used, size - used, format, args);
        va_end(args);
        if (length < 0 || static_cast<std::size_t>(length) >= size - used) {
            overflow = true;
            return;
        }
        used += static_cast<std::size_t>(length);
    }
};

// A label value: UTF-8, with backslash, double quote and line feed escaped.
void addLabelValue(Text& text, const char* value) {
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(value); *at != '\0'; ++at) {
        const unsigned c = *at;
        if (c == '\\') {
            text.add("\\\\");
        } else if (c == '"') {
            text.add("\\\"");
        } else if (c == '\n') {
            text.add("\\n");
        } else if (c < 0x80) {
            text.add("%c", static_cast<char>(c));
        } else {
            const unsigned code = c < 0xA0 ? kCp1252High[c - 0x80] : c;
            if (code < 0x800) {
                text.add("%c%c", static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F)));
            } else {
                text.add("%c%c%c", static_cast<char>(0xE0 | (code >> 12)),
                         static_cast<char>(0x80 | ((code >> 6) & 0x3F)), static_cast<char>(0x80 | (code & 0x3F)));
            }
        }
    }
}

void addLabels(Text& text, const RunMetrics& metrics) {
    text.add("terminal=\"");
    addLabelValue(text, metrics.terminal);
    text.add("\",type=\"");
    addLabelValue(text, metrics.type);
    text.add("\"");
}

void addGauge(Text& text, const RunMetrics& metrics, const char* name, const char* help, const char* value) {
    text.add("# HELP %s %s\n# TYPE %s gauge\n%s{", name, help, name, name);
    addLabels(text, metrics);
    text.add("} %s\n", value);
}

}  // namespace

void RunCounts::countRefusal(int status) {
    for (int i = 0; i < refusalNumbers; ++i) {
        if (refusals[i].status == status) {
            ++refusals[i].count;
            return;
        }
    }
    if (refusalNumbers == kRefusalNumbers) {
        ++otherRefusals;
        return;
    }
    refusals[refusalNumbers++] = {status, 1};
}

bool metricsFileName(const char* terminal, char* out, std::size_t size) {
    Text text{out, size};
    text.add("%s", kPrefix);
    for (const unsigned char* at = reinterpret_cast<const unsigned char*>(terminal); *at != '\0'; ++at) {
        const unsigned c = *at;
        const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.';
        if (safe) {
            text.add("%c", static_cast<char>(c));
        } else {
            text.add("%%%02X", c);
        }
    }
    text.add("%s", kSuffix);
    return !text.overflow;
}

std::size_t formatRunMetrics(const RunMetrics& metrics, double lastSuccess, char* out, std::size_t size) {
    Text text{out, size};
    char value[64];
    std::snprintf(value, sizeof value, "%.3f", metrics.endTime);
    addGauge(text, metrics, "moltrabeck_last_run_timestamp_seconds",
             "When the last run of the terminal ended, in seconds since 1970.", value);
    if (lastSuccess >= 0) {
        std::snprintf(value, sizeof value, "%.3f", lastSuccess);
        addGauge(text, metrics, kLastSuccess, "When the last run of the terminal that exited 0 ended.", value);
    }
    std::snprintf(value, sizeof value, "%d", metrics.exitCode);
    addGauge(text, metrics, "moltrabeck_last_exit_code",
             "Exit code of the last run (the whole database error number, also where the process status is 255).",
             value);
    std::snprintf(value, sizeof value, "%.3f", metrics.durationSeconds);
    addGauge(text, metrics, "moltrabeck_last_run_duration_seconds", "How long the last run took.", value);

    const char* const name = "moltrabeck_last_run_bookings";
    text.add("# HELP %s Bookings of the last run's file by what became of them.\n# TYPE %s gauge\n", name, name);
    const struct {
        const char* result;
        long count;
    } counts[] = {{"inserted", metrics.counts.inserted}, {"existing", metrics.counts.existing},
                  {"failed", metrics.counts.failed},     {"faulty", metrics.counts.faulty},
                  {"canteen", metrics.counts.canteen},   {"not_attempted", metrics.counts.notAttempted}};
    for (const auto& count : counts) {
        text.add("%s{", name);
        addLabels(text, metrics);
        text.add(",result=\"%s\"} %ld\n", count.result, count.count);
    }

    // Every kind, 0 included, so that an alert on a kind has a sample to
    // read after every run.
    const char* const incomplete = "moltrabeck_last_run_incomplete_bookings";
    text.add(
        "# HELP %s Bookings of the last run's file inserted with master data missing, by what was missing.\n"
        "# TYPE %s gauge\n",
        incomplete, incomplete);
    const char* const kinds[kMissingMasterDataKinds] = {"booking_type", "cost_centre_number", "reader_cost_centre"};
    for (int kind = 0; kind < kMissingMasterDataKinds; ++kind) {
        text.add("%s{", incomplete);
        addLabels(text, metrics);
        text.add(",kind=\"%s\"} %ld\n", kinds[kind], metrics.counts.incomplete[kind]);
    }
    return text.overflow ? 0 : text.used;
}

double lastSuccessIn(const char* text, std::size_t size) {
    const std::size_t nameLength = std::strlen(kLastSuccess);
    for (std::size_t begin = 0; begin < size;) {
        const char* line = text + begin;
        const void* newline = std::memchr(line, '\n', size - begin);
        const char* end = newline != nullptr ? static_cast<const char*>(newline) : text + size;
        begin = static_cast<std::size_t>(end - text) + 1;
        const std::size_t length = static_cast<std::size_t>(end - line);
        if (length <= nameLength || std::memcmp(line, kLastSuccess, nameLength) != 0) continue;
        if (line[nameLength] != '{' && line[nameLength] != ' ') continue;
        // The value is the last field: labels may hold blanks, a value never.
        const char* blank = end;
        while (blank > line && blank[-1] != ' ') --blank;
        char value[64];
        const std::size_t valueLength = static_cast<std::size_t>(end - blank);
        if (valueLength == 0 || valueLength >= sizeof value) return -1;
        std::memcpy(value, blank, valueLength);
        value[valueLength] = '\0';
        char* parsed = nullptr;
        const double seconds = std::strtod(value, &parsed);
        return parsed != nullptr && *parsed == '\0' && seconds >= 0 ? seconds : -1;
    }
    return -1;
}

bool writeRunMetrics(const char* dir, const RunMetrics& metrics, char* reason, std::size_t reasonSize) {
    char name[widths::kTerminalName * 3 + 32];
    char path[widths::kPathMax];
    const std::size_t dirLength = std::strlen(dir);
    const bool separated = dirLength > 0 && (dir[dirLength - 1] == '\\' || dir[dirLength - 1] == '/');
    const int pathLength = metricsFileName(metrics.terminal, name, sizeof name)
                               ? std::snprintf(path, sizeof path, "%s%s%s", dir, separated ? "" : "\\", name)
                               : -1;
    if (pathLength < 0 || static_cast<std::size_t>(pathLength) >= sizeof path) {
        std::snprintf(reason, reasonSize, "Pfad zu lang");
        return false;
    }

    double lastSuccess = -1;
    if (metrics.exitCode == 0) {
        lastSuccess = metrics.endTime;
    } else {
        static char previous[kPreviousFileBytes];
        PlatformFilePtr file(platformOpen(path, FileMode::ReadBinary));
        if (file) lastSuccess = lastSuccessIn(previous, platformRead(previous, 1, sizeof previous, file.get()));
    }

    static char text[kFileText];
    const std::size_t length = formatRunMetrics(metrics, lastSuccess, text, sizeof text);
    if (length == 0) {
        std::snprintf(reason, reasonSize, "Text zu lang");
        return false;
    }
    return platformReplaceFile(path, text, length, reason, reasonSize);
}
