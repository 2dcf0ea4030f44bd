// Walks over descriptions shaped to defeat them: chains longer than the stack has room for, and
// nodes that share what they link to (far more paths than nodes). A description is outside data.
#include "GikNodeMapTest.h"

#include <llk/ObjectList.h>
#include <llk/String.h>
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

} // namespace
} // namespace gik::test
