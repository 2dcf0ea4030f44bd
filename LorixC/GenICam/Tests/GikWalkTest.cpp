// Walks over descriptions shaped to defeat them: chains longer than the stack has room for, and
// nodes that share what they link to (far more paths than nodes). A description is outside data.
#include "GikNodeMapTest.h"

#include <functional>
#include <llk/AutoreleasePool.h>
#include <llk/ObjectList.h>
#include <llk/String.h>
#include <pthread.h>
#include <string>

namespace gik::test {
namespace {

using WalkTest = NodeMapTest;

std::string Name(const char* prefix, int index)
{
    return prefix + std::to_string(index);
}

// A chain of fifty thousand nodes, each selecting (invalidating) the next: the collections
// list every node after the first, in chain order.
TEST_F(WalkTest, CollectionsFollowChainsOfAnyLength)
{
    constexpr int kLength = 50000;
    std::string nodes;
    for (int i = 0; i < kLength; ++i) {
        const std::string next = Name("N", i + 1);
        const std::string previous = Name("N", i - 1);
        nodes += "<Integer Name=\"" + Name("N", i) + "\">" +
                 (i + 1 < kLength ? "<pSelected>" + next + "</pSelected>" : "") +
                 (i > 0 ? "<pInvalidator>" + previous + "</pInvalidator>" : "") + "<Value>1</Value></Integer>";
    }
    ASSERT_EQ(LoadNodes(nodes, "N0"), kOK);
    for (const bool affected : {false, true}) {
        llk::cObjectList* list = llk::cObjectList::New(16, true);
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(affected ? Node("N0")->CollectAffected(mRuntime, list) : Node("N0")->CollectSelected(mRuntime, list),
                  kOK);
        ASSERT_EQ(list->Count(), uint32_t(kLength - 1)) << affected;
        EXPECT_EQ(list->ObjectAt(0), Node("N1")) << affected;
        EXPECT_EQ(list->ObjectAt(kLength - 2), Node(Name("N", kLength - 1).c_str())) << affected;
    }
}

// Runs the work, in a pool of its own, on a thread with a small stack (256 KiB), so that a walk
// that recurses once per node of a long chain overflows it.
void OnSmallStack(const std::function<void()>& work)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread;
    auto run = [](void* context) -> void* {
        llk::cAutoreleasePool pool;
        (*static_cast<const std::function<void()>*>(context))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

// A change of the first of twenty thousand nodes, each invalidating the next, reaches every one
// of them, on a thread whose stack holds far fewer frames.
TEST_F(WalkTest, ChangesFollowChainsOfAnyLength)
{
    constexpr int kLength = 20000;
    std::string nodes;
    for (int i = 0; i < kLength; ++i) {
        nodes += "<Integer Name=\"" + Name("N", i) + "\">" +
                 (i > 0 ? "<pInvalidator>" + Name("N", i - 1) + "</pInvalidator>" : "") +
                 "<Value>1</Value></Integer>";
    }
    ASSERT_EQ(LoadNodes(nodes, "N0"), kOK);
    uint32_t result = kNoResult;
    OnSmallStack([&] { result = Node("N0")->Invalidate(mRuntime); });
    EXPECT_EQ(result, kOK);
    llk::cObjectList* touched = mRuntime->GetTouchedNodes();
    ASSERT_EQ(touched->Count(), uint32_t(kLength));
    EXPECT_EQ(touched->ObjectAt(kLength - 1), Node(Name("N", kLength - 1).c_str()));
}

// A node at the end of twenty thousand registers, each indexed by the one before, and of as many
// nodes, each available as the one before says: marking it on a thread whose stack holds far
// fewer frames marks every one of them.
TEST_F(WalkTest, MarksFollowChainsOfAnyLength)
{
    constexpr int kLength = 20000;
    std::string nodes;
    for (int i = 0; i < kLength; ++i) {
        nodes += "<IntReg Name=\"" + Name("R", i) + "\"><Address>0x100</Address>" +
                 (i > 0 ? "<pIndex>" + Name("R", i - 1) + "</pIndex>" : "") +
                 "<Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>" +
                 "<Integer Name=\"" + Name("A", i) + "\">" +
                 (i > 0 ? "<pIsAvailable>" + Name("A", i - 1) + "</pIsAvailable>" : "") +
                 "<Value>1</Value></Integer>";
    }
    nodes += "<Integer Name=\"End\"><pIsAvailable>" + Name("A", kLength - 1) + "</pIsAvailable><pValue>" +
             Name("R", kLength - 1) + "</pValue></Integer>";
    ASSERT_EQ(LoadNodes(nodes), kOK);
    OnSmallStack([&] { Node("End")->SetReferenced(true); });
    EXPECT_TRUE(Node("R0")->IsReferenced());
    EXPECT_TRUE(Node("A0")->IsReferenced());
}

// Two nodes per level, each linking to both of the next, forty levels deep: 2^40 paths.
constexpr int kLevels = 40;

std::string Level(const char* prefix, int level, char side)
{
    return Name(prefix, level) + side;
}

// Each node is implemented, available and locked as the nodes of the next level say, whose own
// state those of the level after theirs say. Finalizing asks each feature whether it is
// implemented; reading asks whether it is available.
TEST_F(WalkTest, SharedConditionsAreAskedOncePerNode)
{
    std::string nodes = "<Integer Name=\"Last\"><Value>1</Value></Integer>";
    for (int level = 0; level < kLevels; ++level) {
        const bool last = level + 1 == kLevels;
        const std::string a = last ? "Last" : Level("C", level + 1, 'A');
        const std::string b = last ? "Last" : Level("C", level + 1, 'B');
        for (const char side : {'A', 'B'}) {
            nodes += "<Integer Name=\"" + Level("C", level, side) + "\"><pIsImplemented>" + a +
                     "</pIsImplemented><pIsAvailable>" + b + "</pIsAvailable><pIsLocked>" + a +
                     "</pIsLocked><Value>1</Value></Integer>";
        }
    }
    ASSERT_EQ(LoadNodes(nodes, "C0A C0B"), kOK);
    EXPECT_TRUE(Node("C0A")->IsImplemented(mRuntime));
    EXPECT_TRUE(Node("C0A")->IsReadable(mRuntime));
    EXPECT_FALSE(Node("C0A")->IsWritable(mRuntime));
    EXPECT_EQ(GetInt("C0B"), 1);
}

// Formulas over formulas, each adding both of the next level, down to an uncached register: the
// top is 2^40 times the register, and a feature is available while the top is not 0. Each read
// reads the register afresh.
TEST_F(WalkTest, SharedUncachedInputsAreReadOncePerRead)
{
    std::string nodes = "<IntReg Name=\"Source\"><Address>0x10</Address><Length>4</Length><AccessMode>RO</AccessMode>"
                        "<Cachable>NoCache</Cachable><pPort>Device</pPort></IntReg>"
                        "<Integer Name=\"Guarded\"><pIsAvailable>K0A</pIsAvailable><Value>7</Value></Integer>";
    for (int level = 0; level < kLevels; ++level) {
        const bool last = level + 1 == kLevels;
        const std::string x = last ? "Source" : Level("K", level + 1, 'A');
        const std::string y = last ? "Source" : Level("K", level + 1, 'B');
        for (const char side : {'A', 'B'}) {
            nodes += "<IntSwissKnife Name=\"" + Level("K", level, side) + "\"><pVariable Name=\"X\">" + x +
                     "</pVariable><pVariable Name=\"Y\">" + y + "</pVariable><Formula>X+Y</Formula></IntSwissKnife>";
        }
    }
    ASSERT_EQ(LoadNodes(nodes, "K0A Guarded"), kOK);
    for (const uint32_t source : {1u, 0u, 3u}) {
        mPort->PokeU32(0x10, source);
        EXPECT_EQ(GetInt("K0A"), int64_t(source) << kLevels) << source;
        EXPECT_EQ(Node("Guarded")->IsReadable(mRuntime), source != 0) << source;
    }
}

// Registers whose reads change them (a counter, a word cleared on read) and that are not cached
// are read afresh at every use: a sum of one twice reads it twice. What a node gives, and how
// often the register is read for it, do not depend on the path by which the node is read:
// directly, as the input of another formula, or as the value of an integer.
TEST_F(WalkTest, AnUncachedRegisterReadsTheSameByAnyPath)
{
    std::string nodes;
    const struct
    {
        const char* name;
        uint64_t address;
    } sources[] = {{"Counter", 0x10}, {"Cleared", 0x20}};
    for (const auto& source : sources) {
        const std::string sum = std::string("Sum") + source.name, twice = std::string("Twice") + source.name;
        nodes += std::string("<IntReg Name=\"") + source.name + "\"><Address>" +
                 std::to_string(source.address) +
                 "</Address><Length>4</Length><AccessMode>RO</AccessMode><Cachable>NoCache</Cachable>"
                 "<pPort>Device</pPort></IntReg>" +
                 "<IntSwissKnife Name=\"" + sum + "\"><pVariable Name=\"X\">" + source.name +
                 "</pVariable><pVariable Name=\"Y\">" + source.name +
                 "</pVariable><Formula>X+Y</Formula></IntSwissKnife>" + "<IntSwissKnife Name=\"" + twice +
                 "\"><pVariable Name=\"A\">" + sum + "</pVariable><pVariable Name=\"B\">" + sum +
                 "</pVariable><Formula>A+B</Formula></IntSwissKnife>";
        for (const std::string& target : {sum, twice}) {
            nodes += "<IntSwissKnife Name=\"Formula" + target + "\"><pVariable Name=\"V\">" + target +
                     "</pVariable><Formula>V</Formula></IntSwissKnife><Integer Name=\"Value" + target +
                     "\"><pValue>" + target + "</pValue></Integer>";
        }
    }
    ASSERT_EQ(LoadNodes(nodes), kOK);
    mPort->mCounters = {0x10};
    mPort->mClearedOnRead = {0x20};
    for (const auto& source : sources) {
        for (const char* kind : {"Sum", "Twice"}) {
            const std::string target = kind + std::string(source.name);
            std::vector<std::pair<int64_t, int>> seen;
            for (const std::string& path : {target, "Formula" + target, "Value" + target}) {
                mPort->PokeU32(0x10, 0);
                mPort->PokeU32(0x20, 5);
                const int reads = mPort->mReads;
                const int64_t value = GetInt(path.c_str());
                seen.emplace_back(value, mPort->mReads - reads);
            }
            EXPECT_EQ(seen[1], seen[0]) << target;
            EXPECT_EQ(seen[2], seen[0]) << target;
            EXPECT_EQ(seen[0].second, 2) << target;
        }
    }
}

// Uncached registers addressed and indexed by the two of the next level, forty levels deep, down
// to one register: 2^40 paths. A read of the top reads each register at each of its uses, but a
// register used again reads only its own bytes, not the registers that address it once more.
TEST_F(WalkTest, SharedUncachedRegistersAreReadOncePerUse)
{
    auto reg = [](const std::string& name, const std::string& address, const std::string& index) {
        return "<IntReg Name=\"" + name + "\">" +
               (address.empty() ? "<Address>0x40</Address>" : "<pAddress>" + address + "</pAddress>") +
               (index.empty() ? "" : "<pIndex>" + index + "</pIndex>") +
               "<Length>4</Length><AccessMode>RO</AccessMode><Cachable>NoCache</Cachable><pPort>Device</"
               "pPort></IntReg>";
    };
    std::string nodes = reg("Base", "", "");
    for (int level = 0; level < kLevels; ++level) {
        const bool last = level + 1 == kLevels;
        for (const char side : {'A', 'B'}) {
            nodes += reg(Level("R", level, side), last ? "Base" : Level("R", level + 1, 'A'),
                         last ? "Base" : Level("R", level + 1, 'B'));
        }
    }
    ASSERT_EQ(LoadNodes(nodes, "R0A"), kOK);
    const int reads = mPort->mReads;
    EXPECT_EQ(GetInt("R0A"), 0);
    // R0A; the two of level 1 once (by R0A); those of the levels below twice (by both of the
    // level above); Base four times (address and index of both of the last level).
    EXPECT_EQ(mPort->mReads - reads, 1 + 2 + 2 * 2 * (kLevels - 2) + 4);
}

} // namespace
} // namespace gik::test
