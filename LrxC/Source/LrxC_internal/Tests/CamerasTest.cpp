// Cameras on the test producer through the exports and the module proxies: listing, information
// by identifier and by handle, the local device and interface modules, opening with its
// roll-back, closing, and the transport-layer, interface and memory functions. Each start-up
// runs in a process of its own.
#include "Aggregate.h"
#include "CameraInfoList.h"
#include "DeviceModule.h"
#include "DiscoveryNotification.h"
#include "ExtendedCameraId.h"
#include "GenericRequest.h"
#include "Global.h"
#include "InterfaceModule.h"
#include "LrxC.h"
#include "OpenCameraTable.h"
#include "OwnProcess.h"
#include "RequestIds.h"
#include "SharedNodeGraphs.h"
#include "SupervisorModule.h"
#include "TestFiles.h"

#include "llk/AutoreleasePool.h"
#include "llk/ObjectList.h"
#include "llk/Runtime.h"
#include "llk/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace lrx;
using test::InOwnProcess;

class Cameras : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::testing::FLAGS_gtest_death_test_style = "fast";
        configuration = dir / "LrxC.xml";
        // The third camera's description is a file beside the producer.
        fs::copy_file(std::string(TP_DIR) + "/TestCamera.xml", dir / "TestCamera.xml");
        test::WriteText(configuration,
                        "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
    }
    // The start-up list with copies of the variants (a variant named twice is loaded twice).
    std::string List(const std::vector<std::string>& variants)
    {
        std::string list = configuration;
        for (size_t i = 0; i < variants.size(); ++i) {
            const fs::path copy = dir / (variants[i] + "_" + std::to_string(i) + ".cti");
            fs::copy_file(std::string(TP_DIR) + "/" + variants[i] + ".cti", copy);
            list += ":" + copy.string();
        }
        return list;
    }
    test::TempDir dir;
    std::string configuration;
};

// The number of registered proxies of a class.
uint32_t Registered(uint32_t classCode)
{
    // The list's references must not outlive the call: they would keep closed modules alive.
    llk::cAutoreleasePool pool;
    llk::cObjectList* list = llk::cObjectList::New(4, true);
    GetGlobal()->ListByClass(classCode, list);
    return list->Count();
}

// The registered interface (borrowed: interfaces live until the shutdown).
cInterfaceProxy* Interface(uint32_t index)
{
    llk::cAutoreleasePool pool;
    llk::cObjectList* list = llk::cObjectList::New(4, true);
    GetGlobal()->ListByClass(kClassInterfaceProxy, list);
    return index < list->Count() ? static_cast<cInterfaceProxy*>(list->ObjectAt(index)) : nullptr;
}

// The registered interface of that GenTL type (borrowed), or none: the system modules of several
// producers enumerate side by side, so their interfaces register in no set order.
cInterfaceProxy* InterfaceOfType(uint32_t type)
{
    llk::cAutoreleasePool pool;
    llk::cObjectList* list = llk::cObjectList::New(4, true);
    GetGlobal()->ListByClass(kClassInterfaceProxy, list);
    for (uint32_t i = 0; i < list->Count(); ++i) {
        auto* interface = static_cast<cInterfaceProxy*>(list->ObjectAt(i));
        if (interface->InterfaceType() == type)
            return interface;
    }
    return nullptr;
}

// A local device opened directly on the interface (autoreleased), or none.
DeviceProxy* OpenDevice(cInterfaceProxy* interface, const char* id, uint32_t mode, int32_t* code)
{
    return DeviceProxy::Create(interface, id, interface->GenTLHandle(), static_cast<cAggregate*>(interface->Host()),
                               mode, code);
}

// Whether the producer lets the device be opened now (it refuses a device that is open).
bool DeviceIsClosed(cInterfaceProxy* interface, const char* id)
{
    llk::cAutoreleasePool pool;
    int32_t code = 0;
    return OpenDevice(interface, id, LrxAccessModeExclusive, &code) != nullptr;
}

bool SameRecord(const LrxCameraInfo& a, const LrxCameraInfo& b)
{
    auto same = [](const char* x, const char* y) { return x && y && std::strcmp(x, y) == 0; };
    return same(a.idString, b.idString) && same(a.idExtended, b.idExtended) && same(a.displayName, b.displayName) &&
           same(a.modelName, b.modelName) && same(a.serialNumber, b.serialNumber) &&
           a.transportLayerHandle == b.transportLayerHandle && a.interfaceHandle == b.interfaceHandle &&
           a.localDeviceHandle == b.localDeviceHandle && a.streamCount == b.streamCount &&
           a.permittedAccess == b.permittedAccess &&
           (a.streamCount == 0 || std::memcmp(a.streamHandles, b.streamHandles, a.streamCount * sizeof(LrxHandle)) == 0);
}

bool IsZero(const LrxCameraInfo& record)
{
    const LrxCameraInfo zero{};
    return std::memcmp(&record, &zero, sizeof zero) == 0;
}

