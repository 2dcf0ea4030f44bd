// The texts of camera settings files: the settings record and its normalisation, type names,
// access texts, value texts and the file-name check. Pure functions over values and texts.
//
// Threads: reentrant.
#pragma once

#include "LorixC.h"

#include <cstdint>
#include <string>

namespace lrx::settings {

constexpr uint32_t kRecordSize = 12;
constexpr uint32_t kDefaultPersistType = 2;
constexpr int32_t kDefaultMaxIterations = 5;
constexpr int32_t kDefaultLoggingLevel = 4;

// The record every settings export works on: out-of-range fields become their defaults.
LrxFeaturePersistSettings Normalized(const LrxFeaturePersistSettings* record);

// "Persist all features" ... for 0 to 2; other values as 2.
const char* PersistTypeText(uint32_t persistType);
// The description text of a logging level; levels outside 1 to 4 as 4.
const char* LoggingLevelText(int32_t level);
extern const char* const kMaxIterationsText;

// "Integer", "Float", ...; "Unknown" for codes outside 0 to 8.
const char* TypeName(uint32_t type);
// Exact, case-sensitive match of TypeName; 0 for an unknown or null name.
uint32_t TypeFromName(const char* name);
// Types that carry no value text: Unknown, Command, Raw, None (and any unknown code).
bool HasNoValue(uint32_t type);

// "R", "R/W", "W" or "None".
std::string AccessText(bool readable, bool writable);

std::string IntegerText(int64_t value);
// The shortest decimal text that reads back as exactly the same double.
std::string FloatText(double value);
const char* BoolText(bool value);

// "0x..." (longer than two characters) as hexadecimal, else decimal; 0 when it does not parse.
int64_t ParseIntegerText(const char* text);
// 0.0 when it does not parse.
double ParseFloatText(const char* text);
// "true", "True" and "TRUE"; everything else false.
bool ParseBoolText(const char* text);

// Whether the path from its last "." on contains the extension (case-sensitive). `hasDot`
// tells whether there was a "." at all.
bool HasFileExtension(const char* path, const char* extension, bool* hasDot);

} // namespace lrx::settings
