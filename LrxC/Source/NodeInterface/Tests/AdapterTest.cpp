// Chunk and event adapters: chunk features read from an attached buffer, event features from
// delivered event data; malformed trailers and messages are refused without attaching.
#include "ChunkAdapters.h"
#include "EventAdapters.h"
#include "NodeMapFixture.h"
#include "TrailerParsers.h"

#include <functional>
#include <vector>

namespace lrx::nodes::test {
namespace {

using namespace GenApi;
using Bytes = std::vector<uint8_t>;

// Appends four bytes in the chosen order. For 0x1234 the shifts 24, 16, 8, 0 give 00 00 12 34, and
// the shifts 0, 8, 16, 24 give 34 12 00 00.
void Put32(Bytes* bytes, uint32_t value, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        bytes->push_back(uint8_t(value >> (bigEndian ? 24 - 8 * i : 8 * i)));
}

// Chunks as a camera appends them: data, then id and length.
Bytes Payload(const std::vector<std::pair<uint32_t, Bytes>>& chunks, bool bigEndian)
{
    Bytes payload;
    for (const auto& [id, data] : chunks) {
        // The data precedes its trailer, so a reader has to start at the end of the buffer and
        // step back. The length counts the data alone: 4 bytes of data take 12 bytes of payload.
        payload.insert(payload.end(), data.begin(), data.end());
        Put32(&payload, id, bigEndian);
        Put32(&payload, uint32_t(data.size()), bigEndian);
    }
    return payload;
}

// DCAM chunks: data, then id, length and the length's complement, big-endian.
Bytes DcamPayload(const std::vector<std::pair<uint32_t, Bytes>>& chunks)
{
    Bytes payload;
    for (const auto& [id, data] : chunks) {
        payload.insert(payload.end(), data.begin(), data.end());
        Put32(&payload, id, true);
        Put32(&payload, uint32_t(data.size()), true);
        // The third word lets a reader tell a real trailer from other bytes. A length of 4 is
        // followed by 0xFFFFFFFB, and the whole trailer takes 12 bytes.
        Put32(&payload, ~uint32_t(data.size()), true);
    }
    return payload;
}

// Overwrites width bytes in place, least significant first, so 0x1000 with width 2 becomes 00 10.
// The range must already exist, because nothing is appended or checked, and width may be at most 8
// for the 64-bit shift.
void Set(Bytes* bytes, size_t at, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        (*bytes)[at + i] = uint8_t(value >> 8 * i);
}

// A GenDC container of one component: container header, component header, part headers of 48
// bytes (40 common, 8 type specific), then the parts' data in order.
struct tGenDcPart
{
    // Either kImagePart or kChunkPart here; only the data of chunk parts is searched for chunks.
    uint16_t type;
    Bytes data;
};
// The container header is 56 fixed bytes plus one 8-byte component pointer, so the component
// header begins at 64.
constexpr size_t kComponentAt = 64;
constexpr uint16_t kChunkPart = 0x4000;
constexpr uint16_t kImagePart = 0x8000;

// Offset of a part header: the part headers follow the 48-byte component header and its 8-byte
// part pointers. With two parts they lie at 128 and 176. An index equal to parts gives the end of
// the last header, here 224.
size_t PartAt(size_t parts, size_t index)
{
    return kComponentAt + 48 + 8 * parts + 48 * index;
}

Bytes GenDc(const std::vector<tGenDcPart>& parts)
{
    // The index one past the last part yields the size of the whole descriptor, which is also
    // where the data begins.
    const size_t descriptor = PartAt(parts.size(), parts.size());
    Bytes bytes(descriptor, 0);
    bytes[0] = 'G', bytes[1] = 'N', bytes[2] = 'D', bytes[3] = 'C', bytes[4] = 1;
    Set(&bytes, 8, 0x1000, 2);
    Set(&bytes, 12, 64, 4);
    // The container header keeps the data size at 32, the data offset at 40, the descriptor size
    // at 48, the component count at 52 and the component pointers from 56. The malformed cases
    // further down spoil these same offsets.
    Set(&bytes, 40, descriptor, 8);
    Set(&bytes, 48, descriptor, 4);
    Set(&bytes, 52, 1, 4);
    Set(&bytes, 56, kComponentAt, 8);
    Set(&bytes, kComponentAt, 0x2000, 2);
    // The header size covers the part pointers as well, so it has to grow with the number of
    // parts; the count itself sits at offset 46.
    Set(&bytes, kComponentAt + 4, 48 + 8 * parts.size(), 4);
    Set(&bytes, kComponentAt + 46, parts.size(), 2);
    for (size_t i = 0; i < parts.size(); ++i) {
        const size_t at = PartAt(parts.size(), i);
        Set(&bytes, kComponentAt + 48 + 8 * i, at, 8);
        Set(&bytes, at, parts[i].type, 2);
        Set(&bytes, at + 4, 48, 4);
        Set(&bytes, at + 24, parts[i].data.size(), 8);
        // Must be taken before the data is appended: the current size is the offset, from the
        // container's start, at which this part's data will begin.
        Set(&bytes, at + 32, bytes.size(), 8);
        bytes.insert(bytes.end(), parts[i].data.begin(), parts[i].data.end());
    }
    // Known only after the last part has been appended. The descriptor is left out, since this
    // field counts data bytes alone.
    Set(&bytes, 32, bytes.size() - descriptor, 8);
    return bytes;
}

class Adapters : public NodeMapFixture
{
protected:
    // The adapters are constructed from a plain INodeMap pointer, while the fixture holds the map
    // in a reference object.
    INodeMap* Map() { return mRef._Ptr(); }
};

TEST_F(Adapters, GevAndU3vChunksReadFromTheAttachedBuffer)
{
    const Bytes image(64, 0x11);
    // The flag changes the trailers, not the chunk data. ChunkCounter reads its bytes most
    // significant first and ChunkStamp least significant first, so both passes must give the same
    // two values.
    for (const bool bigEndian : {true, false}) {
        std::unique_ptr<CChunkAdapterTrailer> adapter;
        if (bigEndian)
            adapter = std::make_unique<CChunkAdapterGEV>(Map());
        else
            adapter = std::make_unique<CChunkAdapterU3V>(Map());
        const Bytes payload =
            Payload({{1, image}, {0xA0, {0, 0, 0x12, 0x34}}, {0xB1, {0x78, 0x56, 0, 0}}}, bigEndian);
        AttachStatistics_t statistics{};
        adapter->AttachBuffer(payload.data(), int64_t(payload.size()), &statistics);
        // The image travels as chunk 1, for which the map has no port. It is counted among the
        // three chunks but not among the two that are attached.
        EXPECT_EQ(statistics.NumChunks, 3);
        EXPECT_EQ(statistics.NumChunkPorts, 2);
        EXPECT_EQ(statistics.NumAttachedChunks, 2);
        EXPECT_EQ(Node<IInteger>("ChunkCounter")->GetValue(), 0x1234) << bigEndian;
        EXPECT_EQ(Node<IInteger>("ChunkStamp")->GetValue(), 0x5678) << bigEndian;
        adapter->DetachBuffer();
        // After the detach the ports have no data left to read, so the feature must become
        // inaccessible instead of returning its last value.
        EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException);
    }
}

TEST_F(Adapters, MalformedTrailersAreRejectedAndAttachNothing)
{
    // Twelve bytes: 4 of data, the id, then the length 00 00 00 04. Each variant below spoils one
    // aspect of it, so that a refusal points to a single check.
    const Bytes good = Payload({{0xA0, {0, 0, 0, 9}}}, true);
    Bytes tooLong = good;
    // The length becomes 64 while only 4 bytes precede the trailer.
    tooLong[tooLong.size() - 1] = 0x40; // the length claims more than the buffer holds
    Bytes huge = good;
    // This is the top byte of the big-endian length, which becomes 0xFF000004. Offset arithmetic
    // that wraps at 32 bits could mistake it for a small step.
    huge[huge.size() - 4] = 0xFF; // a length near 4 GiB
    Bytes stray = good;
    stray.insert(stray.begin(), {1, 2, 3}); // 3 bytes no trailer accounts for
    const struct
    {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"length beyond the buffer", tooLong},
        {"length near 4 GiB", huge},
        {"bytes before the first chunk", stray},
        {"shorter than a trailer", Bytes{0, 0, 0, 0xA0}},
        {"empty", Bytes{}},
    };
    CChunkAdapterGEV adapter(Map());
    for (const auto& c : cases) {
        EXPECT_THROW(adapter.AttachBuffer(c.payload.data(), int64_t(c.payload.size())), GenICam::RuntimeException)
            << c.what;
        // A refused buffer must leave nothing behind. The adapter is shared by the cases, so a
        // chunk left attached by one of them would show here.
        EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException) << c.what;
    }
    // A chunk counted past the cap is refused too.
    Bytes many;
    // The bound is inclusive, which makes kMaxSpans + 1 chunks. They are empty but well formed, 8
    // bytes each, so their number is the one reason to refuse them.
    for (uint32_t i = 0; i <= kMaxSpans; ++i) {
        Put32(&many, 7, true);
        Put32(&many, 0, true);
    }
    EXPECT_THROW(adapter.AttachBuffer(many.data(), int64_t(many.size())), GenICam::RuntimeException);
}

