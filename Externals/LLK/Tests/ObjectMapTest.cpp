/*
 * Checks the object map in its key and text modes, then the string cache that hands out one shared
 * string per text. Entries are found by number, by name or by a string's characters, and can also
 * be read by index in insertion order. A name's key is its CRC-32, yet the text still decides, so
 * two names with one CRC stay apart. Reference counts are checked beside the lookups, because
 * replacing, removing and handing over an object each change who owns it. The random test keeps a
 * std::map and a vector of the order as its model and compares them with the map as it goes.
 */
#include "llk/ObjectMap.h"

#include "Probe.h"
#include "llk/AutoreleasePool.h"
#include "llk/Crc32.h"
#include "llk/String.h"
#include "llk/StringCache.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

using llk::cAutoreleasePool;
using llk::cObjectMap;
using llk::cString;
using llk::eMapMode;
using llk::pObject;
using llk::test::cProbe;

namespace {

class ObjectMapTest : public llk::test::cProbeTest
{
};

} // namespace

TEST_F(ObjectMapTest, SetByNameTwiceKeepsOneEntryInPlace)
{
    cObjectMap* map = cObjectMap::New(4, eMapMode::Key, 0.5f);
    cProbe* before = cProbe::New();
    cProbe* first = cProbe::New();
    cProbe* second = cProbe::New();
    map->SetByName("Before", before);
    ASSERT_EQ(map->SetByName("Width", first), 0u);
    EXPECT_EQ(first->RetainCount(), 2u);
    // Setting the name again exchanges the value within its entry: the count stays 2, and the
    // first probe falls back to the pool's single reference.
    ASSERT_EQ(map->SetByName("Width", second), 0u);
    EXPECT_EQ(map->Count(), 2u);
    EXPECT_EQ(first->RetainCount(), 1u);
    // ObjectAt writes the entry's key through its second argument. For an entry set by name that
    // is the CRC-32 of the name.
    uint64_t key = 0;
    EXPECT_EQ(map->ObjectAt(1, &key), second);
    EXPECT_EQ(key, llk::Crc32Text("Width"));
    EXPECT_EQ(map->FindByName("Width"), second);
    // A number-key lookup by the CRC reaches the name's entry.
    EXPECT_EQ(map->FindByKey(llk::Crc32Text("Width")), second);
}

TEST_F(ObjectMapTest, CollidingNamesAreTwoEntries)
{
    // The test rests on these two words sharing a CRC-32. If they did not, the rest would pass
    // without ever meeting a collision.
    ASSERT_EQ(llk::Crc32Text("plumless"), llk::Crc32Text("buckeroo"));
    cObjectMap* map = cObjectMap::New(0, eMapMode::Key, 0.0f);
    cProbe* a = cProbe::New(1);
    cProbe* b = cProbe::New(2);
    map->SetByName("plumless", a);
    map->SetByName("buckeroo", b);
    EXPECT_EQ(map->Count(), 2u);
    EXPECT_EQ(map->FindByName("plumless"), a);
    EXPECT_EQ(map->FindByName("buckeroo"), b);
    // The removal has to pick the entry by its text. Going by the CRC alone could take out the
    // other word's entry.
    EXPECT_TRUE(map->RemoveByName("plumless", true));
    EXPECT_EQ(map->FindByName("plumless"), nullptr);
    EXPECT_EQ(map->FindByName("buckeroo"), b);
    EXPECT_FALSE(map->ContainsName("plumless"));
    EXPECT_TRUE(map->ContainsName("buckeroo"));
}

TEST_F(ObjectMapTest, NumberKeyAndNameWithThatCrcAreTwoEntries)
{
    cObjectMap* map = cObjectMap::New(0, eMapMode::Key, 0.0f);
    cProbe* byKey = cProbe::New();
    cProbe* byName = cProbe::New();
    const uint64_t crc = llk::Crc32Text("Gain");
    // An entry set by number has no name, so setting a name with the same CRC adds a second entry
    // and does not replace this one. While both exist, the number must find the number's entry and
    // the name its own.
    map->SetByKey(crc, byKey);
    map->SetByName("Gain", byName);
    EXPECT_EQ(map->Count(), 2u);
    EXPECT_EQ(map->FindByKey(crc), byKey);
    EXPECT_EQ(map->FindByName("Gain"), byName);
}

