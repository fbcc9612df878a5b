// Keyed entries of the configuration file, values decrypted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/substring.h"
#include "base/widths.h"

constexpr const char* kConfigFilePath = "..\\..\\Files\\Vellantra.Ini";

extern std::int32_t iniNumber;
extern char iniSection[widths::kIniField];
extern char iniKey[widths::kIniField];
extern char iniValue[widths::kIniField];

void readIniValue(const char* section, const char* key, std::int32_t number, const char* path);
