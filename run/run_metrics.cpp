/*
 * Builds and rewrites a terminal's monitoring file in the Prometheus text format. writeRunMetrics
 * takes the lock file, reads the previous file into a static buffer, gets the last-success time
 * and the runs_total samples back out of it with lastSuccessIn and runCountersIn, adds this run
 * with countRun, renders everything with formatRunMetrics and hands the text to
 * platformReplaceFile. All output goes through Text, which refuses the whole text once any piece
 * does not fit, so callers get either a complete text or 0. Because the buffers are static, only
 * one writeRunMetrics call may run at a time.
 */
#include "run/run_metrics.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/widths.h"
#include "base/windows_1252.h"
#include "platform/platform.h"
#include "run/run_state.h"

namespace {

constexpr const char* kPrefix = "moltrabeck_";
constexpr const char* kSuffix = ".prom";
// Both names are written by formatRunMetrics and searched for at line starts when the previous
// file is read back, so renaming one loses the values carried from file to file.
constexpr const char* kLastSuccess = "moltrabeck_last_success_timestamp_seconds";
constexpr const char* kRunsTotal = "moltrabeck_runs_total";
constexpr const char* kLockSuffix = ".lock";
// The largest file of ours (a full room of counters with the longest
// labels) is below kFileText; more is not ours to read.
constexpr std::size_t kFileText = 32 * 1024;
// A previous file longer than this is read only up to it.
constexpr std::size_t kPreviousFileBytes = 2 * kFileText;

// This order fixes the order of the exit_class gauge samples and of the counters countRun appends.
constexpr ExitClass kExitClasses[] = {ExitClass::Done, ExitClass::Retry, ExitClass::SetAside, ExitClass::NotImported};

// Bounded text building: once a piece does not fit, the whole is refused.
struct Text {
    // The caller's buffer, not owned; used counts the characters written, not the NUL.
    char* out;
    std::size_t size;
    std::size_t used = 0;
    bool overflow = false;

    // vsnprintf returns the length it would have written, so a result of at least the room left
    // means a cut. Example: size 10, used 7, adding "abcd" gives 4 >= 3, so overflow is set and
    // used stays 7. After that every add does nothing.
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
// The text format is UTF-8, the terminal name a Windows-1252 text like
// everything else the tool reads.
void addLabelValue(Text& text, const char* value) {
    // Bytes below 0x80 other than the three escaped ones pass unchanged, carriage return included.
    // Higher bytes become their Windows-1252 code point in UTF-8, at most three bytes; for example
    // 0xE4 becomes U+00E4, two bytes.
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
            char utf8[3];
            const std::size_t length = utf8Encode(windows1252CodePoint(static_cast<unsigned char>(c)), utf8);
            text.add("%.*s", static_cast<int>(length), utf8);
        }
    }
}

// Counter labels are built with this same function and compared byte for byte with those read back
// from the file. A change in order or escaping means old samples never match, so they would be
// carried alongside new ones.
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

// The labels of the run's counter of one class, as the file spells them.
std::size_t counterLabels(const RunMetrics& metrics, ExitClass exitClass, char* out, std::size_t size) {
    // Returns 0 on overflow so that countRun skips the class.
    Text text{out, size};
    addLabels(text, metrics);
    text.add(",exit_class=\"%s\"", exitClassName(exitClass));
    return text.overflow ? 0 : text.used;
}

// Linear search. Stored labels end in a NUL, while the searched ones are given by length, so the
// lengths are compared before the bytes. Returns the index, or -1.
int findCounter(const RunCounters& counters, const char* labels, std::size_t length) {
    for (int i = 0; i < counters.used; ++i) {
        const char* held = counters.counters[i].labels;
        if (std::strlen(held) == length && std::memcmp(held, labels, length) == 0) return i;
    }
    return -1;
}