TEST_F(Cameras, ListFillsWhatFitsAndZeroesTheRest)
{
    const std::string list = List({"TestProducerU3V"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        uint32_t found = 0;
        if (LrxCamerasList(nullptr, 0, &found, 0) != 0 || found != 3)
            return 2;
        if (LrxCamerasList(nullptr, 0, nullptr, 0) != LrxErrorInvalidParameter)
            return 3;
        LrxCameraInfo records[5];
        if (LrxCamerasList(records, 5, &found, 79) != LrxErrorInvalidStructSize)
            return 4;
        std::memset(records, 0xAB, sizeof records);
        found = 0;
        if (LrxCamerasList(records, 2, &found, sizeof(LrxCameraInfo)) != LrxErrorMoreData || found != 3 ||
            !records[0].idString || !records[1].idString)
            return 5;
        std::memset(records, 0xAB, sizeof records);
        if (LrxCamerasList(records, 5, &found, sizeof(LrxCameraInfo)) != 0 || found != 3 || !IsZero(records[3]) ||
            !IsZero(records[4]))
            return 6;
        for (int i = 0; i < 3; ++i) {
            const LrxCameraInfo& r = records[i];
            const std::string serial = "TP000" + std::to_string(i + 1);
            if (std::string(r.idString) != "DEV_" + serial || std::string(r.serialNumber) != serial ||
                r.localDeviceHandle != 0 || r.streamCount != 0 || r.permittedAccess != 11 ||
                HandleKind(r.interfaceHandle) != kKindInterface || HandleKind(r.transportLayerHandle) != kKindTransportLayer)
                return 7;
        }
        LrxShutdown();
        return 0;
    });
}

// Lists and queries from several threads at once each see every camera: a refresh on one thread
// never shows another a half-filled list.
TEST_F(Cameras, ConcurrentListsAndQueriesSeeEveryCamera)
{
    const std::string list = List({"TestProducerU3V"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 10; ++i) {
                    uint32_t found = 0;
                    LrxCameraInfo info{};
                    const bool listed = LrxCamerasList(nullptr, 0, &found, 0) == 0 && found == 3;
                    const bool queried = LrxCameraInfoQuery(t % 2 ? "DEV_TP0001" : "DEV_TP0003", &info, sizeof info) == 0;
                    if (!listed || !queried)
                        ++failures;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        LrxShutdown();
        return failures.load();
    });
}

TEST_F(Cameras, InformationByIdentifierAndByExtendedIdentifierAgree)
{
    const std::string list = List({"TestProducerU3V"});
    const std::string producer = list.substr(list.find(':') + 1);
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        LrxCameraInfo byId{}, byExtended{};
        if (LrxCameraInfoQuery("DEV_TP0002", &byId, sizeof byId) != 0)
            return 2;
        const std::string extended = ExtendedCameraId(ExtendedIdPrefix(producer.c_str(), "TestInterface0"), "DEV_TP0002");
        if (std::string(byId.idExtended) != extended)
            return 3;
        if (LrxCameraInfoQuery(extended.c_str(), &byExtended, sizeof byExtended) != 0 || !SameRecord(byId, byExtended))
            return 4;
        LrxCameraInfo info;
        std::memset(&info, 0xAB, sizeof info);
        if (LrxCameraInfoQuery("", &info, sizeof info) != LrxErrorInvalidParameter || !IsZero(info))
            return 5;
        // Nobody knows it and no GigE Vision interface can be asked.
        std::memset(&info, 0xAB, sizeof info);
        if (LrxCameraInfoQuery("NoSuchCamera", &info, sizeof info) != LrxErrorNotFound || !IsZero(info))
            return 6;
        std::memset(&info, 0xAB, sizeof info);
        if (LrxCameraInfoQueryByHandle(MakeHandle(kKindStream, 1), &info, sizeof info) != LrxErrorInvalidHandle ||
            !IsZero(info))
            return 7;
        if (LrxCameraInfoQueryByHandle(MakeHandle(kKindRemoteDevice, 1), &info, sizeof info) != LrxErrorInvalidHandle ||
            LrxCameraInfoQueryByHandle(MakeHandle(kKindRemoteDevice, 1), &info, 8) != LrxErrorInvalidStructSize)
            return 8;
        LrxHandle camera = 1;
        if (LrxCameraOpen("NoSuchCamera", LrxAccessModeFull, &camera) != LrxErrorNotFound || camera != 0)
            return 9;
        if (LrxCameraClose(MakeHandle(kKindRemoteDevice, 5)) != LrxErrorInvalidHandle ||
            LrxCameraClose(MakeHandle(kKindStream, 1)) != LrxErrorInvalidHandle)
            return 10;
        LrxShutdown();
        return 0;
    });
}