TEST_F(ObjectMapTest, AscendingKeysStayCorrectWithEveryFactor)
{
    // Ascending keys are the worst order for a plain search tree, which would become a chain of
    // 100 nodes. The lookups must hold whatever the balance factor is.
    for (float factor : {0.0f, 0.5f, 0.75f, 1.0f}) {
        cObjectMap* map = cObjectMap::New(8, eMapMode::Key, factor);
        std::vector<cProbe*> probes;
        for (uint64_t k = 1; k <= 100; ++k) {
            probes.push_back(cProbe::New(static_cast<int>(k)));
            ASSERT_EQ(map->SetByKey(k, probes.back()), 0u);
        }
        for (uint64_t k = 1; k <= 100; ++k)
            ASSERT_EQ(map->FindByKey(k), probes[k - 1]) << factor << " " << k;
        // 0 and 101 are the nearest keys outside the stored range, one on each side.
        EXPECT_EQ(map->FindByKey(0), nullptr);
        EXPECT_EQ(map->FindByKey(101), nullptr);
        // Removals down past half the size rebuild the whole tree.
        for (uint64_t k = 1; k <= 70; ++k)
            ASSERT_TRUE(map->RemoveByKey(k * 7 % 101, true)) << k;
        // Because 101 is prime, k * 7 % 101 gives 70 different keys from 1 to 100: 7, 14 and so on
        // to 98, then 4 for k = 15. That is why each removal above must succeed. The inner loop
        // works out the same keys again to know which lookups should miss.
        for (uint64_t k = 1; k <= 100; ++k) {
            bool removed = false;
            for (uint64_t j = 1; j <= 70; ++j)
                removed = removed || j * 7 % 101 == k;
            ASSERT_EQ(map->FindByKey(k), removed ? nullptr : probes[k - 1]) << factor << " " << k;
        }
        // The result is the number of entries still in the tree: 100 - 70 = 30.
        EXPECT_EQ(map->Rebalance(), 30u);
    }
}

TEST_F(ObjectMapTest, RemovalWithoutReleaseHandsOverTheReference)
{
    cObjectMap* map = cObjectMap::New(0, eMapMode::Key, 0.0f);
    cProbe* p = cProbe::New();
    map->SetByKey(llk::KeyOf(p), p);
    EXPECT_EQ(p->RetainCount(), 2u);
    // With false the entry goes but its reference does not: the count stays 2, and the caller now
    // owns what the map held. The explicit Release below settles that, or the probe would outlive
    // its pool.
    EXPECT_TRUE(map->RemoveByKey(llk::KeyOf(p), false));
    EXPECT_EQ(p->RetainCount(), 2u);
    p->Release();
    EXPECT_FALSE(map->RemoveByKey(llk::KeyOf(p), false));
    // The map refuses a null value with 2, whereas the list accepts null with 0.
    EXPECT_EQ(map->SetByKey(1, nullptr), 2u);
}

TEST_F(ObjectMapTest, ObjectAtBeyondTheCountLeavesTheKey)
{
    cObjectMap* map = cObjectMap::New(0, eMapMode::Key, 0.0f);
    map->SetByKey(5, cProbe::New());
    // A marker value: it shows whether the failed call wrote to the key.
    uint64_t key = 1234;
    EXPECT_EQ(map->ObjectAt(1, &key), nullptr);
    EXPECT_EQ(key, 1234u);
    EXPECT_NE(map->ObjectAt(0, &key), nullptr);
    EXPECT_EQ(key, 5u);
}

TEST_F(ObjectMapTest, RemoveObjectRemovesEveryEntryHoldingIt)
{
    cObjectMap* map = cObjectMap::New(2, eMapMode::Key, 0.0f);
    cProbe* p = cProbe::New();
    cProbe* q = cProbe::New();
    map->SetByKey(1, p);
    map->SetByKey(2, q);
    // The same object under a second key costs a second reference, so the count becomes 3: one for
    // the pool and one for each entry.
    map->SetByKey(3, p);
    uint64_t key = 0;
    EXPECT_TRUE(map->FindKeyOf(p, &key));
    EXPECT_EQ(key, 1u);
    EXPECT_EQ(p->RetainCount(), 3u);
    // One call clears keys 1 and 3 and releases both references. Only q's entry is left, so a
    // second call has nothing to remove and answers false.
    EXPECT_TRUE(map->RemoveObject(p, true));
    EXPECT_EQ(p->RetainCount(), 1u);
    EXPECT_EQ(map->Count(), 1u);
    EXPECT_FALSE(map->RemoveObject(p, true));
    EXPECT_FALSE(map->FindKeyOf(p, &key));
}

TEST_F(ObjectMapTest, SwapExchangesContents)
{
    cObjectMap* a = cObjectMap::New(0, eMapMode::Key, 0.0f);
    cObjectMap* b = cObjectMap::New(0, eMapMode::Text, 0.0f);
    cProbe* p = cProbe::New();
    a->SetByKey(9, p);
    // The mode moves along with the entries: a ends up as an empty text map, and b can look up the
    // number 9.
    a->Swap(b);
    EXPECT_EQ(a->Count(), 0u);
    EXPECT_EQ(a->Mode(), eMapMode::Text);
    EXPECT_EQ(b->FindByKey(9), p);
}