TEST_F(Adapters, DcamAndGenDcChunksReadFromTheAttachedBuffer)
{
    const Bytes image(64, 0x11);
    const Bytes dcam = DcamPayload({{1, image}, {0xA0, {0, 0, 0x12, 0x34}}, {0xB1, {0x78, 0x56}}});
    // The image part holds no chunks, and the two chunk parts hold one and two, so three are
    // counted. Chunk 7 has no port, which leaves two attached. It also lies before the stamp's
    // chunk, so the parser has to walk the whole part.
    const Bytes genDc = GenDc({{kImagePart, image},
                               {kChunkPart, Payload({{0xA0, {0, 0, 0x12, 0x34}}}, false)},
                               {kChunkPart, Payload({{7, {1, 2, 3}}, {0xB1, {0x78, 0x56}}}, false)}});
    const struct
    {
        const char* what;
        std::unique_ptr<CChunkAdapterTrailer> adapter;
        // Refers to the local payloads above, so those have to outlive the table.
        const Bytes& payload;
        int chunks;
    } cases[] = {
        {"DCAM", std::make_unique<CChunkAdapterDcam>(Map()), dcam, 3},
        {"GenDC", std::make_unique<CChunkAdapterGenDC>(Map()), genDc, 3},
    };
    for (const auto& c : cases) {
        AttachStatistics_t statistics{};
        c.adapter->AttachBuffer(c.payload.data(), int64_t(c.payload.size()), &statistics);
        EXPECT_EQ(statistics.NumChunks, c.chunks) << c.what;
        EXPECT_EQ(statistics.NumAttachedChunks, 2) << c.what;
        EXPECT_EQ(Node<IInteger>("ChunkCounter")->GetValue(), 0x1234) << c.what;
        EXPECT_EQ(Node<IInteger>("ChunkStamp")->GetValue(), 0x5678) << c.what;
        c.adapter->DetachBuffer();
        EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException) << c.what;
    }
}

