// LrxCameraSettingsSave and LrxCameraSettingsLoad. They run outside the call frame (no trace
// lines of their own) and reach the camera through the exported feature functions, so that the
// settings see the camera exactly as an application does.
#include "CallFrame.h"
#include "CameraSettings.h"
#include "LibraryGlobals.h"
#include "Proxy.h"
#include "SettingsCamera.h"
#include "SettingsFormat.h"
#include "SettingsLog.h"
#include "llk/AutoreleasePool.h"
#include "llk/String.h"

#include <string>

namespace {

constexpr uint32_t kCameraInfoSize = 48;

// The camera as the exported feature functions show it.
class cExportedCamera : public lrx::pSettingsCamera
{
public:
    explicit cExportedCamera(LrxHandle handle) : mHandle(handle) {}
    int32_t FeaturesList(LrxFeatureInfo* list, uint32_t length, uint32_t* count) override
    {
        return Counted(LrxFeaturesList(mHandle, list, length, count, sizeof(LrxFeatureInfo)));
    }
    int32_t ListAffected(const char* name, LrxFeatureInfo* list, uint32_t length, uint32_t* count) override
    {
        return Counted(LrxFeatureListAffected(mHandle, name, list, length, count, sizeof(LrxFeatureInfo)));
    }
    int32_t AccessQuery(const char* name, bool* readable, bool* writable) override
    {
        LrxBool r = 0, w = 0;
        const int32_t code = Counted(LrxFeatureAccessQuery(mHandle, name, &r, &w));
        *readable = r != 0;
        *writable = w != 0;
        return code;
    }
    int32_t IntGet(const char* name, int64_t* value) override
    {
        return Counted(LrxFeatureIntGet(mHandle, name, value));
    }
    int32_t IntSet(const char* name, int64_t value) override
    {
        return Counted(LrxFeatureIntSet(mHandle, name, value));
    }
    int32_t IntRange(const char* name, int64_t* minimum, int64_t* maximum) override
    {
        return Counted(LrxFeatureIntRangeQuery(mHandle, name, minimum, maximum));
    }
    int32_t IntIncrement(const char* name, int64_t* increment) override
    {
        return Counted(LrxFeatureIntIncrementQuery(mHandle, name, increment));
    }
    int32_t FloatGet(const char* name, double* value) override
    {
        return Counted(LrxFeatureFloatGet(mHandle, name, value));
    }
    int32_t FloatSet(const char* name, double value) override
    {
        return Counted(LrxFeatureFloatSet(mHandle, name, value));
    }
    int32_t EnumGet(const char* name, const char** entry) override
    {
        return Counted(LrxFeatureEnumGet(mHandle, name, entry));
    }
    int32_t EnumSet(const char* name, const char* entry) override
    {
        return Counted(LrxFeatureEnumSet(mHandle, name, entry));
    }
    int32_t EnumRange(const char* name, const char** entries, uint32_t length, uint32_t* count) override
    {
        return Counted(LrxFeatureEnumRangeQuery(mHandle, name, entries, length, count));
    }
    int32_t EnumIsAvailable(const char* name, const char* entry, bool* available) override
    {
        LrxBool a = 0;
        const int32_t code = Counted(LrxFeatureEnumIsAvailable(mHandle, name, entry, &a));
        *available = a != 0;
        return code;
    }
    int32_t StringGet(const char* name, char* buffer, uint32_t size, uint32_t* filled) override
    {
        return Counted(LrxFeatureStringGet(mHandle, name, buffer, size, filled));
    }
    int32_t StringSet(const char* name, const char* value) override
    {
        return Counted(LrxFeatureStringSet(mHandle, name, value));
    }
    int32_t BoolGet(const char* name, bool* value) override
    {
        LrxBool v = 0;
        const int32_t code = Counted(LrxFeatureBoolGet(mHandle, name, &v));
        *value = v != 0;
        return code;
    }
    int32_t BoolSet(const char* name, bool value) override
    {
        return Counted(LrxFeatureBoolSet(mHandle, name, value ? 1 : 0));
    }

