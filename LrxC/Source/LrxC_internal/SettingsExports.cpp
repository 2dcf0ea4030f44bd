// LrxSettingsSave and LrxSettingsLoad: no trace lines; the gate comes before the refusal.
#include "CallFrame.h"

using namespace lrx;

namespace {

int32_t SettingsCall(uint32_t refusals)
{
    return RunCall(kRefuseNone, NoChecks, [refusals] {
        if (Refuses(refusals))
            return int32_t(LrxErrorInvalidCall);
        return NotBuiltYet();
    });
}

} // namespace

LrxErrorType LrxSettingsSave(const LrxHandle handle, const char* filePath, const LrxFeaturePersistSettings* settings,
                             uint32_t sizeofSettings)
{
    (void)handle, (void)filePath, (void)settings, (void)sizeofSettings;
    // A save waits for every module it reads, among them the one whose invalidation callback
    // may be the caller.
    return SettingsCall(kRefuseInvalidation | kRefuseChunk);
}

LrxErrorType LrxSettingsLoad(const LrxHandle handle, const char* filePath, const LrxFeaturePersistSettings* settings,
                             uint32_t sizeofSettings)
{
    (void)handle, (void)filePath, (void)settings, (void)sizeofSettings;
    return SettingsCall(kRefuseChunk);
}