TEST_F(Adapters, MalformedDcamChunksAreRejectedAndAttachNothing)
{
    const Bytes good = DcamPayload({{0xA0, {0, 0, 0, 9}}});
    Bytes complement = good;
    // The length 4 calls for a complement ending in FB; flipping the lowest bit makes it FA.
    complement.back() ^= 1; // the complement does not match the length
    Bytes tooLong = DcamPayload({{0xA0, Bytes(0x40)}});
    // The trailer stays intact and its complement still matches, so the length check has to catch
    // this one: 64 bytes claimed, 63 present.
    tooLong.erase(tooLong.begin()); // the length claims a byte more than the buffer holds
    Bytes stray = good;
    stray.insert(stray.begin(), {1, 2, 3});
    // Read as a 12-byte trailer, these bytes give id 9, length 0xA0 and complement 4, which do not
    // belong together.
    Bytes gevTrailers = Payload({{0xA0, {0, 0, 0, 9}}}, true);
    const struct
    {
        const char* what;
        Bytes payload;
    } cases[] = {
        {"complement mismatch", complement},
        {"length beyond the buffer", tooLong},
        {"bytes before the first chunk", stray},
        {"8-byte trailers", gevTrailers},
        {"shorter than a trailer", Bytes(11)},
    };
    CChunkAdapterDcam adapter(Map());
    for (const auto& c : cases) {
        EXPECT_THROW(adapter.AttachBuffer(c.payload.data(), int64_t(c.payload.size())), GenICam::RuntimeException)
            << c.what;
        EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException) << c.what;
    }
}

