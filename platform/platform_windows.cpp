// Windows implementation of the runtime seam. Files are read with the C
// runtime's own streams: text mode ("r") already reads CR LF as LF and stops
// at Ctrl-Z, and the runtime takes backslash paths as they are.
//
// The run log is the exception. The runtime's append stream seeks to the end
// and then writes, in as many pieces as its buffer takes, so two runs sharing
// the log could split or overwrite each other's lines. The log is therefore
// opened for append-only access, which makes the system place every write at
// the end of the file, and each text goes out in one WriteFile with its line
// feeds already turned into CR LF: the same bytes the text stream would write.
// Writers take turns through a file lock (see writeAll).
#include "platform/platform.h"
#include "platform/platform_seam.h"

#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace {

const char* readModeText(FileMode mode) {
    switch (mode) {
    case FileMode::ReadText:
        return "r";
    case FileMode::ReadBinary:
        return "rb";
    case FileMode::AppendText:
        break;
    }
    return nullptr;
}

}  // namespace

struct PlatformFile {
    std::FILE* stream = nullptr;           // read modes
    HANDLE handle = INVALID_HANDLE_VALUE;  // AppendText
    FileMode mode = FileMode::ReadBinary;
    bool holdsTurn = false;  // the writers' lock, held from open to close
};

namespace {

// Writers of the log take turns through an exclusive lock on one byte far
// beyond the end of any log, which no read or write touches. Windows itself
// puts each append-only write at the end in one piece; the lock keeps that
// promise also where append-only access is emulated by asking for the size
// and then writing at that position (Wine), and costs an uncontended lock
// elsewhere.
constexpr DWORD kTurnLockOffsetHigh = 0x40000000;  // byte 2^62

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Append-only access; reading is asked for only because locking needs it.
// Shared as the runtime's streams share a file, and for deletion too, so
// that another run can rotate the log while this one holds it open. A log
// that may be appended to but not read is still appended to, without the
// lock: losing its lines would be worse than a rare split one.
HANDLE openForAppend(const char* path) {
    HANDLE handle = CreateFileA(path, FILE_APPEND_DATA | FILE_READ_DATA, kShareAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        handle = CreateFileA(path, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    return handle;
}

OVERLAPPED turnRange() {
    OVERLAPPED turn{};
    turn.OffsetHigh = kTurnLockOffsetHigh;
    return turn;
}

// Tries for a log that is not renamed away between its open and its lock;
// only a rotation by another run does that, so a few tries always suffice.
constexpr int kLogOpenTries = 8;

bool stillAtPath(HANDLE handle, const char* path) {
    HANDLE named = CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION held{};
    BY_HANDLE_FILE_INFORMATION current{};
    const bool same = GetFileInformationByHandle(handle, &held) != 0 &&
                      GetFileInformationByHandle(named, &current) != 0 &&
                      held.dwVolumeSerialNumber == current.dwVolumeSerialNumber &&
                      held.nFileIndexHigh == current.nFileIndexHigh && held.nFileIndexLow == current.nFileIndexLow;
    CloseHandle(named);
    return same;
}

// Only a file on disk is one: a console (CON), the null device or a pipe
// never ends or never answers.
bool isDiskFile(HANDLE handle) {
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}

bool writeAll(HANDLE handle, const char* data, std::size_t size, bool turnHeld) {
    OVERLAPPED turn = turnRange();
    // Without the lock the text is still written: better than dropping it.
    const bool locked = !turnHeld && LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
    DWORD written = 0;
    const bool ok = WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) != 0 && written == size;
    if (locked) {
        UnlockFileEx(handle, 0, 1, 0, &turn);
    }
    return ok;
}

}  // namespace

void platformOpenStandardHandles() {
    // Nothing to do: the runtime keeps descriptors 0 to 2 reserved even when
    // the process has no standard handle, so a file opened later never takes
    // their place, and the connection's socket is no runtime descriptor.
}

void platformFailWritesPastSizeLimit() {
    // Nothing to do: Windows has no file-size limit that ends a process.
}

void platformTuneAllocator() {
    // Left to the runtime: its heap has no such setting.
}

PlatformFile* platformOpen(const char* path, FileMode mode) {
    if (path == nullptr) {
        return nullptr;
    }
    PlatformFile* file = new (std::nothrow) PlatformFile;
    if (file == nullptr) {
        return nullptr;
    }
    file->mode = mode;
    if (mode == FileMode::AppendText) {
        file->handle = openForAppend(path);
        if (file->handle == INVALID_HANDLE_VALUE || !isDiskFile(file->handle)) {
            platformClose(file);
            return nullptr;
        }
        return file;
    }
    const char* how = readModeText(mode);
    file->stream = how != nullptr ? std::fopen(path, how) : nullptr;
    if (file->stream == nullptr || !isDiskFile(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file->stream))))) {
        platformClose(file);
        return nullptr;
    }
    return file;
}

