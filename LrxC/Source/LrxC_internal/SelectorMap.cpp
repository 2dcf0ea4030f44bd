/*
 * Splits a module's features into kept and ignored ones, then links the kept ones into a graph of
 * which feature selects which. ListFeatures fills the listing, and its kept pointers are the input
 * of SelectorMap::Build. Nodes point at the listing's records and the name index views the names
 * those records refer to, so the listing must outlive the map and its records must not be resized.
 */
#include "SelectorMap.h"

#include "Features.h"
#include "SettingsLogger.h"

#include <string>

namespace lrx::FeaturePersistence {

using Logging::Logger;

int32_t ListFeatures(IFeatures* features, Logger* logger, FeatureFilter filter, FeatureListing* listing)
{
    uint32_t count = 0;
    if (const int32_t code = features->FeaturesList(nullptr, 0, &count)) {
        if (logger->Enabled(Logger::kError))
            logger->Write(Logger::kError, "Could not list features (error = %s)", std::to_string(code).c_str());
        return code;
    }
    if (logger->Enabled(Logger::kInfo))
        logger->Write(Logger::kInfo, "%d features found", int(count));
    if (count == 0)
        return 0;
    listing->records.assign(count, LrxFeatureInfo{});
    uint32_t second = 0;
    if (const int32_t code = features->FeaturesList(listing->records.data(), count, &second))
        return code;
    // A list that shrank between the two calls, say from 10 to 9, would leave a blank record at
    // the end that the filter would take for a feature.
    if (second != count)
        return 4;
    if (!filter)
        filter = FilterForPersistType(0);
    for (LrxFeatureInfo& record : listing->records)
        (filter(record) ? listing->kept : listing->ignored).push_back(&record);
    return 0;
}

SelectorNode* SelectorMap::Find(std::string_view name) const
{
    const auto it = mByName.find(name);
    return it == mByName.end() ? nullptr : it->second;
}

bool SelectorMap::Build(const std::vector<LrxFeatureInfo*>& kept, IFeatures* features, Logger* logger)
{
    mNodes.clear();
    mByName.clear();
    // All nodes are made before any is linked, because a selector may be listed ahead of the
    // features it selects. Holding them by unique_ptr keeps their addresses fixed while the vector
    // grows. If a name occurs twice, the index keeps the first node.
    for (LrxFeatureInfo* info : kept) {
        mNodes.push_back(std::make_unique<SelectorNode>(SelectorNode{info, {}, {}}));
        mByName.emplace(info->name ? info->name : "", mNodes.back().get());
    }
    // A failed build leaves an empty map, but has-selected-features flags already cleared on
    // earlier records stay cleared.
    auto fail = [this] {
        mNodes.clear();
        mByName.clear();
        return false;
    };
    std::vector<LrxFeatureInfo> selected;
    for (const auto& node : mNodes) {
        LrxFeatureInfo* info = node->info;
        if (!info->hasSelectedFeatures)
            continue;
        const char* name = info->name;
        uint32_t count = 0;
        int32_t code = features->FeatureListSelected(name, nullptr, 0, &count);
        // A feature flagged as a selector that reports no selected features gets the same code as
        // a count that changes between the calls, and fails the whole build.
        if (code == 0 && count == 0)
            code = 4;
        if (code == 0) {
            selected.assign(count, LrxFeatureInfo{});
            uint32_t second = 0;
            code = features->FeatureListSelected(name, selected.data(), count, &second);
            if (code == 0 && second != count)
                code = 4;
        }
        if (code != 0) {
            if (logger->Enabled(Logger::kError))
                logger->Write(Logger::kError, "Error listing the selected features of '%s': %s", name,
                              std::to_string(code).c_str());
            return fail();
        }
        bool found = false;
        for (const LrxFeatureInfo& feature : selected) {
            const std::string_view featureName(feature.name ? feature.name : "");
            if (featureName == name) {
                if (logger->Enabled(Logger::kError))
                    logger->Write(Logger::kError, "Feature '%s' selects itself", name);
                return fail();
            }
            // Both directions are added together, so the two lists mirror each other. If A selects
            // B and C and only B is kept, A's selected list holds B, B's selectors hold A, and C
            // is merely logged.
            if (SelectorNode* target = Find(featureName)) {
                node->selected.push_back(target);
                target->selectors.push_back(node.get());
                found = true;
            } else if (logger->Enabled(Logger::kInfo)) {
                logger->Write(Logger::kInfo, "feature '%s': selected feature '%s' will not be listed in output", name,
                              feature.name ? feature.name : "");
            }
        }
        if (!found) {
            if (logger->Enabled(Logger::kInfo))
                logger->Write(Logger::kInfo,
                              "All features selected by feature '%s' are ignored; no <Selector> element written to "
                              "the output file for this feature",
                              name);
            // This writes through to the caller's listing record, so later users of the listing
            // see a plain feature.
            info->hasSelectedFeatures = 0;
        }
    }
    return true;
}

} // namespace lrx::FeaturePersistence