TEST_F(Adapters, MalformedGenDcContainersAreRejectedAndAttachNothing)
{
    // Twelve bytes in little-endian order. Cutting the part to 11 shifts the trailer by one byte,
    // so the length reads as 0x400, or 1024, far more than the part holds.
    const Bytes chunks = Payload({{0xA0, {0, 0, 0, 9}}}, false);
    // Two chunk parts are needed for the cases in which their data overlaps or coincides.
    const Bytes good = GenDc({{kChunkPart, chunks}, {kChunkPart, chunks}});
    const size_t first = PartAt(2, 0);
    const size_t second = PartAt(2, 1);
    // The descriptor ends here, at 224; with two chunks of 12 bytes the container is 248 bytes
    // long.
    const size_t dataAt = PartAt(2, 2);
    const struct
    {
        const char* what;
        // Damages a fresh copy of the good container. Some values are chosen to wrap in 64 bits:
        // data offset 224 plus a size of 0xFFFFFFFFFFFFFFF0 comes to 208, which would pass a test
        // that merely adds the two and compares the sum with the buffer.
        std::function<void(Bytes*)> spoil;
    } cases[] = {
        {"signature", [](Bytes* b) { (*b)[0] = 'X'; }},
        {"major version", [](Bytes* b) { (*b)[4] = 2; }},
        {"descriptor beyond the buffer", [](Bytes* b) { Set(b, 48, b->size() + 1, 4); }},
        {"container header beyond the descriptor", [&](Bytes* b) { Set(b, 12, dataAt + 8, 4); }},
        {"more components than the header lists", [](Bytes* b) { Set(b, 52, 2, 4); }},
        {"data overlapping the descriptor", [&](Bytes* b) { Set(b, 40, dataAt - 8, 8); }},
        {"data beyond the buffer", [](Bytes* b) { Set(b, 32, 0xFFFFFFFFFFFFFFF0u, 8); }},
        {"component outside the descriptor", [&](Bytes* b) { Set(b, 56, dataAt - 8, 8); }},
        {"component of another type", [](Bytes* b) { Set(b, kComponentAt, 0x1000, 2); }},
        {"more parts than the component header lists", [](Bytes* b) { Set(b, kComponentAt + 46, 3, 2); }},
        {"part outside the descriptor", [&](Bytes* b) { Set(b, kComponentAt + 48, dataAt, 8); }},
        {"part header too short", [&](Bytes* b) { Set(b, first + 4, 39, 4); }},
        {"part data beyond the container", [&](Bytes* b) { Set(b, second + 24, chunks.size() + 1, 8); }},
        {"part data offset wraps", [&](Bytes* b) { Set(b, second + 32, ~uint64_t(0), 8); }},
        {"overlapping chunk parts", [&](Bytes* b) { Set(b, second + 32, dataAt + 4, 8); }},
        {"chunk length beyond its part", [&](Bytes* b) { Set(b, second + 24, chunks.size() - 1, 8); }},
        {"shorter than the container header",
         [](Bytes* b) {
             // One byte less than the 56 fixed bytes of the header. The request to shrink the
             // allocation is meant to let a memory checker notice a read past the end.
             b->resize(55);
             b->shrink_to_fit();
         }},
        {"data beginning inside the descriptor",
         [&](Bytes* b) {
             Set(b, 40, dataAt - 8, 8);
             // The size grows by the same 8 bytes by which the offset moved back, so the data
             // still ends at 248 with the buffer: 216 + 32. That leaves the start inside the
             // descriptor as the sole error.
             Set(b, 32, b->size() - dataAt + 8, 8);
         }},
        {"component header beyond the buffer", [](Bytes* b) { Set(b, 56, b->size(), 8); }},
        {"component header beyond the descriptor", [&](Bytes* b) { Set(b, kComponentAt + 4, dataAt, 4); }},
        {"part pointers beyond the component header", [](Bytes* b) { Set(b, kComponentAt + 4, 48 + 8, 4); }},
        {"part header beyond the buffer", [](Bytes* b) { Set(b, kComponentAt + 48, b->size(), 8); }},
        {"data a byte beyond the buffer", [&](Bytes* b) { Set(b, 32, b->size() - dataAt + 1, 8); }},
        {"chunk parts of the same data", [&](Bytes* b) { Set(b, second + 32, dataAt, 8); }},
    };
    CChunkAdapterGenDC adapter(Map());
    for (const auto& c : cases) {
        Bytes bad = good;
        c.spoil(&bad);
        EXPECT_THROW(adapter.AttachBuffer(bad.data(), int64_t(bad.size())), GenICam::RuntimeException) << c.what;
        EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException) << c.what;
    }
    // The undamaged container is accepted by the same adapter, which shows that the spoiling
    // caused the refusals and that they did not leave the adapter unusable.
    adapter.AttachBuffer(good.data(), int64_t(good.size()));
    EXPECT_EQ(Node<IInteger>("ChunkCounter")->GetValue(), 9);
}

// A GenDC container without data whose header lists `components` pointers (room for `slots`),
// all to one component that lists `parts` pointers, all to one image part.
Bytes RepeatingGenDc(size_t slots, size_t components, size_t parts)
{
    // With two slots and one part, the component header lies at 72, the part header at 128 and the
    // end of the descriptor at 176.
    const size_t componentAt = 56 + 8 * slots;
    const size_t partAt = componentAt + 48 + 8 * parts;
    const size_t descriptor = partAt + 48;
    Bytes bytes(descriptor, 0);
    bytes[0] = 'G', bytes[1] = 'N', bytes[2] = 'D', bytes[3] = 'C', bytes[4] = 1;
    Set(&bytes, 8, 0x1000, 2);
    Set(&bytes, 12, componentAt, 4);
    // The data begins where the buffer ends, and the size at offset 32 stays zero, so the
    // container is consistent without any data.
    Set(&bytes, 40, descriptor, 8);
    Set(&bytes, 48, descriptor, 4);
    Set(&bytes, 52, components, 4);
    for (size_t i = 0; i < slots; ++i)
        Set(&bytes, 56 + 8 * i, componentAt, 8);
    Set(&bytes, componentAt, 0x2000, 2);
    Set(&bytes, componentAt + 4, 48 + 8 * parts, 4);
    // This field is 16 bits wide, so the case beyond the cap works only while kMaxSpans + 1 fits
    // into it.
    Set(&bytes, componentAt + 46, parts, 2);
    // Repeated pointers make the listed parts many while the header bytes stay few, so a limit has
    // to count the listings and not the distinct headers.
    for (size_t i = 0; i < parts; ++i)
        Set(&bytes, componentAt + 48 + 8 * i, partAt, 8);
    Set(&bytes, partAt, kImagePart, 2);
    Set(&bytes, partAt + 4, 48, 4);
    Set(&bytes, partAt + 32, descriptor, 8);
    return bytes;
}

