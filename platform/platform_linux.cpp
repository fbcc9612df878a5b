// Linux implementation of the runtime seam. The tool's files were written
// and are still delivered by Windows programs, so the streams here behave as
// the Windows C runtime's text and binary streams do: a CR LF pair is read as
// one LF, a Ctrl-Z ends text input, and every LF written becomes CR LF.
#include "platform/platform.h"
#include "platform/platform_seam.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include <fcntl.h>
#include <signal.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "base/widths.h"

namespace {

// Large enough that a 100,000-line source file costs a few hundred reads.
constexpr std::size_t kReadBufferBytes = 64 * 1024;

constexpr int kCtrlZ = 0x1A;

}  // namespace

struct PlatformFile {
    int fd = -1;
    FileMode mode = FileMode::ReadBinary;
    unsigned char* buffer = nullptr;  // read modes only
    std::size_t pos = 0;              // next unread byte in buffer
    std::size_t len = 0;              // valid bytes in buffer
    long bufferStart = 0;             // file offset of buffer[0]
    bool rawEnd = false;              // read() reported end or error
    bool textEnd = false;             // a Ctrl-Z was met; cleared by a seek
    dev_t device = 0;                 // the file opened, to tell it from
    ino_t inode = 0;                  // another that takes its path
    // AppendText under the log's lock: no other run writes the file, so its
    // size is the one seen after locking plus this handle's own writes, and
    // need not be asked for before and after every line. -1: ask the file.
    long knownSize = -1;
};

namespace {

// Copies a path with backslashes turned into slashes. False when the path
// does not fit, so that a truncated path can never name another file.
bool nativePath(const char* path, char (&out)[widths::kPathMax]) {
    if (path == nullptr) {
        return false;
    }
    std::size_t length = std::strlen(path);
    if (length >= sizeof out) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = path[i] == '\\' ? '/' : path[i];
    }
    out[length] = '\0';
    return true;
}

