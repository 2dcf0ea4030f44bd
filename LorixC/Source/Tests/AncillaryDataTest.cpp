// Ancillary data: the chunk copy behind a frame's image, its bounds, and the "ChunkData"
// features read from it through the chunk port.
#include "AncillaryData.h"

#include "CoreFixture.h"
#include "Features.h"

#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <utility>

namespace lrx::test {
namespace {

constexpr uint32_t kImage = 32;

// A frame whose buffer holds kImage image bytes, 8 spare bytes and the chunk values (big-endian).
struct ChunkFrame
{
    // Five values give 32 + 8 + 20 = 60 bytes. The 0xEE filling makes a read at a wrong offset
    // show up as an odd value. The frame points into bytes, so a copy of this object would still
    // refer to the first one's buffer.
    explicit ChunkFrame(std::vector<uint32_t> values, uint32_t spare = 0)
        : bytes(kImage + 8 + 4 * values.size() + spare, 0xEE)
    {
        // Writes the highest byte first: 0x1234 becomes 00 12 34 with another 00 in front, the
        // 0x12 coming from a shift by 8 at b = 2.
        for (size_t v = 0; v < values.size(); ++v)
            for (int b = 0; b < 4; ++b)
                bytes[kImage + 8 + 4 * v + b] = uint8_t(values[v] >> (24 - 8 * b));
        frame.buffer = bytes.data();
        frame.bufferSize = static_cast<uint32_t>(bytes.size());
        frame.imageSize = kImage;
        frame.chunkDataSize = static_cast<uint32_t>(4 * values.size());
    }
    std::vector<uint8_t> bytes;
    LrxFrame frame{};
};

class AncillaryDataTest : public CoreTest
{
protected:
    cAncillaryData* Open(const LrxFrame& frame, int32_t* code)
    {
        return cAncillaryData::New(&frame, "1234", global_, code);
    }
};

// Frames without chunk data give 5, while a missing buffer or sizes that do not fit give 9. No
// object is returned in either case.
TEST_F(AncillaryDataTest, RefusesFramesWithoutChunkDataOrWithFieldsPastTheBuffer)
{
    struct tCase
    {
        const char* name;
        uint32_t imageSize;
        uint32_t chunkDataSize;
        int32_t code;
    };
    // The buffer has 60 bytes, and the 8 spare ones count as well. A chunk of 21 needs 32 + 8 + 21
    // = 61 and an image of 33 needs 33 + 8 + 20 = 61, each one byte too many. In the last case a
    // 32-bit sum would wrap around to 6 and seem to fit.
    const tCase cases[] = {
        {"no chunk data", kImage, 0, 5},
        {"chunk past the buffer", kImage, 21, 9},
        {"image past the buffer", kImage + 1, 20, 9},
        {"sizes that would wrap", std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max(),
         9},
    };
    for (const tCase& c : cases) {
        ChunkFrame f({1, 2, 3, 4, 5});
        f.frame.imageSize = c.imageSize;
        f.frame.chunkDataSize = c.chunkDataSize;
        int32_t code = 0;
        EXPECT_EQ(Open(f.frame, &code), nullptr) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
    }
    ChunkFrame f({1});
    f.frame.buffer = nullptr;
    int32_t code = 0;
    EXPECT_EQ(Open(f.frame, &code), nullptr);
    EXPECT_EQ(code, 9);
}

TEST_F(AncillaryDataTest, ReadsTheChunkFeaturesFromItsOwnCopy)
{
    // The values lie at offsets 0, 4, 8, 12 and 16 of the chunk. The last one, 0x00030005, splits
    // into 3 for the input levels and 5 for the output levels.
    ChunkFrame f({77, 0x1234, 5000, 12, 0x00030005});
    int32_t code = -1;
    cAncillaryData* data = Open(f.frame, &code);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(code, 0);
    // Later deliveries into the buffer do not reach the copy.
    std::memset(f.bytes.data(), 0, f.bytes.size());

    // Both line-level features read the same 4 bytes: the upper and the lower half.
    const std::pair<const char*, double> expected[] = {
        {"ChunkAcquisitionFrameCount", 77}, {"ChunkUserValue", 0x1234}, {"ChunkExposureTime", 5000},
        {"ChunkExposureTimeAbs", 5000},     {"ChunkGain", 12},          {"ChunkSyncInLevels", 3},
        {"ChunkSyncOutLevels", 5}};
    for (const auto& [name, wanted] : expected) {
        double read = -1;
        // The exposure and gain features are read as floating point and the others as integers.
        // Both end up in a double, which holds these small numbers exactly.
        if (std::strstr(name, "Exposure") || std::strstr(name, "Gain")) {
            EXPECT_EQ(data->GetFeature(name, LrxFeatureDataFloat, &read, 0, nullptr), 0) << name;
        } else {
            int64_t value = -1;
            EXPECT_EQ(data->GetFeature(name, LrxFeatureDataInt, &value, 0, nullptr), 0) << name;
            read = double(value);
        }
        EXPECT_DOUBLE_EQ(read, wanted) << name;
    }
    const char* entry = nullptr;
    // Asking for an integer feature as an enumeration is refused with 8.
    EXPECT_EQ(data->GetFeature("ChunkUserValue", LrxFeatureDataEnum, &entry, 0, nullptr), 8);
}

TEST_F(AncillaryDataTest, ReadsPastAShortCopyFailAtThePort)
{
    // Four values make a copy of 16 bytes. ChunkGain at offset 12 is the last feature that fits,
    // while the line levels at offset 16 lie just behind the end.
    ChunkFrame f({1, 2, 3, 4});
    int32_t code = -1;
    cAncillaryData* data = Open(f.frame, &code);
    ASSERT_NE(data, nullptr);
    int64_t value = 0;
    // Fails because of the type, not the bounds: the same feature reads as 4.0 through the float
    // type below.
    EXPECT_EQ(data->GetFeature("ChunkGain", LrxFeatureDataInt, &value, 0, nullptr), kWrongNodeClass);
    double real = 0;
    EXPECT_EQ(data->GetFeature("ChunkGain", LrxFeatureDataFloat, &real, 0, nullptr), 0);
    EXPECT_DOUBLE_EQ(real, 4.0);
    EXPECT_NE(data->GetFeature("ChunkSyncInLevels", LrxFeatureDataInt, &value, 0, nullptr), 0);

    uint8_t bytes[8];
    uint64_t done = 0;
    // Ends exactly at the last byte, 12 + 4 = 16, and must still succeed; one byte from offset 16
    // must not.
    EXPECT_EQ(data->ReadChunk(12, 4, bytes, &done), 0);
    EXPECT_EQ(done, 4u);
    EXPECT_EQ(data->ReadChunk(16, 1, bytes, &done), 9);
    // Offset plus length would wrap around to 1 here, so a bounds check on the plain sum would let
    // it pass.
    EXPECT_EQ(data->ReadChunk(std::numeric_limits<uint64_t>::max(), 2, bytes, &done), 9);
    // The chunk copy is read-only, so even a write within its bounds is refused.
    EXPECT_EQ(data->Write(0, 0, 4, bytes, &done), 8);
}

TEST_F(AncillaryDataTest, HandsOutTheCachedListAsFarAsItFits)
{
    ChunkFrame f({1, 2, 3, 4, 5});
    int32_t code = -1;
    cAncillaryData* data = Open(f.frame, &code);
    ASSERT_NE(data, nullptr);
    // The list has to be loaded before ListFeatures can hand it out.
    ASSERT_EQ(data->LoadFeatureList(), 0);
    uint32_t count = 0;
    // Without a list only the count is returned, and a capacity of 0 is then no error.
    ASSERT_EQ(data->ListFeatures(nullptr, sizeof(LrxFeatureInfo), 0, &count), 0);
    // ChunkExposureTimeAbs is invisible and not listed.
    ASSERT_EQ(count, 6u);

    struct tCase
    {
        uint32_t capacity;
        int32_t code;
        uint32_t copied;
    };
    // An exact fit, room to spare and a list that is too short. The short one gives 18 but still
    // fills its 3 entries and reports all 6, so a caller learns the size it needs.
    for (const tCase& c : {tCase{6, 0, 6}, tCase{10, 0, 6}, tCase{3, 18, 3}}) {
        // One zeroed entry more than the capacity. Its null name shows that nothing was written
        // behind the last copied entry.
        std::vector<LrxFeatureInfo> list(c.capacity + 1);
        std::memset(list.data(), 0, list.size() * sizeof(LrxFeatureInfo));
        uint32_t found = 0;
        EXPECT_EQ(data->ListFeatures(list.data(), sizeof(LrxFeatureInfo), c.capacity, &found), c.code);
        EXPECT_EQ(found, 6u);
        for (uint32_t i = 0; i < c.copied; ++i)
            EXPECT_NE(list[i].name, nullptr) << i;
        EXPECT_EQ(list[c.copied].name, nullptr);
    }
    std::vector<LrxFeatureInfo> list(6);
    data->ListFeatures(list.data(), sizeof(LrxFeatureInfo), 6, &count);
    // A set, so the test does not depend on the order in which the features are listed.
    std::set<std::string> names;
    for (const LrxFeatureInfo& info : list)
        names.insert(info.name);
    EXPECT_EQ(names,
              (std::set<std::string>{"ChunkAcquisitionFrameCount", "ChunkUserValue", "ChunkExposureTime",
                                     "ChunkGain", "ChunkSyncInLevels", "ChunkSyncOutLevels"}));
}

} // namespace
} // namespace lrx::test
