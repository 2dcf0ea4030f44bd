// The features of one module as a settings save or load sees them: the listed information
// records split by the filter into kept and ignored ones, and the selector map of the kept ones
// (which feature selects which).
//
// Threads: the actor's worker of one save or load run; everything lives for that run.
#pragma once

#include "LrxC.h"
#include "SettingsFeatureFilter.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lrx {
class IFeatures;
}
namespace lrx::Logging {
class Logger;
}

namespace lrx::FeaturePersistence {

struct FeatureListing
{
    std::vector<LrxFeatureInfo> records; // the run's own copies
    std::vector<LrxFeatureInfo*> kept;   // in listing order
    std::vector<LrxFeatureInfo*> ignored;
};

// Lists the module's features twice (count, then records) and applies the filter (persist type
// 0's without one): 0 (also for no features at all), the listing's code, or 4 when the second
// count differs.
int32_t ListFeatures(IFeatures* features, Logging::Logger* logger, FeatureFilter filter, FeatureListing* listing);

struct SelectorNode
{
    LrxFeatureInfo* info;
    std::vector<SelectorNode*> selectors; // kept features selecting this one, in the order found
    std::vector<SelectorNode*> selected;  // kept features this one selects, in the reported order
};

class SelectorMap
{
public:
    // One node per kept record; false (after logging) when a selector's features cannot be
    // listed or a feature selects itself. A selector none of whose selected features is kept
    // loses its has-selected-features flag.
    bool Build(const std::vector<LrxFeatureInfo*>& kept, IFeatures* features, Logging::Logger* logger);

    SelectorNode* Find(std::string_view name) const;
    const std::vector<std::unique_ptr<SelectorNode>>& Nodes() const { return mNodes; }

private:
    std::vector<std::unique_ptr<SelectorNode>> mNodes;
    std::unordered_map<std::string_view, SelectorNode*> mByName;
};

} // namespace lrx::FeaturePersistence
