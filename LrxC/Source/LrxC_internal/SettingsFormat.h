// Names and codes shared by the settings document's writer and reader.
#pragma once

#include <cstdint>

namespace lrx::FeaturePersistence {

// Module kind bits of a document, equal to the module persist flags of a settings record.
constexpr uint32_t kModuleTransportLayer = 1, kModuleInterface = 2, kModuleRemoteDevice = 4,
                   kModuleLocalDevice = 8, kModuleStream = 16;

// "Unknown" for codes above 8.
const char* FeatureTypeName(uint32_t dataType);
// True with the code for one of the nine exact names.
bool FeatureTypeFromName(const char* name, uint32_t* dataType);

// Descriptions written beside the values of the settings element.
const char* PersistTypeDescription(uint32_t persistType);
const char* LoggingLevelDescription(uint32_t level);
extern const char* const kMaxIterationsDescription;

} // namespace lrx::FeaturePersistence