PlatformFile* platformOpenLog(const char* path) {
    for (int attempt = 1;; ++attempt) {
        PlatformFile* file = platformOpen(path, FileMode::AppendText);
        if (file == nullptr) return nullptr;
        OVERLAPPED turn = turnRange();
        file->holdsTurn = LockFileEx(file->handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
        if (!file->holdsTurn || stillAtPath(file->handle, path) || attempt == kLogOpenTries) return file;
        platformClose(file);
    }
}

bool swapInLockedLog(const char* /*path*/, const char* /*backup*/, PlatformFile*& /*fresh*/) {
    // A file that other runs hold open cannot be replaced here in one step.
    return false;
}

void closeFile(PlatformFile* file) {
    if (file->stream != nullptr) {
        std::fclose(file->stream);
    }
    if (file->handle != INVALID_HANDLE_VALUE) {
        if (file->holdsTurn) {
            OVERLAPPED turn = turnRange();
            UnlockFileEx(file->handle, 0, 1, 0, &turn);
        }
        CloseHandle(file->handle);
    }
    delete file;
}

FileMode fileModeOf(const PlatformFile& file) {
    return file.mode;
}

int readByte(PlatformFile& file) {
    int c = std::fgetc(file.stream);
    return c == EOF ? -1 : c;
}

char* readLine(char* buffer, int size, PlatformFile& file) {
    return std::fgets(buffer, size, file.stream);
}

std::size_t readItems(void* buffer, std::size_t size, std::size_t count, PlatformFile& file) {
    return std::fread(buffer, size, count, file.stream);
}

namespace {

int seekTo(PlatformFile* file, int whence, DWORD method) {
    if (file == nullptr) {
        return -1;
    }
    if (file->mode == FileMode::AppendText) {
        // Writes land at the end whatever the position; kept for symmetry.
        LARGE_INTEGER zero{};
        return SetFilePointerEx(file->handle, zero, nullptr, method) != 0 ? 0 : -1;
    }
    return std::fseek(file->stream, 0L, whence) == 0 ? 0 : -1;
}

}  // namespace

int platformSeekStart(PlatformFile* file) {
    return seekTo(file, SEEK_SET, FILE_BEGIN);
}

int platformSeekEnd(PlatformFile* file) {
    return seekTo(file, SEEK_END, FILE_END);
}

long platformTell(PlatformFile* file) {
    if (file == nullptr) {
        return -1;
    }
    if (file->mode == FileMode::AppendText) {
        // Every write lands at the end, so the position is the file's size.
        LARGE_INTEGER size{};
        if (GetFileSizeEx(file->handle, &size) == 0 || size.QuadPart > LONG_MAX) {
            return -1;
        }
        return static_cast<long>(size.QuadPart);
    }
    return std::ftell(file->stream);
}

bool appendBytes(PlatformFile& file, const char* data, std::size_t size) {
    return writeAll(file.handle, data, size, file.holdsTurn);
}

bool truncateTo(PlatformFile& file, long size) {
    // Append-only access may not be enough to set the end; then a write
    // that failed for want of space has, on NTFS, not extended the file.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size;
    return SetFileInformationByHandle(file.handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

int platformRemove(const char* path) {
    if (path == nullptr) {
        return -1;
    }
    return std::remove(path) == 0 ? 0 : -1;
}

int platformRename(const char* from, const char* to) {
    if (from == nullptr || to == nullptr) {
        return -1;
    }
    return std::rename(from, to) == 0 ? 0 : -1;
}

bool platformPathExists(const char* path) {
    if (path == nullptr) return false;
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

ReadProblem platformReadProblem(const char* path, char* reason, std::size_t reasonSize) {
    auto say = [&](const char* text) {
        if (reason != nullptr && reasonSize > 0) std::snprintf(reason, reasonSize, "%s", text);
    };
    say("");
    if (path == nullptr) return ReadProblem::Missing;
    errno = 0;
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        const int error = errno;
        if (error == ENOENT) return ReadProblem::Missing;
        say(std::strerror(error != 0 ? error : EACCES));
        return ReadProblem::Refused;
    }
    const bool disk = isDiskFile(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
    std::fclose(stream);
    if (disk) return ReadProblem::None;
    say("Not a regular file");
    return ReadProblem::Refused;
}

bool platformNativePath(const char* path, char* out, std::size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (path == nullptr) return false;
    const std::size_t length = std::strlen(path);
    if (length >= size) return false;
    std::memcpy(out, path, length + 1);
    return true;
}

namespace {

void failedStep(char* reason, std::size_t reasonSize, const char* step, DWORD error) {
    if (reason != nullptr && reasonSize > 0) {
        std::snprintf(reason, reasonSize, "%s: Windows-Fehler %lu", step, static_cast<unsigned long>(error));
    }
}

}  // namespace

bool platformReplaceFile(const char* path, const char* data, std::size_t size, char* reason, std::size_t reasonSize) {
    char temporary[MAX_PATH * 4];
    const int length = path == nullptr ? -1
                                       : std::snprintf(temporary, sizeof temporary, "%s.%lu.tmp", path,
                                                       static_cast<unsigned long>(GetCurrentProcessId()));
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary) {
        failedStep(reason, reasonSize, "Pfad", ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Left over only by an earlier process of the same number that died
    // between its open and its move.
    DeleteFileA(temporary);
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failedStep(reason, reasonSize, "Anlegen", GetLastError());
        return false;
    }
    bool ok = true;
    DWORD error = 0;
    const char* step = "Schreiben";
    while (ok && size > 0) {
        const DWORD chunk = size > 0x10000000u ? 0x10000000u : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
            ok = false;
            error = GetLastError();
            break;
        }
        data += written;
        size -= written;
    }
    if (ok && !FlushFileBuffers(file)) {
        ok = false;
        error = GetLastError();
    }
    CloseHandle(file);
    // The one call that replaces an existing file in a single step; the C
    // runtime's rename refuses an existing target.
    if (ok) {
        // A reader that has the old file open without sharing its deletion
        // (an exporter reading it just now) holds the move off for a moment.
        for (int attempt = 0;; ++attempt) {
            if (MoveFileExA(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) break;
            error = GetLastError();
            if (attempt >= 20 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)) {
                ok = false;
                step = "Umbenennen";
                break;
            }
            Sleep(50);
        }
    }
    if (!ok) {
        DeleteFileA(temporary);
        failedStep(reason, reasonSize, step, error);
    }
    return ok;
}

PlatformFile* platformOpenLock(const char* path, char* reason, std::size_t reasonSize) {
    if (path == nullptr) {
        failedStep(reason, reasonSize, "Sperren", ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PlatformFile* file = new (std::nothrow) PlatformFile;
    if (file == nullptr) {
        failedStep(reason, reasonSize, "Sperren", ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Read access is all the lock needs; the file is never written.
    file->mode = FileMode::AppendText;
    file->handle = CreateFileA(path, GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (!isDiskFile(file->handle)) {
        const DWORD error = file->handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_INVALID_HANDLE;
        platformClose(file);
        failedStep(reason, reasonSize, "Sperren", error);
        return nullptr;
    }
    // The same byte as the log's turn: LockFileEx waits until it is free.
    OVERLAPPED turn = turnRange();
    if (LockFileEx(file->handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) == 0) {
        const DWORD error = GetLastError();
        platformClose(file);
        failedStep(reason, reasonSize, "Sperren", error);
        return nullptr;
    }
    file->holdsTurn = true;
    return file;
}

bool platformReadSecretLine(const char* prompt, char* out, std::size_t size) {
    if (out == nullptr || size == 0 || size > INT_MAX) return false;
    out[0] = '\0';
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    const bool console = input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &saved) != 0;
    if (console) {
        SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
        std::fputs(prompt != nullptr ? prompt : "", stderr);
        std::fflush(stderr);
    }
    const bool got = std::fgets(out, static_cast<int>(size), stdin) != nullptr;
    if (console) {
        SetConsoleMode(input, saved);
        std::fputs("\n", stderr);
    }
    std::size_t length = got ? std::strlen(out) : 0;
    const bool whole = got && ((length > 0 && out[length - 1] == '\n') || std::feof(stdin));
    if (!whole) {
        SecureZeroMemory(out, size);
        return false;
    }
    if (length > 0 && out[length - 1] == '\n') out[--length] = '\0';
    if (length > 0 && out[length - 1] == '\r') out[--length] = '\0';
    return true;
}

std::FILE* platformCreatePrivateFile(const char* path, bool replace) {
    if (path == nullptr) return nullptr;
    // The file takes the permissions of its directory, as before.
    if (!replace) {
        std::FILE* probe = std::fopen(path, "rb");
        if (probe != nullptr) {
            std::fclose(probe);
            errno = EEXIST;
            return nullptr;
        }
    }
    return std::fopen(path, "wb");
}

bool localTimeOf(std::time_t now, std::tm* out) {
    return localtime_s(out, &now) == 0;
}

bool utcOffsetOf(std::time_t now, const std::tm& local, long* offsetSeconds) {
    // The runtime's zone (TZ, or the system's with its summer time) made
    // local out of now; the offset is what lies between it and UTC, which
    // is at most a day apart.
    std::tm utc{};
    if (gmtime_s(&utc, &now) != 0) return false;
    long days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
    *offsetSeconds = ((days * 24 + (local.tm_hour - utc.tm_hour)) * 60 + (local.tm_min - utc.tm_min)) * 60 +
                     (local.tm_sec - utc.tm_sec);
    return true;
}

int platformExitStatus(int code) {
    // A Windows exit code holds 32 bits: database error numbers such as 1045
    // reach the caller whole.
    return code;
}
