/*
 * Drives a port whose address space is made of separate registers, checking how one read or write
 * is split across them. The fixture adds the registers, initializes the port and keeps pointers to
 * some of them, so tests can hook their signals or look at their values behind the port's back.
 * Accesses go in through the port with a size that is updated to the bytes moved. The tests tell
 * apart requests refused before anything moves, which leave the size alone, and failures part way,
 * which report the progress made. Stacked access, changes to the register map and the port's own
 * info are covered as well.
 */
#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/CallbackRegister.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"
#include "KPX/TransportLayer/Base/RemoteDevice.h"
#include "KPX/TransportLayer/Base/StringRegister.h"
#include "KPX/Tools/BasicLockable.h"

#include <gtest/gtest.h>

#include "CodeOf.h"
#include "SmallDescription.h"
#include "TestPort.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace KPX::TransportLayer::Base;
using KpxTest::CodeOf;

using KpxTest::TestPort;

namespace {

typedef GenericRegister<unsigned int> UIntRegister;

// Registers at 0x00 and 0x04 (contiguous), a gap, then 0x10 and 0x14; 0x20
// and 0x28 with a gap between them; a callback at 0x1000.
class PortTest : public ::testing::Test
{
protected:
    // The registers have to be added before Initialize, because an initialized port refuses
    // further ones. The third constructor argument is the access mode: 1 allows reading, 2 writing
    // and 3 both.
    void SetUp() override
    {
        // The values are picked so that the byte at address n reads n times 0x11. In little-endian
        // order 0x33221100 gives 00 11 22 33 at addresses 0 to 3, and the next register goes on
        // with 44 at address 4.
        first.reset(new UIntRegister(0x00, 0x33221100u, 3));
        second.reset(new UIntRegister(0x04, 0x77665544u, 3));
        port.AddRegister(first);
        port.AddRegister(second);
        port.AddRegister(boost::shared_ptr<Register>(new UIntRegister(0x10, 0xAABBCCDDu, 2)));
        port.AddRegister(boost::shared_ptr<Register>(new UIntRegister(0x14, 0x01020304u, 1)));
        beforeGap.reset(new UIntRegister(0x20, 0xA3A2A1A0u, 3));
        afterGap.reset(new UIntRegister(0x28, 0xB3B2B1B0u, 3));
        port.AddRegister(beforeGap);
        port.AddRegister(afterGap);
        // Covers 0x1000 to 0x100F, and the last argument makes its slots receive absolute
        // addresses.
        callback.reset(new CallbackRegister(0x1000, 0x10, 3, true));
        port.AddRegister(callback);
        port.AddXMLDescription(KpxTest::SmallDescription(0x10000));
        port.Initialize();
    }

    // Reads through the port and returns the error code instead of throwing. The size goes in as
    // the bytes wanted and is updated by the port; out must hold at least that many bytes.
    GC_ERROR ReadAt(std::uint64_t address, std::vector<std::uint8_t>& out, std::size_t& size,
                    std::string* message = nullptr)
    {
        return CodeOf([&] { port.Read(address, out.data(), &size); }, message);
    }

    TestPort port;
    boost::shared_ptr<UIntRegister> first, second, beforeGap, afterGap;
    boost::shared_ptr<CallbackRegister> callback;
};

} // namespace

TEST_F(PortTest, ReadAcrossTwoRegisters)
{
    // Addresses 2 and 3 come from the first register and 4 and 5 from the second, which gives 22
    // 33 44 55.
    std::vector<std::uint8_t> out(4, 0xEE);
    std::size_t size = 4;
    ASSERT_EQ(GC_ERR_SUCCESS, ReadAt(2, out, size));
    EXPECT_EQ((std::vector<std::uint8_t>{0x22, 0x33, 0x44, 0x55}), out);
    EXPECT_EQ(4u, size);
}

TEST_F(PortTest, GapsAndBytesPastTheEndMoveNothing)
{
    // 0x06 starts in a register and runs into the gap at 0x08, 0x08 and 0x0C lie wholly in the
    // gap, 0x14 runs past the register's end at 0x17, and 0x2000 is beyond the callback. The last
    // row ends exactly at the top of the address space, where address plus size wraps to 0.
    const struct {
        std::uint64_t address;
        std::size_t size;
    } cases[] = {{0x06, 4}, {0x08, 4}, {0x0C, 4}, {0x14, 8}, {0x2000, 1}, {0xFFFFFFFFFFFFFFF0ull, 16}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out(c.size, 0xEE);
        std::size_t size = c.size;
        std::string message;
        EXPECT_EQ(GC_ERR_INVALID_ADDRESS, ReadAt(c.address, out, size, &message)) << std::hex << c.address;
        EXPECT_EQ("Invalid address passed.", message);
        // The size keeps the requested value here, even for 0x06, where two bytes could have been
        // served. The whole range is therefore settled before any byte moves.
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(std::vector<std::uint8_t>(c.size, 0xEE), out);
    }
}