TEST_F(Cameras, LocalDeviceModuleOpensListsStreamsAndClosesWithItsProxy)
{
    const std::string list = List({"TestProducerU3V", "TestProducerGEV"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        cInterfaceProxy* u3v = InterfaceOfType(7);
        cInterfaceProxy* gev = InterfaceOfType(1);
        if (!u3v || !gev)
            return 2;
        int32_t code = -1;
        {
            llk::cAutoreleasePool pool;
            // The USB3 Vision producer refuses control access: full access falls back to exclusive.
            DeviceProxy* device = OpenDevice(u3v, "DEV_TP0001", LrxAccessModeFull, &code);
            if (!device || code != 0 || std::strcmp(device->Identifier()->Text(), "DEV_TP0001") != 0)
                return 3;
            uint32_t count = 9;
            if (device->StreamCount(&count) != 12 || count != 0)
                return 4; // not enabled yet
            if (device->Enable() != 0 || device->Enable() != 17)
                return 5;
            if (device->StreamCount(&count) != 0 || count != 1)
                return 6;
            tStreamIdPair pair;
            uint32_t one = 1;
            if (device->StreamIds(&pair, &one, 0) != 0 || one != 1 || std::strcmp(pair.streamId, "Stream0") != 0 ||
                std::strcmp(pair.deviceId, "DEV_TP0001") != 0)
                return 7;
            one = 1;
            if (device->StreamIds(&pair, &one, 1) != 12)
                return 8;
            if (device->FindStream("Stream0", &pair) != 0 || !pair.streamId || device->FindStream("Other", &pair) != 0 ||
                pair.streamId)
                return 9;
            uint32_t type = 0;
            if (device->TransportType(&type) != 0 || type != 7)
                return 10;
            if (OpenDevice(u3v, "DEV_TP0001", LrxAccessModeExclusive, &code) || code != GC_ERR_RESOURCE_IN_USE)
                return 11;
        }
        // The proxy's end closed the device.
        if (!DeviceIsClosed(u3v, "DEV_TP0001"))
            return 12;
        // Modes without a GenTL access the producer takes open nothing.
        for (uint32_t mode : {0u, 3u, 4u, 9u}) {
            llk::cAutoreleasePool pool;
            if (OpenDevice(u3v, "DEV_TP0002", mode, &code) || code == 0)
                return 13;
        }
        {
            llk::cAutoreleasePool pool;
            DeviceProxy* device = OpenDevice(gev, "DEV_TP0001", LrxAccessModeFull, &code);
            uint32_t type = 0;
            if (!device || device->TransportType(&type) != 0 || type != 1)
                return 14;
            if (OpenDevice(u3v, "DEV_TP0003", 1, nullptr) == nullptr)
                return 15;
        }
        LrxShutdown();
        return 0;
    });
}

TEST_F(Cameras, InterfaceModuleServesItsDevices)
{
    const std::string list = List({"TestProducerU3V"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        cInterfaceProxy* interface = Interface(0);
        uint32_t count = 0;
        if (!interface || interface->UpdateDeviceList() != 0 || interface->DeviceCount(&count) != 0 || count != 3)
            return 2;
        LrxCameraInfo records[3]{};
        uint32_t filled = 3;
        if (interface->CameraInfos(records, 1, &filled) != 0 || filled != 2 ||
            std::strcmp(records[0].idString, "DEV_TP0002") != 0 || records[0].interfaceHandle != interface->Handle() ||
            records[0].transportLayerHandle != interface->Parent()->Handle())
            return 3;
        filled = 1;
        if (interface->CameraInfos(records, 3, &filled) != 15)
            return 4;
        LrxCameraInfo record{};
        if (interface->CameraInfoById("DEV_TP0003", &record) != 0 || std::strcmp(record.serialNumber, "TP0003") != 0 ||
            std::string(record.idExtended) != ExtendedCameraIdOf(interface, "DEV_TP0003") || record.permittedAccess != 11)
            return 5;
        if (interface->CameraInfoById("DEV_NONE", &record) != GC_ERR_INVALID_ID)
            return 6;
        // Camera discovery: on twice and off twice answer 17 the second time.
        uint8_t on = 1, off = 0;
        if (interface->SendRequestId(Request::kCameraDiscoveryUid, &on) != 0 ||
            interface->SendRequestId(Request::kCameraDiscoveryUid, &on) != 17 ||
            interface->SendRequestId(Request::kCameraDiscoveryUid, &off) != 0 ||
            interface->SendRequestId(Request::kCameraDiscoveryUid, &off) != 17)
            return 7;
        if (interface->SendRequest(Request::kDeviceListUid, 99, nullptr, 255, 0) != 8)
            return 8;
        LrxShutdown();
        return 0;
    });
}

