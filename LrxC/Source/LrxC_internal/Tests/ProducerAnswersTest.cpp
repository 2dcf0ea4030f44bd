// Information answers of a faulty producer through libLrxC.so: a wrong data type, a size query
// answered with SIZE_MAX, a text without its NUL, a size written back beyond the buffer. The
// library refuses what it cannot use and never reads or writes past a buffer of its own.
#include "GenTL.h"
#include "GrabSupport.h"
#include "LrxC.h"
#include "TestFiles.h"
#include "TestProducerFaults.h"

#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace fs = std::filesystem;

using namespace testproducer;

class ProducerAnswers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        configuration = dir / "LrxC.xml";
        lrx::test::WriteText(
            configuration,
            "<Settings><TlLoading><TlVendor vendor-type='*' active='true'/></TlLoading></Settings>");
        producer = dir / "TestProducerU3V.cti";
        fs::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", producer);
        list = configuration + ":" + producer;
        // Loaded first, so that faults can be set before the library starts; the library's own
        // load finds this one.
        library = dlopen(producer.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        setFaults = reinterpret_cast<tSetInfoFaults>(dlsym(library, "TestProducerSetInfoFaults"));
        ASSERT_NE(setFaults, nullptr);
    }
    void TearDown() override
    {
        LrxShutdown();
        if (library)
            dlclose(library);
    }

    lrx::test::TempDir dir;
    std::string configuration, producer, list;
    void* library = nullptr;
    tSetInfoFaults setFaults = nullptr;
};

// The transport-layer type and vendor decide whether a producer is used: an answer that is no
// usable text leaves the producer out.
TEST_F(ProducerAnswers, StartUpLeavesOutAProducerWhoseTypeOrVendorIsNoText)
{
    const struct
    {
        TL_INFO_CMD command;
        uint32_t faults;
        int32_t result;
    } cases[] = {
        {TL_INFO_TLTYPE, kInfoTypeWrong, LrxErrorNoTransportLayers},
        {TL_INFO_TLTYPE, kInfoSizeHuge, LrxErrorNoTransportLayers},
        {TL_INFO_TLTYPE, kInfoTextUnterminated, LrxErrorNoTransportLayers},
        {TL_INFO_TLTYPE, kInfoSizeOverstated, 0},
        {TL_INFO_VENDOR, kInfoTypeWrong, LrxErrorNoTransportLayers},
        {TL_INFO_VENDOR, kInfoSizeHuge, LrxErrorNoTransportLayers},
        {TL_INFO_VENDOR, kInfoTextUnterminated, LrxErrorNoTransportLayers},
        {TL_INFO_VENDOR, kInfoSizeOverstated, 0},
    };
    for (const auto& c : cases) {
        setFaults("GCGetInfo", c.command, c.faults, 0);
        EXPECT_EQ(LrxStartup(list.c_str()), c.result) << "command " << c.command << ", faults " << c.faults;
        LrxShutdown();
    }
}

// An interface whose transport-layer type is no text is left out, and so is one whose type text
// lacks its NUL: read within the library's buffer, it names no type the library knows. An
// interface identifier without its NUL names no interface.
TEST_F(ProducerAnswers, InterfacesWhoseTypeOrIdentifierIsNoTextAreLeftOut)
{
    const struct
    {
        const char* function;
        int64_t command;
        uint32_t faults;
    } cases[] = {{"TLGetInterfaceInfo", INTERFACE_INFO_TLTYPE, kInfoTypeWrong},
                 {"TLGetInterfaceInfo", INTERFACE_INFO_TLTYPE, kInfoTextUnterminated},
                 {"TLGetInterfaceID", kInfoEveryCommand, kInfoTextUnterminated}};
    for (const auto& c : cases) {
        setFaults(c.function, c.command, c.faults, 0);
        ASSERT_EQ(LrxStartup(list.c_str()), 0) << c.function;
        LrxInterfaceInfo iface{};
        uint32_t found = 0;
        EXPECT_EQ(LrxInterfacesList(&iface, 1, &found, sizeof iface), 0) << c.function << " " << c.faults;
        EXPECT_EQ(found, 0u) << c.function << " " << c.faults;
        LrxShutdown();
    }
}

