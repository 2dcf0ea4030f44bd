// Data blocks: the registry, the cipher transforms and compression.
#include "TestPackages.h"

#include "KPX/FileContainer/Data.h"
#include "KPX/FileContainer/FileArchiveParser.h"
#include "KPX/System/MutexGuard.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <random>
#include <thread>

using namespace KPX::FileContainer;
using namespace KPX::FileContainer::Testing;

namespace {

// The block's bytes as a vector that can be compared. The empty block has a null data pointer, so
// it is answered before any pointer is used.
std::vector<unsigned char> Content(const boost::shared_ptr<Data>& block)
{
    if (block->GetSize() == 0)
        return {};
    return std::vector<unsigned char>(block->GetData(), block->GetData() + block->GetSize());
}

// Needs at least one byte, as Data::New refuses a size of zero; the tests take the empty block
// from Data::New() instead.
boost::shared_ptr<Data> Block(const std::vector<unsigned char>& bytes)
{
    return Data::New(bytes.data(), bytes.size());
}

std::vector<unsigned char> Pattern(std::size_t size)
{
    std::vector<unsigned char> bytes(size);
    // Seeded with the size, so one size gives the same bytes on each call. The thread test below
    // relies on this to make several threads register equal blocks.
    std::mt19937 random(static_cast<unsigned>(size));
    // Half random, half repeating: compressible but not trivially.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = i % 2 ? static_cast<unsigned char>(random()) : static_cast<unsigned char>(i / 7);
    return bytes;
}

// 32 bytes each, the key length of AES-256.
const std::vector<unsigned char> kDataKey(32, 0x5A);
const std::vector<unsigned char> kOtherKey(32, 0xA5);

} // namespace

TEST(Data, IdenticalBytesShareOneBlockWhileItLives)
{
    const auto bytes = Bytes("registry sharing test bytes");
    auto first = Block(bytes);
    // Comparing pointers, not contents, shows that the registry handed out the living block
    // instead of making a second one.
    EXPECT_EQ(Block(bytes).get(), first.get());
    EXPECT_EQ(Data::Get(first->GetHash()).get(), first.get());

    // A copy, so that it outlives the block dropped on the next line.
    const auto hash = first->GetHash();
    first.reset();
    // The registry does not keep a block alive: once the last holder is gone, a lookup by hash
    // gives an empty pointer.
    EXPECT_FALSE(Data::Get(hash));
    const auto second = Block(bytes);
    EXPECT_EQ(second->GetHash(), hash);
    EXPECT_EQ(Content(second), bytes);
}

TEST(Data, RefusesMissingBytesAndZeroSize)
{
    const unsigned char byte = 1;
    // The pointer is valid here and the size is not zero in the next two calls, so each call
    // breaks one rule alone.
    EXPECT_EQ(FailureOf([&] { Data::New(&byte, 0); }), "Invalid size passed.");
    EXPECT_EQ(FailureOf([] { Data::New(nullptr, 5); }), "No data passed.");
    EXPECT_EQ(FailureOf([] { Data::New(boost::shared_array<unsigned char>(), 5); }), "No data passed.");
}

TEST(Data, SharedArrayIsCopiedNotAdopted)
{
    boost::shared_array<unsigned char> bytes(new unsigned char[3]{'a', 'b', 'c'});
    const auto block = Data::New(bytes, 3);
    EXPECT_NE(block->GetData(), bytes.get());
    // A block that shared the array would now hold bytes that no longer match its hash.
    bytes[0] = 'z';
    EXPECT_EQ(Content(block), Bytes("abc"));
}

TEST(Data, EncryptionLeadsWithAFreshVectorAndDecryptsToTheSameBlock)
{
    const auto plain = Block(Pattern(100));
    const auto first = plain->GetEncrypted(kDataKey);
    const auto second = plain->GetEncrypted(kDataKey);
    // 16 bytes of vector and 100 of cipher text.
    ASSERT_EQ(first->GetSize(), 116u);
    EXPECT_NE(std::vector<unsigned char>(first->GetData(), first->GetData() + 16),
              std::vector<unsigned char>(second->GetData(), second->GetData() + 16));
    // The plain block is still held, so decryption ends in the registry's block and the pointers
    // are equal.
    EXPECT_EQ(first->GetDecrypted(kDataKey).get(), plain.get());
    EXPECT_EQ(second->GetDecrypted(kDataKey).get(), plain.get());
    // A wrong key is not noticed: CFB carries no check value, so decryption succeeds and gives
    // other bytes. Callers have to compare the hash.
    EXPECT_NE(Content(first->GetDecrypted(kOtherKey)), Content(plain));
}