// An opening that fails leaves nothing behind: no module registered, no device open, no camera
// marked open, whatever step it failed at.
TEST_F(Cameras, AFailedOpeningLeavesNothingOpen)
{
    const std::string list = List({"TestProducerU3V"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        for (uint32_t mode : {0u, 1u, 2u, 4u, 8u, 9u}) {
            LrxHandle camera = 7;
            if (LrxCameraOpen("DEV_TP0001", mode, &camera) == 0) {
                // Every module could be made (a camera with streams once streams exist).
                if (LrxCameraClose(camera) != 0)
                    return 5;
                continue;
            }
            if (camera != 0 || Registered(kClassDeviceProxy) != 0 ||
                Registered(kClassRemoteDeviceProxy) != 0 || !DeviceIsClosed(Interface(0), "DEV_TP0001"))
                return 2;
            LrxCameraInfo records[3]{};
            uint32_t found = 0;
            if (LrxCamerasList(records, 3, &found, sizeof records[0]) != 0 || found != 3)
                return 3;
            for (const LrxCameraInfo& r : records)
                if (r.localDeviceHandle != 0 || r.streamCount != 0)
                    return 4;
        }
        LrxShutdown();
        return 0;
    });
}

TEST_F(Cameras, TransportLayerAndInterfaceLists)
{
    const std::string list = List({"TestProducerU3V", "TestProducerGEV"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        uint32_t found = 0;
        if (LrxTransportLayersList(nullptr, 0, &found, 0) != 0 || found != 2)
            return 2;
        LrxTransportLayerInfo layers[3];
        std::memset(layers, 0xAB, sizeof layers);
        if (LrxTransportLayersList(layers, 1, &found, sizeof layers[0]) != LrxErrorMoreData || found != 2 ||
            !layers[0].idString || HandleKind(layers[0].transportLayerHandle) != kKindTransportLayer)
            return 3;
        if (LrxTransportLayersList(layers, 3, &found, sizeof layers[0]) != 0 || layers[2].idString ||
            layers[1].type != 1 || LrxTransportLayersList(layers, 3, &found, 63) != LrxErrorInvalidStructSize)
            return 4;
        LrxInterfaceInfo interfaces[4];
        std::memset(interfaces, 0xAB, sizeof interfaces);
        if (LrxInterfacesList(interfaces, 4, &found, sizeof interfaces[0]) != 0 || found != 2)
            return 5;
        const LrxInterfaceInfo zero{};
        if (std::memcmp(&interfaces[2], &zero, sizeof zero) != 0 || std::memcmp(&interfaces[3], &zero, sizeof zero) != 0)
            return 6;
        // Each producer's interface, in no set order: the layers are listed in start-up order.
        const bool u3vFirst = interfaces[0].interfaceType == 7;
        const LrxInterfaceInfo& u3v = interfaces[u3vFirst ? 0 : 1];
        const LrxInterfaceInfo& gev = interfaces[u3vFirst ? 1 : 0];
        if (std::strcmp(u3v.idString, "TestInterface0") != 0 || std::strcmp(u3v.displayName, "Test interface") != 0 ||
            u3v.interfaceType != 7 || gev.interfaceType != 1 || u3v.transportLayerHandle != layers[0].transportLayerHandle ||
            gev.transportLayerHandle != layers[1].transportLayerHandle || HandleKind(gev.interfaceHandle) != kKindInterface)
            return 7;
        if (LrxInterfacesList(interfaces, 1, &found, sizeof interfaces[0]) != LrxErrorMoreData || found != 2 ||
            LrxInterfacesList(nullptr, 0, nullptr, 0) != LrxErrorInvalidParameter)
            return 8;
        LrxShutdown();
        return 0;
    });
}

TEST_F(Cameras, MemoryAccessOnModulesWithoutMemory)
{
    const std::string list = List({"TestProducerU3V"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        LrxTransportLayerInfo layer{};
        uint32_t found = 0;
        if (LrxTransportLayersList(&layer, 1, &found, sizeof layer) != 0)
            return 2;
        char buffer[4] = {};
        uint32_t done = 77;
        const LrxHandle interface = Interface(0)->Handle();
        for (LrxHandle handle : {layer.transportLayerHandle, interface, LrxHandle(LRXC_SUPERVISOR_HANDLE)}) {
            if (LrxMemoryRead(handle, 0, 4, buffer, &done) != LrxErrorInvalidAccess ||
                LrxMemoryWrite(handle, 0, 4, buffer, &done) != LrxErrorInvalidAccess || done != 77)
                return 3;
        }
        if (LrxMemoryRead(MakeHandle(kKindRemoteDevice, 9), 0, 4, buffer, &done) != LrxErrorInvalidHandle ||
            LrxMemoryRead(MakeHandle(kKindChunkAccess, 1), 0, 4, buffer, &done) != LrxErrorInvalidHandle ||
            LrxMemoryRead(interface, 0, 4, nullptr, &done) != LrxErrorInvalidParameter ||
            LrxMemoryWrite(interface, 0, 4, buffer, nullptr) != LrxErrorInvalidParameter)
            return 4;
        LrxShutdown();
        return 0;
    });
}

} // namespace

