/*
 * Turns feature type codes and settings values into the texts of the settings document, and type
 * names back into codes. Both directions use one name table, so a written name is found again by
 * an exact, case-sensitive comparison. A code outside its table gets a fallback text and is never
 * used as an index.
 */
#include "SettingsFormat.h"

#include <cstring>

namespace lrx::FeaturePersistence {

namespace {

// The position is the type code, so reordering would change the meaning of stored names: "Int" is
// 1 and "None" is 8.
const char* const kTypeNames[] = {"Unknown", "Int", "Float", "Enum", "String", "Bool", "Command", "Raw", "None"};
constexpr uint32_t kTypeCount = sizeof kTypeNames / sizeof kTypeNames[0];

} // namespace

const char* const kMaxIterationsDescription =
    "How often implementation shall try to write values to specific feature (due to complex feature "
    "dependencies, multiple write operations are sometimes necessary)";

const char* FeatureTypeName(uint32_t dataType)
{
    return dataType < kTypeCount ? kTypeNames[dataType] : kTypeNames[0];
}

bool FeatureTypeFromName(const char* name, uint32_t* dataType)
{
    // Without a match *dataType keeps the caller's value.
    for (uint32_t code = 0; code < kTypeCount; ++code) {
        if (std::strcmp(name, kTypeNames[code]) == 0) {
            *dataType = code;
            return true;
        }
    }
    return false;
}

const char* PersistTypeDescription(uint32_t persistType)
{
    static const char* const kTexts[] = {"Persist all features", "Persist only streamable features",
                                         "Persist all features except LUTs"};
    return persistType < 3 ? kTexts[persistType] : "";
}

const char* LoggingLevelDescription(uint32_t level)
{
    static const char* const kTexts[] = {
        "None: logging is inactive", "Error: only Error messages are logged",
        "Debug: Error and Debug messages are logged", "Warn: Error, Debug and Warn messages are logged",
        "All: all messages will be logged (Info, Error, Warning, Debug, Trace)"};
    return level < 5 ? kTexts[level] : "";
}

} // namespace lrx::FeaturePersistence
