// The one seam between the tool and the operating system's C runtime.
//
// The tool was born as a Windows console program: its source files, its
// configuration file and its run log are read and written with the semantics
// of that runtime's text and binary streams, and its paths use backslashes.
// Each platform implements this interface in one file of its own; nothing
// outside platform/ opens a file where the mode matters.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <memory>

struct PlatformFile;

enum class FileMode {
    ReadText,    // CR LF arrives as LF, a lone CR unchanged, 0x1A ends the input
    ReadBinary,  // every byte unchanged
    AppendText,  // created when missing; every LF written becomes CR LF
};

// Makes sure that standard input, output and error are open, on the null
// device where one was closed, so that no file or connection opened later
// takes their place and receives console text. Call before anything else.
void platformOpenStandardHandles();

// Makes a write past the process's file-size limit fail like one to a
// full disk instead of ending the process, so that the run goes on and the
// write's caller learns of it. Call before the first file is written.
void platformFailWritesPastSizeLimit();

// Keeps the run's large buffers on the heap instead of a mapping each.
// Call before the first of them is allocated.
void platformTuneAllocator();

// Opens a file; backslashes in the path are the platform's business.
// Returns nullptr when the file cannot be opened.
PlatformFile* platformOpen(const char* path, FileMode mode);
void platformClose(PlatformFile* file);

struct PlatformFileCloser {
    void operator()(PlatformFile* file) const { platformClose(file); }
};
using PlatformFilePtr = std::unique_ptr<PlatformFile, PlatformFileCloser>;

// Opens the run log for appending (FileMode::AppendText) and takes the lock
// that writers of the log share between processes; it is held until the
// file is closed, so that a line, the size read after it and a rotation are
// one step. The file returned is the one at path once the lock is held: a
// log that another process renamed meanwhile is left for the new one.
// Where the lock cannot be had, the file is returned without it.
PlatformFile* platformOpenLog(const char* path);

// Rotates the run log that log holds locked (platformOpenLog): the file at
// path becomes backup, replacing an older backup. With reopen, log then
// holds the new, empty log at path, locked before the old one is let go,
// so that the runs waiting for the log find the new one taken; where the
// platform can, no other run can even open the new log before it is
// locked. Without reopen, log is closed and the next writer creates the
// new log. False when the log could not be renamed: log is unchanged.
bool platformRotateLog(PlatformFilePtr& log, const char* path, const char* backup, bool reopen);

// Next byte (0..255) as the mode delivers it, or -1 at the end of the input.
int platformGetc(PlatformFile* file);
// fgets semantics: at most size-1 characters (counted after translation),
// stops after a line feed, always terminates; nullptr when nothing was read.
char* platformGets(char* buffer, int size, PlatformFile* file);
// fread semantics on the delivered bytes: the number of whole items read.
std::size_t platformRead(void* buffer, std::size_t size, std::size_t count, PlatformFile* file);

// Positions count raw bytes of the file in every mode. 0 on success, -1 on failure.
int platformSeekStart(PlatformFile* file);
int platformSeekEnd(PlatformFile* file);
long platformTell(PlatformFile* file);

// Appends the text (AppendText files). The whole text reaches the file in one
// write, so lines of concurrent writers never interleave. 0 on success, -1 on failure.
int platformWriteText(PlatformFile* file, const char* text);
// Appends the bytes unchanged (an AppendText file, but no line feed becomes
// CR LF) in one write; what does not arrive whole is cut away again. 0 on
// success, -1 on failure.
int platformAppendBytes(PlatformFile* file, const char* data, std::size_t size);

int platformRemove(const char* path);
int platformRename(const char* from, const char* to);

// Whether anything is at the path. Only a path that leads nowhere (no such
// entry, or a file where a directory should be) counts as absent; a file
// that exists but cannot be read counts as there.
bool platformPathExists(const char* path);

// Why a file cannot be read, as platformOpen would open it for reading.
enum class ReadProblem {
    None,     // it can be read
    Missing,  // nothing at the path (as platformPathExists counts it)
    Refused,  // something is there that cannot be read as a file
};
// With a problem, the system's words for it go into reason (bounded by
// reasonSize; "" for Missing).
ReadProblem platformReadProblem(const char* path, char* reason, std::size_t reasonSize);

// The path as the operating system and other libraries take it (the
// backslashes of the tool's own paths become slashes on Linux). False when
// it does not fit into out, which is then empty.
bool platformNativePath(const char* path, char* out, std::size_t size);

// Puts a whole new file at path in place of the one there (if any), so that
// a reader sees either the old file or the new one, never a part: the data
// go to a temporary file beside it (path with ".<process id>.tmp" added),
// which then takes path's place. False with a reason (the step and the
// system's error) when it could not be done; the temporary file is gone then.
bool platformReplaceFile(const char* path, const char* data, std::size_t size, char* reason, std::size_t reasonSize);

// Opens the file at path (created empty where it is missing) only to hold
// its exclusive lock between processes, waiting until it is free; the lock
// is held until the file is closed. The file's bytes are never read or
// written. nullptr with a reason ("Sperren" and the system's error) when it
// cannot be opened or locked.
PlatformFile* platformOpenLock(const char* path, char* reason, std::size_t reasonSize);

// Reads one line from standard input into out (line end removed). On a
// terminal the prompt goes to standard error and the typed text is not
// echoed. False at the end of input before any byte and for a line that does
// not fit; out is then empty.
bool platformReadSecretLine(const char* prompt, char* out, std::size_t size);

// Creates a file for writing that only its owner may read (where the
// platform has such permissions). Without replace an existing file is left
// alone and nullptr returned with errno EEXIST.
std::FILE* platformCreatePrivateFile(const char* path, bool replace);

// Current local time; false when the clock cannot be read.
bool platformLocalTime(std::tm* out);
// The same with the local time's offset from UTC in seconds (east of
// Greenwich positive, summer time included).
bool platformLocalTimeWithOffset(std::tm* out, long* offsetSeconds);

// The status a caller of the process sees for the tool's exit code.
int platformExitStatus(int code);
// Flushes the console and ends the process with platformExitStatus(code).
[[noreturn]] void platformExit(int code);