namespace {

// The camera's record by each of its names: camera handle, local-device handle, camera
// identifier and extended identifier.
int32_t RecordsAgree(LrxHandle camera, const char* id)
{
    LrxCameraInfo byCamera{}, byDevice{}, byId{}, byExtended{};
    if (LrxCameraInfoQueryByHandle(camera, &byCamera, sizeof byCamera) != 0)
        return 100;
    if (HandleKind(byCamera.localDeviceHandle) != kKindLocalDevice || byCamera.permittedAccess != 0)
        return 101;
    if (LrxCameraInfoQueryByHandle(byCamera.localDeviceHandle, &byDevice, sizeof byDevice) != 0 ||
        !SameRecord(byCamera, byDevice))
        return 102;
    if (LrxCameraInfoQuery(id, &byId, sizeof byId) != 0 || !SameRecord(byCamera, byId))
        return 103;
    if (LrxCameraInfoQuery(byCamera.idExtended, &byExtended, sizeof byExtended) != 0 ||
        !SameRecord(byCamera, byExtended))
        return 104;
    return 0;
}

// The listed record of the camera identifier.
LrxCameraInfo Listed(const char* id)
{
    LrxCameraInfo records[8]{};
    uint32_t found = 0;
    LrxCamerasList(records, 8, &found, sizeof records[0]);
    for (uint32_t i = 0; i < found && i < 8; ++i)
        if (std::strcmp(records[i].idString, id) == 0)
            return records[i];
    return {};
}

// Full access on a producer without control access opens exclusively; the camera is known by
// every name while open; a close refused for a busy camera leaves it open; closing twice gives
// 0, then -4.
TEST_F(Cameras, OpenQueryAndClose)
{
    const std::string list = List({"TestProducerNoStream"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        LrxHandle camera = 0;
        if (LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera) != 0 || HandleKind(camera) != kKindRemoteDevice)
            return 2;
        if (int32_t code = RecordsAgree(camera, "DEV_TP0001"))
            return code;
        LrxCameraInfo info{};
        if (LrxCameraInfoQueryByHandle(camera, &info, sizeof info) != 0 || info.streamCount != 0 || info.streamHandles)
            return 3;
        const LrxCameraInfo listed = Listed("DEV_TP0001");
        if (listed.localDeviceHandle != info.localDeviceHandle || listed.interfaceHandle != Interface(0)->Handle())
            return 4;
        // A second opening of the open camera is refused and leaves nothing of its own.
        LrxHandle second = 0;
        if (LrxCameraOpen("DEV_TP0001", LrxAccessModeExclusive, &second) == 0 || second != 0 ||
            Registered(kClassDeviceProxy) != 1 || Registered(kClassRemoteDeviceProxy) != 1)
            return 5;
        if (LrxCameraClose(info.localDeviceHandle) != LrxErrorInvalidHandle)
            return 6;

        if (OpenCameras().MarkBusy(camera) != 0 || LrxCameraClose(camera) != LrxErrorInUse)
            return 7;
        // Still open, and still marked open in the list (a refresh would not drop it).
        LrxCameraInfo kept{};
        if (!lrx::Cameras().FindById("DEV_TP0001", &kept) || kept.localDeviceHandle != info.localDeviceHandle ||
            Listed("DEV_TP0001").localDeviceHandle != info.localDeviceHandle || RecordsAgree(camera, "DEV_TP0001") != 0)
            return 70;
        // Two chunk accesses overlap: the end of the first leaves the camera busy for the second.
        if (OpenCameras().MarkBusy(camera) != 0 || OpenCameras().ClearBusy(camera) != 0 ||
            LrxCameraClose(camera) != LrxErrorInUse)
            return 71;
        OpenCameras().ClearBusy(camera);

        if (LrxCameraClose(camera) != 0 || LrxCameraClose(camera) != LrxErrorInvalidHandle)
            return 8;
        const LrxCameraInfo closed = Listed("DEV_TP0001");
        if (!closed.idString || closed.localDeviceHandle != 0 || closed.streamCount != 0 || closed.permittedAccess != 11)
            return 9;
        if (Registered(kClassDeviceProxy) != 0 || !DeviceIsClosed(Interface(0), "DEV_TP0001"))
            return 10;
        if (LrxCameraInfoQueryByHandle(camera, &info, sizeof info) != LrxErrorInvalidHandle)
            return 11;
        // Opened by its extended identifier, and closed by the shutdown: after a new start-up
        // nothing is open and nothing of the old list is left.
        if (LrxCameraOpen(closed.idExtended, LrxAccessModeRead, &camera) != 0 || RecordsAgree(camera, "DEV_TP0001") != 0)
            return 12;
        LrxShutdown();
        if (lrx::Cameras().Count() != 0 || OpenCameras().GetDevice(camera) || LrxStartup(list.c_str()) != 0)
            return 13;
        LrxCameraInfo records[4]{};
        uint32_t found = 0;
        if (LrxCamerasList(records, 4, &found, sizeof records[0]) != 0 || found != 3 || records[0].localDeviceHandle != 0 ||
            LrxCameraOpen("DEV_TP0001", LrxAccessModeExclusive, &camera) != 0)
            return 14;
        LrxShutdown();
        return 0;
    });
}

