// Which features a settings save or load persists, chosen by the persist type of the settings
// record: 0 all features, 1 only streamable features, 2 all features except LUTs.
#pragma once

#include "LrxC.h"

#include <cstdint>

namespace lrx::FeaturePersistence {

// True when the feature is persisted.
using FeatureFilter = bool (*)(const LrxFeatureInfo& info);

// The filter of persist types 0 to 2; the filter of 0 for any other value.
FeatureFilter FilterForPersistType(uint32_t persistType);
// The names never persisted unless they select other features (access, serial port and user
// set control features).
bool IsNeverPersisted(const char* name);

} // namespace lrx::FeaturePersistence
