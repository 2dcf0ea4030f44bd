/*
 * Tests address ranges and the register classes on their own, without a port in between. Reads and
 * writes take an offset from the start of the register and a size that is updated to the bytes
 * moved. Registers run signal slots around an access: a read slot can supply a fresh value, a
 * write slot can refuse a new one, and a changed slot hears of it afterwards. The tests pin down
 * the order of these steps, the argument checks with their exact messages, and what stays
 * unchanged when an access fails.
 */
#include "KPX/TransportLayer/Base/AddressRange.h"
#include "KPX/TransportLayer/Base/BufferRegister.h"
#include "KPX/TransportLayer/Base/CallbackRegister.h"
#include "KPX/TransportLayer/Base/GenericRegister.h"
#include "KPX/TransportLayer/Base/StringRegister.h"
#include "KPX/TransportLayer/Base/XMLRegister.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "CodeOf.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace KPX::TransportLayer::Base;
using KpxTest::CodeOf;

TEST(AddressRange, LimitsAndOrder)
{
    // The limit applies to the last byte, address plus size minus 1. Start top - 15 with size 16
    // ends exactly at top and is accepted, while size 17 would go one past it. In the same way
    // start 1 with size top just fits, and start 2 does not.
    const std::uint64_t top = ~std::uint64_t(0);
    EXPECT_EQ(GC_ERR_SUCCESS, CodeOf([=] { AddressRange(top - 15, 16); }));
    EXPECT_EQ(GC_ERR_SUCCESS, CodeOf([=] { AddressRange(top, 1); }));
    EXPECT_EQ(GC_ERR_SUCCESS, CodeOf([=] { AddressRange(0, top); }));
    EXPECT_EQ(GC_ERR_SUCCESS, CodeOf([=] { AddressRange(1, top); }));
    std::string message;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([=] { AddressRange(top - 15, 17); }, &message));
    EXPECT_EQ("Invalid address and size passed.", message);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([=] { AddressRange(2, top); }, &message));
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([] { AddressRange(5, 0); }, &message));
    EXPECT_EQ("Invalid size passed.", message);

    // Covers 0x10 to 0x1F. One range is less than another when it ends before the other begins, so
    // overlapping ranges are less in neither direction, and an ordered container treats them as
    // the same key.
    const AddressRange a(0x10, 0x10);
    EXPECT_TRUE(a < AddressRange(0x20, 4));  // touching
    EXPECT_FALSE(a < AddressRange(0x1F, 4)); // one shared byte: equivalent
    EXPECT_FALSE(AddressRange(0x1F, 4) < a);
    EXPECT_TRUE(AddressRange(0x20, 4) > a);
    EXPECT_TRUE(a.Contains(0x1F));
    EXPECT_FALSE(a.Contains(0x20));
    EXPECT_FALSE(a.Contains(0x0F));
}

TEST(GenericRegister, ReadChecksInOrder)
{
    GenericRegister<int> reg(0x100, 0x11223344, 3);
    int value = 0;
    std::size_t size = 4;
    std::size_t zero = 0;
    std::size_t five = 5;
    std::size_t two = 2;
    // The register is 4 bytes long and offsets count from its start, not from 0x100. Offset 4 is
    // already outside, which is an address error, while size 5 at offset 0 and size 2 at offset 3
    // start inside and run over the end, which is a range error.
    const struct {
        std::function<void()> call;
        GC_ERROR code;
        const char* message;
    } cases[] = {
        {[&] { reg.Read(0, nullptr, &size); }, GC_ERR_INVALID_PARAMETER, "No buffer passed."},
        {[&] { reg.Read(0, &value, nullptr); }, GC_ERR_INVALID_PARAMETER, "No size passed."},
        {[&] { reg.Read(0, &value, &zero); }, GC_ERR_INVALID_PARAMETER, "Invalid size passed."},
        {[&] { reg.Read(4, &value, &size); }, GC_ERR_INVALID_PARAMETER, "Invalid address passed."},
        {[&] { reg.Read(0, &value, &five); }, GC_ERR_INVALID_PARAMETER, "Invalid address range passed."},
        {[&] { reg.Read(3, &value, &two); }, GC_ERR_INVALID_PARAMETER, "Invalid address range passed."},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_EQ(c.code, CodeOf(c.call, &message));
        EXPECT_EQ(c.message, message);
    }
    GenericRegister<int> writeOnly(0, 5, 2);
    std::string message;
    // The arguments are valid here, so the access mode alone can cause the refusal.
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { writeOnly.Read(0, &value, &size); }, &message));
    EXPECT_EQ("Read access not permitted.", message);
    GenericRegister<int> readOnly(0, 5, 1);
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { readOnly.Write(0, &value, &size); }, &message));
    EXPECT_EQ("Write access not permitted.", message);

    std::uint16_t half = 0;
    size = 2;
    // 0x11223344 is stored as 44 33 22 11, so offset 2 yields 22 11, which reads back as 0x1122.
    reg.Read(2, &half, &size);
    EXPECT_EQ(0x1122, half);
}

