#include "SettingsFormat.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lrx::settings {

namespace {

const char* const kTypeNames[] = {"Unknown", "Integer", "Float", "Enumeration", "String",
                                  "Boolean", "Command", "Raw",   "None"};
constexpr uint32_t kTypeCount = sizeof(kTypeNames) / sizeof(kTypeNames[0]);

} // namespace

const char* const kMaxIterationsText =
    "How often implementation shall try to write values to specific feature (due to complex feature "
    "dependencies, multiple write operations are sometimes necessary)";

LrxFeaturePersistSettings Normalized(const LrxFeaturePersistSettings* record)
{
    LrxFeaturePersistSettings out{kDefaultPersistType, kDefaultMaxIterations, kDefaultLoggingLevel};
    if (record == nullptr)
        return out;
    out.persistType = record->persistType > 2 ? kDefaultPersistType : record->persistType;
    out.maxIterations = record->maxIterations < 1 || record->maxIterations > 9 ? kDefaultMaxIterations
                                                                               : record->maxIterations;
    out.loggingLevel =
        record->loggingLevel < 1 || record->loggingLevel > 4 ? kDefaultLoggingLevel : record->loggingLevel;
    return out;
}

const char* PersistTypeText(uint32_t persistType)
{
    switch (persistType) {
    case 0:
        return "Persist all features";
    case 1:
        return "Persist streamable only features";
    default:
        return "Persist all features except LUTs";
    }
}

const char* LoggingLevelText(int32_t level)
{
    switch (level) {
    case 1:
        return "Only messages marked with Info and Error will be logged";
    case 2:
        return "Only messages marked with Info, Error and Warning will be logged";
    case 3:
        return "Only messages marked with Info, Error, Warning and Debug will be logged";
    default:
        return "All messages will be logged (Info, Error, Warning, Debug, Trace)";
    }
}

const char* TypeName(uint32_t type)
{
    return type < kTypeCount ? kTypeNames[type] : kTypeNames[0];
}

uint32_t TypeFromName(const char* name)
{
    if (name == nullptr)
        return 0;
    for (uint32_t i = 0; i < kTypeCount; ++i) {
        if (std::strcmp(name, kTypeNames[i]) == 0)
            return i;
    }
    return 0;
}

bool HasNoValue(uint32_t type)
{
    return type < LrxFeatureDataInt || type > LrxFeatureDataBool;
}

std::string AccessText(bool readable, bool writable)
{
    if (readable)
        return writable ? "R/W" : "R";
    return writable ? "W" : "None";
}

std::string IntegerText(int64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

std::string FloatText(double value)
{
    char text[40];
    // Fewest digits first, so that ordinary values stay readable.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value)
            break;
    }
    return text;
}

const char* BoolText(bool value)
{
    return value ? "True" : "False";
}

int64_t ParseIntegerText(const char* text)
{
    if (text == nullptr)
        return 0;
    char* end = nullptr;
    errno = 0;
    if (std::strlen(text) > 2 && text[0] == '0' && text[1] == 'x') {
        const unsigned long long value = std::strtoull(text + 2, &end, 16);
        return end == text + 2 || errno != 0 ? 0 : static_cast<int64_t>(value);
    }
    const long long value = std::strtoll(text, &end, 10);
    return end == text || errno != 0 ? 0 : value;
}

double ParseFloatText(const char* text)
{
    if (text == nullptr)
        return 0.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    return end == text ? 0.0 : value;
}

bool ParseBoolText(const char* text)
{
    return text != nullptr && (std::strcmp(text, "true") == 0 || std::strcmp(text, "True") == 0 ||
                               std::strcmp(text, "TRUE") == 0);
}

bool HasFileExtension(const char* path, const char* extension, bool* hasDot)
{
    const char* dot = std::strrchr(path, '.');
    *hasDot = dot != nullptr;
    return dot != nullptr && std::strstr(dot, extension) != nullptr;
}

} // namespace lrx::settings
