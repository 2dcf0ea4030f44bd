/*
 * Checks how typed values are built, how big they report themselves to be and how they copy
 * themselves into a caller's buffer. A table pairs an object of each kind with its expected type
 * code and exact bytes, and one loop runs the same copy protocol over the whole table. In that
 * protocol the size argument goes in as the capacity and comes out as the bytes written, and a
 * null buffer asks for the size alone. The remaining tests cover constructors: where text is cut,
 * how a list is parsed from raw bytes, and which null or empty inputs are refused. Failures arrive
 * as exceptions, which CodeOf turns into an error code and a message.
 */
#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"
#include "KPX/TransportLayer/Base/StringListInfo.h"

#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "CodeOf.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace KPX::TransportLayer::Base;

namespace {

typedef std::vector<std::uint8_t> ByteVector;

// Builds the expected bytes with the least significant first, so Le(0x1234, 2) gives {0x34, 0x12}.
// Keep count at 8 or below, because shifting a 64-bit value by 64 or more is undefined.
ByteVector Le(std::uint64_t value, std::size_t count)
{
    ByteVector bytes;
    for (std::size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return bytes;
}

struct CopyCase
{
    std::string name;
    boost::shared_ptr<const Info> info;
    INFO_DATATYPE type;
    ByteVector bytes; // exactly what GetData writes
};

std::vector<CopyCase> AllClasses()
{
    // Serves purely as a source of an address. The table is used after this function has returned,
    // so the pointer may be compared as a number but must not be dereferenced.
    int anchor = 0;
    const std::uint64_t pointer = reinterpret_cast<std::uint64_t>(&anchor);
    double pi = 3.25;
    std::uint64_t piBits;
    // Copying the bytes gives the bit pattern of the double; a cast to an integer would convert
    // the value to 3 instead.
    std::memcpy(&piBits, &pi, 8);
    // Every entry ends with a zero and one more zero closes the list: "a" takes 2 bytes, "bc"
    // takes 3, and the closing zero makes 6. The empty list in the table still takes two zeros.
    const char listBytes[] = {'a', 0, 'b', 'c', 0, 0};
    return {
        {"String", boost::shared_ptr<const Info>(new StringInfo("USBTL")), INFO_DATATYPE_STRING,
         {'U', 'S', 'B', 'T', 'L', 0}},
        {"EmptyString", boost::shared_ptr<const Info>(new StringInfo("")), INFO_DATATYPE_STRING, {0}},
        {"StringList", boost::shared_ptr<const Info>(new StringListInfo(std::vector<std::string>{"a", "bc"})),
         INFO_DATATYPE_STRINGLIST, ByteVector(listBytes, listBytes + 6)},
        {"EmptyStringList", boost::shared_ptr<const Info>(new StringListInfo(std::vector<std::string>{})),
         INFO_DATATYPE_STRINGLIST, {0, 0}},
        {"Int16", boost::shared_ptr<const Info>(new Int16Info(-2)), INFO_DATATYPE_INT16, Le(0xFFFE, 2)},
        {"UInt16", boost::shared_ptr<const Info>(new UInt16Info(0x1234)), INFO_DATATYPE_UINT16, Le(0x1234, 2)},
        {"Int32", boost::shared_ptr<const Info>(new Int32Info(-1001)), INFO_DATATYPE_INT32,
         Le(static_cast<std::uint32_t>(-1001), 4)},
        {"UInt32", boost::shared_ptr<const Info>(new UInt32Info(0x01080001)), INFO_DATATYPE_UINT32,
         Le(0x01080001, 4)},
        {"Int64", boost::shared_ptr<const Info>(new Int64Info(-3)), INFO_DATATYPE_INT64,
         Le(static_cast<std::uint64_t>(-3), 8)},
        {"UInt64", boost::shared_ptr<const Info>(new UInt64Info(0x0102030405060708ull)), INFO_DATATYPE_UINT64,
         Le(0x0102030405060708ull, 8)},
        {"Float64", boost::shared_ptr<const Info>(new Float64Info(pi)), INFO_DATATYPE_FLOAT64, Le(piBits, 8)},
        {"Ptr", boost::shared_ptr<const Info>(new PtrInfo(&anchor)), INFO_DATATYPE_PTR, Le(pointer, 8)},
        {"Bool8", boost::shared_ptr<const Info>(new Bool8Info(true)), INFO_DATATYPE_BOOL8, {1}},
        {"SizeT", boost::shared_ptr<const Info>(new SizeTInfo(176)), INFO_DATATYPE_SIZET, Le(176, 8)},
        {"Buffer", boost::shared_ptr<const Info>(new BufferInfo(ByteVector{9, 8, 7})), INFO_DATATYPE_BUFFER, {9, 8, 7}},
        {"EmptyBuffer", boost::shared_ptr<const Info>(new BufferInfo(ByteVector{})), INFO_DATATYPE_BUFFER, {}},
        {"PtrDiff", boost::shared_ptr<const Info>(new PtrDiffTInfo(-16)), INFO_DATATYPE_PTRDIFF,
         Le(static_cast<std::uint64_t>(-16), 8)},
    };
}

using KpxTest::CodeOf;

} // namespace

TEST(Info, CopyOutOverAllClasses)
{
    for (const CopyCase& c : AllClasses()) {
        SCOPED_TRACE(c.name);
        const Info& info = *c.info;
        EXPECT_EQ(c.type, info.GetDataType());
        EXPECT_EQ(c.bytes.size(), info.GetSize());

        // Size query.
        std::size_t size = 12345;
        // The starting value of 12345 matches no row, so a call that failed to set the size would
        // be noticed.
        info.GetData(nullptr, &size);
        EXPECT_EQ(c.bytes.size(), size);

        // Exact size; the guard bytes behind stay untouched.
        ByteVector buffer(c.bytes.size() + 4, 0xAA);
        size = c.bytes.size();
        // The four guard bytes also keep the pointer non-null for the empty buffer row, so the
        // call there is a real copy and not a size query.
        info.GetData(buffer.data(), &size);
        EXPECT_EQ(c.bytes.size(), size);
        EXPECT_EQ(c.bytes, ByteVector(buffer.begin(), buffer.begin() + c.bytes.size()));
        EXPECT_EQ(ByteVector(4, 0xAA), ByteVector(buffer.end() - 4, buffer.end()));

        // A larger buffer: the size written is the size of the value.
        size = buffer.size();
        info.GetData(buffer.data(), &size);
        EXPECT_EQ(c.bytes.size(), size);

        // One byte short: -1016, nothing written, size untouched.
        if (!c.bytes.empty()) {
            // The vector has the full size although one byte less is offered, so a copy that
            // ignored the limit would stay in bounds and show up as changed 0x55 bytes. Empty
            // values are skipped because size minus one would wrap around.
            ByteVector small(c.bytes.size(), 0x55);
            size = c.bytes.size() - 1;
            std::string message;
            EXPECT_EQ(GC_ERR_BUFFER_TOO_SMALL, CodeOf([&] { info.GetData(small.data(), &size); }, &message));
            EXPECT_EQ("Buffer too small.", message);
            EXPECT_EQ(c.bytes.size() - 1, size);
            EXPECT_EQ(ByteVector(c.bytes.size(), 0x55), small);
        }

        // No size pointer, with and without a buffer.
        std::string message;
        EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { info.GetData(buffer.data(), nullptr); }, &message));
        EXPECT_EQ("No size passed.", message);
        // A missing size pointer is an error even for a size query, since there is nowhere to put
        // the answer.
        EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([&] { info.GetData(nullptr, nullptr); }));
    }
}