// The caller must ensure used < kRoom and length < kLabels (room for the NUL): runCountersIn
// checks both, and countRun makes room first.
int addCounter(RunCounters& counters, const char* labels, std::size_t length, unsigned long long count) {
    RunCounter& counter = counters.counters[counters.used];
    std::memcpy(counter.labels, labels, length);
    counter.labels[length] = '\0';
    counter.count = count;
    return counters.used++;
}

// The closing brace of a label set that starts at at; braces within quoted
// values do not count. nullptr when the line has none.
const char* labelSetEnd(const char* at, const char* end) {
    // A quote outside a value starts one. Inside, a backslash skips the next character, so an
    // escaped quote does not end the value. Example: a="x}y"} returns the last brace, not the one
    // inside the value.
    bool quoted = false;
    for (; at < end; ++at) {
        if (!quoted) {
            if (*at == '}') return at;
            quoted = *at == '"';
        } else if (*at == '\\') {
            ++at;  // the escaped character, a quote included
        } else if (*at == '"') {
            quoted = false;
        }
    }
    return nullptr;
}

// A count written as digits only; false for anything else.
bool digitsValue(const char* at, const char* end, unsigned long long& value) {
    // An empty field, a sign, a blank, a decimal point or a trailing timestamp all make it false.
    if (at == end) return false;
    value = 0;
    for (; at < end; ++at) {
        if (*at < '0' || *at > '9') return false;
        const unsigned digit = static_cast<unsigned>(*at - '0');
        // value*10+digit fits only while value <= (ULLONG_MAX-digit)/10, so one more than
        // ULLONG_MAX is refused at its last digit rather than wrapping.
        if (value > (ULLONG_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

}  // namespace

void runCountersIn(const char* text, std::size_t size, RunCounters& counters) {
    const std::size_t nameLength = std::strlen(kRunsTotal);
    for (std::size_t begin = 0; begin < size;) {
        const char* line = text + begin;
        const void* newline = std::memchr(line, '\n', size - begin);
        // A line cut off by the end of what was read could be a count cut off.
        if (newline == nullptr) return;
        const char* end = static_cast<const char*>(newline);
        // begin moves past this line before the checks, so every continue goes on to the next
        // line.
        begin = static_cast<std::size_t>(end - text) + 1;
        // Only a sample line where the name is followed directly by '{' qualifies. HELP and TYPE
        // lines and other metrics fail here, and the length test keeps line[nameLength] inside the
        // line.
        if (static_cast<std::size_t>(end - line) <= nameLength || std::memcmp(line, kRunsTotal, nameLength) != 0 ||
            line[nameLength] != '{') {
            continue;
        }
        const char* labels = line + nameLength + 1;
        const char* close = labelSetEnd(labels, end);
        unsigned long long count = 0;
        // After the closing brace there must be exactly one blank, then digits to the line's end.
        if (close == nullptr || close + 1 >= end || close[1] != ' ' || !digitsValue(close + 2, end, count)) continue;
        const std::size_t length = static_cast<std::size_t>(close - labels);
        // For a duplicate label set the first sample counts.
        if (findCounter(counters, labels, length) >= 0) continue;
        // Labels too long to store, or any sample after the table is full, are counted in dropped
        // and not carried.
        if (length >= RunCounter::kLabels || counters.used == RunCounters::kRoom) {
            ++counters.dropped;
            continue;
        }
        addCounter(counters, labels, length, count);
    }
}

void countRun(const RunMetrics& metrics, RunCounters& counters) {
    // Example: the first run of a type whose class is the second in kExitClasses appends four
    // counters of that type, with counts 0, 1, 0, 0.
    for (const ExitClass exitClass : kExitClasses) {
        char labels[RunCounter::kLabels];
        // Never empty: a terminal name the run accepts is short enough.
        const std::size_t length = counterLabels(metrics, exitClass, labels, sizeof labels);
        // A label set that overflowed is skipped without being counted as dropped.
        if (length == 0) continue;
        int at = findCounter(counters, labels, length);
        if (at < 0) {
            if (counters.used == RunCounters::kRoom) {
                // When the table is full, counters[0] (the earliest in file order) is discarded
                // and the rest shift down one, so the new sample goes at the end.
                std::memmove(&counters.counters[0], &counters.counters[1],
                             sizeof(RunCounter) * static_cast<std::size_t>(RunCounters::kRoom - 1));
                --counters.used;
                ++counters.dropped;
            }
            at = addCounter(counters, labels, length, 0);
        }
        if (exitClass == metrics.exitClass) ++counters.counters[at].count;
    }
}

// Example: statuses 5, 7, 5 give {5: 2}, {7: 1} in first-met order. Once eight distinct statuses
// are held, any new one only adds to otherRefusals.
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

// Example: terminal "A B" becomes moltrabeck_A%20B.prom; an empty terminal gives moltrabeck_.prom.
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

std::size_t formatRunMetrics(const RunMetrics& metrics, double lastSuccess, const RunCounters& counters, char* out,
                             std::size_t size) {
    // Sections come in a fixed order: the timestamps, the exit code, the duration, bookings,
    // incomplete bookings, exit class, lost log lines, and last the counter.
    Text text{out, size};
    char value[64];
    std::snprintf(value, sizeof value, "%.3f", metrics.endTime);
    addGauge(text, metrics, "moltrabeck_last_run_timestamp_seconds",
             "When the last run of the terminal ended, in seconds since 1970.", value);
    // lastSuccessIn returns -1 when the previous file had no success, so that sample is left out
    // until a run exits 0.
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
    // Indexed by MissingMasterData, so this order must follow the enum's order.
    const char* const kinds[kMissingMasterDataKinds] = {"booking_type", "cost_centre_number", "reader_cost_centre"};
    for (int kind = 0; kind < kMissingMasterDataKinds; ++kind) {
        text.add("%s{", incomplete);
        addLabels(text, metrics);
        text.add(",kind=\"%s\"} %ld\n", kinds[kind], metrics.counts.incomplete[kind]);
    }

    // Every class, so that a rule compares a value after every run rather
    // than a sample that comes and goes.
    const char* const exitClass = "moltrabeck_last_exit_class";
    text.add(
        "# HELP %s How the last run ended: 1 for its class (done, retry, set_aside, not_imported), 0 for the "
        "others.\n# TYPE %s gauge\n",
        exitClass, exitClass);
    for (const ExitClass each : kExitClasses) {
        text.add("%s{", exitClass);
        addLabels(text, metrics);
        text.add(",exit_class=\"%s\"} %d\n", exitClassName(each), each == metrics.exitClass ? 1 : 0);
    }

    std::snprintf(value, sizeof value, "%ld", metrics.logLinesLost);
    addGauge(text, metrics, "moltrabeck_last_run_log_lines_lost",
             "Run-log lines the last run could not write to the log.", value);

    text.add("# HELP %s Runs of the terminal by file type and exit class, counted across runs.\n# TYPE %s counter\n",
             kRunsTotal, kRunsTotal);
    // Labels are written as stored, already escaped, in the order carried from file to file.
    for (int i = 0; i < counters.used; ++i) {
        text.add("%s{%s} %llu\n", kRunsTotal, counters.counters[i].labels, counters.counters[i].count);
    }
    return text.overflow ? 0 : text.used;
}

double lastSuccessIn(const char* text, std::size_t size) {
    // Unlike runCountersIn, this also reads a last line that has no line feed, and the first
    // matching line decides.
    const std::size_t nameLength = std::strlen(kLastSuccess);
    for (std::size_t begin = 0; begin < size;) {
        const char* line = text + begin;
        const void* newline = std::memchr(line, '\n', size - begin);
        const char* end = newline != nullptr ? static_cast<const char*>(newline) : text + size;
        begin = static_cast<std::size_t>(end - text) + 1;
        const std::size_t length = static_cast<std::size_t>(end - line);
        if (length <= nameLength || std::memcmp(line, kLastSuccess, nameLength) != 0) continue;
        // Requiring '{' or a blank after the name keeps a longer metric name that starts with this
        // one from matching.
        if (line[nameLength] != '{' && line[nameLength] != ' ') continue;
        // The value is the last field: labels may hold blanks, a value never.
        const char* blank = end;
        while (blank > line && blank[-1] != ' ') --blank;
        char value[64];
        const std::size_t valueLength = static_cast<std::size_t>(end - blank);
        // An empty value or one of 64 characters or more gives -1.
        if (valueLength == 0 || valueLength >= sizeof value) return -1;
        std::memcpy(value, blank, valueLength);
        value[valueLength] = '\0';
        char* parsed = nullptr;
        const double seconds = std::strtod(value, &parsed);
        // strtod must consume the whole field, so a carriage return or any other trailing
        // character gives -1, and so does a negative time.
        return parsed != nullptr && *parsed == '\0' && seconds >= 0 ? seconds : -1;
    }
    return -1;
}

MetricsWrite writeRunMetrics(const char* dir, const RunMetrics& metrics) {
    MetricsWrite result;
    // Each terminal byte takes at most three characters ("%XX"); 32 leaves room for the prefix,
    // the suffix and the NUL.
    char name[widths::kTerminalName * 3 + 32];
    char path[widths::kPathMax];
    char lockPath[widths::kPathMax];
    const std::size_t dirLength = std::strlen(dir);
    // A backslash is inserted only when dir does not already end in a separator. Example: "C:\m"
    // gives "C:\m\moltrabeck_T1.prom".
    const bool separated = dirLength > 0 && (dir[dirLength - 1] == '\\' || dir[dirLength - 1] == '/');
    const int pathLength = metricsFileName(metrics.terminal, name, sizeof name)
                               ? std::snprintf(path, sizeof path, "%s%s%s", dir, separated ? "" : "\\", name)
                               : -1;
    // lockPath is path plus five characters in a buffer of the same size. If path was cut,
    // lockLength reaches the buffer size, so this one check also catches a path too long.
    const int lockLength = pathLength < 0 ? -1 : std::snprintf(lockPath, sizeof lockPath, "%s%s", path, kLockSuffix);
    if (pathLength < 0 || lockLength < 0 || static_cast<std::size_t>(lockLength) >= sizeof lockPath) {
        std::snprintf(result.reason, sizeof result.reason, "Pfad zu lang");
        return result;
    }

    // Held from reading the previous file to the new one taking its place.
    PlatformFilePtr lock(platformOpenLock(lockPath, result.reason, sizeof result.reason));
    // platformOpenLock has already filled reason.
    if (!lock) return result;

    // Static so that these buffers and the counter table stay off the stack.
    static char previous[kPreviousFileBytes];
    std::size_t previousSize = 0;
    {
        PlatformFilePtr file(platformOpen(path, FileMode::ReadBinary));
        // With no previous file the size stays 0: no last success is carried and the counters
        // start empty.
        if (file) previousSize = platformRead(previous, 1, sizeof previous, file.get());
    }
    // A run that exits 0 is the new last success; otherwise the previous file's value is kept, or
    // -1 when there was none.
    const double lastSuccess = metrics.exitCode == 0 ? metrics.endTime : lastSuccessIn(previous, previousSize);
    static RunCounters counters;
    // The static table still holds the previous call's samples, so it is reset before reading.
    counters.used = 0;
    counters.dropped = 0;
    runCountersIn(previous, previousSize, counters);
    countRun(metrics, counters);
    result.countersDropped = counters.dropped;

    static char text[kFileText];
    const std::size_t length = formatRunMetrics(metrics, lastSuccess, counters, text, sizeof text);
    // When the text does not fit, nothing is replaced and the previous file stays as it was.
    if (length == 0) {
        std::snprintf(result.reason, sizeof result.reason, "Text zu lang");
        return result;
    }
    // written is true only when the replacement succeeded; otherwise platformReplaceFile fills
    // reason.
    result.written = platformReplaceFile(path, text, length, result.reason, sizeof result.reason);
    return result;
}
