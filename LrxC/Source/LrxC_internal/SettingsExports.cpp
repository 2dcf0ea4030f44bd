// LrxSettingsSave and LrxSettingsLoad: no trace lines; the gate comes before the refusal.
#include "CallFrame.h"
#include "SettingsOperations.h"

using namespace lrx;

namespace {

template <typename Body> int32_t SettingsCall(uint32_t refusals, Body body)
{
    return RunCall(kRefuseNone, NoChecks, [refusals, &body] {
        if (Refuses(refusals))
            return int32_t(LrxErrorInvalidCall);
        return body();
    });
}

} // namespace

LrxErrorType LrxSettingsSave(const LrxHandle handle, const char* filePath, const LrxFeaturePersistSettings* settings,
                             uint32_t sizeofSettings)
{
    // A save waits for every module it reads, among them the one whose invalidation callback
    // may be the caller.
    return SettingsCall(kRefuseInvalidation | kRefuseChunk,
                        [&] { return SaveSettings(handle, filePath, settings, sizeofSettings); });
}

LrxErrorType LrxSettingsLoad(const LrxHandle handle, const char* filePath, const LrxFeaturePersistSettings* settings,
                             uint32_t sizeofSettings)
{
    return SettingsCall(kRefuseChunk, [&] { return LoadSettings(handle, filePath, settings, sizeofSettings); });
}
