// What a settings operation hands to each module's actor for the save (tag 21) or load (tag 22)
// of the module's features (pActor::SaveFeatures, pActor::ApplyFeatureSettings).
//
// Threads: filled on the caller's thread, read on the actor's worker while the caller waits.
#pragma once

#include "SettingsFeatureFilter.h"

#include <cstdint>

namespace lrx::Logging {
class Logger;
}

namespace lrx::FeaturePersistence {

class SettingsSerializer;
class SettingsDeserializer;

struct SaveRequestContext
{
    SettingsSerializer* writer = nullptr; // standing inside the module's element
    Logging::Logger* logger = nullptr;
    FeatureFilter filter = nullptr; // none: the filter of persist type 0
    uint32_t unread = 0;            // values the saves could not read or set, added up by the actors
};

struct LoadRequestContext
{
    SettingsDeserializer* reader = nullptr; // standing on the module's element
    FeatureFilter filter = nullptr;
    Logging::Logger* logger = nullptr;
    uint32_t passLimit = 0; // 0: the document's "MaxIterations"
};

} // namespace lrx::FeaturePersistence
