// The supervisor's embedded description loads into the node engine over a memory port laid out
// as the supervisor's pseudo registers, and its features read the registers they name.
#include "SupervisorDescription.h"

#include "GikEnumNode.h"
#include "GikNode.h"
#include "GikObject.h"
#include "GikPort.h"
#include "GikRuntime.h"
#include "GikValue.h"
#include "llk/AutoreleasePool.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace lrx::test {
namespace {

// A flat 512-byte register space in which an address is simply an index into bytes, so tests can
// set registers directly.
class cRegisterMemory : public gik::pPort
{
public:
    static cRegisterMemory* New() { return gik::FinishNew(new cRegisterMemory, gik::kOK); }
    bool IsWritable() override { return true; }
    uint32_t Read(uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override
    {
        // The address is compared first so that the subtraction can't wrap. At address 0x1FE with
        // length 4 only 2 bytes remain, so the read returns 21 and touches neither buffer nor
        // transferred.
        if (address > bytes.size() || length > bytes.size() - address)
            return 21;
        std::memcpy(buffer, bytes.data() + address, length);
        if (transferred)
            *transferred = length;
        return gik::kOK;
    }
    uint32_t Write(uint64_t address, uint64_t length, const void* buffer, uint64_t* transferred) override
    {
        // Same bounds rule as Read: a write that doesn't fit whole changes no byte.
        if (address > bytes.size() || length > bytes.size() - address)
            return 21;
        std::memcpy(bytes.data() + address, buffer, length);
        if (transferred)
            *transferred = length;
        return gik::kOK;
    }
    std::array<uint8_t, 0x200> bytes{};
};

class SupervisorDescriptionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runtime_ = gik::Retained(gik::cRuntime::New(false));
        ASSERT_NE(runtime_, nullptr);
        ASSERT_EQ(runtime_->Prepare(), gik::kOK);
        port_ = gik::Retained(cRegisterMemory::New());
    }
    void TearDown() override
    {
        // The runtime was given the port in Load, so it is released first, while the reference
        // taken in SetUp still keeps the port alive.
        runtime_->Release();
        port_->Release();
    }
    // The description is loaded first, then the port is attached under the name "Pseudo", and
    // Finalize comes last. The first code other than kOK ends the sequence and is returned.
    uint32_t Load()
    {
        uint32_t code = runtime_->Load(SupervisorDescriptionText(), false, nullptr, true);
        if (code == gik::kOK)
            code = runtime_->AddPort("Pseudo", port_);
        return code == gik::kOK ? runtime_->Finalize() : code;
    }
    // Gives nullptr both for an unknown name and for a failed read, so callers check the result
    // before using it.
    gik::cValue* Get(const char* name)
    {
        gik::pNode* node = runtime_->FindNode(name, false);
        gik::cValue* value = nullptr;
        if (node == nullptr || node->GetValue(runtime_, &value, nullptr) != gik::kOK)
            return nullptr;
        return value;
    }
    // The cast is unchecked, so name must belong to an enumeration node. A failure gives an empty
    // string, which can't equal the entry names the tests expect.
    std::string EntryOf(const char* name)
    {
        auto* node = static_cast<gik::cEnumNode*>(runtime_->FindNode(name, false));
        const char* entry = nullptr;
        gik::cValue* value = Get(name);
        if (node == nullptr || value == nullptr || node->GetEntryName(runtime_, value, &entry) != gik::kOK)
            return "";
        return entry;
    }
    // Stores the value in host byte order and without a bounds check, so address must be at most
    // 0x1FC.
    void PokeU32(uint32_t address, uint32_t value) { std::memcpy(port_->bytes.data() + address, &value, 4); }

    // A member of the fixture, so it exists before SetUp creates the runtime and lasts until after
    // TearDown has released it.
    llk::cAutoreleasePool pool_;
    gik::cRuntime* runtime_ = nullptr;
    cRegisterMemory* port_ = nullptr;
};

TEST_F(SupervisorDescriptionTest, FeaturesReadTheirRegisters)
{
    PokeU32(0x08, 0x4);  // USB3 Vision only
    PokeU32(0x10, 2);    // camera reachable
    PokeU32(0x94, 1);    // interface available
    PokeU32(0x138, 2);   // selector Usb
    PokeU32(0x16C, 0x5); // action group mask
    // Six bytes take in the terminating zero after the five characters.
    std::memcpy(port_->bytes.data() + 0x14, "cam-1", 6);
    // 12.5 has an exact binary form, so the comparison below isn't blurred by rounding.
    const double elapsed = 12.5;
    std::memcpy(port_->bytes.data() + 0x00, &elapsed, 8);
    ASSERT_EQ(Load(), gik::kOK);

    struct tCase
    {
        const char* feature;
        int64_t value;
    };
    // 0x4 in the register at 0x08 has only bit 2 set, so UsbTLIsPresent reads 1 and the other
    // three presence features read 0.
    const tCase cases[] = {{"GeVTLIsPresent", 0}, {"FiWTLIsPresent", 0},  {"UsbTLIsPresent", 1},
                           {"CLTLIsPresent", 0},  {"ActionGroupMask", 5}, {"DiscoveryInterfaceEvent", 1}};
    for (const tCase& item : cases) {
        gik::cValue* value = Get(item.feature);
        ASSERT_NE(value, nullptr) << item.feature;
        EXPECT_EQ(value->GetInt64(), item.value) << item.feature;
    }
    EXPECT_EQ(EntryOf("DiscoveryCameraEvent"), "Reachable");
    EXPECT_EQ(EntryOf("TLSchedulerSelector"), "Usb");
    gik::cValue* ident = Get("DiscoveryCameraIdent");
    const char* text = nullptr;
    // The null check comes first, so a failed read fails the assertion instead of being
    // dereferenced.
    ASSERT_TRUE(ident != nullptr && ident->GetString(&text));
    EXPECT_STREQ(text, "cam-1");
    ASSERT_NE(Get("Elapsed"), nullptr);
    EXPECT_DOUBLE_EQ(Get("Elapsed")->GetFloat(), elapsed);
    // Without a GigE Vision layer the Force IP and discovery features are not implemented.
    EXPECT_FALSE(runtime_->FindNode("GevDeviceForceIP", false)->IsImplemented(runtime_));
    EXPECT_FALSE(runtime_->FindNode("GeVDiscoveryAllOnce", false)->IsImplemented(runtime_));
}

TEST_F(SupervisorDescriptionTest, ForceIPRegistersAreBigEndian)
{
    // Bit 0 makes GevDeviceForceIP implemented; with 0x4 in the same register, the test above
    // expects the opposite.
    PokeU32(0x08, 0x1);
    // Written byte by byte to fix the order whatever the host: 192, 168, 5, 9 are C0 A8 05 09 and
    // must read as 0xC0A80509. Read as little-endian they would give 0x0905A8C0. The top bit is
    // set, so a sign-extended result would be negative and fail too.
    port_->bytes[0x18C] = 192;
    port_->bytes[0x18D] = 168;
    port_->bytes[0x18E] = 5;
    port_->bytes[0x18F] = 9;
    ASSERT_EQ(Load(), gik::kOK);
    ASSERT_NE(Get("GevDeviceForceIPAddress"), nullptr);
    EXPECT_EQ(Get("GevDeviceForceIPAddress")->GetInt64(), 0xC0A80509);
    EXPECT_TRUE(runtime_->FindNode("GevDeviceForceIP", false)->IsImplemented(runtime_));
}

} // namespace
} // namespace lrx::test
