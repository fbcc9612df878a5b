// The part of the runtime seam that is the same on every platform: argument
// checks and the text-stream translation of written line feeds. Each
// platform file supplies the primitives of platform_seam.h.
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/widths.h"
#include "platform/platform.h"
#include "platform/platform_seam.h"

namespace {

// A log line of kLogMessage characters doubles at most when every one of
// them is a line feed, so such a line always leaves in one write.
constexpr std::size_t kWriteBufferBytes = 2 * widths::kLogMessage;

bool isReadMode(const PlatformFile* file) {
    return file != nullptr && fileModeOf(*file) != FileMode::AppendText;
}

}  // namespace

void platformClose(PlatformFile* file) {
    if (file == nullptr) {
        return;
    }
    closeFile(file);
}

int platformGetc(PlatformFile* file) {
    if (!isReadMode(file)) {
        return -1;
    }
    return readByte(*file);
}

char* platformGets(char* buffer, int size, PlatformFile* file) {
    if (buffer == nullptr || size <= 0 || !isReadMode(file)) {
        return nullptr;
    }
    return readLine(buffer, size, *file);
}

std::size_t platformRead(void* buffer, std::size_t size, std::size_t count, PlatformFile* file) {
    if (buffer == nullptr || size == 0 || count == 0 || !isReadMode(file)) {
        return 0;
    }
    if (count > static_cast<std::size_t>(-1) / size) {
        return 0;
    }
    return readItems(buffer, size, count, *file);
}

int platformWriteText(PlatformFile* file, const char* text) {
    if (file == nullptr || fileModeOf(*file) != FileMode::AppendText || text == nullptr) {
        return -1;
    }
    // Nothing is buffered between calls: the text is in the file before the
    // run goes on. A text that does not arrive whole (a full disk, a file
    // size limit) is cut away again, so that the next one does not continue
    // its torn remains.
    const long before = platformTell(file);
    char out[kWriteBufferBytes];
    bool ok = true;
    std::size_t used = 0;
    for (const char* p = text; *p != '\0' && ok; ++p) {
        // Only a text longer than any log line is split into several writes.
        if (used + 2 > kWriteBufferBytes) {
            ok = appendBytes(*file, out, used);
            used = 0;
        }
        if (*p == '\n') {
            out[used++] = '\r';
        }
        out[used++] = *p;
    }
    if (ok && used > 0) {
        ok = appendBytes(*file, out, used);
    }
    if (!ok && before >= 0) truncateTo(*file, before);
    return ok ? 0 : -1;
}

int platformAppendBytes(PlatformFile* file, const char* data, std::size_t size) {
    if (file == nullptr || fileModeOf(*file) != FileMode::AppendText || data == nullptr) return -1;
    if (size == 0) return 0;
    const long before = platformTell(file);
    if (appendBytes(*file, data, size)) return 0;
    if (before >= 0) truncateTo(*file, before);
    return -1;
}

bool platformRotateLog(PlatformFilePtr& log, const char* path, const char* backup, bool reopen) {
    if (!log || path == nullptr || backup == nullptr) return false;
    PlatformFile* fresh = nullptr;
    if (reopen && swapInLockedLog(path, backup, fresh)) {
        log.reset(fresh);
        return true;
    }
    platformRemove(backup);
    if (platformRename(path, backup) != 0) return false;
    if (!reopen) {
        log.reset();
        return true;
    }
    // The old log stays locked until the new one is.
    PlatformFilePtr next(platformOpenLog(path));
    log = std::move(next);
    return true;
}

bool platformLocalTime(std::tm* out) {
    if (out == nullptr) {
        return false;
    }
    std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) {
        return false;
    }
    return localTimeOf(now, out);
}

bool platformLocalTimeWithOffset(std::tm* out, long* offsetSeconds) {
    if (out == nullptr || offsetSeconds == nullptr) return false;
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1)) return false;
    return localTimeOf(now, out) && utcOffsetOf(now, *out, offsetSeconds);
}

void platformExit(int code) {
    std::fflush(stdout);
    std::exit(platformExitStatus(code));
}
