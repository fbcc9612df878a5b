// Keyed entries of the configuration file, values decrypted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/substring.h"

namespace widths {

// The reader's lines and the fields it returns, the NUL counted.
constexpr std::size_t kIniSectionLine = 200;
constexpr std::size_t kIniEntryLine = 400;
constexpr std::size_t kIniField = 201;      // section, key, value results
constexpr std::size_t kIniNumberText = 12;  // at most 11 characters
// The connection settings kept from it: user name and password, and the
// longest NET8 host the tool uses (a longer value is ignored).
constexpr std::size_t kDbSetting = 200;
constexpr std::size_t kHostMaxChars = 41;

}  // namespace widths

constexpr const char* kConfigFilePath = "..\\..\\Files\\Vellantra.Ini";

// The fields of the pair that answered the last readIniValue call (all
// cleared when none did). Written only by readIniValue; read by the
// connection setup right after each call, which copies what it keeps.
// They live for the process, but hold the last answer only.
extern std::int32_t iniNumber;
extern char iniSection[widths::kIniField];
extern char iniKey[widths::kIniField];
extern char iniValue[widths::kIniField];  // decrypted

void readIniValue(const char* section, const char* key, std::int32_t number, const char* path);

// One line for the operator when the configuration file at path cannot give
// the connection its settings: missing, or there but not readable (with the
// system's reason). Either way the run connects with the client library's
// defaults, its default user among them, and the line says so. Without
// "moltrabeck: " and line end; cut to size. False, out empty, when the file
// can be read.
bool configFileNotice(const char* path, char* out, std::size_t size);
