/*
 * Checks a string-keyed dictionary of typed values and the message type built on it, which adds a
 * type and an identifier. Getters succeed when the stored type matches or widens without loss, and
 * storing under an existing key replaces both value and type. Object entries hold a reference,
 * which the tests follow through RetainCount and the number of live probes. The last test runs
 * random operations on the dictionary and on a std::map side by side.
 */
#include "llk/Dictionary.h"

#include "Probe.h"
#include "llk/AutoreleasePool.h"
#include "llk/Crc32.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>

using llk::cAutoreleasePool;
using llk::cDictionary;
using llk::cMessage;
using llk::test::cProbe;

TEST(DictionaryTest, TypesMustMatch)
{
    cAutoreleasePool pool;
    cDictionary* d = cDictionary::New(4, 0.5f);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->SetUInt32("Width", 640));
    int32_t i32 = 5;
    // An unsigned entry is not readable as signed, even though 640 would fit, and the output keeps
    // its 5. Reading it as 64-bit unsigned is allowed.
    EXPECT_FALSE(d->GetInt32("Width", &i32));
    EXPECT_EQ(i32, 5);
    uint32_t u32 = 0;
    EXPECT_TRUE(d->GetUInt32("Width", &u32));
    EXPECT_EQ(u32, 640u);
    uint64_t u64 = 0;
    EXPECT_TRUE(d->GetUInt64("Width", &u64));
    // Where uint64_t is unsigned long, unsigned long long is a distinct type, so this call needs
    // its own overload.
    unsigned long long ull = 0;
    EXPECT_TRUE(d->GetUInt64("Width", &ull));
    EXPECT_EQ(ull, 640u);

    ASSERT_TRUE(d->SetFloat("Gain", 0.1f));
    double widened = 0;
    EXPECT_TRUE(d->GetDouble("Gain", &widened));
    // Widening keeps the rounding of the float: the result is about 0.10000000149, not the double
    // 0.1.
    EXPECT_EQ(widened, static_cast<double>(0.1f));
    EXPECT_NE(widened, 0.1);

    ASSERT_TRUE(d->SetInt32("Offset", -3));
    int64_t i64 = 0;
    EXPECT_TRUE(d->GetInt64("Offset", &i64));
    EXPECT_EQ(i64, -3);
    ASSERT_TRUE(d->SetBool("On", true));
    bool on = false;
    EXPECT_TRUE(d->GetBool("On", &on));
    EXPECT_TRUE(on);
    uint32_t type = 99;
    uint64_t size = 99;
    EXPECT_TRUE(d->GetInfo("On", &type, &size));
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(size, 1u);
    EXPECT_FALSE(d->GetInfo("Missing", &type, &size));
    EXPECT_EQ(d->ClassCode(), 11u);
}