// An access over a gap whose registers on either side would serve the rest
// of it: -1015, and neither register nor the caller's buffer is touched.
TEST_F(PortTest, AnAccessOverAGapBetweenRegistersMovesNothing)
{
    // The gap is 0x24 to 0x27. The first three rows start in the lower register and end in the
    // upper one, for example 0x22 to 0x29, and the last two start inside the gap and end in the
    // upper register.
    const struct
    {
        std::uint64_t address;
        std::size_t size;
    } cases[] = {{0x20, 12}, {0x22, 8}, {0x23, 6}, {0x24, 8}, {0x26, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::uint8_t> out(c.size, 0xEE);
        std::size_t size = c.size;
        std::string message;
        EXPECT_EQ(GC_ERR_INVALID_ADDRESS, ReadAt(c.address, out, size, &message));
        EXPECT_EQ("Invalid address passed.", message);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(std::vector<std::uint8_t>(c.size, 0xEE), out);

        const std::vector<std::uint8_t> in(c.size, 0x5A);
        // Cleared so that the text left by the read cannot satisfy the check on the write.
        message.clear();
        EXPECT_EQ(GC_ERR_INVALID_ADDRESS, CodeOf([&] { port.Write(c.address, in.data(), &size); }, &message));
        EXPECT_EQ("Invalid address passed.", message);
        EXPECT_EQ(c.size, size);
        EXPECT_EQ(0xA3A2A1A0u, beforeGap->GetValue());
        EXPECT_EQ(0xB3B2B1B0u, afterGap->GetValue());
    }
}

TEST_F(PortTest, RegisterAccessModesThroughThePort)
{
    std::vector<std::uint8_t> out(4);
    std::size_t size = 4;
    std::string message;
    // Through the port, reading a write-only register and writing a read-only one share a message
    // but differ in code.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, ReadAt(0x10, out, size, &message));
    EXPECT_EQ("Register not accessible.", message);
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { port.Write(0x14, out.data(), &size); }, &message));
    EXPECT_EQ("Register not accessible.", message);
}

TEST_F(PortTest, FailurePartWayIsReportedWithTheBytesMoved)
{
    // The second register fails after the first delivered its bytes.
    second->GetReadSignal().Connect([](UIntRegister&) { throw Exception("Camera gone.", GC_ERR_IO); });
    // Eight bytes span both registers. The first delivers its four, then the slot's exception ends
    // the read, so the size reports 4 while the code and text of the exception come through
    // unchanged.
    std::vector<std::uint8_t> out(8, 0xEE);
    std::size_t size = 8;
    std::string message;
    EXPECT_EQ(GC_ERR_IO, ReadAt(0, out, size, &message));
    EXPECT_EQ("Camera gone.", message);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(0x00, out[0]);

    // A write refused by the second register's owner: -1019, and the first stays written.
    second->GetWriteSignal().Connect(
        [](const unsigned int&, UIntRegister&) { throw Exception("Bad value.", GC_ERR_INVALID_PARAMETER); });
    const std::uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The failed read left 4 in size, so it has to be set again before the write.
    size = 8;
    // On a write, the slot's invalid parameter error is replaced by the port's own code and text,
    // unlike the read above.
    EXPECT_EQ(GC_ERR_INVALID_VALUE, CodeOf([&] { port.Write(0, in, &size); }, &message));
    EXPECT_EQ("Value cannot be written to port.", message);
    EXPECT_EQ(4u, size);
    // The bytes 1, 2, 3, 4 form 0x04030201 in little-endian order. The second register keeps its
    // old value because its slot threw, and the first is not rolled back.
    EXPECT_EQ(0x04030201u, first->GetValue());
    EXPECT_EQ(0x77665544u, second->GetValue());

    // A register that moves fewer bytes than asked.
    callback->GetReadSignal().Connect([](unsigned long, void*, unsigned long* moved, CallbackRegister&) { *moved = 3; });
    // The slot reports 3 of 8 bytes without throwing, and the port itself turns the shortfall into
    // an error, with 3 left in size.
    size = 8;
    EXPECT_EQ(GC_ERR_ERROR, ReadAt(0x1000, out, size, &message));
    EXPECT_EQ("Read incomplete.", message);
    EXPECT_EQ(3u, size);
    callback->GetWriteSignal().Connect(
        [](unsigned long, const void*, unsigned long* moved, CallbackRegister&) { *moved = 3; });
    size = 8;
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { port.Write(0x1000, in, &size); }, &message));
    EXPECT_EQ("Write incomplete.", message);
    EXPECT_EQ(3u, size);
}