// Writes need full or exclusive access; reads answer the camera's memory.
TEST_F(Cameras, MemoryReadAndWriteByAccessMode)
{
    const std::string list = List({"TestProducerNoStream"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        const struct
        {
            const char* id;
            uint32_t mode;
            int32_t write;
        } cases[] = {{"DEV_TP0001", LrxAccessModeFull, 0},
                     {"DEV_TP0002", LrxAccessModeExclusive, 0},
                     {"DEV_TP0003", LrxAccessModeRead, LrxErrorUnexpectedFault}};
        for (const auto& c : cases) {
            LrxHandle camera = 0;
            if (LrxCameraOpen(c.id, c.mode, &camera) != 0)
                return 2;
            char text[10] = {};
            uint32_t done = 0;
            if (LrxMemoryRead(camera, 0, 9, text, &done) != 0 || done != 9 || std::strcmp(text, "LorixTest") != 0)
                return 3;
            done = 77;
            if (LrxMemoryRead(camera, 0, 0, text, &done) != LrxErrorUnexpectedFault || done != 77)
                return 4;
            const char written[4] = {'a', 'b', 'c', 'd'};
            if (LrxMemoryWrite(camera, 0x60, 4, written, &done) != c.write)
                return 5;
            char back[4] = {};
            if (LrxMemoryRead(camera, 0x60, 4, back, &done) != 0 ||
                (std::memcmp(back, written, 4) == 0) != (c.write == 0))
                return 6;
            if (LrxCameraClose(camera) != 0)
                return 7;
        }
        LrxShutdown();
        return 0;
    });
}

// A GigE Vision camera named by an identifier no interface lists is opened on every GigE Vision
// interface at once: the first success is kept and the others are closed again.
TEST_F(Cameras, OpeningEverywhereKeepsOneOpening)
{
    const std::string list = List({"TestProducerGEVNoStream", "TestProducerGEVNoStream"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        cInterfaceProxy* first = Interface(0);
        cInterfaceProxy* second = Interface(1);
        if (!first || !second || first->InterfaceType() != 1 || second->InterfaceType() != 1)
            return 2;
        LrxCameraInfo info{};
        if (LrxCameraInfoQuery("TP0002", &info, sizeof info) != LrxErrorNotFound)
            return 3;
        LrxHandle camera = 0;
        if (LrxCameraOpen("TP0002", LrxAccessModeExclusive, &camera) != 0 || HandleKind(camera) != kKindRemoteDevice)
            return 4;
        if (Registered(kClassRemoteDeviceProxy) != 1 || Registered(kClassDeviceProxy) != 1)
            return 5;
        const bool firstClosed = DeviceIsClosed(first, "DEV_TP0002");
        const bool secondClosed = DeviceIsClosed(second, "DEV_TP0002");
        if (firstClosed == secondClosed)
            return 6;
        // The record names the interface that kept the camera, the other one lists it closed.
        if (LrxCameraInfoQueryByHandle(camera, &info, sizeof info) != 0 ||
            info.interfaceHandle != (firstClosed ? second : first)->Handle())
            return 7;
        uint32_t found = 0;
        LrxCameraInfo records[8]{};
        uint32_t open = 0;
        if (LrxCamerasList(records, 8, &found, sizeof records[0]) != 0 || found != 6)
            return 8;
        for (uint32_t i = 0; i < found; ++i)
            open += records[i].localDeviceHandle != 0;
        if (open != 1)
            return 9;
        if (LrxCameraClose(camera) != 0 || !DeviceIsClosed(first, "DEV_TP0002") || !DeviceIsClosed(second, "DEV_TP0002"))
            return 10;
        // Nowhere to open: the camera is not found.
        if (LrxCameraOpen("TP9999", LrxAccessModeExclusive, &camera) != LrxErrorNotFound || camera != 0)
            return 11;
        LrxShutdown();
        return 0;
    });
}

} // namespace

