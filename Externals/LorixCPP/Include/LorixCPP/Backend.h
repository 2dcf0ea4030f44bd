// The seam below the class-based API: a camera system the API runs over. The
// default backend drives libLorixC.so; tests start the API over a simulated one
// (LorixSystem::Startup with a backend). Every call answers an LrxErrorType.
#pragma once

#include "LorixCPP/Types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace KPX {
namespace LrxAPI {

struct CameraDescription
{
    std::string id;
    std::string name;
    std::string serialNumber;
    std::string interfaceId;
    LrxInterfaceType interfaceType = LrxInterfaceUnknown;
};

struct EnumEntryDescription
{
    std::string name;
    long long value = 0;
};

struct FeatureDescription
{
    std::string name;
    std::string displayName;
    std::string category;
    LrxFeatureDataType dataType = LrxFeatureDataUnknown;
    LrxFeatureFlagsType flags = 0;
    std::vector<EnumEntryDescription> entries;  // enumerations only
};

// One camera. Calls may come from any thread; the backend serialises them itself.
class LRXCPP_API CameraBackend
{
public:
    // Reports that a watched feature may have changed; may run on any thread,
    // also inside a setter of this backend. It must not call back into the backend.
    typedef std::function<void(const std::string& name)> ChangeHandler;

    virtual ~CameraBackend();
    // Set once, before the first Open.
    virtual void SetChangeHandler(ChangeHandler handler) = 0;

    virtual LrxErrorType Open(LrxAccessModeType mode) = 0;
    virtual LrxErrorType Close() = 0;
    virtual LrxErrorType ListFeatures(std::vector<FeatureDescription>& features) = 0;

    virtual LrxErrorType GetAccess(const std::string& name, bool& readable, bool& writable) = 0;
    virtual LrxErrorType GetInt(const std::string& name, long long& value) = 0;
    virtual LrxErrorType SetInt(const std::string& name, long long value) = 0;
    virtual LrxErrorType GetIntRange(const std::string& name, long long& minimum, long long& maximum) = 0;
    virtual LrxErrorType GetIntIncrement(const std::string& name, long long& increment) = 0;
    virtual LrxErrorType GetFloat(const std::string& name, double& value) = 0;
    virtual LrxErrorType SetFloat(const std::string& name, double value) = 0;
    virtual LrxErrorType GetFloatRange(const std::string& name, double& minimum, double& maximum) = 0;
    // 0 when the feature has no increment.
    virtual LrxErrorType GetFloatIncrement(const std::string& name, double& increment) = 0;
    virtual LrxErrorType GetBool(const std::string& name, bool& value) = 0;
    virtual LrxErrorType SetBool(const std::string& name, bool value) = 0;
    virtual LrxErrorType GetString(const std::string& name, std::string& value) = 0;
    virtual LrxErrorType SetString(const std::string& name, const std::string& value) = 0;
    virtual LrxErrorType GetEnum(const std::string& name, std::string& entry) = 0;
    virtual LrxErrorType SetEnum(const std::string& name, const std::string& entry) = 0;
    virtual LrxErrorType GetEnumEntries(const std::string& name, std::vector<EnumEntryDescription>& entries) = 0;
    virtual LrxErrorType IsEnumEntryAvailable(const std::string& name, const std::string& entry,
                                              bool& available) = 0;
    virtual LrxErrorType GetRaw(const std::string& name, std::vector<unsigned char>& bytes) = 0;
    virtual LrxErrorType SetRaw(const std::string& name, const unsigned char* bytes, size_t size) = 0;
    virtual LrxErrorType RunCommand(const std::string& name) = 0;
    // A backend whose commands finish within RunCommand keeps this default.
    virtual LrxErrorType IsCommandDone(const std::string& name, bool& done);
    // Starts or stops reporting changes of the feature through the change handler.
    virtual LrxErrorType Watch(const std::string& name, bool enable) = 0;
};

// The camera system.
class LRXCPP_API SystemBackend
{
public:
    virtual ~SystemBackend();
    // listChanged may be called from any thread while started when the camera
    // list may have changed; the API then lists the cameras again.
    virtual LrxErrorType Startup(std::function<void()> listChanged) = 0;
    virtual void Shutdown() = 0;
    virtual LrxErrorType ListCameras(std::vector<CameraDescription>& cameras) = 0;
    // A closed connection to the listed camera of that ID.
    virtual LrxErrorType CreateCamera(const CameraDescription& camera, std::shared_ptr<CameraBackend>& backend) = 0;
    // How often, in milliseconds, the API lists the cameras while camera-list
    // observers are registered (for systems that do not report changes).
    virtual unsigned int ListPollPeriod() const = 0;
};

} // namespace LrxAPI
} // namespace KPX