TEST_F(ObjectMapTest, TextModeOrdersStringsByTheirCharacters)
{
    cObjectMap* map = cObjectMap::New(4, eMapMode::Text, 0.0f);
    cString* a = cString::New("alpha");
    cString* a2 = cString::New("alpha");
    cString* b = cString::New("beta");
    ASSERT_EQ(map->AddString(a), 0u);
    ASSERT_EQ(map->AddString(b), 0u);
    // A different object with the same characters counts as the same key. It takes the place of
    // the first string, which drops back to the pool's reference.
    ASSERT_EQ(map->AddString(a2), 0u);
    EXPECT_EQ(map->Count(), 2u);
    EXPECT_EQ(map->FindByName("alpha"), a2);
    EXPECT_EQ(a->RetainCount(), 1u);
    EXPECT_TRUE(map->RemoveObject(b, true));
    EXPECT_EQ(map->FindByName("beta"), nullptr);
    EXPECT_TRUE(map->RemoveByName("alpha", true));
    EXPECT_EQ(map->Count(), 0u);
    EXPECT_EQ(map->AddString(nullptr), 2u);
    EXPECT_EQ(llk::tFactory::Make<cObjectMap>(), nullptr); // needs arguments
}

namespace {

// Names drawn from a small set so that replacements and misses are frequent; two of them share
// one CRC-32.
std::string RandomName(std::mt19937& random)
{
    // Picks 0 to 4 give these names and the other 35 give n5 to n39, so there are 40 names in all
    // and 800 steps repeat them often.
    static const char* const kFixed[] = {"plumless", "buckeroo", "", "Width", "Height"};
    const unsigned pick = random() % 40;
    if (pick < 5)
        return kFixed[pick];
    return "n" + std::to_string(pick);
}

// What the map should hold for one identity: the object set last and the key that ObjectAt should
// report. The pointer owns nothing; the round's pool keeps the object alive.
struct tModelEntry
{
    pObject* value;
    uint64_t key;
};

} // namespace