bool refill(PlatformFile* file) {
    if (file->rawEnd) {
        return false;
    }
    file->bufferStart += static_cast<long>(file->len);
    file->pos = 0;
    file->len = 0;
    for (;;) {
        ssize_t got = ::read(file->fd, file->buffer, kReadBufferBytes);
        if (got > 0) {
            file->len = static_cast<std::size_t>(got);
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        file->rawEnd = true;
        return false;
    }
}

inline int rawGet(PlatformFile* file) {
    if (file->pos == file->len && !refill(file)) {
        return -1;
    }
    return file->buffer[file->pos++];
}

inline int rawPeek(PlatformFile* file) {
    if (file->pos == file->len && !refill(file)) {
        return -1;
    }
    return file->buffer[file->pos];
}

// One byte as the mode delivers it.
inline int nextByte(PlatformFile* file) {
    if (file->mode != FileMode::ReadText) {
        return rawGet(file);
    }
    if (file->textEnd) {
        return -1;
    }
    int c = rawGet(file);
    if (c == kCtrlZ) {
        file->textEnd = true;
        return -1;
    }
    if (c == '\r' && rawPeek(file) == '\n') {
        ++file->pos;
        return '\n';
    }
    return c;
}

int seekTo(PlatformFile* file, int whence) {
    if (file == nullptr) {
        return -1;
    }
    off_t at = ::lseek(file->fd, 0, whence);
    if (at < 0) {
        return -1;
    }
    file->bufferStart = static_cast<long>(at);
    file->pos = 0;
    file->len = 0;
    file->rawEnd = false;
    file->textEnd = false;
    return 0;
}

bool writeAll(int fd, const char* data, std::size_t size) {
    // A regular file takes the whole block in one write; the loop only
    // finishes what a signal or a full disk interrupted.
    while (size > 0) {
        ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

void platformOpenStandardHandles() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free descriptor is this one, as the lower ones are open.
        const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

void platformFailWritesPastSizeLimit() {
    // By default the kernel ends a process with SIGXFSZ at the limit, in the
    // middle of a log line and before the COMMIT; ignored, the write fails
    // with EFBIG and the torn text is cut back.
    ::signal(SIGXFSZ, SIG_IGN);
}

void platformTuneAllocator() {
#if defined(__GLIBC__)
    // A run is one short process whose few large buffers (a batch's
    // bookings and reports, its statement text) live until its end. A
    // mapping of its own for each costs a map, an unmap and their page-table
    // work, more than the bookings of a small file take; on the heap they
    // cost neither, and what the heap keeps is returned with the exit.
    constexpr int kLargestOnHeap = 8 * 1024 * 1024;
    constexpr int kKeptFree = 64 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargestOnHeap);
    mallopt(M_TRIM_THRESHOLD, kKeptFree);
#endif
}

PlatformFile* platformOpen(const char* path, FileMode mode) {
    char native[widths::kPathMax];
    if (!nativePath(path, native)) {
        return nullptr;
    }
    // Non-blocking only for the open itself: a FIFO would otherwise wait
    // there for a writer (or reader) that never comes.
    int flags = O_CLOEXEC | O_NONBLOCK;
    if (mode == FileMode::AppendText) {
        flags |= O_WRONLY | O_APPEND | O_CREAT;
    } else {
        flags |= O_RDONLY;
    }
    int fd = ::open(native, flags, 0666);
    if (fd < 0) {
        return nullptr;
    }
    // Only a regular file is one: the Windows runtime refuses a directory,
    // and a FIFO or a device never ends or never answers.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    PlatformFile* file = new (std::nothrow) PlatformFile;
    if (file == nullptr) {
        ::close(fd);
        return nullptr;
    }
    file->fd = fd;
    file->mode = mode;
    file->device = info.st_dev;
    file->inode = info.st_ino;
    if (mode != FileMode::AppendText) {
        file->buffer = new (std::nothrow) unsigned char[kReadBufferBytes];
        if (file->buffer == nullptr) {
            ::close(fd);
            delete file;
            return nullptr;
        }
    }
    return file;
}

namespace {

// Tries for a log that is not renamed away between its open and its lock;
// only a rotation by another run does that, so a few tries always suffice.
constexpr int kLogOpenTries = 8;

bool lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Notes the size of a file still at its path: with the lock held it can
// only grow by this handle's writes.
bool stillAtPath(PlatformFile& file, const char* path) {
    char native[widths::kPathMax];
    struct stat named;
    if (!nativePath(path, native) || ::stat(native, &named) != 0 || named.st_dev != file.device ||
        named.st_ino != file.inode) {
        return false;
    }
    file.knownSize = static_cast<long>(named.st_size);
    return true;
}

}  // namespace

PlatformFile* platformOpenLog(const char* path) {
    for (int attempt = 1;; ++attempt) {
        PlatformFile* file = platformOpen(path, FileMode::AppendText);
        if (file == nullptr || !lockExclusive(file->fd) || stillAtPath(*file, path) || attempt == kLogOpenTries) {
            return file;
        }
        platformClose(file);
    }
}

bool swapInLockedLog(const char* path, const char* backup, PlatformFile*& fresh) {
    char native[widths::kPathMax];
    char nativeBackup[widths::kPathMax];
    char spare[widths::kPathMax];
    if (!nativePath(path, native) || !nativePath(backup, nativeBackup)) return false;
    const int length = std::snprintf(spare, sizeof spare, "%s.new", native);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof spare) return false;
    // A spare left by a run that died mid-rotation may hold the old log:
    // then the plain rotation is taken, and the spare stays for a person.
    const int fd = ::open(spare, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    struct stat info;
    PlatformFile* file = nullptr;
    if (lockExclusive(fd) && ::fstat(fd, &info) == 0) file = new (std::nothrow) PlatformFile;
    if (file == nullptr || ::renameat2(AT_FDCWD, spare, AT_FDCWD, native, RENAME_EXCHANGE) != 0) {
        delete file;
        ::close(fd);
        ::unlink(spare);
        return false;
    }
    // The spare's name now holds the old log; it replaces the backup.
    ::rename(spare, nativeBackup);
    file->fd = fd;
    file->mode = FileMode::AppendText;
    file->device = info.st_dev;
    file->inode = info.st_ino;
    file->knownSize = 0;
    fresh = file;
    return true;
}

void closeFile(PlatformFile* file) {
    ::close(file->fd);
    delete[] file->buffer;
    delete file;
}

FileMode fileModeOf(const PlatformFile& file) {
    return file.mode;
}

int readByte(PlatformFile& file) {
    return nextByte(&file);
}

char* readLine(char* buffer, int size, PlatformFile& file) {
    int count = 0;
    while (count < size - 1) {
        int c = nextByte(&file);
        if (c < 0) {
            break;
        }
        buffer[count++] = static_cast<char>(c);
        if (c == '\n') {
            break;
        }
    }
    if (count == 0 && size > 1) {
        return nullptr;
    }
    buffer[count] = '\0';
    return buffer;
}

std::size_t readItems(void* buffer, std::size_t size, std::size_t count, PlatformFile& file) {
    std::size_t wanted = size * count;
    unsigned char* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    if (file.mode == FileMode::ReadBinary) {
        while (got < wanted) {
            if (file.pos == file.len && !refill(&file)) {
                break;
            }
            std::size_t chunk = file.len - file.pos;
            if (chunk > wanted - got) {
                chunk = wanted - got;
            }
            std::memcpy(out + got, file.buffer + file.pos, chunk);
            file.pos += chunk;
            got += chunk;
        }
    } else {
        while (got < wanted) {
            int c = nextByte(&file);
            if (c < 0) {
                break;
            }
            out[got++] = static_cast<unsigned char>(c);
        }
    }
    return got / size;
}

int platformSeekStart(PlatformFile* file) {
    return seekTo(file, SEEK_SET);
}

int platformSeekEnd(PlatformFile* file) {
    return seekTo(file, SEEK_END);
}

long platformTell(PlatformFile* file) {
    if (file == nullptr) {
        return -1;
    }
    if (file->mode == FileMode::AppendText) {
        if (file->knownSize >= 0) return file->knownSize;
        // Every write lands at the end, so the position is the file's size.
        struct stat info;
        if (::fstat(file->fd, &info) != 0) {
            return -1;
        }
        return static_cast<long>(info.st_size);
    }
    return file->bufferStart + static_cast<long>(file->pos);
}

bool appendBytes(PlatformFile& file, const char* data, std::size_t size) {
    const bool whole = writeAll(file.fd, data, size);
    // After a torn write only the file knows how much of it arrived.
    if (file.knownSize >= 0) file.knownSize = whole ? file.knownSize + static_cast<long>(size) : -1;
    return whole;
}

bool truncateTo(PlatformFile& file, long size) {
    while (::ftruncate(file.fd, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

int platformRemove(const char* path) {
    char native[widths::kPathMax];
    if (!nativePath(path, native)) {
        return -1;
    }
    // unlink, not remove: the Windows runtime's remove never deletes a directory.
    return ::unlink(native) == 0 ? 0 : -1;
}

int platformRename(const char* from, const char* to) {
    char nativeFrom[widths::kPathMax];
    char nativeTo[widths::kPathMax];
    if (!nativePath(from, nativeFrom) || !nativePath(to, nativeTo)) {
        return -1;
    }
    // The Windows runtime's rename never replaces an existing file.
    if (::renameat2(AT_FDCWD, nativeFrom, AT_FDCWD, nativeTo, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // A file system without that flag: refuse an existing target ourselves.
    struct stat info;
    if (::lstat(nativeTo, &info) == 0) {
        return -1;
    }
    return std::rename(nativeFrom, nativeTo) == 0 ? 0 : -1;
}

bool platformPathExists(const char* path) {
    char native[widths::kPathMax];
    // A path too long to name anything here is still not "nothing there":
    // the caller's open of it fails and says so.
    if (!nativePath(path, native)) return path != nullptr;
    struct stat info;
    if (::stat(native, &info) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

ReadProblem platformReadProblem(const char* path, char* reason, std::size_t reasonSize) {
    auto say = [&](const char* text) {
        if (reason != nullptr && reasonSize > 0) std::snprintf(reason, reasonSize, "%s", text);
    };
    say("");
    char native[widths::kPathMax];
    if (!nativePath(path, native)) {
        say(std::strerror(ENAMETOOLONG));
        return ReadProblem::Refused;
    }
    // Opened as platformOpen opens it, so that the answer is the one the
    // reader meets; never waiting on a FIFO.
    const int fd = ::open(native, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) return ReadProblem::Missing;
        say(std::strerror(error));
        return ReadProblem::Refused;
    }
    struct stat info;
    const bool known = ::fstat(fd, &info) == 0;
    const int error = errno;
    ::close(fd);
    if (!known) {
        say(std::strerror(error));
        return ReadProblem::Refused;
    }
    if (S_ISREG(info.st_mode)) return ReadProblem::None;
    say(S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
    return ReadProblem::Refused;
}

bool platformNativePath(const char* path, char* out, std::size_t size) {
    char native[widths::kPathMax];
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (!nativePath(path, native)) return false;
    const std::size_t length = std::strlen(native);
    if (length >= size) return false;
    std::memcpy(out, native, length + 1);
    return true;
}

namespace {

void failedStep(char* reason, std::size_t reasonSize, const char* step, int error) {
    if (reason != nullptr && reasonSize > 0) std::snprintf(reason, reasonSize, "%s: %s", step, std::strerror(error));
}

bool writeWhole(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool platformReplaceFile(const char* path, const char* data, std::size_t size, char* reason, std::size_t reasonSize) {
    char native[widths::kPathMax];
    char temporary[widths::kPathMax];
    if (!nativePath(path, native)) {
        failedStep(reason, reasonSize, "Pfad", ENAMETOOLONG);
        return false;
    }
    const int length = std::snprintf(temporary, sizeof temporary, "%s.%ld.tmp", native, static_cast<long>(::getpid()));
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary) {
        failedStep(reason, reasonSize, "Pfad", ENAMETOOLONG);
        return false;
    }
    // A file of that name can only be left over by an earlier process of the
    // same number that died between its open and its rename.
    ::unlink(temporary);
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        failedStep(reason, reasonSize, "Anlegen", errno);
        return false;
    }
    // Written and on the disk before it takes the name, so that even a crash
    // leaves either the old file or the whole new one.
    bool ok = writeWhole(fd, data, size);
    int error = errno;
    const char* step = "Schreiben";
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary, native) != 0) {
        ok = false;
        error = errno;
        step = "Umbenennen";
    }
    if (!ok) {
        ::unlink(temporary);
        failedStep(reason, reasonSize, step, error);
    }
    return ok;
}

PlatformFile* platformOpenLock(const char* path, char* reason, std::size_t reasonSize) {
    char native[widths::kPathMax];
    if (!nativePath(path, native)) {
        failedStep(reason, reasonSize, "Sperren", ENAMETOOLONG);
        return nullptr;
    }
    // Read access is all the lock needs, so that runs under another account
    // can take it on the file the first one created. Non-blocking only for
    // the open: a FIFO at the path would wait there.
    const int fd = ::open(native, O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        failedStep(reason, reasonSize, "Sperren", errno);
        return nullptr;
    }
    struct stat info;
    int error = 0;
    if (::fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode)) {
        error = EINVAL;
    } else if (!lockExclusive(fd)) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd);
        failedStep(reason, reasonSize, "Sperren", error);
        return nullptr;
    }
    PlatformFile* file = new (std::nothrow) PlatformFile;
    if (file == nullptr) {
        ::close(fd);
        failedStep(reason, reasonSize, "Sperren", ENOMEM);
        return nullptr;
    }
    // Never written: the descriptor is read-only, so a write fails.
    file->fd = fd;
    file->mode = FileMode::AppendText;
    file->device = info.st_dev;
    file->inode = info.st_ino;
    return file;
}

namespace {

// Reads up to the first line feed; false when the line does not fit.
bool readStdinLine(char* out, std::size_t size, bool& gotAny) {
    std::size_t used = 0;
    gotAny = false;
    for (;;) {
        const int c = std::fgetc(stdin);
        if (c == EOF) break;
        gotAny = true;
        if (c == '\n') break;
        if (used + 1 >= size) return false;
        out[used++] = static_cast<char>(c);
    }
    if (used > 0 && out[used - 1] == '\r') --used;
    out[used] = '\0';
    return true;
}

}  // namespace

bool platformReadSecretLine(const char* prompt, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    termios saved;
    const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        // Echo goes off before the prompt shows, so that nothing typed after
        // it is echoed or discarded.
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        std::fputs(prompt != nullptr ? prompt : "", stderr);
        std::fflush(stderr);
    }
    bool gotAny = false;
    const bool fits = readStdinLine(out, size, gotAny);
    if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (!fits || !gotAny) {
        std::memset(out, 0, size);
        return false;
    }
    return true;
}

std::FILE* platformCreatePrivateFile(const char* path, bool replace) {
    if (path == nullptr) return nullptr;
    // Exclusive creation closes the gap between a caller's existence check
    // and the open; the mode keeps the secrets from other users from the
    // first byte on, whatever the umask.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL);
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) return nullptr;
    // A replaced file keeps its old mode through open; narrow it too.
    if (::fchmod(fd, 0600) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* stream = ::fdopen(fd, "wb");
    if (stream == nullptr) ::close(fd);
    return stream;
}

bool localTimeOf(std::time_t now, std::tm* out) {
    return ::localtime_r(&now, out) != nullptr;
}

bool utcOffsetOf(std::time_t /*now*/, const std::tm& local, long* offsetSeconds) {
    *offsetSeconds = local.tm_gmtoff;
    return true;
}

int platformExitStatus(int code) {
    // The caller sees eight bits. A database error number such as 1280 would
    // otherwise arrive as 0 and a failed run would pass for a clean one.
    if (code >= 0 && code <= 255) {
        return code;
    }
    return 255;
}