TEST(Data, ReencryptionKeepsTheSizeAndChangesTheKey)
{
    const auto plain = Block(Pattern(1000));
    const auto encrypted = plain->GetEncrypted(kDataKey);
    // Goes from one key to the other in one call. The size stays at 16 + 1000 = 1016 bytes,
    // because the result again leads with a vector.
    const auto reencrypted = encrypted->GetReencrypted(kDataKey, kOtherKey);
    EXPECT_EQ(reencrypted->GetSize(), encrypted->GetSize());
    EXPECT_EQ(reencrypted->GetDecrypted(kOtherKey).get(), plain.get());
}

TEST(Data, CipherEdgeCases)
{
    const auto empty = Data::New();
    // With nothing to encrypt there is no vector either; the three transforms return the empty
    // block itself.
    EXPECT_EQ(empty->GetEncrypted(kDataKey).get(), empty.get());
    EXPECT_EQ(empty->GetDecrypted(kDataKey).get(), empty.get());
    EXPECT_EQ(empty->GetReencrypted(kDataKey, kOtherKey).get(), empty.get());

    // 15 bytes are too few for the vector, while 16 are a vector with no cipher text after it. The
    // two are refused with different messages.
    const auto fifteen = Block(Pattern(15));
    const auto sixteen = Block(Pattern(16));
    const std::vector<unsigned char> none;
    const struct
    {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { fifteen->GetDecrypted(kDataKey); }, "Insufficient data found."},
        {[&] { sixteen->GetDecrypted(kDataKey); }, "Invalid size passed."},
        {[&] { fifteen->GetReencrypted(kDataKey, kOtherKey); }, "Insufficient data found."},
        {[&] { sixteen->GetEncrypted(none); }, "Invalid key passed."},
        {[&] { sixteen->GetDecrypted(none); }, "Invalid key passed."},
        {[&] { sixteen->GetReencrypted(none, kDataKey); }, "Invalid current key passed."},
        {[&] { sixteen->GetReencrypted(kDataKey, none); }, "Invalid new key passed."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf(c.call), c.message);
    // A key length AES refuses is the cipher library's own failure.
    EXPECT_EQ(FailureOf([&] { sixteen->GetEncrypted(std::vector<unsigned char>(7, 1)); }), "(other exception)");
}

TEST(Data, CompressionRoundTripsThroughAZlibStream)
{
    // From a single byte up to 1 MiB, so that both tiny and long streams are covered.
    for (const std::size_t size : {std::size_t(1), std::size_t(16384), std::size_t(1) << 20}) {
        const auto plain = Block(Pattern(size));
        const auto compressed = plain->GetCompressed();
        // An independent inflate of the zlib format gives the bytes back.
        std::vector<unsigned char> inflated(size);
        // In and out: uncompress reads the room available from it and writes the inflated length
        // back.
        uLongf inflatedSize = static_cast<uLongf>(size);
        ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, compressed->GetData(),
                             static_cast<uLong>(compressed->GetSize())),
                  Z_OK);
        EXPECT_EQ(inflated, Content(plain)) << size;
        EXPECT_EQ(compressed->GetDecompressed().get(), plain.get()) << size;
    }
    const auto empty = Data::New();
    EXPECT_EQ(empty->GetCompressed().get(), empty.get());
    EXPECT_EQ(empty->GetDecompressed().get(), empty.get());
}

