// The load of one module's features (request tag 22): passes over the module's element until
// nothing changes or the pass limit is reached, then a check pass that only counts differences.
#include "Actor.h"
#include "DeserializationVisitor.h"
#include "Features.h"
#include "PosixLocaleScope.h"
#include "SelectorMap.h"
#include "SettingsDeserializer.h"
#include "SettingsLogger.h"
#include "SettingsRequests.h"

namespace lrx {

using namespace FeaturePersistence;
using Logging::Logger;

// Returns 0 as soon as one pass changes nothing, 7 when the selector map cannot be built, the
// listing's own code when that fails, and LrxErrorIncomplete when differences remain after the
// passes are used up.
int32_t pActor::ApplyFeatureSettings(LoadRequestContext* request, IFeatures* features, uint32_t moduleKind)
{
    PosixLocaleScope posix;
    Logger* logger = request->logger;
    FeatureListing listing;
    if (const int32_t code = ListFeatures(features, logger, request->filter, &listing))
        return code;
    if (listing.kept.empty())
        return 0;
    SelectorMap map;
    if (!map.Build(listing.kept, features, logger))
        return 7;
    DeserializationVisitor visitor(features, map, logger, moduleKind);
    // A request limit of 0 means the reader's own limit; if that is 0 too, the loop is skipped and
    // the check pass alone decides.
    uint32_t passes = request->passLimit ? request->passLimit : request->reader->MaxIterations();
    while (passes > 0) {
        // The visitor lives across the passes, so its count must be cleared before each visit or
        // the loop would never see a quiet pass.
        visitor.modifications = 0;
        request->reader->VisitCurrentModule(&visitor);
        if (logger->Enabled(Logger::kInfo))
            logger->Write(Logger::kInfo, "%d modifications with %d iterations remaining", int(visitor.modifications),
                          int(passes));
        if (visitor.modifications == 0)
            return 0;
        --passes;
    }
    // The last permitted pass may have changed something and still left everything right; one more
    // visit with apply off tells whether it did.
    visitor.apply = false;
    visitor.modifications = 0;
    request->reader->VisitCurrentModule(&visitor);
    if (visitor.modifications == 0)
        return 0;
    if (logger->Enabled(Logger::kWarning))
        logger->Write(Logger::kWarning, "%d unexpected values remaining after finishing all iterations",
                      int(visitor.modifications));
    return LrxErrorIncomplete;
}

} // namespace lrx
