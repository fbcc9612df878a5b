// The part of the runtime seam that is the same on every platform: argument
// checks and the text-stream translation of written line feeds. Each
// platform file supplies the primitives of platform_seam.h.
#include <cstdio>
#include <cstdlib>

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

namespace {

void (*exitHook)(int code) = nullptr;

}  // namespace

void platformSetExitHook(void (*hook)(int code)) {
    exitHook = hook;
}

void platformExit(int code) {
    // Cleared before the call, so that a hook that ends the process itself
    // is not called again.
    void (*hook)(int code) = exitHook;
    exitHook = nullptr;
    if (hook != nullptr) hook(code);
    std::fflush(stdout);
    std::exit(platformExitStatus(code));
}
