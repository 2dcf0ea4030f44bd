// A camera opened through the exports: the fake camera in a test bed of the
// test's own, found by the interface, opened for configuration access and
// closed again. Needs root.
#include "NetNsBed.h"
#include "ProducerLoader.h"

#include <GenTL.h>
#include <cstring>
#include <gige/Gvcp.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

using gige::test::NetNsBed;

TEST(DeviceExports, FakeCameraOpenedForConfigurationAccess)
{
    if (!NetNsBed::IsRoot())
        GTEST_SKIP() << "network namespaces need root";
    if (access("/usr/bin/arv-fake-gv-camera-0.8", X_OK) != 0)
        GTEST_SKIP() << "the fake camera is not installed";
    NetNsBed bed;
    ASSERT_TRUE(bed.ok());
    ASSERT_EQ(bed.Script("fake"), 0);
    const bool ok = bed.RunOnHost([&] {
        ProducerLoader p("<Settings><AllowAllVendors>true</AllowAllVendors></Settings>");
        ASSERT_EQ(p.Fn<PGCInitLib>("GCInitLib")(), GC_ERR_SUCCESS);
        TL_HANDLE tl = nullptr;
        ASSERT_EQ(p.Fn<PTLOpen>("TLOpen")(&tl), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        p.Fn<PTLUpdateInterfaceList>("TLUpdateInterfaceList")(tl, &changed, 0);
        char id[64] = {};
        size_t size = sizeof id;
        ASSERT_EQ(p.Fn<PTLGetInterfaceID>("TLGetInterfaceID")(tl, 0, id, &size), GC_ERR_SUCCESS);
        IF_HANDLE iface = nullptr;
        ASSERT_EQ(p.Fn<PTLOpenInterface>("TLOpenInterface")(tl, id, &iface), GC_ERR_SUCCESS);
        uint32_t devices = 0;
        for (int i = 0; i < 30 && devices == 0; ++i) {
            p.Fn<PIFUpdateDeviceList>("IFUpdateDeviceList")(iface, &changed, 200);
            p.Fn<PIFGetNumDevices>("IFGetNumDevices")(iface, &devices);
        }
        ASSERT_EQ(devices, 1u);
        // The fake camera answers only the first address of the interface's
        // multi-register probe, so it lists as not answering (1000): it can be
        // opened for configuration access, which takes no privilege.
        DEV_HANDLE dev = nullptr;
        ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(iface, "DEV_000000000000", DEVICE_ACCESS_CONTROL, &dev),
                  GC_ERR_INVALID_PARAMETER);
        ASSERT_EQ(p.Fn<PIFOpenDevice>("IFOpenDevice")(iface, "DEV_000000000000", 1000, &dev), GC_ERR_SUCCESS);

        char text[128] = {};
        size = sizeof text;
        INFO_DATATYPE type = 0;
        ASSERT_EQ(p.Fn<PDevGetInfo>("DevGetInfo")(dev, DEVICE_INFO_VENDOR, &type, text, &size),
                  GC_ERR_SUCCESS);
        EXPECT_STREQ(text, "Aravis");
        uint32_t streams = 0;
        ASSERT_EQ(p.Fn<PDevGetNumDataStreams>("DevGetNumDataStreams")(dev, &streams), GC_ERR_SUCCESS);
        EXPECT_EQ(streams, 1u);
        size = sizeof text;
        ASSERT_EQ(p.Fn<PDevGetDataStreamID>("DevGetDataStreamID")(dev, 0, text, &size), GC_ERR_SUCCESS);
        EXPECT_STREQ(text, "DEV_000000000000-Stream-000");

        PORT_HANDLE port = nullptr;
        ASSERT_EQ(p.Fn<PDevGetPort>("DevGetPort")(dev, &port), GC_ERR_SUCCESS);
        // Not reached by unicast: the remote port serves the camera's IP
        // configuration registers only.
        uint8_t ccp[4] = {};
        size = 4;
        EXPECT_EQ(p.Fn<PGCReadPort>("GCReadPort")(port, 0x0A00, ccp, &size), GC_ERR_ACCESS_DENIED);
        bool8_t writable = 1;
        size = 1;
        ASSERT_EQ(
            p.Fn<PGCGetPortInfo>("GCGetPortInfo")(port, PORT_INFO_ACCESS_WRITE, &type, &writable, &size),
            GC_ERR_SUCCESS);
        EXPECT_EQ(writable, 1);

        EXPECT_EQ(p.Fn<PDevClose>("DevClose")(dev), GC_ERR_SUCCESS);
        EXPECT_EQ(p.Fn<PIFClose>("IFClose")(iface), GC_ERR_SUCCESS);
        EXPECT_EQ(p.Fn<PTLClose>("TLClose")(tl), GC_ERR_SUCCESS);
        EXPECT_EQ(p.Fn<PGCCloseLib>("GCCloseLib")(), GC_ERR_SUCCESS);
    });
    EXPECT_TRUE(ok);
}

} // namespace