// The container header holds the component pointers it counts, and a container lists at most
// kMaxSpans parts in all, however many of them name the same header.
TEST_F(Adapters, GenDcContainersListNoMoreThanTheirHeadersHoldAndTheCapAllows)
{
    // Two pointers need a header of 56 + 16 = 72 bytes; the size is cut to 64 while the count
    // stays 2.
    Bytes beyondHeader = RepeatingGenDc(2, 2, 1);
    Set(&beyondHeader, 12, 56 + 8, 4); // room for one pointer; the second still names the component
    const struct
    {
        const char* what;
        Bytes container;
        bool accepted;
    } cases[] = {
        {"a component listed twice", RepeatingGenDc(2, 2, 1), true},
        {"a component pointer beyond the header", beyondHeader, false},
        {"parts up to the cap", RepeatingGenDc(1, 1, kMaxSpans), true},
        {"parts beyond the cap", RepeatingGenDc(1, 1, kMaxSpans + 1), false},
    };
    CChunkAdapterGenDC adapter(Map());
    for (const auto& c : cases) {
        if (c.accepted) {
            AttachStatistics_t statistics{};
            EXPECT_NO_THROW(
                adapter.AttachBuffer(c.container.data(), int64_t(c.container.size()), &statistics))
                << c.what;
            // The one part is an image part, so the walk succeeds and still finds no chunks.
            EXPECT_EQ(statistics.NumChunks, 0) << c.what;
        } else {
            EXPECT_THROW(adapter.AttachBuffer(c.container.data(), int64_t(c.container.size())),
                         GenICam::RuntimeException)
                << c.what;
        }
    }
}

TEST_F(Adapters, GenericChunksComeFromTheProducersList)
{
    const Bytes buffer = {9, 9, 0, 0, 0, 42, 0x21, 0x43};
    // Each item is id, offset and length. Bytes 2 to 5 are 00 00 00 2A, which the counter reads as
    // 42, and bytes 6 and 7 are 21 43, which the stamp reads as 0x4321.
    const SingleChunkData_t chunks[] = {{0xA0, 2, 4}, {0xB1, 6, 2}};
    CChunkAdapterGeneric adapter(Map());
    // This overload is not told the buffer's size, so the caller answers for the ends of the
    // chunks.
    adapter.AttachBuffer(buffer.data(), chunks, 2);
    EXPECT_EQ(Node<IInteger>("ChunkCounter")->GetValue(), 42);
    EXPECT_EQ(Node<IInteger>("ChunkStamp")->GetValue(), 0x4321);
    const SingleChunkData_t negative[] = {{0xA0, -8, 4}};
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), negative, 1), GenICam::InvalidArgumentException);
    // With the buffer's length known, a chunk must end inside it.
    adapter.AttachBuffer(buffer.data(), buffer.size(), chunks, 2);
    EXPECT_EQ(Node<IInteger>("ChunkCounter")->GetValue(), 42);
    // The second chunk would end at 6 + 3 = 9 in a buffer of 8 bytes; the valid first one does not
    // save the list.
    const SingleChunkData_t past[] = {{0xA0, 2, 4}, {0xB1, 6, 3}};
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), buffer.size(), past, 2), GenICam::InvalidArgumentException);
    // Even an empty chunk may not begin past the end, so the offset has to be checked by itself
    // and not just through a read.
    const SingleChunkData_t beyond[] = {{0xA0, 9, 0}};
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), buffer.size(), beyond, 1), GenICam::InvalidArgumentException);
    // The list is capped as the parsed ones are.
    const std::vector<SingleChunkData_t> many(kMaxSpans + 1, SingleChunkData_t{0xA0, 2, 4});
    EXPECT_THROW(adapter.AttachBuffer(buffer.data(), buffer.size(), many.data(), int64_t(many.size())),
                 GenICam::InvalidArgumentException);
    adapter.AttachBuffer(buffer.data(), buffer.size(), many.data(), int64_t(kMaxSpans));
    EXPECT_EQ(Node<IInteger>("ChunkCounter")->GetValue(), 42);
}

TEST_F(Adapters, AChunkReadOutsideItsChunkIsRefused)
{
    // ChunkCounter reads 4 bytes; its chunk holds 2.
    const Bytes payload = Payload({{0xA0, {1, 2}}}, true);
    CChunkAdapterGEV adapter(Map());
    // The attach succeeds because the payload itself is well formed; the mismatch comes to light
    // when the feature is read.
    adapter.AttachBuffer(payload.data(), int64_t(payload.size()));
    EXPECT_THROW(Node<IInteger>("ChunkCounter")->GetValue(), GenICam::AccessException);
}

