// LorixUSBTL.cti over simulated cameras on the mock USB bus: the System's one
// interface.
#include "LoadedProducer.h"
#include "MockUsbBus.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class USBInterface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The bus must exist before libusb starts at TLOpen.
        bus.reset(new u3vsim::MockUsbBus());
        ASSERT_TRUE(bus->IsActive()) << "run under libumockdev-preload.so.0";
        ASSERT_EQ(P().GCInitLib(), GC_ERR_SUCCESS);
        ASSERT_EQ(P().TLOpen(&system), GC_ERR_SUCCESS) << LastError();
    }
    void TearDown() override
    {
        EXPECT_EQ(P().GCCloseLib(), GC_ERR_SUCCESS);
        bus.reset();
    }

    std::string Text(GC_ERROR code, const std::string& text) { return code == GC_ERR_SUCCESS ? text : LastError(); }

    std::unique_ptr<u3vsim::MockUsbBus> bus;
    TL_HANDLE system = nullptr;
};

TEST_F(USBInterface, SystemListsOneInterfaceAfterTheUpdate)
{
    std::uint32_t count = 7;
    EXPECT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(LastError(), "-1014: Invalid without interface list update. - Error: Not Available (-1014)");
    bool8_t changed = 0;
    ASSERT_EQ(P().TLUpdateInterfaceList(system, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    ASSERT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);

    char id[64] = {};
    std::size_t size = sizeof id;
    ASSERT_EQ(P().TLGetInterfaceID(system, 0, id, &size), GC_ERR_SUCCESS) << LastError();
    EXPECT_STREQ(id, "LorixUSBInterface_0x0");
    size = sizeof id;
    EXPECT_EQ(P().TLGetInterfaceID(system, 1, id, &size), GC_ERR_INVALID_INDEX);
    EXPECT_EQ(LastError(), "-1017: Invalid index passed. - Error: Invalid Index (-1017)");

    const struct
    {
        INTERFACE_INFO_CMD command;
        const char* text;
    } kInfo[] = {{INTERFACE_INFO_ID, "LorixUSBInterface_0x0"},
                 {INTERFACE_INFO_DISPLAYNAME, "KPX USB Interface"},
                 {INTERFACE_INFO_TLTYPE, "U3V"}};
    for (const auto& entry : kInfo) {
        char text[64] = {};
        size = sizeof text;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        const GC_ERROR code =
            P().TLGetInterfaceInfo(system, "LorixUSBInterface_0x0", entry.command, &type, text, &size);
        EXPECT_EQ(Text(code, text), entry.text);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
    }
    char text[64];
    size = sizeof text;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(P().TLGetInterfaceInfo(system, "OtherInterface", INTERFACE_INFO_ID, &type, text, &size),
              GC_ERR_INVALID_ID);
    EXPECT_EQ(LastError(), "-1007: Invalid ID passed. - Error: Invalid ID (-1007)");

    // The TLPort register of the interface's name.
    char name[256] = {};
    size = sizeof name;
    ASSERT_EQ(P().GCReadPort(system, 0x010D0000, name, &size), GC_ERR_SUCCESS) << LastError();
    EXPECT_STREQ(name, "KPX USB Interface");
    size = sizeof name;
    ASSERT_EQ(P().GCReadPort(system, 0x010C0000, name, &size), GC_ERR_SUCCESS) << LastError();
    EXPECT_STREQ(name, "LorixUSBInterface_0x0");
}

} // namespace
