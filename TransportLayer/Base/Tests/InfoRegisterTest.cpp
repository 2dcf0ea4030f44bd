/*
 * Exercises registers that present one info object as readable bytes, first alone and then inside
 * a device port. The early tests store infos with SetInfo and read them back, which shows the
 * rules for access, type and length. The last test connects each register's read signal to the
 * module, so that a read first fetches the fake's current answer into the register and then
 * delivers its bytes.
 */
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/InfoRegister.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/TrackableObject.h"

#include <gtest/gtest.h>

#include "CodeOf.h"
#include "FakeModules.h"

#include <cstring>
#include <string>
#include <vector>

using namespace KPX::TransportLayer::Base;
using KpxTest::CodeOf;

namespace {

// A register of a non-const info starts without read access and needs SetAccessMode(1); one of a
// const info can be read as soon as it holds an info.
typedef VariableInfoRegister<StringInfo> SelectorText;
typedef VariableInfoRegister<const StringInfo> FixedText;
// The fixed form takes its length from the value type, 8 bytes here and 4 for the Int32 selector,
// so the constructor needs only an address.
typedef FixedInfoRegister<const UInt64Info> Counter;
typedef FixedInfoRegister<Int32Info> Selector;

std::string ReadAll(Register& reg)
{
    // The size goes in as the capacity and comes back as the count of bytes read. Building the
    // string from that count keeps the zero bytes in it.
    std::vector<char> out(reg.GetAddressRange().GetSize());
    std::size_t size = out.size();
    reg.Read(0, out.data(), &size);
    return std::string(out.data(), size);
}

// A device module whose information answers come from a table.
class DeviceModule : public KPX::Tools::TrackableObject<BasicPort<KpxFakes::FakeDevice>>
{
public:
    std::vector<std::string> GetPortURLs() override { return {}; }
};

} // namespace

TEST(InfoRegister, StartsEmptyAndReadableOnlyWhenConst)
{
    FixedText text(0x100, 16);
    SelectorText selector(0x200, 16);
    std::string message;
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { ReadAll(text); }, &message));
    EXPECT_EQ("Register not initialized.", message);
    // This register is empty too, yet the access error is the one reported: access is checked
    // before the content.
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { ReadAll(selector); }, &message));
    EXPECT_EQ("Read access not permitted.", message);

    selector.SetInfo(boost::shared_ptr<const Info>(new StringInfo("if0")));
    selector.SetAccessMode(1);
    // The text and its terminator take 4 bytes, and zeros fill the other 12 of the 16.
    EXPECT_EQ(std::string("if0\0", 4) + std::string(12, '\0'), ReadAll(selector));
    for (std::uint32_t mode : {2u, 3u}) {
        EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { selector.SetAccessMode(mode); }, &message));
        EXPECT_EQ("Info registers are read only.", message);
    }
    selector.SetAccessMode(0);
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { ReadAll(selector); }));
}

TEST(InfoRegister, SetInfoChecksClassAndLength)
{
    // The terminator counts towards the length: "abc" needs exactly these 4 bytes, "abcd" would
    // need 5.
    FixedText text(0, 4);
    text.SetInfo(boost::shared_ptr<const Info>(new StringInfo("abc")));
    std::string message;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              CodeOf([&] { text.SetInfo(boost::shared_ptr<const Info>(new StringInfo("abcd"))); }, &message));
    EXPECT_EQ("Info too long for register.", message);
    // A refused SetInfo leaves the earlier info in place.
    EXPECT_EQ(std::string("abc\0", 4), ReadAll(text));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              CodeOf([&] { text.SetInfo(boost::shared_ptr<const Info>(new Int32Info(1))); }, &message));
    EXPECT_EQ("Invalid pointer type.", message);
    // Null is refused as well, so emptying a register takes ResetInfo.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { text.SetInfo(boost::shared_ptr<const Info>()); }));

    text.ResetInfo();
    EXPECT_FALSE(text.HasInfo());
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { text.GetInfo(); }));
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { ReadAll(text); }));
}

TEST(InfoRegister, FixedFormsAndWrites)
{
    Counter counter(0x300);
    Selector selector(0x308);
    EXPECT_EQ(8u, counter.GetAddressRange().GetSize());
    EXPECT_EQ(4u, selector.GetAddressRange().GetSize());
    counter.SetInfo(boost::shared_ptr<const Info>(new UInt64Info(0x1122334455667788ull)));
    std::uint32_t upper = 0;
    std::size_t size = 4;
    // The value is laid out with its lowest byte first, so offset 4 of the 8 bytes begins the
    // upper half, 0x11223344.
    counter.Read(4, &upper, &size);
    EXPECT_EQ(0x11223344u, upper);

    FixedText text(0, 8);
    std::string message;
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { text.Write(0, "x", &size); }, &message));
    EXPECT_EQ("Write access not permitted.", message);
    // The message matches that of the variable form, but the code differs: -1009 here, -1005
    // there.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { counter.Write(0, "x", &size); }, &message));
    EXPECT_EQ("Write access not permitted.", message);
}

TEST(InfoRegister, ModuleRefreshesThroughTheTrackedReadSignal)
{
    boost::shared_ptr<DeviceModule> module(new DeviceModule());
    boost::shared_ptr<Counter> counter(new Counter(0x300));
    boost::shared_ptr<FixedText> name(new FixedText(0x400, 32));
    // The command is bound to the connection, which lets one handler serve both registers and
    // still know which info each wants.
    KPX::Tools::Signal<void(Counter&)>::ConnectTracked(counter->GetReadSignal(), *module, &DeviceModule::OnInfoRegisterRead,
                                                       DEVICE_INFO_CMD(1000));
    KPX::Tools::Signal<void(FixedText&)>::ConnectTracked(name->GetReadSignal(), *module, &DeviceModule::OnInfoRegisterRead,
                                                         DEVICE_INFO_CMD(1));
    module->AddRegister(counter);
    module->AddRegister(name);
    module->Initialize();

    // A SizeT answer arrives as a UInt64 value, read afresh every time.
    module->answer.reset(new SizeTInfo(176));
    std::uint64_t value = 0;
    std::size_t size = 8;
    // The port takes the absolute address 0x300, whereas a read on the register itself counts from
    // offset 0.
    module->Read(0x300, &value, &size);
    EXPECT_EQ(176u, value);
    module->answer.reset(new SizeTInfo(177));
    module->Read(0x300, &value, &size);
    EXPECT_EQ(177u, value);

    module->answer.reset(new StringInfo("Lorix"));
    // This read bypasses the port and is still refreshed, because the signal belongs to the
    // register. Going through c_str() cuts off the zero padding up to 32 bytes.
    EXPECT_EQ(std::string("Lorix"), ReadAll(*name).c_str());

    // No answer: -1014; and a port write over an information register is refused.
    module->answer.reset();
    std::string message;
    EXPECT_EQ(GC_ERR_NOT_AVAILABLE, CodeOf([&] { module->Read(0x300, &value, &size); }, &message));
    EXPECT_EQ("Info not available.", message);
    // The port refuses with its own message, not with the one the register gives for a direct
    // write.
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { module->Write(0x300, &value, &size); }, &message));
    EXPECT_EQ("Register not accessible.", message);

    // Once the module is gone its slot is skipped: the read finds the last value.
    module.reset();
    // The test still owns the register, and the failed refresh above did not clear its info, so
    // 177 is still there.
    EXPECT_EQ(GC_ERR_SUCCESS, CodeOf([&] { counter->Read(0, &value, &size); }));
    EXPECT_EQ(177u, value);
}