// Random operations against std::map, in key mode (numbers and names) and in text mode, with
// each balance factor; checks lookups, insertion order, cursor walks and live objects.
TEST_F(ObjectMapTest, RandomOperationsMatchAModel)
{
    std::mt19937 random(77);
    for (float factor : {0.0f, 0.5f, 0.7f, 1.0f}) {
        for (eMapMode mode : {eMapMode::Key, eMapMode::Text}) {
            for (int round = 0; round < 3; ++round) {
                cAutoreleasePool pool;
                // Taken before the round makes a probe, so the comparison after the drain reveals
                // a reference that was never given back.
                const int aliveBefore = cProbe::Alive();
                cObjectMap* map = cObjectMap::New(static_cast<uint32_t>(round * 8), mode, factor);
                ASSERT_NE(map, nullptr);
                // Model: identity -> value, plus the insertion order.
                std::map<std::string, tModelEntry> model;
                std::vector<std::string> order;
                // In key mode, round 1 works with names and rounds 0 and 2 with numbers. In text
                // mode the calls are the same either way.
                const bool names = round == 1;
                // Decides what the model treats as the same entry: the text itself, or the number
                // written in decimal. Using the CRC for names would merge "plumless" and
                // "buckeroo", which the map must keep apart.
                auto identity = [&](uint64_t key, const std::string& name) {
                    return mode == eMapMode::Text || names ? name : std::to_string(key);
                };
                for (int step = 0; step < 800; ++step) {
                    const int op = static_cast<int>(random() % 10);
                    // Round 0 draws from 400 numbers and misses often; round 2 draws from 60, so
                    // replacements and removals usually hit. Elsewhere the key is unused and stays
                    // 0.
                    const uint64_t key =
                        mode == eMapMode::Key && !names ? random() % (round == 2 ? 60 : 400) : 0;
                    const std::string name = RandomName(random);
                    const std::string id = identity(key, name);
                    // Looked up before the map changes, so it tells each branch below what the map
                    // should have held at the start of the step.
                    auto it = model.find(id);
                    if (op < 4) {
                        pObject* value;
                        uint32_t result;
                        if (mode == eMapMode::Text) {
                            value = cString::New(name.c_str());
                            result = map->AddString(static_cast<cString*>(value));
                        } else {
                            value = cProbe::New(step);
                            result = names ? map->SetByName(name.c_str(), value) : map->SetByKey(key, value);
                        }
                        ASSERT_EQ(result, 0u);
                        if (it == model.end()) {
                            model[id] = {value, names ? llk::Crc32Text(name.c_str()) : key};
                            order.push_back(id);
                        } else {
                            // A replaced entry keeps its place, so the order vector is left alone
                            // here.
                            it->second.value = value;
                        }
                    } else if (op < 6) {
                        const bool release = op == 4;
                        bool removed;
                        // Remembered before the removal. When release is false the map hands its
                        // reference over, and this pointer is needed to give it up.
                        pObject* held = it == model.end() ? nullptr : it->second.value;
                        if (mode == eMapMode::Key && !names)
                            removed = map->RemoveByKey(key, release);
                        else
                            removed = map->RemoveByName(name.c_str(), release);
                        ASSERT_EQ(removed, it != model.end());
                        if (removed) {
                            if (!release)
                                held->Release();
                            model.erase(it);
                            order.erase(std::find(order.begin(), order.end(), id));
                        }
                    } else if (op < 8) {
                        pObject* expected = it == model.end() ? nullptr : it->second.value;
                        if (mode == eMapMode::Key && !names) {
                            ASSERT_EQ(map->FindByKey(key), expected);
                            ASSERT_EQ(map->ContainsKey(key), expected != nullptr);
                        } else {
                            ASSERT_EQ(map->FindByName(name.c_str()), expected) << name;
                            ASSERT_EQ(map->ContainsName(name.c_str()), expected != nullptr);
                        }
                    } else if (op == 8 && !order.empty()) {
                        // A walk from a random index, forwards then backwards.
                        uint32_t at = static_cast<uint32_t>(random() % order.size());
                        for (uint32_t i = at; i < order.size() && i < at + 12; ++i) {
                            uint64_t k = 0;
                            // Each name in the order vector is also in the model, so the brackets
                            // find an entry and never create one.
                            const tModelEntry& e = model[order[i]];
                            ASSERT_EQ(map->ObjectAt(i, &k), e.value);
                            if (mode == eMapMode::Key) {
                                ASSERT_EQ(k, e.key);
                            }
                        }
                        // The test lowers the index before the body uses it, so the walk can
                        // include index 0 without wrapping. The second condition ends it after 12
                        // reads: from 20 it visits 20 down to 9.
                        for (uint32_t i = at + 1; i-- > 0 && i + 12 > at;)
                            ASSERT_EQ(map->ObjectAt(i), model[order[i]].value);
                    } else if (op == 9 && step % 211 == 0) {
                        // Op 9 gets here only on steps 0, 211, 422 and 633, so the map can grow
                        // large in between.
                        map->RemoveAll();
                        model.clear();
                        order.clear();
                    }
                    ASSERT_EQ(map->Count(), model.size());
                }
                for (uint32_t i = 0; i < order.size(); ++i)
                    ASSERT_EQ(map->ObjectAt(i), model[order[i]].value);
                // What is left has exactly two owners, the pool and the map. A third reference
                // would point to a replacement or removal that went wrong.
                for (const auto& [id, entry] : model)
                    EXPECT_EQ(entry.value->RetainCount(), 2u) << id;
                // The map belongs to this pool too, so the drain also ends the references the map
                // holds. In text mode the values are strings, and the probe count simply stays as
                // it was.
                pool.Drain();
                EXPECT_EQ(cProbe::Alive(), aliveBefore);
            }
        }
    }
}

TEST(StringCacheTest, InternSharesOneObjectPerText)
{
    cAutoreleasePool pool;
    llk::cStringCache* cache = llk::cStringCache::New();
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->ClassCode(), 35u);
    cString* first = cache->Intern("ExposureTime");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(cache->Intern("ExposureTime"), first);
    EXPECT_EQ(cache->Find("ExposureTime"), first);
    // A failed Find adds nothing: the count of 3 below covers "ExposureTime" and the two colliding
    // words.
    EXPECT_EQ(cache->Find("Gain"), nullptr);
    EXPECT_NE(cache->Intern("plumless"), cache->Intern("buckeroo"));
    EXPECT_EQ(cache->Count(), 3u);
    // Keeps the old string alive past Clear. If it were destroyed, the new string might be given
    // the same address, and comparing the two pointers would prove nothing.
    first->Retain();
    cache->Clear();
    EXPECT_EQ(cache->Count(), 0u);
    cString* again = cache->Intern("ExposureTime");
    EXPECT_NE(again, first);
    EXPECT_STREQ(again->Text(), "ExposureTime");
    first->Release();
    EXPECT_EQ(cache->Intern(nullptr), nullptr);
}
