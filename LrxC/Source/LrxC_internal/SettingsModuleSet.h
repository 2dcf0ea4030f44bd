// lrx::FeaturePersistence::ModuleSet: the modules one settings save or load works on, found from
// the module the application names by its handle: for a save by the module persist flags, for a
// load by what the settings file offers (also with no handle at all).
//
// Ownership: the set retains every proxy it holds and releases them when it is destroyed.
// Threads: one operation on the caller's thread; the directory reads the registry and the
// open-camera table under their own locks.
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <string>
#include <vector>

namespace lrx {
class pProxy;
class cGlobal;
class OpenCameraTable;
} // namespace lrx
namespace lrx::Logging {
class Logger;
}

namespace lrx::FeaturePersistence {

// What a settings file offers, noted for the requested module kinds only.
struct OfferedModules
{
    bool transportLayer = false;
    std::string transportLayerId, transportLayerModel;
    bool interface = false;
    std::string interfaceId;
    uint32_t interfaceType = 0;
    bool camera = false;
    std::string cameraId, cameraModel;
    bool cameraHasLocalDevice = false, cameraHasRemoteDevice = false;
    std::vector<std::string> streamIds; // in document order
};

// The lookups the set needs from the library: the open cameras and the registered proxies.
class ModuleDirectory
{
public:
    virtual ~ModuleDirectory() = default;
    // The remote device of the open camera whose local device this is, retained, or none.
    virtual pProxy* RemoteDeviceOf(pProxy* localDevice) = 0;
    // The streams of the open camera of this remote device, retained: 0, 5 when not open.
    virtual int32_t StreamsOf(pProxy* remoteDevice, std::vector<pProxy*>* streams) = 0;
    // Every registered proxy of the class, retained, in registration order: 0 or 2.
    virtual int32_t ListByClass(uint32_t classCode, std::vector<pProxy*>* proxies) = 0;
    // The interface type code of an interface proxy.
    virtual uint32_t InterfaceTypeOf(pProxy* interfaceProxy) = 0;
    // The id a settings file stores for a transport layer (the producer's TL_INFO_ID), or empty.
    virtual std::string TransportLayerIdOf(pProxy* transportLayer) = 0;
};

// The directory over the library's open-camera table and context.
class LibraryModuleDirectory final : public ModuleDirectory
{
public:
    LibraryModuleDirectory(OpenCameraTable& table, cGlobal* global) : mTable(table), mGlobal(global) {}
    pProxy* RemoteDeviceOf(pProxy* localDevice) override;
    int32_t StreamsOf(pProxy* remoteDevice, std::vector<pProxy*>* streams) override;
    int32_t ListByClass(uint32_t classCode, std::vector<pProxy*>* proxies) override;
    uint32_t InterfaceTypeOf(pProxy* interfaceProxy) override;
    std::string TransportLayerIdOf(pProxy* transportLayer) override;

private:
    OpenCameraTable& mTable;
    cGlobal* mGlobal;
};

class ModuleSet
{
public:
    explicit ModuleSet(Logging::Logger* logger) : mLogger(logger) {}
    ~ModuleSet();
    ModuleSet(const ModuleSet&) = delete;
    ModuleSet& operator=(const ModuleSet&) = delete;

    // By class code the proxy takes its place (retained; a stream is appended): 0, or -10 for a
    // class that takes no part in settings.
    int32_t Add(pProxy* proxy);
    // Takes over the caller's reference: -3 without a proxy, -10 for an unsupported class, else
    // the proxy becomes the handle module.
    int32_t AddModule(pProxy* proxy);
    // Completes the set for a save: 0, -3 when a module the flags ask for is missing, or the
    // directory's code.
    int32_t ResolveModules(ModuleDirectory& directory, uint32_t flags);
    // Completes the set for a load: 0, -3, or the directory's code; throws lrx::LrxError 1 (two
    // cameras the file cannot tell apart) and -39 (two transport layers or interfaces match).
    int32_t ResolveCamera(ModuleDirectory& directory, const OfferedModules& offered);

    pProxy* HandleModule() const { return mHandleModule; }
    pProxy* TransportLayer() const { return mTransportLayer; }
    pProxy* Interface() const { return mInterface; }
    pProxy* LocalDevice() const { return mLocalDevice; }
    pProxy* RemoteDevice() const { return mRemoteDevice; }
    const std::vector<pProxy*>& Streams() const { return mStreams; }

private:
    void AddAbove(pProxy* proxy);
    void Replace(pProxy** place, pProxy* proxy);
    void SetStreams(std::vector<pProxy*> streams);
    int32_t ChooseLocalDevice(ModuleDirectory& directory, const OfferedModules& offered);
    int32_t MatchStreams(ModuleDirectory& directory, const OfferedModules& offered);
    void LogError(const char* message);

    Logging::Logger* mLogger;
    pProxy* mHandleModule = nullptr; // retained on its own: it may leave its place
    pProxy* mTransportLayer = nullptr;
    pProxy* mInterface = nullptr;
    pProxy* mLocalDevice = nullptr;
    pProxy* mRemoteDevice = nullptr;
    std::vector<pProxy*> mStreams;
};

} // namespace lrx::FeaturePersistence
