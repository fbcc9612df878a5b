// Keyed entries of the configuration file, values decrypted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/substring.h"
#include "base/widths.h"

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
