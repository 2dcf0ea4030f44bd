/*
 * Answers the camera exports by combining the shared camera list with direct questions to the
 * interfaces. Each enumeration runs under the camera refresh mutex, and the lookup that must match
 * it happens before the mutex is released. When the list does not settle a query, an extended
 * identifier picks one interface; failing that, the identifier goes to every GigE Vision interface
 * in parallel. Opening moves from the narrowest choice to the widest and closes surplus successes.
 * Closing works on the open-camera table first and then on the open mark in the list.
 */
#include "CameraQueries.h"

#include "Aggregate.h"
#include "CameraInfoList.h"
#include "CameraLookup.h"
#include "CameraOpener.h"
#include "ExtendedCameraId.h"
#include "Global.h"
#include "HandleEncoding.h"
#include "InterfaceModule.h"
#include "OpenCameraTable.h"
#include "ParallelTasks.h"
#include "Proxy.h"

#include "llk/ObjectList.h"
#include "llk/String.h"

#include <cstring>
#include <string>
#include <vector>

namespace lrx {

namespace {

constexpr uint32_t kGigEVisionTransport = 1;
// An internal code of the probing: the camera answers but permits no access.
constexpr int32_t kNoPermittedAccess = 105;

// Keeps the order of the list, which decides between several successes later: the first one wins.
// A null list gives an empty vector.
std::vector<cInterfaceProxy*> GigEInterfaces(llk::cObjectList* list)
{
    std::vector<cInterfaceProxy*> kept;
    for (uint32_t i = 0; list && i < list->Count(); ++i) {
        auto* interface = static_cast<cInterfaceProxy*>(list->ObjectAt(i));
        if (interface->InterfaceType() == kGigEVisionTransport)
            kept.push_back(interface);
    }
    return kept;
}

// The part is a pointer and a length, so the lengths must agree before the bytes are compared;
// otherwise "eth1" would match the start of "eth10". A null text matches nothing.
bool PartIs(const tIdPart& part, const char* text)
{
    return text && std::strlen(text) == part.length && std::memcmp(part.text, text, part.length) == 0;
}

// The interface of the list named by the extended identifier's first two parts, or none; the
// device part goes to `device`.
cInterfaceProxy* InterfaceOfExtendedId(const std::vector<cInterfaceProxy*>& interfaces, const char* id,
                                       std::string* device)
{
    tIdPart transportLayer, interfacePart, devicePart;
    if (!ParseExtendedCameraId(id, &transportLayer, &interfacePart, &devicePart))
        return nullptr;
    // An interface counts only if its parent matches too, so an equal interface name under another
    // transport layer is not taken. `device` is written only on a match.
    for (cInterfaceProxy* interface : interfaces) {
        const pProxy* parent = interface->Parent();
        if (PartIs(interfacePart, interface->RegistryId()) && parent && PartIs(transportLayer, parent->RegistryId())) {
            device->assign(devicePart.text, devicePart.length);
            return interface;
        }
    }
    return nullptr;
}

std::vector<cInterfaceProxy*> AllInterfaces(llk::cObjectList* list)
{
    std::vector<cInterfaceProxy*> all;
    for (uint32_t i = 0; list && i < list->Count(); ++i)
        all.push_back(static_cast<cInterfaceProxy*>(list->ObjectAt(i)));
    return all;
}

// One of the two bits is enough, and the access mode the caller asks for plays no part here.
bool PermitsAccess(const LrxCameraInfo& record)
{
    return (record.permittedAccess & (LrxAccessModeFull | LrxAccessModeRead)) != 0;
}

// A CameraOpener holds the state of a single attempt, so each call makes its own; this lets
// parallel tasks open on several interfaces at once. A success is entered into the shared table
// and the shared list.
int32_t OpenOn(cInterfaceProxy* interface, const char* deviceId, uint32_t accessMode, LrxHandle* camera)
{
    CameraOpener opener;
    auto* aggregate = static_cast<cAggregate*>(interface->Host());
    return opener.Open(deviceId, interface, interface->GenTLHandle(), aggregate, GetGlobal(), &OpenCameras(),
                       accessMode, camera, &Cameras());
}

// Fills the handle fields of a record found on the interface.
int32_t Complete(cInterfaceProxy* interface, LrxCameraInfo* info)
{
    // The identifier in the record must already be filled, as it is the key for the open-camera
    // lookup. An open camera reports no permitted access; for one that is not open, the stream and
    // local device fields are zeroed.
    int32_t code = 0;
    if (pProxy* open = FindOpenCamera(interface, info->idString)) {
        code = FillOpenCameraHandles(open, info);
        info->permittedAccess = 0;
    } else {
        info->streamCount = 0;
        info->streamHandles = nullptr;
        info->localDeviceHandle = 0;
    }
    info->interfaceHandle = interface->Handle();
    info->transportLayerHandle = interface->Parent() ? interface->Parent()->Handle() : 0;
    return code;
}

} // namespace

// With null records only the count is answered. If CopyOut answers 3, a length of 5 leaves the
// last two records zeroed, while a length of 2 gives LrxErrorMoreData with *found at 3, so the
// caller knows the size to come back with.
int32_t CamerasListImpl(LrxCameraInfo* records, uint32_t length, uint32_t* found)
{
    // Held over refresh and copy, so that no other refresh under this mutex changes the list in
    // between.
    std::lock_guard<std::mutex> refreshing(CameraRefreshMutex());
    const int32_t code = RefreshCameraList(nullptr);
    if (code != 0)
        return code;
    const uint32_t count = Cameras().CopyOut(records, length);
    *found = count;
    if (!records)
        return 0;
    if (count < length)
        std::memset(records + count, 0, (length - count) * sizeof(LrxCameraInfo));
    return length < count ? LrxErrorMoreData : 0;
}

int32_t CameraInfoQueryImpl(const char* id, LrxCameraInfo* info)
{
    // A camera already listed is refreshed alone, without a full enumeration. Only code 5 leads on
    // to the search below; every other code, 0 included, is final.
    if (Cameras().FindById(id, info)) {
        const int32_t code = RefreshCameraInfo(info);
        if (code != 5)
            return code;
    }
    llk::cObjectList* list = nullptr;
    {
        // The scope ends before the interfaces are searched, so their answers do not hold up other
        // enumerations.
        std::lock_guard<std::mutex> refreshing(CameraRefreshMutex());
        const int32_t code = RefreshCameraList(&list);
        if (code != 0)
            return code;
        if (Cameras().FindById(id, info))
            return 0;
    }
    const std::vector<cInterfaceProxy*> interfaces = GigEInterfaces(list);
    if (interfaces.empty())
        return LrxErrorNotFound;
    std::string device;
    cInterfaceProxy* chosen = InterfaceOfExtendedId(interfaces, id, &device);
    LrxCameraInfo record{};
    // A failure of the named interface is not final: with `chosen` cleared, all GigE Vision
    // interfaces are asked for the whole identifier.
    if (chosen && chosen->CameraInfoById(device.c_str(), &record) != 0)
        chosen = nullptr;
    if (!chosen) {
        struct tAnswer
        {
            // Starts as a failure, so a slot that was never written cannot be taken for an answer.
            int32_t code = 4;
            LrxCameraInfo record{};
        };
        std::vector<tAnswer> answers(interfaces.size());
        // Each task writes only the slot of its own index, so no lock is needed, but the vector
        // must keep its size until all tasks are done.
        RunParallelTasks(interfaces.size(), [&](size_t i) {
            answers[i].code = interfaces[i]->CameraInfoById(id, &answers[i].record);
        });
        // Takes the lowest index, not the quickest answer, so the choice does not depend on thread
        // timing.
        for (size_t i = 0; i < answers.size() && !chosen; ++i)
            if (answers[i].code == 0) {
                chosen = interfaces[i];
                record = answers[i].record;
            }
        if (!chosen)
            return LrxErrorNotFound;
    }
    *info = record;
    return Complete(chosen, info);
}

int32_t CameraInfoQueryByHandleImpl(LrxHandle handle, LrxCameraInfo* info)
{
    cGlobal* context = GetGlobal();
    if (!context)
        return 4;
    pProxy* remote = nullptr;
    const uint32_t kind = HandleKind(handle);
    // A local device handle is matched against the parents of the registered remote devices, so it
    // is found only while its remote device is registered. A remote device handle is looked up
    // directly.
    if (kind == kKindLocalDevice) {
        llk::cObjectList* remotes = llk::cObjectList::New(4, true);
        if (!remotes || context->ListByClass(kClassRemoteDeviceProxy, remotes) != 0)
            return 2;
        for (uint32_t i = 0; i < remotes->Count() && !remote; ++i) {
            auto* candidate = static_cast<pProxy*>(remotes->ObjectAt(i));
            if (candidate->Parent() && candidate->Parent()->Handle() == handle)
                remote = candidate;
        }
    } else if (kind == kKindRemoteDevice) {
        if (pRegistrant* found = context->GetByHandleAndClass(kClassRemoteDeviceProxy, handle)) {
            found->Autorelease();
            remote = static_cast<pProxy*>(found);
        }
    }
    if (!remote)
        return LrxErrorInvalidHandle;
    std::string extended;
    int32_t code = ExtendedIdOfLocalDevice(remote->Parent(), &extended);
    if (code != 0)
        return code == 5 ? LrxErrorInvalidHandle : code;
    if (!Cameras().FindByIdLocked(extended.c_str(), info))
        return LrxErrorInvalidHandle;
    // Cleared as Complete does for an open camera.
    info->permittedAccess = 0;
    return RefreshCameraInfo(info);
}

int32_t CameraOpenImpl(const char* id, uint32_t accessMode, LrxHandle* camera)
{
    llk::cObjectList* list = nullptr;
    LrxCameraInfo known{};
    bool isKnown = false;
    {
        std::lock_guard<std::mutex> refreshing(CameraRefreshMutex());
        const int32_t code = RefreshCameraList(&list);
        if (code != 0)
            return code;
        isKnown = Cameras().FindById(id, &known);
    }
    const std::vector<cInterfaceProxy*> all = AllInterfaces(list);
    int32_t code = 0;

    // A camera the list knows: on its own interface.
    if (isKnown) {
        // If the interface is gone or no longer answers for the camera, probing is skipped and
        // control goes straight to opening everywhere.
        cInterfaceProxy* interface = InterfaceOfHandle(known.interfaceHandle);
        LrxCameraInfo record{};
        if (interface && interface->CameraInfoById(known.idString, &record) == 0)
            return OpenOn(interface, record.idString, accessMode, camera);
    } else {
        std::string device;
        if (cInterfaceProxy* interface = InterfaceOfExtendedId(all, id, &device)) {
            bool goOn = interface->UpdateDeviceList() == 0;
            // On GigE Vision the opening is tried without asking for a record, and its result ends
            // the call. Other interface types are asked first, and a camera permitting neither
            // full nor read access is refused before any opening.
            if (goOn && interface->InterfaceType() == kGigEVisionTransport) {
                code = OpenOn(interface, device.c_str(), accessMode, camera);
                return code == GC_ERR_ACCESS_DENIED ? LrxErrorInvalidAccess : code;
            }
            LrxCameraInfo record{};
            if (goOn && interface->CameraInfoById(device.c_str(), &record) == 0) {
                if (!PermitsAccess(record))
                    return LrxErrorInvalidAccess;
                return OpenOn(interface, device.c_str(), accessMode, camera);
            }
        }
        // Probing: which GigE Vision interface answers for the identifier.
        const std::vector<cInterfaceProxy*> gige = GigEInterfaces(list);
        // Probing opens nothing. An interface whose camera permits no access gets a non-zero code
        // and is passed over here, yet it is still tried when opening everywhere.
        std::vector<int32_t> probes(gige.size(), 4);
        RunParallelTasks(gige.size(), [&](size_t i) {
            LrxCameraInfo record{};
            int32_t result = gige[i]->UpdateDeviceList();
            if (result == 0)
                result = gige[i]->CameraInfoById(id, &record);
            if (result == 0 && !PermitsAccess(record))
                result = kNoPermittedAccess;
            probes[i] = result;
        });
        for (size_t i = 0; i < gige.size(); ++i)
            if (probes[i] == 0)
                return OpenOn(gige[i], id, accessMode, camera);
    }

    // Opening everywhere: the first success in list order is kept, every other one is closed
    // again, so that no second (possibly exclusive) opening of the camera is left behind.
    const std::vector<cInterfaceProxy*> gige = GigEInterfaces(list);
    struct tOpening
    {
        int32_t code = 4;
        LrxHandle camera = 0;
    };
    std::vector<tOpening> openings(gige.size());
    RunParallelTasks(gige.size(), [&](size_t i) {
        openings[i].code = OpenOn(gige[i], id, accessMode, &openings[i].camera);
    });
    bool denied = false;
    LrxHandle kept = 0;
    for (const tOpening& opening : openings) {
        if (opening.code == GC_ERR_ACCESS_DENIED)
            denied = true;
        if (opening.code != 0)
            continue;
        if (!kept) {
            kept = opening.camera;
            continue;
        }
        std::string extended;
        // The identifier must be read before CloseCamera, which unregisters the device it comes
        // from. If it cannot be read it stays empty, and the list is not marked.
        if (pRegistrant* extra = GetGlobal()->GetByHandleAndClass(kClassRemoteDeviceProxy, opening.camera)) {
            extra->Autorelease();
            if (ExtendedIdOfLocalDevice(static_cast<pProxy*>(extra)->Parent(), &extended) != 0)
                extended.clear();
        }
        if (CloseCamera(opening.camera, GetGlobal(), &OpenCameras()) == 0 && !extended.empty())
            Cameras().MarkClosed(extended.c_str());
    }
    if (kept) {
        *camera = kept;
        return 0;
    }
    // One denial outweighs any number of other failures, as it shows that an interface reached the
    // camera.
    return denied ? LrxErrorInvalidAccess : LrxErrorNotFound;
}

int32_t CameraCloseImpl(LrxHandle camera)
{
    cGlobal* context = GetGlobal();
    pRegistrant* found = context ? context->GetByHandleAndClass(kClassRemoteDeviceProxy, camera) : nullptr;
    if (!found)
        return LrxErrorInvalidHandle;
    found->Autorelease();
    std::string extended;
    // Read before closing, while the local device is still registered. Code 2 ends the call with
    // the camera still open; any other failure lets the closing go on but leaves the list
    // unmarked.
    const int32_t idCode = ExtendedIdOfLocalDevice(static_cast<pProxy*>(found)->Parent(), &extended);
    if (idCode == 2)
        return 2;
    const int32_t code = CloseCamera(camera, context, &OpenCameras());
    // A camera still in use by a chunk access stays open, and so stays marked open in the list.
    if (code != 13 && idCode == 0)
        Cameras().MarkClosed(extended.c_str());
    // The list has been marked closed by now even for a camera that was not in the table.
    if (code == 5)
        return LrxErrorInvalidHandle;
    return code;
}

} // namespace lrx