// A text the producer cannot tell is left out of the record; a text without its NUL ends at the
// size the producer announced.
TEST_F(ProducerAnswers, TransportLayerTextsThatAreNoTextAreLeftOut)
{
    ASSERT_EQ(LrxStartup(list.c_str()), 0);
    for (const uint32_t faults : {kInfoTypeWrong, kInfoSizeHuge}) {
        setFaults("GCGetInfo", kInfoEveryCommand, faults, 0);
        LrxTransportLayerInfo info[2] = {};
        uint32_t found = 0;
        EXPECT_EQ(LrxTransportLayersList(info, 2, &found, sizeof info[0]), LrxErrorNotImplemented) << faults;
        EXPECT_EQ(info[0].idString, nullptr) << faults;
        EXPECT_EQ(info[0].vendor, nullptr) << faults;
        EXPECT_EQ(info[0].path, nullptr) << faults;
    }
    setFaults("GCGetInfo", kInfoEveryCommand, kInfoTextUnterminated | kInfoSizeOverstated, 0);
    LrxTransportLayerInfo info[2] = {};
    uint32_t found = 0;
    ASSERT_EQ(LrxTransportLayersList(info, 2, &found, sizeof info[0]), 0);
    ASSERT_EQ(found, 1u);
    ASSERT_NE(info[0].vendor, nullptr);
    EXPECT_EQ(std::string(info[0].vendor), "LorixTest#");
    ASSERT_NE(info[0].displayName, nullptr);
    EXPECT_EQ(std::string(info[0].displayName), "Test producer#");
}