TEST_F(PortTest, CallbackGetsTheAbsoluteAddress)
{
    unsigned long seen = 0;
    // The slot does not touch the moved count, and the read still succeeds, so an untouched count
    // stands for everything asked for.
    callback->GetReadSignal().Connect([&](unsigned long address, void*, unsigned long*, CallbackRegister&) { seen = address; });
    std::vector<std::uint8_t> out(4);
    std::size_t size = 4;
    ASSERT_EQ(GC_ERR_SUCCESS, ReadAt(0x1004, out, size));
    EXPECT_EQ(0x1004u, seen);
}

TEST_F(PortTest, MapIsFrozenAndRefusesOverlaps)
{
    std::string message;
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { port.AddRegister(boost::shared_ptr<Register>(new UIntRegister(0x40, 1))); },
                                   &message));
    EXPECT_EQ("Port is already initialized.", message);
    // Taking the port down opens the map for changes again, and until it is initialized once more
    // reads fail with an invalid handle.
    port.Uninitialize();
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { port.Uninitialize(); }, &message));
    EXPECT_EQ("Port is not initialized.", message);
    std::vector<std::uint8_t> out(4);
    std::size_t size = 4;
    EXPECT_EQ(GC_ERR_INVALID_HANDLE, ReadAt(0, out, size, &message));
    EXPECT_EQ("Module is not available.", message);

    // Touching is fine; one shared byte is not.
    EXPECT_EQ(GC_ERR_SUCCESS, CodeOf([&] { port.AddRegister(boost::shared_ptr<Register>(new UIntRegister(0x08, 1))); }));
    // The register just added fills 0x08 to 0x0B, so a new one at 0x0B shares exactly that one
    // byte with it.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              CodeOf([&] { port.AddRegister(boost::shared_ptr<Register>(new UIntRegister(0x0B, 1))); }, &message));
    EXPECT_EQ("Register would overlap an existing register.", message);
    // Any address inside a register finds it, and 0x07 is the last byte of the second one. The
    // typed form also checks the class and throws on a mismatch. 0x0C lies just behind the
    // register added above, where nothing is mapped.
    EXPECT_EQ(second, port.GetRegister(0x07));
    EXPECT_TRUE(port.GetRegister<UIntRegister>(0x04));
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { port.GetRegister<StringRegister>(0x04); }, &message));
    EXPECT_EQ("Incompatible register found.", message);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { port.GetRegister(0x0C); }, &message));
    EXPECT_EQ("Register address invalid.", message);
}

TEST_F(PortTest, StackedAccessCountsCompletedEntries)
{
    std::uint32_t a = 0, b = 0, c = 0;
    // The third entry points at the write-only register, so the first two complete and the call
    // then fails with a count of 2. The count is purely an output: its starting value of 5 has no
    // effect.
    std::vector<PORT_REGISTER_STACK_ENTRY> entries = {{0x00, &a, 4}, {0x04, &b, 4}, {0x10, &c, 4}};
    std::size_t count = 5;
    std::string message;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { port.ReadStacked(entries, &count); }, &message));
    EXPECT_EQ("Register not accessible.", message);
    EXPECT_EQ(2u, count);
    EXPECT_EQ(0x77665544u, b);

    entries.pop_back();
    port.ReadStacked(entries, &count);
    EXPECT_EQ(2u, count);
    port.ReadStacked({}, &count);
    EXPECT_EQ(0u, count);

    // Makes the port itself read-only. The write is refused before its first entry, so the count
    // goes from 7 to 0, although both registers could be written.
    port.SetAccessMode(1);
    count = 7;
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { port.WriteStacked(entries, &count); }, &message));
    EXPECT_EQ("Write access not permitted.", message);
    EXPECT_EQ(0u, count);
}

TEST_F(PortTest, PortInfoOfByteOrderAndAccess)
{
    const struct {
        PORT_INFO_CMD command;
        bool value;
    } cases[] = {{PORT_INFO_LITTLE_ENDIAN, true}, {PORT_INFO_BIG_ENDIAN, false}, {PORT_INFO_ACCESS_READ, true},
                 {PORT_INFO_ACCESS_WRITE, true},  {PORT_INFO_ACCESS_NA, false},  {PORT_INFO_ACCESS_NI, false}};
    for (const auto& c : cases) {
        // The cast gives null if the answer is of another class, and the assertion then stops the
        // test before the pointer is used.
        const auto answer = boost::dynamic_pointer_cast<const Bool8Info>(port.GetPortInfo(c.command));
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(c.value, answer->GetValue()) << c.command;
    }
    INFO_DATATYPE type = 0;
    EXPECT_EQ(1u, port.GetPortInfo(PORT_INFO_ACCESS_READ, &type));
    EXPECT_EQ(INFO_DATATYPE_BOOL8, type);
    std::string message;
    EXPECT_EQ(GC_ERR_NOT_IMPLEMENTED, CodeOf([&] { port.GetPortInfo(PORT_INFO_ID); }, &message));
    EXPECT_EQ("Unsupported info requested.", message);
}
