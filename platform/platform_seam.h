// What platform_common.cpp needs from the one platform file built beside it.
// Private to platform/: nothing outside it includes this.
#pragma once

#include <cstddef>
#include <ctime>

#include "platform/platform.h"

FileMode fileModeOf(const PlatformFile& file);
// Closes what the file holds and frees it.
void closeFile(PlatformFile* file);

// The next byte as the mode delivers it, or -1; file is in a read mode.
int readByte(PlatformFile& file);
// fgets semantics for a read-mode file and a size of at least 1.
char* readLine(char* buffer, int size, PlatformFile& file);
// fread semantics for a read-mode file; size and count are not 0.
std::size_t readItems(void* buffer, std::size_t size, std::size_t count, PlatformFile& file);
// Puts size bytes at the end of an AppendText file in one write.
bool appendBytes(PlatformFile& file, const char* data, std::size_t size);
// Cuts an AppendText file back to size bytes; false when it cannot.
bool truncateTo(PlatformFile& file, long size);
// Rotates the run log without a moment in which its path is free: a new,
// empty log, already locked, takes the path in one step, and the old one
// becomes backup. fresh is the new log. False where the platform cannot do
// that; nothing has changed then.
bool swapInLockedLog(const char* path, const char* backup, PlatformFile*& fresh);
// The local time of now; false when it cannot be had.
bool localTimeOf(std::time_t now, std::tm* out);
// The offset from UTC of local, the local time of now, in seconds.
bool utcOffsetOf(std::time_t now, const std::tm& local, long* offsetSeconds);