TEST(Data, DecompressionRefusesWhatIsNoZlibStream)
{
    // -3 is zlib's Z_DATA_ERROR; the -5 further down is Z_BUF_ERROR, which means that no progress
    // was possible.
    EXPECT_EQ(FailureOf([] { Block(Bytes("this is no zlib stream"))->GetDecompressed(); }),
              "Could not inflate data (Result: -3).");
    // A stream cut short ends in a buffer error, not in a loop.
    const auto compressed = Block(Pattern(50000))->GetCompressed();
    const auto cut = Data::New(compressed->GetData(), compressed->GetSize() / 2);
    EXPECT_EQ(FailureOf([&] { cut->GetDecompressed(); }), "Could not inflate data (Result: -5).");
}

TEST(Data, DecompressionStopsAtItsMaximumSize)
{
    // A few kilobytes that inflate to megabytes.
    const auto zeros = Block(std::vector<unsigned char>(std::size_t(4) << 20, 0));
    const auto compressed = zeros->GetCompressed();
    // Makes sure the input really is small beside its 4 MiB of output, or the limits below would
    // prove little.
    ASSERT_LT(compressed->GetSize(), std::uint64_t(64) << 10);
    // The limit is inclusive: exactly 4 MiB passes and one byte less fails. A maximum of 0 means
    // that no byte may come out, not that there is no limit.
    const struct
    {
        std::uint64_t maximum;
        const char* failure;
    } cases[] = {
        {zeros->GetSize(), "(no exception)"},
        {zeros->GetSize() - 1, "Decompressed data is too large."},
        {1, "Decompressed data is too large."},
        {0, "Decompressed data is too large."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FailureOf([&] { compressed->GetDecompressed(c.maximum); }), c.failure) << c.maximum;
    EXPECT_EQ(compressed->GetDecompressed().get(), zeros.get());
    // By default no more than one entry of a package may hold.
    EXPECT_EQ(Data::kMaxDecompressedSize, FileArchiveParser::Limits().entrySize);
}

// The last holder of a block lets go, and before the dying block takes the
// registry's lock to remove its entry the same bytes are registered anew: the
// entry is the new block's, and it stays. The test holds the lock to keep the
// dying block waiting at that point.
TEST(Data, ABlockDyingWhileItsBytesAreRegisteredAnewLeavesTheNewBlockFound)
{
    const auto bytes = Bytes("bytes registered anew while their old block dies");
    auto old = Block(bytes);
    const auto hash = old->GetHash();
    const auto registry = Data::_GetStaticData();
    // Declared outside the locked scope, so the new block is still held when the checks below run.
    boost::shared_ptr<Data> renewed;
    bool dying = false;
    std::thread dropper;
    {
        KPX::System::MutexGuard held(&registry->mutex);
        // On a thread of its own, since the reset cannot return before this thread lets go of the
        // lock.
        dropper = std::thread([&old] { old.reset(); });
        // The weak entry expires as the last holder lets go; its destructor then waits for the lock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The entry is looked at before the clock, so dying holds the latest look even when the
        // time runs out. The deadline turns an endless wait into a failed assertion.
        while (!(dying = registry->blocks[hash].expired()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // While the old block lived, this call would only have returned that block. It runs with
        // the lock held, so Data::New must be callable by the thread that already holds it.
        if (dying)
            renewed = Block(bytes);
    }
    // After the lock's scope, or the two threads would wait for each other, and before the
    // assertion, whose early return would destroy a thread not yet joined. After the join the old
    // block's destructor has run to its end.
    dropper.join();
    ASSERT_TRUE(dying);
    EXPECT_EQ(Data::Get(hash).get(), renewed.get());
    EXPECT_EQ(Block(bytes).get(), renewed.get());
}

TEST(Data, ThreadsMakingAndDroppingTheSameBytesAgreeOnOneBlock)
{
    const auto bytes = Bytes("bytes that several threads register at once");
    // Held throughout, so each thread must get this very block for these bytes.
    const auto held = Block(bytes);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches(0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (Block(bytes).get() != held.get())
                    ++mismatches;
                // Blocks that die while others register the same bytes anew.
                const auto passing = Block(Pattern(64 + i % 3));
                // The sizes run through 64, 65 and 66, so the threads keep making and dropping the
                // same three blocks. As long as passing is held, a lookup by its hash must find
                // that block.
                if (Data::Get(passing->GetHash()).get() != passing.get())
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // The threads just count, and the result is checked once after all of them are joined.
    EXPECT_EQ(mismatches.load(), 0);
}