class cCount : public CNodeCallback
{
public:
    using CNodeCallback::CNodeCallback;
    // The call operator is const in the base class, which is why the counter has to be mutable.
    void operator()(ECallbackType) const override { ++mCalls; }
    mutable int mCalls = 0;
};

TEST_F(Adapters, AGenericEventUpdatesTheEventIdPortAndCallsBack)
{
    CEventAdapterGeneric adapter(Map());
    cCount calls(mRef._GetNode("EventStamp"), cbPostOutsideLock);
    // The map keeps a pointer to the local callback object, so the callback must be deregistered
    // before the test ends.
    const CallbackHandleType handle = mRef._GetNode("EventStamp")->RegisterCallback(&calls);
    // The stamp is read from byte 4 on, least significant byte first. The id is not part of the
    // message but a separate argument, and as text it is hexadecimal: "9001" reaches the same port
    // as the number 0x9001.
    const Bytes first = {0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
    adapter.DeliverMessage(first.data(), uint32_t(first.size()), "9001");
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 5);
    EXPECT_EQ(calls.mCalls, 1);
    const Bytes second = {0, 0, 0, 0, 6, 1, 0, 0, 0, 0, 0, 0};
    adapter.DeliverMessage(second.data(), uint32_t(second.size()), uint64_t(0x9001));
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x106);
    EXPECT_EQ(calls.mCalls, 2);
    // Another id leaves the port alone.
    adapter.DeliverMessage(first.data(), uint32_t(first.size()), "0x9002");
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x106);
    // Without an id argument this adapter cannot tell which port is meant, and text that is not a
    // number fails with a different exception.
    EXPECT_THROW(adapter.DeliverMessage(first.data(), uint32_t(first.size())), GenICam::RuntimeException);
    EXPECT_THROW(adapter.DeliverMessage(first.data(), uint32_t(first.size()), "no id"),
                 GenICam::InvalidArgumentException);
    EXPECT_TRUE(mRef._GetNode("EventStamp")->DeregisterCallback(handle));
}