TEST(DictionaryTest, CollidingKeysAreTwoEntries)
{
    cAutoreleasePool pool;
    cDictionary* d = cDictionary::New(0, 0.0f);
    // These two words share one CRC-32. The dictionary must therefore tell keys apart by their
    // text, and removing one must leave the other in place.
    ASSERT_EQ(llk::Crc32Text("plumless"), llk::Crc32Text("buckeroo"));
    d->SetUInt32("plumless", 1);
    d->SetUInt32("buckeroo", 2);
    EXPECT_EQ(d->Count(), 2u);
    uint32_t a = 0, b = 0;
    EXPECT_TRUE(d->GetUInt32("plumless", &a));
    EXPECT_TRUE(d->GetUInt32("buckeroo", &b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_TRUE(d->Remove("buckeroo"));
    EXPECT_TRUE(d->Contains("plumless"));
    EXPECT_FALSE(d->Contains("buckeroo"));
}

TEST(DictionaryTest, DataEntries)
{
    cAutoreleasePool pool;
    cDictionary* d = cDictionary::New(0, 1.0f);
    const char bytes[] = "0123456789";
    ASSERT_TRUE(d->SetData("Block", bytes, 10));
    char out[16] = {};
    // Asking for fewer bytes than are stored copies just that many; the zeros in out end the
    // string after "0123".
    EXPECT_TRUE(d->GetData("Block", out, 4));
    EXPECT_EQ(std::string(out), "0123");
    ASSERT_TRUE(d->SetData("Block", "abcdefghij", 10)); // same length: in place
    ASSERT_TRUE(d->SetData("Block", "xy", 2));
    // Without this reset the two copied bytes would leave "xy23" from the earlier read.
    std::memset(out, 0, sizeof out);
    // A buffer larger than the entry is fine: the two stored bytes are copied and the rest stays
    // as it was.
    EXPECT_TRUE(d->GetData("Block", out, sizeof out));
    EXPECT_EQ(std::string(out), "xy");
    ASSERT_TRUE(d->SetUInt32("Block", 7)); // a block replaced by a number is freed
    EXPECT_FALSE(d->GetData("Block", out, sizeof out));
    ASSERT_TRUE(d->SetData("Block", bytes, 3));
    EXPECT_FALSE(d->SetData("Block", nullptr, 3));
}

TEST(DictionaryTest, ObjectEntriesAreRetained)
{
    cAutoreleasePool pool;
    // Taken before the inner scope, so the count must return to this value once the inner pool has
    // released the dictionary and the probe.
    const int before = cProbe::Alive();
    {
        cAutoreleasePool inner;
        cDictionary* d = cDictionary::New(2, 0.5f);
        cProbe* p = cProbe::New();
        EXPECT_FALSE(d->SetObject("Obj", nullptr));
        ASSERT_TRUE(d->SetObject("Obj", p));
        EXPECT_EQ(p->RetainCount(), 2u);
        ASSERT_TRUE(d->SetObject("Obj", p)); // the same object again keeps one reference
        EXPECT_EQ(p->RetainCount(), 2u);
        llk::pObject* out = nullptr;
        EXPECT_TRUE(d->GetObject("Obj", &out));
        EXPECT_EQ(out, p);
        // A raw pointer is stored without a reference, so replacing the object entry releases the
        // dictionary's and the count falls to 1.
        ASSERT_TRUE(d->SetPointer("Obj", p));
        EXPECT_EQ(p->RetainCount(), 1u);
        void* raw = nullptr;
        EXPECT_TRUE(d->GetPointer("Obj", &raw));
        EXPECT_EQ(raw, p);
        d->SetObject("Other", p);
        d->SetObject("Third", p);
        // One reference is the pool's, and "Other" and "Third" hold one each. The entry "Obj"
        // still adds none.
        EXPECT_EQ(p->RetainCount(), 3u);
    }
    EXPECT_EQ(cProbe::Alive(), before);
}

TEST(DictionaryTest, MessageClearReusesEntries)
{
    cAutoreleasePool pool;
    cMessage* m = cMessage::NewWithType(257, 9, 0, 0.0f);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Type(), 257);
    EXPECT_EQ(m->Identifier(), 9);
    EXPECT_EQ(m->ClassCode(), 16u);
    m->SetUInt32("a", 1);
    m->SetObject("b", cProbe::New());
    // Clear resets the type and identifier along with the entries, and the message accepts new
    // entries afterwards.
    m->Clear();
    EXPECT_EQ(m->Type(), 0);
    EXPECT_EQ(m->Identifier(), 0);
    EXPECT_EQ(m->Count(), 0u);
    EXPECT_TRUE(m->SetUInt32("c", 3));
    uint32_t c = 0;
    EXPECT_TRUE(m->GetUInt32("c", &c));
    EXPECT_EQ(c, 3u);
    // A message can be made without arguments and starts with type 0, while a plain dictionary
    // cannot.
    cMessage* plain = llk::tFactory::Make<cMessage>();
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Type(), 0);
    EXPECT_EQ(llk::tFactory::Make<cDictionary>(), nullptr);
}

