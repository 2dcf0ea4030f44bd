// The feature layer: reads and writes by name, lists, touched features and the faults mended.
#include "CoreFixture.h"
#include "FeatureTestSupport.h"
#include "GikRuntime.h"
#include "llk/ObjectList.h"

#include <algorithm>

namespace lrx::test {
namespace {

// Features are read and written by name, and the tests compare the returned code, the caller's
// buffer and the bytes in memory_. The fixture loads one layer over a MemoryDelegate for each
// test, while RecordingDelegate keeps the names of invalidated features in the order they arrive.
// The last test loads its own layer, because it needs a damaged description.
class RecordingDelegate : public cFeatures::pDelegate
{
public:
    void NotifyInvalidated(llk::cString* name, bool tracked) override
    {
        names_.push_back(name->Text());
        EXPECT_TRUE(tracked);
    }
    std::vector<std::string> names_;
};

class FeaturesTest : public CoreTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base only leaves the base's SetUp; without this wrapper the test
        // would go on with no library context.
        ASSERT_NO_FATAL_FAILURE(CoreTest::SetUp());
        int32_t code = -1;
        // MakeFeatures returns an autoreleased object, so the fixture takes a reference of its
        // own. TearDown gives it back before the base drains the pool and releases the context.
        features_ = llk::Retained(MakeFeatures(&memory_, &code));
        ASSERT_NE(features_, nullptr);
        ASSERT_EQ(code, 0);
    }
    void TearDown() override
    {
        llk::ReleaseField(features_);
        CoreTest::TearDown();
    }
    MemoryDelegate memory_;
    cFeatures* features_ = nullptr;
};

TEST_F(FeaturesTest, StringGetTruncatesAndTerminates)
{
    ASSERT_EQ(features_->SetString("Label", "abc"), 0);
    char buffer[8];
    std::memset(buffer, '#', sizeof(buffer));
    // "abc" needs 4 bytes with its terminator. With room for 3, the call writes "ab" and a zero,
    // leaves the fourth byte alone and answers 18.
    uint32_t size = 3;
    EXPECT_EQ(features_->GetString("Label", buffer, &size), 18);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(buffer[3], '#');
    size = 0;
    EXPECT_EQ(features_->GetString("Label", nullptr, &size), 0);
    EXPECT_EQ(size, 4u);
    size = 0;
    EXPECT_EQ(features_->GetString("Label", buffer, &size), 18);
    EXPECT_EQ(buffer[0], 'a'); // nothing written into a buffer of size 0
    size = sizeof(buffer);
    EXPECT_EQ(features_->GetString("Label", buffer, &size), 0);
    EXPECT_STREQ(buffer, "abc");
}

TEST_F(FeaturesTest, ListAllWithSmallCapacity)
{
    uint32_t count = 0;
    ASSERT_EQ(features_->ListAll(nullptr, sizeof(LrxFeatureInfo), 0, &count), 0);
    EXPECT_EQ(count, 8u); // Hidden is invisible
    LrxFeatureInfo infos[3];
    std::memset(infos, 0xEE, sizeof(infos));
    uint32_t found = 0;
    // The array has three entries but the call is told of two, so the third acts as a guard. The
    // count is still the full 8, which tells a caller how much room to provide.
    EXPECT_EQ(features_->ListAll(infos, sizeof(LrxFeatureInfo), 2, &found), 18);
    EXPECT_EQ(found, 8u);
    EXPECT_NE(infos[0].name, nullptr);
    EXPECT_NE(infos[1].name, nullptr);
    const uint8_t* third = reinterpret_cast<const uint8_t*>(&infos[2]);
    EXPECT_EQ(third[0], 0xEE); // nothing past the capacity
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_STRNE(infos[i].name, "Hidden");
}