TEST(GenericRegister, PartialWriteRefreshesThenMerges)
{
    // Built from an address and an access mode without a value, so the register starts out
    // uninitialized.
    GenericRegister<int> reg(0, 3);
    std::vector<std::string> events;
    // The first call just records the event. From the second call on it also supplies a value,
    // which lets the same slot show both a refresh that fails to help and one that works.
    reg.GetReadSignal().Connect([&](GenericRegister<int>& r) {
        events.push_back("read");
        if (!events.empty() && events.size() > 1)
            r.SetValue(0x44332211);
    });
    reg.GetWriteSignal().Connect([&](const int& value, GenericRegister<int>&) {
        char text[32];
        std::snprintf(text, sizeof text, "write %08x", value);
        events.push_back(text);
    });
    // What this slot throws must not reach the caller of Write, since the new value is already in
    // place when it runs.
    reg.GetChangedSignal().Connect([&](GenericRegister<int>&) {
        events.push_back("changed");
        throw std::runtime_error("ignored");
    });
    // In memory this is AA BB. Written at offset 1 over 0x44332211, stored as 11 22 33 44, it
    // gives 11 AA BB 44, which is 0x44BBAA11.
    const std::uint16_t bytes = 0xBBAA;
    std::size_t size = 2;
    // Not initialized: the partial write cannot merge.
    std::string message;
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { reg.Write(1, &bytes, &size); }, &message));
    EXPECT_EQ("Register not initialized.", message);
    // Refreshed by the read slot, then merged.
    reg.Write(1, &bytes, &size);
    EXPECT_EQ(0x44BBAA11, reg.GetValue());
    // The first "read" belongs to the failed attempt, which never got to the write slot. The
    // second attempt refreshes, offers the merged value to the write slot and then announces the
    // change.
    EXPECT_EQ((std::vector<std::string>{"read", "read", "write 44bbaa11", "changed"}), events);

    // A refusing write slot leaves the value.
    reg.GetWriteSignal().Connect([](const int&, GenericRegister<int>&) {
        throw Exception("Out of range.", GC_ERR_INVALID_PARAMETER);
    });
    const int whole = 7;
    size = 4;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { reg.Write(0, &whole, &size); }));
    EXPECT_EQ(0x44BBAA11, reg.GetValue());
}

TEST(StringRegister, WritesStandAloneOrMerge)
{
    StringRegister reg(0x200, 16, "Hello World", 3);
    std::size_t size = 3;
    // The three bytes include a terminating zero, so they stand as a complete text and replace the
    // old one. Without a zero, as in the next write, the bytes overlay the start and the rest of
    // the old text remains.
    reg.Write(0, "ab\0", &size);
    EXPECT_EQ("ab", reg.GetValue());

    reg.SetValue("Hello World");
    size = 2;
    reg.Write(0, "ab", &size);
    EXPECT_EQ("abllo World", reg.GetValue());

    // Sixteen characters without a zero fill the whole register and leave no room for the
    // terminator, so the write is refused and the old text stays.
    size = 16;
    std::string message;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { reg.Write(0, "0123456789abcdef", &size); }, &message));
    EXPECT_EQ("String too long for register.", message);
    EXPECT_EQ("abllo World", reg.GetValue());

    // Has a size and an access mode but no text, so a write at offset 4 has nothing to merge with.
    StringRegister empty(0, 16, 3);
    size = 2;
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { empty.Write(4, "ab", &size); }, &message));
    EXPECT_EQ("Register not initialized.", message);
}

