/*
 * Collects the transport layer, interface, local device, remote device and streams that a settings
 * operation works on. AddModule puts the module of the application's handle in its place. Then
 * ResolveModules, for a save, or ResolveCamera, for a load, walks up its parents, asks the
 * directory for what is still absent and finally drops the kinds that are not wanted. The
 * directory hands out retained proxies, while the set keeps references of its own, so the
 * references of each lookup are either moved into the set or released after it.
 */
#include "SettingsModuleSet.h"

#include "DeviceModule.h"
#include "Global.h"
#include "HandleEncoding.h"
#include "InterfaceModule.h"
#include "LrxError.h"
#include "OpenCameraTable.h"
#include "Proxy.h"
#include "SettingsFormat.h"
#include "SettingsLogger.h"
#include "SystemModule.h"
#include "llk/AutoreleasePool.h"
#include "llk/ObjectList.h"
#include "llk/String.h"

#include <cstring>

namespace lrx::FeaturePersistence {

using Logging::Logger;

namespace {

constexpr int32_t kNotFound = -3;
constexpr int32_t kUnsupported = -10;

bool IdIs(pProxy* proxy, const std::string& id)
{
    // A null proxy or one without an identifier matches no id.
    return proxy && proxy->Identifier() && id == proxy->Identifier()->Text();
}

// Transport layers are known to a settings file by the producer's id, not by the registry's.
bool TransportLayerIdIs(ModuleDirectory& directory, pProxy* transportLayer, const std::string& id)
{
    return transportLayer && directory.TransportLayerIdOf(transportLayer) == id;
}

void ReleaseAll(std::vector<pProxy*>& proxies)
{
    for (pProxy* proxy : proxies)
        proxy->Release();
    proxies.clear();
}

// The proxies of a list, retained for the caller.
struct tRetainedList
{
    // Releasing in the destructor covers the early returns and also the throws for ambiguous
    // matches.
    ~tRetainedList() { ReleaseAll(proxies); }
    std::vector<pProxy*> proxies;
};

// The interface above a local device and the transport layer above that.
pProxy* InterfaceOf(pProxy* localDevice)
{
    return localDevice ? localDevice->Parent() : nullptr;
}

pProxy* TransportLayerOf(pProxy* localDevice)
{
    pProxy* itf = InterfaceOf(localDevice);
    return itf ? itf->Parent() : nullptr;
}

} // namespace

pProxy* LibraryModuleDirectory::RemoteDeviceOf(pProxy* localDevice)
{
    if (!localDevice || localDevice->ClassCode() != kClassDeviceProxy)
        return nullptr;
    // The cast is valid only after the class code test above.
    return mTable.Find(static_cast<DeviceProxy*>(localDevice));
}

int32_t LibraryModuleDirectory::StreamsOf(pProxy* remoteDevice, std::vector<pProxy*>* streams)
{
    // The table fills a vector of another pointer type, so the pointers are converted while being
    // copied; their references pass to the caller. On a failure *streams is left as it was.
    std::vector<EnableableProxy*> found;
    const int32_t code = mTable.CopyStreams(remoteDevice->Handle(), &found);
    if (code != 0)
        return code;
    streams->assign(found.begin(), found.end());
    return 0;
}

int32_t LibraryModuleDirectory::ListByClass(uint32_t classCode, std::vector<pProxy*>* proxies)
{
    // Without a context nothing is appended and the result is still 0, so the searches in
    // ModuleSet end with "not found".
    if (!mGlobal)
        return 0;
    llk::cAutoreleasePool pool;
    llk::cObjectList* list = llk::cObjectList::New(16, true);
    if (!list)
        return 2;
    if (const uint32_t code = mGlobal->ListByClass(classCode, list))
        return int32_t(code);
    for (uint32_t i = 0; i < list->Count(); ++i) {
        auto* proxy = static_cast<pProxy*>(list->ObjectAt(i));
        // The caller gets a reference of its own, independent of the temporary list.
        proxy->Retain();
        proxies->push_back(proxy);
    }
    return 0;
}

std::string LibraryModuleDirectory::TransportLayerIdOf(pProxy* transportLayer)
{
    // The class code is tested first because the proxy is then cast to cSystemProxy to ask for its
    // info.
    if (!transportLayer || transportLayer->ClassCode() != kClassSystemProxy)
        return {};
    LrxTransportLayerInfo info{};
    if (static_cast<cSystemProxy*>(transportLayer)->Info(&info) != 0 || !info.idString)
        return {};
    return info.idString;
}

uint32_t LibraryModuleDirectory::InterfaceTypeOf(pProxy* interfaceProxy)
{
    if (!interfaceProxy || interfaceProxy->ClassCode() != kClassInterfaceProxy)
        return 0;
    return static_cast<cInterfaceProxy*>(interfaceProxy)->InterfaceType();
}

ModuleSet::~ModuleSet()
{
    // The handle module usually sits in a second place too; each place holds a separate reference,
    // so both are released.
    for (pProxy** place : {&mHandleModule, &mTransportLayer, &mInterface, &mLocalDevice, &mRemoteDevice})
        Replace(place, nullptr);
    ReleaseAll(mStreams);
}

void ModuleSet::Replace(pProxy** place, pProxy* proxy)
{
    // Retaining before releasing keeps the proxy alive when it replaces itself, for example when
    // AddAbove meets a module that is already in its place.
    if (proxy)
        proxy->Retain();
    if (*place)
        (*place)->Release();
    *place = proxy;
}

void ModuleSet::SetStreams(std::vector<pProxy*> streams)
{
    ReleaseAll(mStreams);
    mStreams = std::move(streams);
}

void ModuleSet::LogError(const char* message)
{
    // The logger may be null, so it is tested before each use.
    if (mLogger && mLogger->Enabled(Logger::kError))
        mLogger->Write(Logger::kError, "%s", message);
}

int32_t ModuleSet::Add(pProxy* proxy)
{
    // A second proxy of the same class replaces the first, except for streams, which are appended
    // without a test for duplicates.
    switch (proxy->ClassCode()) {
    case kClassSystemProxy: Replace(&mTransportLayer, proxy); return 0;
    case kClassInterfaceProxy: Replace(&mInterface, proxy); return 0;
    case kClassDeviceProxy: Replace(&mLocalDevice, proxy); return 0;
    case kClassRemoteDeviceProxy: Replace(&mRemoteDevice, proxy); return 0;
    case kClassStreamProxy:
        proxy->Retain();
        mStreams.push_back(proxy);
        return 0;
    default: return kUnsupported;
    }
}

int32_t ModuleSet::AddModule(pProxy* proxy)
{
    if (!proxy)
        return kNotFound;
    const uint32_t classCode = proxy->ClassCode();
    const char* text = nullptr;
    switch (classCode) {
    case kClassSystemProxy: text = "transport layer handle provided"; break;
    case kClassInterfaceProxy: text = "interface handle provided"; break;
    case kClassDeviceProxy: text = "local device handle provided"; break;
    case kClassStreamProxy: text = "stream handle provided"; break;
    case kClassRemoteDeviceProxy: text = "remote device handle provided"; break;
    default: break;
    }
    if (text && mLogger && mLogger->Enabled(Logger::kInfo))
        mLogger->Write(Logger::kInfo, "%s", text);
    // On success the proxy is retained twice, once by its place and once as the handle module. The
    // caller's reference is therefore released below in both outcomes.
    int32_t result = Add(proxy);
    if (result == kUnsupported) {
        if (mLogger && mLogger->Enabled(Logger::kError))
            mLogger->Write(Logger::kError, "Unsupported handle type provided (proxy type id = %d)", int(classCode));
    } else {
        Replace(&mHandleModule, proxy);
    }
    proxy->Release();
    return result;
}

void ModuleSet::AddAbove(pProxy* proxy)
{
    // Starts at the parent, not at the proxy itself, and does nothing for null, which is the case
    // of a load without a handle.
    for (pProxy* above = proxy ? proxy->Parent() : nullptr; above; above = above->Parent())
        Add(above); // the API's own module above the transport layers takes no place
}

int32_t ModuleSet::ResolveModules(ModuleDirectory& directory, uint32_t flags)
{
    if (!mHandleModule)
        return kNotFound;
    AddAbove(mHandleModule);
    // Streams are looked up through the remote device, so a request for streams needs it even if
    // the remote device itself is not to be saved. It can be found only from a local device.
    if ((flags & (kModuleRemoteDevice | kModuleStream)) && !mRemoteDevice) {
        pProxy* remote = mLocalDevice ? directory.RemoteDeviceOf(mLocalDevice) : nullptr;
        if (!remote) {
            LogError("Could not find remote device and/or stream with the given handle");
            return kNotFound;
        }
        // Replace takes a reference of its own, so the one from the directory is given back.
        Replace(&mRemoteDevice, remote);
        remote->Release();
    }
    if ((flags & kModuleStream) && mStreams.empty()) {
        std::vector<pProxy*> streams;
        if (const int32_t code = directory.StreamsOf(mRemoteDevice, &streams))
            return code;
        SetStreams(std::move(streams));
    }
    const struct
    {
        uint32_t flag;
        pProxy** place;
        const char* missing;
    } places[] = {
        {kModuleTransportLayer, &mTransportLayer, "Could not find transport layer"},
        {kModuleInterface, &mInterface, "Could not find interface"},
        {kModuleLocalDevice, &mLocalDevice, "Could not find local device"},
        {kModuleRemoteDevice, &mRemoteDevice, "Could not find remote device"},
    };
    // Clearing comes last because the lookups above may have needed modules that were not asked
    // for. With a local device handle and flags 8, AddAbove fills in the interface and transport
    // layer, and this loop drops both and keeps the local device.
    for (const auto& p : places) {
        if (!(flags & p.flag)) {
            Replace(p.place, nullptr);
        } else if (!*p.place) {
            LogError(p.missing);
            return kNotFound;
        }
    }
    if (!(flags & kModuleStream)) {
        SetStreams({});
    } else if (mStreams.empty() && mLogger && mLogger->Enabled(Logger::kWarning)) {
        // An empty stream list is no error: the save goes on without stream elements.
        mLogger->Write(Logger::kWarning, "Streams should be persisted, but not streams could be found for the given handle");
    }
    return 0;
}

int32_t ModuleSet::ChooseLocalDevice(ModuleDirectory& directory, const OfferedModules& offered)
{
    // Picks the local device whose id is the camera's. Several devices can carry the same id, so a
    // candidate is compared with the current choice by transport layer id, then interface type,
    // then interface id; the first of these on which exactly one of the two matches decides.
    tRetainedList devices;
    if (const int32_t code = directory.ListByClass(kClassDeviceProxy, &devices.proxies))
        return code;
    pProxy* choice = nullptr;
    for (pProxy* candidate : devices.proxies) {
        if (!IdIs(candidate, offered.cameraId))
            continue;
        // If the file offers neither transport layer nor interface there is nothing to compare,
        // and the last device with the id in registration order is taken.
        if (!choice || (!offered.transportLayer && !offered.interface)) {
            choice = candidate;
            continue;
        }
        if (offered.transportLayer) {
            const bool previous = TransportLayerIdIs(directory, TransportLayerOf(choice), offered.transportLayerId);
            const bool current = TransportLayerIdIs(directory, TransportLayerOf(candidate), offered.transportLayerId);
            if (previous != current) {
                choice = current ? candidate : choice;
                continue;
            }
            // Both match the transport layer or neither does, and no interface is offered: the
            // earlier choice stays.
            if (!offered.interface)
                continue;
        }
        const bool previousType = InterfaceOf(choice) && directory.InterfaceTypeOf(InterfaceOf(choice)) == offered.interfaceType;
        const bool currentType =
            InterfaceOf(candidate) && directory.InterfaceTypeOf(InterfaceOf(candidate)) == offered.interfaceType;
        if (previousType != currentType) {
            choice = currentType ? candidate : choice;
            continue;
        }
        const bool previousId = IdIs(InterfaceOf(choice), offered.interfaceId);
        const bool currentId = IdIs(InterfaceOf(candidate), offered.interfaceId);
        if (previousId == currentId)
            throw LrxError(1, "could not distinguish between cameras with same id based on the provided info");
        choice = currentId ? candidate : choice;
    }
    if (!choice)
        return kNotFound;
    // The set retains the choice before the list releases its references on return. The interface
    // and transport layer are taken from the same camera, so the three places belong together.
    Replace(&mLocalDevice, choice);
    Replace(&mInterface, InterfaceOf(choice));
    Replace(&mTransportLayer, TransportLayerOf(choice));
    return 0;
}

int32_t ModuleSet::MatchStreams(ModuleDirectory& directory, const OfferedModules& offered)
{
    // Equal counts are matched by position without comparing ids. Otherwise the streams are
    // reordered to follow the file's ids.
    if (offered.streamIds.size() == mStreams.size())
        return 0; // the n-th element applies to the n-th stream
    if (mRemoteDevice) {
        std::vector<pProxy*> streams;
        if (const int32_t code = directory.StreamsOf(mRemoteDevice, &streams))
            return code;
        SetStreams(std::move(streams));
    }
    if (mStreams.size() < offered.streamIds.size())
        return kNotFound;
    size_t position = 0;
    for (const std::string& id : offered.streamIds) {
        // The search starts behind the streams already placed, so an id that occurs twice in the
        // file takes two different streams. With streams A, B, C and ids C, A the order becomes C,
        // A, B, and B is then released.
        size_t found = position;
        while (found < mStreams.size() && !IdIs(mStreams[found], id))
            ++found;
        if (found == mStreams.size())
            return kNotFound;
        pProxy* stream = mStreams[found];
        // Erase and insert only move the pointer; its reference stays with the set.
        mStreams.erase(mStreams.begin() + long(found));
        mStreams.insert(mStreams.begin() + long(position), stream);
        ++position;
    }
    while (mStreams.size() > position) {
        mStreams.back()->Release();
        mStreams.pop_back();
    }
    return 0;
}

int32_t ModuleSet::ResolveCamera(ModuleDirectory& directory, const OfferedModules& offered)
{
    // Modules above the handle count as found, and the searches below leave them in place.
    AddAbove(mHandleModule);
    if (!mLocalDevice) {
        if (offered.camera) {
            if (const int32_t code = ChooseLocalDevice(directory, offered))
                return code;
        } else if (!offered.streamIds.empty()) {
            // Stream ids alone do not lead to a camera: with no local device in the set and no
            // camera in the file the load stops here.
            return kNotFound;
        }
    }
    if (offered.camera && offered.cameraHasRemoteDevice && mLocalDevice && !mRemoteDevice) {
        pProxy* remote = directory.RemoteDeviceOf(mLocalDevice);
        if (!remote)
            return kNotFound;
        Replace(&mRemoteDevice, remote);
        remote->Release();
    }
    // Runs after the remote device is settled, since a differing stream count makes it read the
    // streams of that device again.
    if (const int32_t code = MatchStreams(directory, offered))
        return code;
    // Searches the registered proxies of a class for exactly one match. A second match throws
    // instead of letting registration order decide which module gets the settings.
    auto unique = [&](uint32_t classCode, pProxy** place, auto matches) -> int32_t {
        tRetainedList all;
        if (const int32_t code = directory.ListByClass(classCode, &all.proxies))
            return code;
        pProxy* found = nullptr;
        for (pProxy* proxy : all.proxies) {
            if (!matches(proxy))
                continue;
            if (found)
                throw LrxError(LrxErrorAmbiguous, "");
            found = proxy;
        }
        if (!found)
            return kNotFound;
        Replace(place, found);
        return 0;
    };
    // A transport layer already in place, from the handle's parents or the chosen camera, is kept
    // without comparing its id with the file's.
    if (offered.transportLayer && !mTransportLayer) {
        if (const int32_t code = unique(kClassSystemProxy, &mTransportLayer,
                                        [&](pProxy* p) {
                                            return TransportLayerIdIs(directory, p, offered.transportLayerId);
                                        }))
            return code;
    }
    if (offered.interface && !mInterface) {
        // With a transport layer known, only its own interfaces qualify, which keeps equal
        // interface ids under different producers apart.
        pProxy* transportLayer = mTransportLayer;
        if (const int32_t code = unique(kClassInterfaceProxy, &mInterface, [&](pProxy* p) {
                return (!transportLayer || p->Parent() == transportLayer) &&
                       directory.InterfaceTypeOf(p) == offered.interfaceType && IdIs(p, offered.interfaceId);
            }))
            return code;
    }
    // Drops what the file does not offer or was not requested, after the lookups that needed it. A
    // file with only a remote device still needs the local device to reach it, and loses it here.
    if (!offered.transportLayer)
        Replace(&mTransportLayer, nullptr);
    if (!offered.interface)
        Replace(&mInterface, nullptr);
    if (!offered.camera || !offered.cameraHasLocalDevice)
        Replace(&mLocalDevice, nullptr);
    if (!offered.camera || !offered.cameraHasRemoteDevice)
        Replace(&mRemoteDevice, nullptr);
    if (offered.streamIds.empty())
        SetStreams({});
    return 0;
}

} // namespace lrx::FeaturePersistence