TEST(Info, EmptyBufferCopySetsSizeToZero)
{
    const BufferInfo empty(ByteVector{});
    std::uint8_t byte = 0x77;
    // Offers 64 bytes to a value of none: the size must drop to 0 and the target byte must keep
    // 0x77.
    std::size_t size = 64;
    empty.GetData(&byte, &size);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0x77, byte);
}

TEST(Info, StringConstruction)
{
    // Text ends at the first zero or at the given count, whichever comes first. Five characters of
    // "ab\0cd" give "ab", and three of "abcdef" give "abc".
    EXPECT_EQ("ab", StringInfo(std::string("ab\0cd", 5)).GetValue());
    EXPECT_EQ("abc", StringInfo("abcdef", 3).GetValue());
    EXPECT_EQ("ab", StringInfo("ab\0cd", 5).GetValue());
    std::string message;
    // A null pointer is refused even when the count is 0.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([] { StringInfo(nullptr, 0); }, &message));
    EXPECT_EQ("No string passed.", message);
}

TEST(Info, StringListConstructionAndParsing)
{
    std::string message;
    // The second entry is two characters long but starts with a zero, so it counts as empty and
    // the whole list is refused.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER,
              CodeOf([] { StringListInfo(std::vector<std::string>{"a", std::string("\0x", 2)}); }, &message));
    EXPECT_EQ("Emtpy strings are not supported.", message);
    EXPECT_EQ((std::vector<std::string>{"ab"}), StringListInfo(std::vector<std::string>{std::string("ab\0c", 4)}).GetValue());
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([] { StringListInfo(nullptr, 4); }, &message));
    EXPECT_EQ("No string passed.", message);

    // The last three rows hold the irregular inputs. A leading zero is skipped, a final entry
    // without its zeros is still taken, and two zeros in a row after an entry end the list, so the
    // "b" behind them is dropped.
    const struct {
        std::string bytes;
        std::vector<std::string> entries;
    } cases[] = {
        {std::string("a\0bc\0\0", 6), {"a", "bc"}},
        {std::string("\0\0", 2), {}},
        {std::string(), {}},
        {std::string("\0a\0\0", 4), {"a"}},
        {std::string("a\0bc", 4), {"a", "bc"}},
        {std::string("a\0\0b\0", 5), {"a"}},
    };
    for (const auto& c : cases) {
        // For the default string, data() is non-null with length 0, so it parses to an empty list
        // and does not hit the null check tested above.
        const StringListInfo list(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.entries, list.GetValue());
        // Copying out and parsing again gives the same list.
        std::vector<char> out(list.GetSize());
        std::size_t size = out.size();
        list.GetData(out.data(), &size);
        EXPECT_EQ(c.entries, StringListInfo(out.data(), size).GetValue());
    }
}

TEST(Info, BufferConstructionAndValues)
{
    std::string message;
    // Null is refused even with size 0, while a valid pointer with size 0 makes an empty buffer,
    // as checked below.
    EXPECT_EQ(GC_ERR_INVALID_PARAMETER, CodeOf([] { BufferInfo(nullptr, 0); }, &message));
    EXPECT_EQ("No buffer passed.", message);
    const std::uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(3u, BufferInfo(bytes, 3).GetSize());
    EXPECT_EQ(0u, BufferInfo(bytes, 0).GetSize());
    EXPECT_EQ(-7, Int32Info(-7).GetValue());
    EXPECT_TRUE(Bool8Info(true).GetValue());
    EXPECT_EQ(8u, SizeTInfo(8).GetValue());
}