namespace {

// Camera discovery switched on reads the interface's devices; the interface's end then reports
// each of them missing to the supervisor, under its extended identifier.
TEST_F(Cameras, AnInterfaceThatGoesReportsItsCamerasMissing)
{
    const std::string list = List({"TestProducerU3V"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        auto* supervisor = static_cast<cSupervisorProxy*>(GetGlobal()->GetByHandle(LRXC_SUPERVISOR_HANDLE));
        std::mutex lock;
        std::vector<std::string> delivered; // protects: lock
        tSupervisorFeatureHooks hooks;
        hooks.registerCallback = [](const char*, LrxInvalidationCallback, void*) { return 0; };
        hooks.unregisterCallback = [](const char*, LrxInvalidationCallback) { return 0; };
        hooks.deliverEvent = [&](const char*, const std::string& data) {
            std::lock_guard<std::mutex> guard(lock);
            delivered.push_back(data);
        };
        class cOnSupervisor : public GenericRequestBase
        {
        public:
            explicit cOnSupervisor(tSupervisorFeatureHooks* h) : mHooks(h) {}
            tOutcome Execute(pActor* actor) override
            {
                auto* s = dynamic_cast<cSupervisorActor*>(actor);
                if (!s || s->SetFeatureHooks(*mHooks) != 0)
                    return {1, false};
                // The first callback on the camera event switches discovery on everywhere.
                return {s->RegisterInvalidationCallback("EventCameraDiscovery", nullptr, nullptr), false};
            }
            tSupervisorFeatureHooks* mHooks;
        } call(&hooks);
        if (supervisor->SendGenericRequest(Request::kSupervisorGenericUid, &call) != 0)
            return 2;
        cInterfaceProxy* interface = Interface(0);
        std::vector<std::string> expected;
        for (const char* id : {"DEV_TP0001", "DEV_TP0002", "DEV_TP0003"})
            expected.push_back(DiscoveryEventData(kCameraMissing, ExtendedCameraIdOf(interface, id).c_str()));
        // Switched on already: a second switch answers 17.
        uint8_t on = 1;
        if (interface->SendRequestId(Request::kCameraDiscoveryUid, &on) != 17)
            return 3;
        if (GetGlobal()->RemoveProxy(interface) != 0)
            return 4;
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (delivered.size() >= expected.size())
                    break;
            }
            llk::Sleep(10);
        }
        int32_t result = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (delivered != expected)
                result = 5;
        }
        supervisor->Release();
        LrxShutdown();
        return result;
    });
}

} // namespace

namespace {

// A producer that tells neither serial numbers nor access statuses: the records say "N/A" and
// unknown access, and its cameras are listed and opened all the same.
TEST_F(Cameras, DevicesWithoutSerialOrAccessStatus)
{
    const std::string list = List({"TestProducerSparseDeviceInfo"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        LrxCameraInfo records[3]{};
        uint32_t found = 0;
        if (LrxCamerasList(records, 3, &found, sizeof records[0]) != 0 || found != 3)
            return 2;
        for (const LrxCameraInfo& r : records)
            if (std::strcmp(r.serialNumber, "N/A") != 0 || r.permittedAccess != LrxAccessModeUnknown)
                return 3;
        // Discovery reads the device list with unknown states.
        uint8_t on = 1;
        if (Interface(0)->SendRequestId(Request::kCameraDiscoveryUid, &on) != 0)
            return 4;
        LrxHandle camera = 0;
        if (LrxCameraOpen("DEV_TP0002", LrxAccessModeExclusive, &camera) != 0 || LrxCameraClose(camera) != 0)
            return 5;
        LrxShutdown();
        return 0;
    });
}

} // namespace

namespace {

// Threads racing for one camera: one opening wins and nothing of the others is left; closings
// racing for it: one closes, the others find it closed.
TEST_F(Cameras, RacingOpeningsAndClosingsOfOneCamera)
{
    const std::string list = List({"TestProducerNoStream"});
    InOwnProcess([&] {
        if (LrxStartup(list.c_str()) != 0)
            return 1;
        for (int round = 0; round < 5; ++round) {
            constexpr int kThreads = 4;
            LrxHandle handles[kThreads] = {};
            int32_t codes[kThreads] = {};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] { codes[t] = LrxCameraOpen("DEV_TP0003", LrxAccessModeExclusive, &handles[t]); });
            for (std::thread& thread : threads)
                thread.join();
            LrxHandle camera = 0;
            int opened = 0;
            for (int t = 0; t < kThreads; ++t) {
                if (codes[t] == 0) {
                    ++opened;
                    camera = handles[t];
                } else if (handles[t] != 0) {
                    return 2;
                }
            }
            if (opened != 1 || Registered(kClassDeviceProxy) != 1 || Registered(kClassRemoteDeviceProxy) != 1)
                return 3;
            threads.clear();
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&, t] { codes[t] = LrxCameraClose(camera); });
            for (std::thread& thread : threads)
                thread.join();
            int closed = 0;
            for (int32_t code : codes) {
                closed += code == 0;
                if (code != 0 && code != LrxErrorInvalidHandle)
                    return 4;
            }
            if (closed != 1 || Registered(kClassDeviceProxy) != 0)
                return 5;
        }
        LrxShutdown();
        return 0;
    });
}

} // namespace