TEST_F(FeaturesTest, TouchedFeaturesAreReportedBeforeTheWrittenOne)
{
    RecordingDelegate delegate;
    features_->SetDelegate(&delegate);
    ASSERT_EQ(features_->SetInt("Gain", 5), 0);
    ASSERT_GE(delegate.names_.size(), 3u);
    EXPECT_EQ(delegate.names_.back(), "Gain");
    // GainView and GainTwice both take their value from Gain, so writing Gain touches them. Their
    // order among themselves is left open; only Gain's place at the end is fixed.
    std::vector<std::string> before(delegate.names_.begin(), delegate.names_.end() - 1);
    EXPECT_NE(std::find(before.begin(), before.end(), "GainView"), before.end());
    EXPECT_NE(std::find(before.begin(), before.end(), "GainTwice"), before.end());
    EXPECT_EQ(std::count(delegate.names_.begin(), delegate.names_.end(), "Gain"), 1);
    // The touched list is emptied after the request.
    EXPECT_EQ(features_->NodeMap()->GetTouched()->Count(), 0u);
    int64_t twice = 0;
    ASSERT_EQ(features_->GetInt("GainTwice", &twice), 0);
    EXPECT_EQ(twice, 10);
    // The delegate is local to this test, while the layer lives on until TearDown.
    features_->SetDelegate(nullptr);
}

TEST_F(FeaturesTest, RawAccessRespectsRightsLengthAndCache)
{
    uint32_t value = 0x11223344;
    memory_.Poke(0x10, &value, 4);
    int64_t gain = 0;
    ASSERT_EQ(features_->GetInt("Gain", &gain), 0);
    EXPECT_EQ(gain, 0x11223344);
    // The first four bytes are the new Gain, 1 in little-endian order. The nines after them would
    // land in Width at 0x14 if the length were not cut to 4.
    uint8_t bytes[16] = {1, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    uint32_t length = sizeof(bytes);
    ASSERT_EQ(features_->SetRaw("Gain", bytes, &length), 0);
    EXPECT_EQ(length, 4u);                // capped at the register
    EXPECT_EQ(memory_.memory_[0x14], 0u); // Width untouched
    ASSERT_EQ(features_->GetInt("Gain", &gain), 0);
    EXPECT_EQ(gain, 1); // the cached typed value was dropped
    // The length goes in as the buffer's size and comes out as the bytes used, so it has to be set
    // again before the next call.
    length = sizeof(bytes);
    EXPECT_EQ(features_->SetRaw("Locked", bytes, &length), 106);
    uint8_t out[32];
    std::memset(out, 0xEE, sizeof(out));
    length = sizeof(out);
    ASSERT_EQ(features_->GetRaw("Blob", out, &length), 0);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(out[8], 0xEE);
    // Fixed is a plain value with no register behind it, so there are no raw bytes to read.
    EXPECT_EQ(features_->GetRaw("Fixed", out, &length), -10);
    uint32_t rawLength = 0;
    EXPECT_EQ(features_->GetRawLength("Label", &rawLength), 0);
    EXPECT_EQ(rawLength, 16u);
}

TEST(FeaturesFinalizeTest, FailedFinalizeStaysFailed)
{
    llk::cAutoreleasePool pool;
    MemoryDelegate memory;
    // Gain's port is missing: finalising fails.
    memory.description_ = std::string(TestDescription());
    // Width's register ends with the same pPort text. Including the start of GainView makes the
    // match Gain's, and the 21 characters replaced are exactly "<pPort>Device</pPort>".
    const std::string from = "<pPort>Device</pPort></IntReg>\n  <Integer Name=\"GainView\">";
    const size_t at = memory.description_.find(from);
    ASSERT_NE(at, std::string::npos);
    memory.description_.replace(at, 21, "<pPort>Nowhere</pPort>");
    int32_t code = 0;
    cFeatures* features = MakeFeatures(&memory, &code);
    ASSERT_NE(features, nullptr);
    EXPECT_NE(code, 0);
    int64_t value = 0;
    // Width's own port is intact, yet it answers 11 as well: a failed finalise blocks the whole
    // layer, not just the broken feature.
    EXPECT_EQ(features->GetInt("Width", &value), 11);
    uint32_t count = 0;
    EXPECT_EQ(features->ListAll(nullptr, sizeof(LrxFeatureInfo), 0, &count), 11);
    EXPECT_EQ(features->SetInt("Width", 3), 11);
}

} // namespace
} // namespace lrx::test