TEST_F(Adapters, GevEventsAreParsedFromTheMessageChannelPacket)
{
    // GVCP EVENT_CMD with two 16-byte entries: the second is ours (id 0x9001, block id 0x0203).
    Bytes packet = {0x42, 0x01, 0x00, 0xC0, 0x00, 32, 0x00, 0x07};
    // Bytes 2 and 3 are the event id, bytes 6 and 7 the block id. The foreign entry comes first
    // with 0x0A0B, so a parser that took the first entry for ours, or stopped after it, would fail
    // the check below.
    const Bytes other = {0, 0, 0x90, 0x02, 0, 0, 0x0A, 0x0B, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes ours = {0, 0, 0x90, 0x01, 0, 0, 0x02, 0x03, 0, 0, 0, 0, 0, 0, 0, 1};
    packet.insert(packet.end(), other.begin(), other.end());
    packet.insert(packet.end(), ours.begin(), ours.end());
    CEventAdapterGEV adapter(Map());
    adapter.DeliverMessage(packet.data(), uint32_t(packet.size()));
    EXPECT_EQ(Node<IInteger>("EventFrameStart")->GetValue(), 0x0203);

    Bytes bad = packet;
    bad[5] = 40; // the header claims more than was received
    Bytes ragged = packet;
    // Length field and received size agree on 24 bytes, so the remainder is the one thing wrong:
    // one entry of 16 and half of another.
    ragged[5] = 24;
    ragged.resize(8 + 24); // not a whole number of entries
    Bytes unknown = packet;
    unknown[3] = 0x80; // no event command
    for (const Bytes* message : {&bad, &ragged, &unknown})
        EXPECT_THROW(adapter.DeliverMessage(message->data(), uint32_t(message->size())), GenICam::RuntimeException);
    // The 8-byte header arrives whole but announces 32 bytes, of which two are there.
    EXPECT_THROW(adapter.DeliverMessage(packet.data(), 10), GenICam::RuntimeException);
}

// With extended ids the entries are 24 bytes; EVENTDATA carries one entry and its data; without
// the GVCP header the message is one entry of at least 16 bytes.
TEST_F(Adapters, GevEventEntriesOfEveryLayoutAreTakenWhole)
{
    CEventAdapterGEV adapter(Map());
    // The second byte is 0x11 instead of 0x01, and this flag selects the entry size. The length
    // cannot do so, since 48 is both two entries of 24 and three of 16.
    Bytes extended = {0x42, 0x11, 0x00, 0xC0, 0x00, 48, 0x00, 0x07};
    Bytes other(24, 0), ours(24, 0);
    other[2] = 0x90, other[3] = 0x02;
    ours[2] = 0x90, ours[3] = 0x01, ours[6] = 0x04, ours[7] = 0x05;
    extended.insert(extended.end(), other.begin(), other.end());
    extended.insert(extended.end(), ours.begin(), ours.end());
    adapter.DeliverMessage(extended.data(), uint32_t(extended.size()));
    EXPECT_EQ(Node<IInteger>("EventFrameStart")->GetValue(), 0x0405);

    // A length of 20 is one 16-byte entry and 4 bytes of data. It is no multiple of the entry
    // size, so the rule for plain events must not be applied to this command.
    Bytes eventData = {0x42, 0x01, 0x00, 0xC2, 0x00, 20, 0x00, 0x08};
    const Bytes entry = {0, 0, 0x90, 0x01, 0, 0, 0x06, 0x07, 0, 0, 0, 0, 0, 0, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD};
    eventData.insert(eventData.end(), entry.begin(), entry.end());
    adapter.DeliverMessage(eventData.data(), uint32_t(eventData.size()));
    EXPECT_EQ(Node<IInteger>("EventFrameStart")->GetValue(), 0x0607);

    Bytes bare(entry.begin(), entry.begin() + 16);
    // A new block id, so that the check sees this delivery and not the value left by the one
    // before.
    bare[7] = 0x08;
    adapter.DeliverMessage(bare.data(), uint32_t(bare.size()));
    EXPECT_EQ(Node<IInteger>("EventFrameStart")->GetValue(), 0x0608);

    Bytes shortEventData(eventData.begin(), eventData.begin() + 8 + 12);
    shortEventData[5] = 12; // less than an entry
    Bytes shortBare(entry.begin(), entry.begin() + 12);
    for (const Bytes* bad : {&shortEventData, &shortBare})
        EXPECT_THROW(adapter.DeliverMessage(bad->data(), uint32_t(bad->size())), GenICam::RuntimeException)
            << bad->size();
    // The refused messages must not have touched the port, which still shows the last good
    // delivery.
    EXPECT_EQ(Node<IInteger>("EventFrameStart")->GetValue(), 0x0608);
}

TEST_F(Adapters, U3vEventsAreParsedFromGenCpEventData)
{
    // "U3VE" prefix, EVENT_CMD, then one event: size 16, id 0x9001, timestamp, 4 bytes of data.
    Bytes message = {0x55, 0x33, 0x56, 0x45, 0, 0, 0x00, 0x0C, 16, 0, 1, 0};
    // Fields are little-endian: size 16 at byte 0, id 0x9001 at byte 2 and the timestamp from byte
    // 4, which reads as 0x11223344.
    const Bytes event = {16, 0, 0x01, 0x90, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    message.insert(message.end(), event.begin(), event.end());
    CEventAdapterU3V adapter(Map());
    adapter.DeliverMessage(message.data(), uint32_t(message.size()));
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x11223344);
    // Without the prefix the data is the events themselves.
    Bytes bare = event;
    // Changes the low byte of the timestamp, so that the value expected next differs from the one
    // already delivered.
    bare[4] = 0x55;
    adapter.DeliverMessage(bare.data(), uint32_t(bare.size()));
    EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x11223355);

    Bytes tooBig = event;
    tooBig[0] = 40; // the event claims more than the message holds
    Bytes tooSmall = event;
    tooSmall[0] = 4; // smaller than an event header
    Bytes prefixLies = message;
    // The length in the command header claims 60 bytes while 16 follow, although the event itself
    // is intact.
    prefixLies[8] = 60;
    // An event shorter than its header, followed by one that would fit what is left.
    Bytes shortThenWhole = {8, 0, 0x01, 0x90, 0, 0, 0, 0};
    // A parser that skipped ahead by the wrong size of 8 would land on a perfectly good event, so
    // the size must be refused before the step is taken.
    shortThenWhole.insert(shortThenWhole.end(), event.begin(), event.end());
    Bytes straggler = event;
    straggler.push_back(12);   // a byte that begins no event
    straggler.shrink_to_fit(); // so that a read past it shows under the sanitizer
    Bytes noEvents(message.begin(), message.begin() + 12);
    noEvents[8] = 0; // the command announces no event data
    Bytes tooMany;   // one event of 12 bytes more than are taken
    for (uint32_t i = 0; i <= kMaxSpans; ++i) {
        tooMany.insert(tooMany.end(), event.begin(), event.begin() + 12);
        // Patches the size of the copy just added from 16 to 12, its bare header. The events are
        // then valid one by one, and their number alone is at fault.
        tooMany[tooMany.size() - 12] = 12;
    }
    for (const Bytes* bad :
         {&tooBig, &tooSmall, &prefixLies, &shortThenWhole, &straggler, &noEvents, &tooMany})
        EXPECT_THROW(adapter.DeliverMessage(bad->data(), uint32_t(bad->size())), GenICam::RuntimeException)
            << bad->size();
}