namespace {

// The test producer's third camera described by the test camera's description with a graph of
// shared nodes added (SharedNodeGraphs.h).
class SharedGraphs : public Cameras
{
protected:
    // Starts the library, opens the camera and runs `check` on it, in a process of its own; the
    // check answers 0 or the step that failed.
    void OnThirdCamera(const std::string& description, const std::function<int32_t(LrxHandle)>& check)
    {
        test::WriteText(dir / "TestCamera.xml", description);
        const std::string list = List({"TestProducerU3V"});
        InOwnProcess([&] {
            LrxHandle camera = 0;
            if (LrxStartup(list.c_str()) != 0 || LrxCameraOpen("DEV_TP0003", LrxAccessModeExclusive, &camera) != 0)
                return 100;
            const int32_t result = check(camera);
            LrxShutdown();
            return result;
        });
    }
    static std::string Original() { return testproducer::ReadDescription(std::string(TP_DIR) + "/TestCamera.xml"); }
};

LrxFeatureInfo InfoOf(LrxHandle camera, const char* name)
{
    LrxFeatureInfo info{};
    if (LrxFeatureInfoQuery(camera, name, &info, sizeof info) != 0)
        info = LrxFeatureInfo{};
    return info;
}

bool CategoryIs(LrxHandle camera, const char* name, const std::string& category)
{
    const LrxFeatureInfo info = InfoOf(camera, name);
    return info.category != nullptr && info.category == category;
}

// A description is outside data. Categories may list categories that others list too (no loop):
// with two categories per level each listing both of the next, 40 levels make 2^40 paths. The
// camera opens, and a feature listed by several categories keeps the path of the one a walk of
// every path reaches last.
TEST_F(SharedGraphs, SharedSubCategoriesGiveEachFeatureThePathReachedLast)
{
    OnThirdCamera(testproducer::WithSharedCategories(Original()), [](LrxHandle camera) {
        if (!CategoryIs(camera, "SharedLeafA", testproducer::LastSharedPath('A')))
            return 1;
        if (!CategoryIs(camera, "SharedLeafB", testproducer::LastSharedPath('B')) ||
            !CategoryIs(camera, "SharedLeafBoth", testproducer::LastSharedPath('B')))
            return 2;
        return CategoryIs(camera, "Width", "/ImageFormatControl") ? 0 : 3;
    });
}

// Formulas whose inputs are shared (two per level, each adding both of the next; 2^40 paths): the
// camera opens, and the top formula is read and described.
TEST_F(SharedGraphs, SharedFormulaInputsAreWalkedOncePerNode)
{
    OnThirdCamera(testproducer::WithSharedFormulaInputs(Original(), "Knife", "SharedFormulas"), [](LrxHandle camera) {
        int64_t value = 0;
        if (LrxFeatureIntGet(camera, "Knife0A", &value) != 0 || value != (int64_t{1} << testproducer::kSharedLevels))
            return 1;
        const LrxFeatureInfo info = InfoOf(camera, "Knife0A");
        return info.name != nullptr && info.pollingTime == 0 && (info.flags & LrxFeatureFlagsVolatile) == 0 ? 0 : 2;
    });
}

// Conditions and uncached formulas over shared nodes (2^40 paths each): the camera opens, and
// each read reads the shared register afresh.
TEST_F(SharedGraphs, SharedConditionsAndUncachedInputsAreReadOncePerRead)
{
    OnThirdCamera(testproducer::WithSharedConditions(Original()), [](LrxHandle camera) {
        LrxBool readable = 0, writable = 0;
        if (LrxFeatureAccessQuery(camera, "SharedCondition0A", &readable, &writable) != 0 || !readable || writable)
            return 1;
        for (const int64_t source : {1, 0, 3}) {
            int64_t sum = -1;
            if (LrxFeatureIntSet(camera, "FileAccessLength", source) != 0 ||
                LrxFeatureIntGet(camera, "SharedSum0A", &sum) != 0 || sum != source << testproducer::kSharedLevels)
                return 2;
            if (LrxFeatureAccessQuery(camera, "SharedGuarded", &readable, &writable) != 0 ||
                (readable != 0) != (source != 0))
                return 3;
        }
        return 0;
    });
}

// A feature that is not cached and has no polling time of its own takes the smallest polling time
// of its invalidators, walked at most 10 steps deep: with ten invalidators per level, each
// invalidated by all ten of the next, that is 10^10 paths. The one polling time beyond the reach
// is not taken.
TEST_F(SharedGraphs, SharedInvalidatorsGiveThePollingTimeWithinReach)
{
    OnThirdCamera(testproducer::WithSharedInvalidators(Original(), "SharedInvalidators"), [](LrxHandle camera) {
        const LrxFeatureInfo info = InfoOf(camera, "SharedPolled");
        if (info.name == nullptr || (info.flags & LrxFeatureFlagsVolatile) == 0)
            return 1;
        return info.pollingTime == testproducer::kReachedPollingTime ? 0 : 2;
    });
}

} // namespace