TEST(StringRegister, ReadGivesTextAndZeros)
{
    StringRegister reg(0, 8, "abc", 1);
    char bytes[8];
    // The filler shows that the read writes zeros behind the text up to the requested size.
    std::memset(bytes, 'x', sizeof bytes);
    std::size_t size = 8;
    reg.Read(0, bytes, &size);
    EXPECT_EQ(std::string("abc\0\0\0\0\0", 8), std::string(bytes, 8));
    // Four characters need five bytes with their terminator, one more than the register has.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([] { StringRegister(0, 4, "abcd", 1); }));
}

TEST(BufferRegister, ServesTheSharedBytes)
{
    boost::shared_array<char> bytes(new char[0x40]);
    for (int i = 0; i < 0x40; ++i)
        bytes[i] = static_cast<char>(i);
    // The register spans 0x100 bytes but the buffer behind it holds 0x40, and the buffer sets the
    // limit: offset 0x3C serves the last four bytes, while 0x40 is refused although it lies within
    // the register.
    BufferRegister reg(0x1000, 0x100, bytes, 0x40, 3);
    char out[4] = {};
    std::size_t size = 4;
    reg.Read(0x3C, out, &size);
    EXPECT_EQ(0x3F, out[3]);
    std::string message;
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { reg.Read(0x40, out, &size); }, &message));
    EXPECT_EQ("Invalid address passed.", message);
    // Drops the buffer but leaves the register usable. Reading and asking for the size then fail
    // with different codes and texts.
    reg.ResetBuffer();
    EXPECT_EQ(GC_ERR_NOT_AVAILABLE, CodeOf([&] { reg.Read(0, out, &size); }, &message));
    EXPECT_EQ("Buffer not available.", message);
    EXPECT_EQ(GC_ERR_ERROR, CodeOf([&] { reg.GetBufferSize(); }, &message));
    EXPECT_EQ("No buffer available.", message);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { reg.SetBuffer(bytes, 0); }, &message));
    EXPECT_EQ("Invalid buffer size passed.", message);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { reg.SetBuffer(boost::shared_array<char>(), 4); }, &message));
    EXPECT_EQ("No buffer passed.", message);
}

TEST(CallbackRegister, SlotsGetRelativeOrAbsoluteAddresses)
{
    for (bool absolute : {false, true}) {
        CallbackRegister reg(0x1000, 0x100, 3, absolute);
        unsigned long seen = 0;
        reg.GetReadSignal().Connect([&](unsigned long address, void*, unsigned long* size, CallbackRegister&) {
            seen = address;
            *size = 1;
        });
        char out[4];
        std::size_t size = 4;
        // Offset 4 reaches the slot as 4 or as 0x1004, depending on the flag. The size becomes 1
        // because the slot says so, and the register does not treat the shortfall as an error; the
        // port does that.
        reg.Read(4, out, &size);
        EXPECT_EQ(absolute ? 0x1004u : 4u, seen);
        EXPECT_EQ(1u, size);
        // No write slot: nothing moves and the size stays.
        size = 4;
        reg.Write(0, out, &size);
        EXPECT_EQ(4u, size);
    }
}

TEST(XMLRegister, ReadOnlyText)
{
    const auto xml = boost::make_shared<const std::vector<char>>(std::vector<char>{'<', 'a', '/', '>'});
    // The register takes its size from the text, 4 bytes here, and is read-only without being told
    // so.
    XMLRegister reg(0x10000, xml);
    EXPECT_EQ(4u, reg.GetAddressRange().GetSize());
    EXPECT_EQ(1, reg.GetAccessMode());
    char out[2];
    std::size_t size = 2;
    reg.Read(2, out, &size);
    EXPECT_EQ('/', out[0]);
    std::string message;
    // Null arguments still give the access error, so the refusal comes before any check of the
    // arguments.
    EXPECT_EQ(GC_ERR_ACCESS_DENIED, CodeOf([&] { reg.Write(0, nullptr, nullptr); }, &message));
    EXPECT_EQ("Write access not permitted.", message);
    // Offset 3 is the last byte, so two bytes from there run one past the end.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { reg.Read(3, out, &size); }, &message));
    EXPECT_EQ("Invalid address range passed.", message);
    // An empty text and a null pointer, tried next, are told apart by their messages, though the
    // code is the same.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              CodeOf([] { XMLRegister(0, boost::make_shared<const std::vector<char>>()); }, &message));
    EXPECT_EQ("Invalid XML passed.", message);
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              CodeOf([] { XMLRegister(0, boost::shared_ptr<const std::vector<char>>()); }, &message));
    EXPECT_EQ("No XML passed.", message);
}