TEST_F(Adapters, CameraLinkAndIeee1394EventsUpdateAndInvalidateEventFeatures)
{
    // GenCP over the serial link: prefix (preamble, checksums, channel), EVENT command header,
    // then one event: size 16, id 0x9001, timestamp, 4 bytes of data.
    const Bytes event = {16, 0, 0x01, 0x90, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    Bytes serial = {0x00, 0x01, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0, 0x00, 0x0C, 16, 0, 3, 0};
    // The event now begins at byte 16, after 8 bytes of prefix and 8 of command header.
    serial.insert(serial.end(), event.begin(), event.end());
    // IEEE 1394: the id quadlet, big-endian, then the data the ports read.
    const Bytes quadlets = {0, 0, 0x90, 0x01, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0};
    const struct
    {
        const char* what;
        std::unique_ptr<CEventAdapter> adapter;
        Bytes message;
    } cases[] = {
        {"Camera Link with prefix", std::make_unique<CEventAdapterCL>(Map()), serial},
        {"Camera Link bare", std::make_unique<CEventAdapterCL>(Map()), event},
        {"IEEE 1394", std::make_unique<CEventAdapter1394>(Map()), quadlets},
    };
    cCount calls(mRef._GetNode("EventStamp"), cbPostOutsideLock);
    const CallbackHandleType handle = mRef._GetNode("EventStamp")->RegisterCallback(&calls);
    int expected = 0;
    for (const auto& c : cases) {
        Bytes message = c.message;
        // Two deliveries per adapter with different low bytes: the second shows that a value
        // already read is invalidated and not served again from the cache.
        for (const uint8_t low : {0x44, 0x45}) {
            // The timestamp is 4 bytes into the event, hence at 20 behind the serial headers and
            // at 4 otherwise. The size tells the two apart, as only the prefixed message is that
            // long.
            message[message.size() == serial.size() ? 20 : 4] = low;
            c.adapter->DeliverMessage(message.data(), uint32_t(message.size()));
            EXPECT_EQ(Node<IInteger>("EventStamp")->GetValue(), 0x11223300 + low) << c.what;
            // The count runs on over the cases: one callback for each delivery, six by the end.
            EXPECT_EQ(calls.mCalls, ++expected) << c.what;
        }
    }
    EXPECT_TRUE(mRef._GetNode("EventStamp")->DeregisterCallback(handle));
}

TEST_F(Adapters, MalformedCameraLinkAndIeee1394EventsDeliverNothing)
{
    const Bytes event = {16, 0, 0x01, 0x90, 0x55, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    Bytes serial = {0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x0C, 16, 0, 3, 0};
    serial.insert(serial.end(), event.begin(), event.end());
    Bytes scdTooLong = serial;
    scdTooLong[12] = 17; // the command header claims more than was received
    Bytes notAnEvent = serial;
    // Turns the command from 0x0C00 into 0x0800, with the lengths still correct.
    notAnEvent[11] = 0x08;
    Bytes eventTooLong = event;
    eventTooLong[0] = 17;
    Bytes eventTooShort = event;
    // One byte less than the 12-byte event header.
    eventTooShort[0] = 11;
    CEventAdapterCL cameraLink(Map());
    CEventAdapter1394 ieee1394(Map());
    const struct
    {
        const char* what;
        CEventAdapter* adapter;
        Bytes message;
    } cases[] = {
        {"SCD length beyond the message", &cameraLink, scdTooLong},
        {"not an EVENT command", &cameraLink, notAnEvent},
        {"event beyond the message", &cameraLink, eventTooLong},
        {"event shorter than its header", &cameraLink, eventTooShort},
        {"prefix without a command header", &cameraLink, Bytes(serial.begin(), serial.begin() + 12)},
        {"empty", &cameraLink, Bytes{}},
        {"1394 without an id quadlet", &ieee1394, Bytes{0, 0, 0x90}},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(c.adapter->DeliverMessage(c.message.data(), uint32_t(c.message.size())),
                     GenICam::RuntimeException)
            << c.what;
        // No event is ever delivered to this map, so the stamp must still have no data. A case
        // that attached its event before throwing would be caught here.
        EXPECT_THROW(Node<IInteger>("EventStamp")->GetValue(), GenICam::AccessException) << c.what;
    }
}

TEST(AdapterMaps, OnlyNodeMapsOfTheFactoryAreAccepted)
{
    // A minimal node map with the pure virtual methods filled in, so the adapters meet an object
    // that has the right interface but was not made by the factory.
    struct cForeign : INodeMap
    {
        void GetNodes(node_vector&) const override {}
        INode* GetNode(const gcstring&) const override { return nullptr; }
        bool Connect(IPort*, const gcstring&) override { return false; }
        bool Connect(IPort*) override { return false; }
    } foreign;
    // The braces matter: with parentheses the statement would declare a reference named foreign
    // instead of constructing an adapter.
    EXPECT_THROW(CEventAdapterGeneric{&foreign}, GenICam::InvalidArgumentException);
    EXPECT_THROW(CChunkAdapterU3V{&foreign}, GenICam::InvalidArgumentException);
}

} // namespace
} // namespace lrx::nodes::test
