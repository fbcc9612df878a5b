#include "run/run_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/widths.h"
#include "platform/platform.h"

int logEnabled = 0;
const char* logFilePath = kLogFilePath;
const char* logBackupPath = kLogBackupPath;
char logMessage[widths::kLogMessage];

namespace {

// Lines the log did not take (no file, a full disk, a size limit): the run
// goes on without them, but the operator is told how many.
long linesLost = 0;

// The line and its line feed go to the file in one write, so that runs
// sharing the log never split each other's lines.
void appendLine(PlatformFile* file, const char* text) {
    char line[widths::kLogMessage + 1];
    std::size_t length = std::strlen(text);
    if (length + 1 < sizeof line) {
        std::memcpy(line, text, length);
        line[length] = '\n';
        line[length + 1] = '\0';
        if (platformWriteText(file, line) != 0) ++linesLost;
        return;
    }
    const bool whole = platformWriteText(file, text) == 0;
    if (platformWriteText(file, "\n") != 0 || !whole) ++linesLost;
}

}  // namespace

namespace {

// Lines on their way into the log, gathered so that many reach it in one
// write. The log's size is followed as they are gathered, so that the lines
// go out exactly where one of them takes the log past the threshold, and
// the rotation comes after that line as it would after a line alone.
class PendingLines {
public:
    PendingLines(PlatformFilePtr& file, const char* path) : file_(file), path_(path), size_(platformTell(file.get())) {}
    ~PendingLines() { send(); }
    PendingLines(const PendingLines&) = delete;
    PendingLines& operator=(const PendingLines&) = delete;

    // more: whether lines follow this one (the new log is then opened
    // before the old one is let go).
    void add(const char* text, bool more) {
        const std::size_t length = std::strlen(text);
        if (length + 1 >= sizeof text_ - used_) send();
        if (length + 1 >= sizeof text_) {
            // Longer than any report line: alone, as it always went.
            appendLine(file_.get(), text);
            afterLine(more);
            return;
        }
        std::memcpy(text_ + used_, text, length);
        used_ += length;
        text_[used_++] = '\n';
        ++lines_;
        // Every line feed becomes CR LF in the file.
        if (size_ >= 0) size_ += static_cast<long>(length + 2 + lineFeedsIn(text, length));
        if (size_ < 0 || size_ > widths::kLogRotateBytes) {
            send();
            afterLine(more);
        }
    }

    void send() {
        if (used_ == 0) return;
        if (!file_) {
            // A failed rotation closed the log under the lines.
            linesLost += lines_;
            used_ = 0;
            lines_ = 0;
            return;
        }
        text_[used_] = '\0';
        if (platformWriteText(file_.get(), text_) != 0) linesLost += lines_;
        used_ = 0;
        lines_ = 0;
    }

private:
    static std::size_t lineFeedsIn(const char* text, std::size_t length) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < length; ++i) count += text[i] == '\n' ? 1 : 0;
        return count;
    }

    // The line that crosses the threshold goes with the old log into the
    // backup; the next line starts a new log. A failed rotation leaves the
    // log as it is, and the next line tries again.
    void afterLine(bool more) {
        size_ = platformTell(file_.get());
        if (size_ > widths::kLogRotateBytes) {
            platformRotateLog(file_, path_, logBackupPath, more);
            size_ = file_ ? platformTell(file_.get()) : -1;
        }
    }

    PlatformFilePtr& file_;
    const char* path_;
    long size_;
    char text_[32 * 1024];
    std::size_t used_ = 0;
    long lines_ = 0;
};

}  // namespace

void writeLogLines(const char* path, const char* const* lines, std::size_t count) {
    if (logEnabled == 0 || count == 0) {
        return;
    }
    // The lock makes the lines, the size after each and the rotation one
    // step between runs: two runs that both saw the log past the threshold
    // would otherwise both rotate, and the second would delete the fresh
    // backup.
    PlatformFilePtr file(platformOpenLog(path));
    if (!file) {
        linesLost += static_cast<long>(count);
        return;
    }
    PendingLines pending(file, path);
    std::size_t i = 0;
    for (; i < count && file; ++i) pending.add(lines[i] != nullptr ? lines[i] : "", i + 1 < count);
    // Lines left when the log could not be opened again after a rotation.
    linesLost += static_cast<long>(count - i);
}

long logLinesLost() {
    return linesLost;
}

void writeLog(const char* path, const char* text) {
    writeLogLines(path, &text, 1);
}

void logFormatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(logMessage, sizeof logMessage, format, args);
    va_end(args);
    writeLog(logFilePath, logMessage);
}

namespace {

// Keeps each field to its digits, so that the text always has its shape.
unsigned digits(int value, unsigned limit) {
    return value < 0 ? 0u : static_cast<unsigned>(value) % limit;
}

}  // namespace

void formatTimestamp(const std::tm& time, char* out, std::size_t size) {
    std::snprintf(out, size, "%02u.%02u.%04u %02u:%02u:%02u", digits(time.tm_mday, 100), digits(time.tm_mon + 1, 100),
                  digits(time.tm_year + 1900, 10000), digits(time.tm_hour, 100), digits(time.tm_min, 100),
                  digits(time.tm_sec, 100));
}

const char* getTimestamp() {
    static char timestamp[widths::kTimestamp];
    std::tm now{};
    if (!platformLocalTime(&now)) {
        // Keep the shape of the start line even without a clock.
        now.tm_mday = 1;
        now.tm_year = 70;
    }
    formatTimestamp(now, timestamp, sizeof timestamp);
    return timestamp;
}