// Random stores, lookups and removals against std::map, for rebalancing factors 0, 0.5 and 1.
TEST(DictionaryTest, RandomOperationsMatchAModel)
{
    // Seeded once outside the loop, so a run is repeatable but each factor gets a different
    // stretch of the sequence.
    std::mt19937 random(11);
    for (float alpha : {0.0f, 0.5f, 1.0f, 0.8f}) {
        cAutoreleasePool pool;
        const int before = cProbe::Alive();
        {
            cAutoreleasePool inner;
            cDictionary* d = cDictionary::New(alpha == 0.5f ? 16 : 0, alpha);
            std::map<std::string, std::pair<int, uint64_t>> model; // key -> (kind, value)
            for (int step = 0; step < 4000; ++step) {
                // With just 150 keys over 4000 steps, stores often replace entries and removals
                // often hit. Picks 0 and 1 are the two words with equal checksums.
                const unsigned pick = random() % 150;
                const std::string key = pick == 0   ? "plumless"
                                        : pick == 1 ? "buckeroo"
                                                    : "k" + std::to_string(pick);
                // 0 to 2 store a value, 3 and 4 remove, and 5 to 7 look up. A 7 on a step
                // divisible by 503 empties both sides instead.
                const int op = static_cast<int>(random() % 8);
                if (op < 3) {
                    const uint64_t value = random();
                    if (op == 0) {
                        ASSERT_TRUE(d->SetUInt64(key.c_str(), value));
                    } else if (op == 1) {
                        ASSERT_TRUE(d->SetInt64(key.c_str(), static_cast<int64_t>(value)));
                    } else {
                        ASSERT_TRUE(d->SetObject(key.c_str(), cProbe::New(static_cast<int>(value))));
                    }
                    // The kind is replaced together with the value, just as a store in the
                    // dictionary changes the type of an entry.
                    model[key] = {op, value};
                } else if (op < 5) {
                    // Remove must report whether the key was there, which is what erase returns as
                    // 1 or 0.
                    ASSERT_EQ(d->Remove(key.c_str()), model.erase(key) == 1);
                } else if (op == 7 && step % 503 == 0) {
                    d->RemoveAll();
                    model.clear();
                } else {
                    auto it = model.find(key);
                    uint64_t u = 0;
                    int64_t s = 0;
                    llk::pObject* o = nullptr;
                    // All three getters run on each lookup, so an entry must answer to its own
                    // type and fail for the other two.
                    const bool isU = d->GetUInt64(key.c_str(), &u);
                    const bool isS = d->GetInt64(key.c_str(), &s);
                    const bool isO = d->GetObject(key.c_str(), &o);
                    ASSERT_EQ(isU, it != model.end() && it->second.first == 0) << key;
                    ASSERT_EQ(isS, it != model.end() && it->second.first == 1) << key;
                    ASSERT_EQ(isO, it != model.end() && it->second.first == 2) << key;
                    // The value is set just on success, and the assertions above guarantee that
                    // the iterator is valid here.
                    if (isU) {
                        ASSERT_EQ(u, it->second.second);
                    }
                    if (isS) {
                        ASSERT_EQ(static_cast<uint64_t>(s), it->second.second);
                    }
                    if (isO) {
                        // The probe stores an int, so the expected value takes the same cast:
                        // 0xFFFFFFFF becomes -1 on both sides.
                        ASSERT_EQ(static_cast<uint64_t>(static_cast<cProbe*>(o)->Value()),
                                  static_cast<uint64_t>(static_cast<int>(it->second.second)));
                    }
                }
                ASSERT_EQ(d->Count(), model.size());
                // Rebalances after steps 999, 1999, 2999 and 3999; the operations that follow must
                // still match the model.
                if (step % 1000 == 999)
                    d->Rebalance();
            }
        }
        // Covers probes whose entries were replaced, removed or still stored at the end: a missing
        // release would leave the count above its start.
        EXPECT_EQ(cProbe::Alive(), before) << alpha;
    }
}