    bool Lost() override
    {
        if (mFailures == 0)
            return false;
        char first[4];
        uint32_t read = 0;
        return LrxMemoryRead(mHandle, 0, sizeof first, first, &read) != 0;
    }

private:
    int32_t Counted(int32_t code)
    {
        mFailures += code != 0 ? 1 : 0;
        return code;
    }

    LrxHandle mHandle;
    uint32_t mFailures = 0; // calls that failed
};

using tSettingsStep = int32_t (*)(lrx::pSettingsCamera* camera, const lrx::tSettingsCameraIdentity& identity,
                                  const char* path, LrxFeaturePersistSettings* record,
                                  const char* logDirectory);

// Finds the open camera and its identity, then runs the step.
int32_t OnCamera(LrxHandle handle, const char* path, LrxFeaturePersistSettings* record, tSettingsStep step)
{
    lrx::pProxy* proxy = lrx::ResolveHandle(handle, lrx::eHandleRule::kCamera);
    if (proxy == nullptr)
        return LrxErrorInvalidHandle;
    llk::pObject* parent = proxy->Parent();
    // The camera's id string outlives the call: the proxy holds it and is held until the end.
    const char* id = parent != nullptr && parent->ClassCode() == llk::kClassString
                         ? static_cast<llk::cString*>(parent)->Text()
                         : nullptr;
    int32_t code = LrxErrorInvalidHandle;
    if (id != nullptr) {
        LrxCameraInfo info{};
        code = LrxCameraInfoQuery(id, &info, kCameraInfoSize);
        if (code == 0) {
            lrx::tSettingsCameraIdentity identity;
            identity.cameraId = id;
            identity.cameraName = info.cameraName;
            identity.modelName = info.modelName != nullptr ? info.modelName : "";
            identity.interfaceId = info.interfaceId;
            identity.serialNumber = info.serialNumber;
            // The settings log exists while the call trace is on.
            std::string directory;
            const bool log = lrx::LibraryGlobals().trace != nullptr;
            if (log && !lrx::PrivateLogDirectory(&directory)) {
                code = LrxErrorUnexpectedFault;
            } else {
                cExportedCamera camera(handle);
                code = step(&camera, identity, path, record, log ? directory.c_str() : nullptr);
            }
        }
    }
    proxy->Release();
    return code;
}

int32_t SettingsCall(LrxHandle handle, const char* path, LrxFeaturePersistSettings* settings, uint32_t size,
                     tSettingsStep step)
{
    if (!handle)
        return LrxErrorInvalidHandle;
    if (!path)
        return LrxErrorInvalidParameter;
    if (settings && size != lrx::settings::kRecordSize)
        return LrxErrorInvalidStructSize;
    if (lrx::CheckStarted() != 0)
        return LrxErrorNotStarted;
    LrxFeaturePersistSettings local = lrx::settings::Normalized(nullptr);
    int32_t code;
    {
        llk::cAutoreleasePool pool;
        code = OnCamera(handle, path, settings != nullptr ? settings : &local, step);
    }
    lrx::EndCall();
    return code;
}

} // namespace

extern "C" {

LrxErrorType LrxCameraSettingsSave(const LrxHandle cameraHandle, const char* filePath,
                                   LrxFeaturePersistSettings* pSettings, uint32_t sizeofSettings)
{
    return SettingsCall(cameraHandle, filePath, pSettings, sizeofSettings, lrx::SaveCameraSettings);
}

LrxErrorType LrxCameraSettingsLoad(const LrxHandle cameraHandle, const char* filePath,
                                   LrxFeaturePersistSettings* pSettings, uint32_t sizeofSettings)
{
    return SettingsCall(cameraHandle, filePath, pSettings, sizeofSettings, lrx::LoadCameraSettings);
}

} // extern "C"