// Texts of the interface and its cameras read into the library's buffers: one of another type is
// left out, one without its NUL ends within the buffer, and an access status that is no 32-bit
// integer refuses the camera.
TEST_F(ProducerAnswers, InterfaceAndCameraTextsEndWithinTheLibrarysBuffers)
{
    ASSERT_EQ(LrxStartup(list.c_str()), 0);
    setFaults("IFGetInfo", INTERFACE_INFO_DISPLAYNAME, kInfoTypeWrong, 0);
    LrxInterfaceInfo iface{};
    uint32_t found = 0;
    ASSERT_EQ(LrxInterfacesList(&iface, 1, &found, sizeof iface), 0);
    ASSERT_EQ(found, 1u);
    EXPECT_EQ(iface.displayName, nullptr);
    setFaults("IFGetInfo", INTERFACE_INFO_DISPLAYNAME, kInfoTextUnterminated | kInfoSizeOverstated, 0);
    ASSERT_EQ(LrxInterfacesList(&iface, 1, &found, sizeof iface), 0);
    ASSERT_NE(iface.displayName, nullptr);
    EXPECT_EQ(std::string(iface.displayName).size(), 127u);
    EXPECT_EQ(std::string(iface.displayName).substr(0, 15), "Test interface#");

    LrxCameraInfo cameras[4] = {};
    ASSERT_TRUE(lrx::test::WaitUntil(
        [&] { return LrxCamerasList(cameras, 4, &found, sizeof cameras[0]) == 0 && found == 3; }));
    const struct
    {
        DEVICE_INFO_CMD command;
        const char* LrxCameraInfo::*field;
        const char* text;
    } texts[] = {{DEVICE_INFO_ID, &LrxCameraInfo::idString, "DEV_TP0001"},
                 {DEVICE_INFO_DISPLAYNAME, &LrxCameraInfo::displayName, "TestCamera (TP0001)"},
                 {DEVICE_INFO_MODEL, &LrxCameraInfo::modelName, "TestCamera"}};
    for (const auto& t : texts) {
        setFaults("IFGetDeviceInfo", t.command, kInfoTextUnterminated | kInfoSizeOverstated, 0);
        ASSERT_EQ(LrxCamerasList(cameras, 4, &found, sizeof cameras[0]), 0) << t.text;
        const std::string text = cameras[0].*t.field;
        EXPECT_EQ(text.size(), 511u) << t.text;
        EXPECT_EQ(text.substr(0, std::strlen(t.text) + 1), std::string(t.text) + "#") << t.text;
    }

    for (const uint32_t faults : {kInfoTypeWrong, kInfoSizeOverstated}) {
        setFaults("IFGetDeviceInfo", DEVICE_INFO_ACCESS_STATUS, faults, 0);
        LrxCameraInfo info{};
        EXPECT_EQ(LrxCameraInfoQuery("DEV_TP0001", &info, sizeof info), LrxErrorInvalidParameter) << faults;
    }

    // An identifier cut within the buffer names no camera: the cameras go from the list.
    setFaults("IFGetDeviceID", kInfoEveryCommand, kInfoTextUnterminated, 0);
    EXPECT_EQ(LrxCamerasList(cameras, 4, &found, sizeof cameras[0]), 0);
    EXPECT_EQ(found, 0u);
    // Switching camera discovery on reads the list the same way.
    const LrxInvalidationCallback ignore = [](const LrxHandle, const char*, void*) {};
    ASSERT_EQ(LrxFeatureInvalidationRegister(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscovery", ignore, nullptr),
              0);
    EXPECT_EQ(LrxFeatureInvalidationUnregister(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscovery", ignore), 0);
}

// The camera's identifier and its streams' identifiers are asked for their size first: a size no
// buffer can hold refuses the answer, and with it the camera.
TEST_F(ProducerAnswers, CameraTextsOfASizeBeyondAnyBufferRefuseTheCamera)
{
    ASSERT_EQ(LrxStartup(list.c_str()), 0);
    for (const char* function : {"DevGetInfo", "DevGetDataStreamID"}) {
        setFaults(function, kInfoEveryCommand, kInfoSizeHuge, 0);
        LrxHandle camera = 0;
        EXPECT_NE(LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera), 0) << function;
        if (camera)
            LrxCameraClose(camera);
    }
    setFaults(nullptr, kInfoEveryCommand, 0, 0);
    LrxHandle camera = 0;
    ASSERT_EQ(LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera), 0);
    EXPECT_EQ(LrxCameraClose(camera), 0);
}

// An EVENT_SIZE_MAX of the new-buffer event that no memory holds: the capture start is refused
// (its listener thread used to end at once for want of a block, and the capture ran without a
// frame), and once the producer answers sizes again the camera captures.
TEST_F(ProducerAnswers, AnEventSizeNoMemoryHoldsRefusesTheCaptureStart)
{
    ASSERT_EQ(LrxStartup(list.c_str()), 0);
    LrxHandle camera = 0;
    ASSERT_EQ(LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera), 0);
    // A capture first leaves data blocks in the listener's pool.
    ASSERT_EQ(LrxCaptureStart(camera), 0);
    ASSERT_EQ(LrxCaptureEnd(camera), 0);
    setFaults("EventGetInfo", EVENT_SIZE_MAX, kInfoSizeValueHuge, 0);
    EXPECT_EQ(LrxCaptureStart(camera), LrxErrorResources);
    EXPECT_EQ(LrxCaptureEnd(camera), LrxErrorAlready);
    setFaults(nullptr, kInfoEveryCommand, 0, 0);
    EXPECT_EQ(LrxCaptureStart(camera), 0);
    EXPECT_EQ(LrxCaptureEnd(camera), 0);
    EXPECT_EQ(LrxCameraClose(camera), 0);
}

// The size of a buffer the producer allocated comes as 8 bytes: an answer of another size tells
// no size, and the frame's stays 0 rather than taking what the producer half wrote.
TEST_F(ProducerAnswers, ABufferSizeOfAnotherSizeThanEightBytesTellsNoSize)
{
    ASSERT_EQ(LrxStartup(list.c_str()), 0);
    LrxHandle camera = 0;
    ASSERT_EQ(LrxCameraOpen("DEV_TP0001", LrxAccessModeFull, &camera), 0);
    for (const bool faulty : {false, true}) {
        setFaults("DSGetBufferInfo", BUFFER_INFO_SIZE, faulty ? kInfoSizeUnderstated : 0, 0);
        LrxFrame frame{};
        frame.bufferSize = 4096;
        EXPECT_EQ(LrxFrameAnnounce(camera, &frame, sizeof frame), 0) << faulty;
        EXPECT_NE(frame.buffer, nullptr) << faulty;
        EXPECT_EQ(frame.bufferSize, faulty ? 0u : 4096u) << faulty;
        setFaults(nullptr, kInfoEveryCommand, 0, 0);
        EXPECT_EQ(LrxFrameRevoke(camera, &frame), 0) << faulty;
    }
    EXPECT_EQ(LrxCameraClose(camera), 0);
}

} // namespace
