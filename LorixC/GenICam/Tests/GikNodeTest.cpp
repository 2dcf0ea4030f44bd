// The node base: common attributes, links, conditions, selection and invalidators.
#include "GikTestSupport.h"
#include "GikXml.h"

#include <llk/ObjectList.h>
#include <llk/String.h>
#include <string>

namespace gik::test {
namespace {

// Each test gets a freshly loaded NodeBase.xml and makes from it just the nodes it needs. Making a
// node and finalizing it are separate steps, so a test can choose which nodes exist when
// references are resolved.
class NodeTest : public EngineTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in the base only leaves the base's own SetUp; without this check the
        // fixture would be loaded into a half-built engine.
        ASSERT_NO_FATAL_FAILURE(EngineTest::SetUp());
        mRoot = LoadFixture("NodeBase.xml");
        ASSERT_NE(mRoot, nullptr);
    }
    uint32_t LoadResult(const char* name)
    {
        cTestNode* node = nullptr;
        return cTestNode::Make(mRuntime, XmlFindNamedElement(mRoot, name), &node);
    }
    // Turns null into "<null>", so that a missing string shows up as a mismatch and std::string is
    // never built from a null pointer.
    static std::string Text(llk::cString* string) { return string != nullptr ? string->Text() : "<null>"; }
    void SetFlag(cTestNode* node, bool flag) { node->SetValue(mRuntime, cValue::NewBool(flag), nullptr); }

    TiXmlElement* mRoot = nullptr;
};

TEST_F(NodeTest, AccessModesNarrowTheImposedMode)
{
    // The access value is a bit set: 1 is read, 2 is write, so 3 is both. For WriteOnly, 2 & 1 is
    // 0 and 2 & 2 is 2, so just writing is granted. An access of 0 is still a valid node, unlike
    // the malformed rows, whose access is not looked at.
    struct tCase
    {
        const char* name;
        uint32_t result;
        uint32_t access;
    } const cases[] = {
        {"Plain", kOK, 3},
        {"ReadOnlyImposed", kOK, 1},
        {"WriteOnly", kOK, 2},
        {"NarrowedToNothing", kOK, 0},
        {"BadAccess", kMalformedDescription, 0},
        {"BadImposed", kMalformedDescription, 0},
    };
    for (const auto& c : cases) {
        cTestNode* node = nullptr;
        EXPECT_EQ(cTestNode::Make(mRuntime, XmlFindNamedElement(mRoot, c.name), &node), c.result) << c.name;
        if (c.result != kOK) {
            EXPECT_EQ(node, nullptr);
            // A refused element leaves no node, so the access checks below would go through a null
            // pointer.
            continue;
        }
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->GetAccessMode(), c.access) << c.name;
        EXPECT_EQ(node->HasReadAccess(), (c.access & 1) != 0) << c.name;
        EXPECT_EQ(node->HasWriteAccess(), (c.access & 2) != 0) << c.name;
    }
}

TEST_F(NodeTest, CommonTextsAndFlags)
{
    cTestNode* full = MakeNode("Full");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(Text(full->GetName(false)), "Full");
    EXPECT_EQ(Text(full->GetName(true)), "Full Name");
    EXPECT_EQ(Text(full->GetNameSpace()), "Standard");
    EXPECT_EQ(Text(full->GetDescription(false)), "Longer help");
    EXPECT_EQ(Text(full->GetDescription(true)), "Short help");
    EXPECT_EQ(Text(full->GetUnit()), "ms");
    EXPECT_EQ(Text(full->GetRepresentation()), "Linear");
    EXPECT_EQ(full->GetVisibility(), 3u);
    EXPECT_TRUE(full->IsNoCache());
    EXPECT_FALSE(full->IsWriteAround());
    EXPECT_TRUE(full->IsStreamable());
    EXPECT_EQ(full->GetPollingTime(), 16u);
    // Names, name spaces, units and display names are interned; descriptions are not.
    EXPECT_EQ(full->GetName(false), mRuntime->Intern("Full", false));
    EXPECT_EQ(full->GetUnit(), mRuntime->Intern("ms", false));

    // Visibility 0 must stay distinct from the 1 that Plain gets further down.
    cTestNode* odd = MakeNode("Odd");
    EXPECT_EQ(odd->GetVisibility(), 0u);
    EXPECT_EQ(Text(odd->GetNameSpace()), "Custom");
    EXPECT_FALSE(odd->IsNoCache());
    EXPECT_FALSE(odd->IsWriteAround());
    EXPECT_FALSE(odd->IsStreamable());
    EXPECT_EQ(odd->GetPollingTime(), 0u);

    cTestNode* around = MakeNode("Around");
    EXPECT_EQ(around->GetVisibility(), 2u);
    EXPECT_TRUE(around->IsWriteAround());

    cTestNode* plain = MakeNode("Plain");
    EXPECT_EQ(plain->GetVisibility(), 1u);
    EXPECT_EQ(Text(plain->GetNameSpace()), "Custom");
    // A missing display name gives null and does not fall back to the plain name, so callers have
    // to check for it.
    EXPECT_EQ(plain->GetName(true), nullptr);
    EXPECT_EQ(plain->GetDescription(false), nullptr);

    // With no other attribute present, Comment serves as the name. A lone NameSpace does not, as
    // the next test shows.
    TiXmlElement commented("Integer");
    commented.SetAttribute("Comment", "Commented");
    cTestNode* node = nullptr;
    ASSERT_EQ(cTestNode::Make(mRuntime, &commented, &node), kOK);
    EXPECT_EQ(Text(node->GetName(false)), "Commented");
}

TEST_F(NodeTest, ElementWithoutNameIsRefused)
{
    TiXmlElement element("Integer");
    element.SetAttribute("NameSpace", "Custom");
    cTestNode* node = nullptr;
    EXPECT_EQ(cTestNode::Make(mRuntime, &element, &node), kMalformedDescription);
    EXPECT_EQ(node, nullptr);
    // Without an element there is nothing to read.
    EXPECT_EQ(cTestNode::Make(mRuntime, nullptr, &node), kOK);
    EXPECT_NE(node, nullptr);
}

TEST_F(NodeTest, ConditionsResolveAtFinalize)
{
    // An implemented condition that can't be resolved is tolerated, and the node then counts as
    // not implemented. For the available and locked conditions the same case makes Finalize fail.
    cTestNode* ghost = MakeNode("GhostImplemented");
    EXPECT_EQ(ghost->Finalize(mRuntime), kOK);
    EXPECT_FALSE(ghost->IsImplemented(mRuntime));
    EXPECT_EQ(MakeNode("GhostAvailable")->Finalize(mRuntime), kUnknownNode);
    EXPECT_EQ(MakeNode("GhostLocked")->Finalize(mRuntime), kUnknownNode);

    // The node is made before the three it refers to, which works because names are looked up in
    // Finalize. By then all three must exist.
    cTestNode* node = MakeNode("Conditioned");
    cTestNode* implemented = MakeNode("ImplementedFlag");
    cTestNode* available = MakeNode("AvailableFlag");
    cTestNode* locked = MakeNode("LockedFlag");
    SetFlag(implemented, true);
    SetFlag(available, true);
    SetFlag(locked, false);
    ASSERT_EQ(node->Finalize(mRuntime), kOK);
    EXPECT_TRUE(node->IsImplemented(mRuntime));
    EXPECT_TRUE(node->IsReadable(mRuntime));
    EXPECT_TRUE(node->IsWritable(mRuntime));

    // A lock takes away writing only; reading goes on as before.
    SetFlag(locked, true);
    EXPECT_TRUE(node->IsLocked(mRuntime));
    EXPECT_TRUE(node->IsReadable(mRuntime));
    EXPECT_FALSE(node->IsWritable(mRuntime));

    // A node that is not implemented is not available once it is referenced.
    SetFlag(locked, false);
    SetFlag(implemented, false);
    // As long as nothing references the node, the false implemented flag has no effect on its
    // availability.
    EXPECT_TRUE(node->IsAvailable(mRuntime));
    node->SetReferenced(true);
    // Being referenced is passed on to the nodes behind all three conditions.
    EXPECT_TRUE(implemented->IsReferenced() && available->IsReferenced() && locked->IsReferenced());
    EXPECT_FALSE(node->IsAvailable(mRuntime));
    EXPECT_FALSE(node->IsReadable(mRuntime));

    // A condition read that yields no value counts as false.
    SetFlag(implemented, true);
    available->SetValue(mRuntime, nullptr, nullptr);
    EXPECT_FALSE(node->IsAvailable(mRuntime));

    // The available and locked nodes notify this node; the implemented node does not.
    auto depends = [&](cTestNode* on) {
        // A node without dependents may have no list at all, hence the null check before the
        // search.
        return on->GetDependents() != nullptr && on->GetDependents()->Contains(node);
    };
    EXPECT_TRUE(depends(available));
    EXPECT_TRUE(depends(locked));
    EXPECT_FALSE(depends(implemented));
}

TEST_F(NodeTest, SelectedAndInvalidatorsBecomeDependencies)
{
    cTestNode* selector = MakeNode("Selector");
    cTestNode* a = MakeNode("SelectedA");
    cTestNode* b = MakeNode("SelectedB");
    cTestNode* invalidator = MakeNode("Invalidator");
    // Each node resolves its own references here. Invalidator is never finalized, yet it gains a
    // dependent below, because the entry is made when SelectedA is finalized.
    ASSERT_EQ(selector->Finalize(mRuntime), kOK);
    ASSERT_EQ(a->Finalize(mRuntime), kOK);
    ASSERT_EQ(b->Finalize(mRuntime), kOK);

    llk::cObjectList* selected = selector->GetSelected();
    ASSERT_NE(selected, nullptr);
    // The selected nodes keep a fixed order, A before B, and each also becomes a dependent of the
    // selector.
    ASSERT_EQ(selected->Count(), 2u);
    EXPECT_EQ(selected->ObjectAt(0), a);
    EXPECT_EQ(selected->ObjectAt(1), b);
    EXPECT_TRUE(selector->GetDependents()->Contains(a));
    EXPECT_TRUE(selector->GetDependents()->Contains(b));

    EXPECT_TRUE(a->HasInvalidator());
    EXPECT_FALSE(b->HasInvalidator());
    ASSERT_NE(invalidator->GetDependents(), nullptr);
    EXPECT_TRUE(invalidator->GetDependents()->Contains(a));

    llk::cObjectList* list = llk::cObjectList::New(4, true);
    EXPECT_EQ(selector->CollectSelected(mRuntime, list), kOK);
    // The two entries are the selected nodes; the selector where the walk starts is not listed.
    EXPECT_EQ(list->Count(), 2u);
    // Emptied so that the count of 1 below comes from CollectAffected alone.
    list->RemoveAll();
    EXPECT_EQ(invalidator->CollectAffected(mRuntime, list), kOK);
    EXPECT_EQ(list->Count(), 1u);
    EXPECT_EQ(list->ObjectAt(0), a);
}

// The two nodes lead to each other, so a walk that kept no track of where it has been would never
// return.
TEST_F(NodeTest, CyclesEndTheWalks)
{
    cTestNode* a = MakeNode("CycleA");
    cTestNode* b = MakeNode("CycleB");
    ASSERT_EQ(a->Finalize(mRuntime), kOK);
    ASSERT_EQ(b->Finalize(mRuntime), kOK);
    // The mark travels from A to B and arrives at A again, where it has to stop.
    a->SetReferenced(true);
    EXPECT_TRUE(a->IsReferenced());
    EXPECT_TRUE(b->IsReferenced());

    llk::cObjectList* list = llk::cObjectList::New(4, true);
    EXPECT_EQ(a->CollectSelected(mRuntime, list), kOK);
    // The start node counts here because the cycle leads back to it: B is reached from A, then A
    // from B, which makes two.
    EXPECT_EQ(list->Count(), 2u);
    // Excluded nodes are walked but never listed, and their cycle still ends.
    a->Exclude();
    b->Exclude();
    list->RemoveAll();
    // With both nodes excluded the list stays empty, so the walk can't rely on it to tell which
    // nodes it has visited.
    EXPECT_EQ(a->CollectSelected(mRuntime, list), kOK);
    EXPECT_EQ(list->Count(), 0u);
    EXPECT_EQ(b->CollectAffected(mRuntime, list), kOK);
    EXPECT_EQ(list->Count(), 0u);
}

TEST_F(NodeTest, LinksHoldConstantsOrNodes)
{
    cTestNode* owner = MakeNode("Plain");
    cTestNode* target = MakeNode("Invalidator");
    // All members start as null, which is an empty link: reading it succeeds with a null value,
    // while writing it fails with kEmptyLink.
    tNodeLink link = {};
    cValue* value = nullptr;

    EXPECT_EQ(owner->ReadLink(owner, &link, mRuntime, &value), kOK);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(owner->WriteLink(owner, &link, mRuntime, cValue::NewInt64(1)), kEmptyLink);
    // Null is reported as kNoMemory, so a caller can pass on a newly made value without checking
    // it first.
    EXPECT_EQ(owner->SetLinkValue(&link, nullptr), kNoMemory);

    cValue* constant = cValue::NewInt64(5);
    ASSERT_EQ(owner->SetLinkValue(&link, constant), kOK);
    EXPECT_EQ(owner->ReadLink(owner, &link, mRuntime, &value), kOK);
    EXPECT_EQ(value, constant);
    cValue* replacement = cValue::NewInt64(6);
    // Writing to a constant link replaces the constant itself; no node is involved.
    EXPECT_EQ(owner->WriteLink(owner, &link, mRuntime, replacement), kOK);
    EXPECT_EQ(link.constant, replacement);

    // A link holds one thing at a time: setting a name drops the constant, and resolving swaps the
    // name for the node.
    ASSERT_EQ(owner->SetLinkName(&link, mRuntime, "Invalidator"), kOK);
    EXPECT_EQ(link.constant, nullptr);
    EXPECT_EQ(link.name, mRuntime->Intern("Invalidator", false));
    ASSERT_EQ(owner->ResolveLink(&link, mRuntime, true), kOK);
    EXPECT_EQ(link.node, target);
    EXPECT_EQ(link.name, nullptr);
    EXPECT_TRUE(target->GetDependents()->Contains(owner));
    // The same call now goes through to the target node, so the value lands in its mValue, and the
    // read after it fetches it from there.
    EXPECT_EQ(owner->WriteLink(owner, &link, mRuntime, replacement), kOK);
    EXPECT_EQ(target->mValue, replacement);
    EXPECT_EQ(owner->ReadLink(owner, &link, mRuntime, &value), kOK);
    EXPECT_EQ(value, replacement);
    // The link is used again below, so what it holds is given up first.
    pNode::ReleaseLink(&link);

    ASSERT_EQ(owner->SetLinkName(&link, mRuntime, "Nowhere"), kOK);
    EXPECT_EQ(owner->ResolveLink(&link, mRuntime, false), kUnknownNode);
    // A link that failed to resolve is released like any other.
    pNode::ReleaseLink(&link);
}

TEST_F(NodeTest, NamesAndReferencesTakeTheLoadPrefix)
{
    ASSERT_EQ(mRuntime->SetNamePrefix("Device::"), kOK);
    cTestNode* node = MakeNode("Conditioned");
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->NameText(), "Device::Conditioned");
    // Display names are not qualified.
    EXPECT_EQ(mRuntime->FindNode("Device::Conditioned", false), node);
    MakeNode("AvailableFlag");
    MakeNode("LockedFlag");
    MakeNode("ImplementedFlag");
    // The prefix is cleared before Finalize, yet the node still finds Device::AvailableFlag.
    // References therefore take the prefix when the node is made, not when they are resolved.
    ASSERT_EQ(mRuntime->SetNamePrefix(nullptr), kOK);
    EXPECT_EQ(node->Finalize(mRuntime), kOK);
    EXPECT_TRUE(mRuntime->FindNode("Device::AvailableFlag", false)->GetDependents()->Contains(node));

    // A name that does not fit with its prefix is refused, never cut.
    ASSERT_EQ(mRuntime->SetNamePrefix(std::string(250, 'P').c_str()), kOK);
    cTestNode* refused = nullptr;
    // The prefix of 250 characters is accepted by itself; with the 11 of "Conditioned" the name
    // would reach 261, which is too long. No node is left behind.
    EXPECT_EQ(cTestNode::Make(mRuntime, XmlFindNamedElement(mRoot, "Conditioned"), &refused), kTextTooLong);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(NodeTest, NodesKeepUserDataAndPaths)
{
    cTestNode* node = MakeNode("Plain");
    cValue* data = cValue::NewInt64(3);
    // Counts are compared with this starting value, since the test holds the data as well. The
    // node adds one retain and gives it back when the user data is set to null.
    uint32_t before = data->RetainCount();
    node->SetUserData(data);
    EXPECT_EQ(node->GetUserData(), data);
    EXPECT_EQ(data->RetainCount(), before + 1);
    node->SetUserData(nullptr);
    EXPECT_EQ(data->RetainCount(), before);

    // The result tells how many nodes took the path: 1 for a known name, 0 for an unknown one.
    EXPECT_EQ(mRuntime->SetCategoryPath("Plain", "/Foo"), 1u);
    EXPECT_EQ(Text(node->GetCategoryPath()), "/Foo");
    EXPECT_EQ(mRuntime->SetCategoryPath("Nowhere", "/Foo"), 0u);
    EXPECT_EQ(mRuntime->SetCategoryPath("Plain", nullptr), 1u);
    // A null path reads back as an empty string, not as null, which Text would show as "<null>".
    EXPECT_EQ(Text(node->GetCategoryPath()), "");

    node->SetCachingFlags(true, true);
    EXPECT_TRUE(node->IsNoCache() && node->IsWriteAround());
    // The first argument is no-cache and the second write-around; both are set anew by each call,
    // so false clears an earlier true.
    node->SetCachingFlags(false, true);
    EXPECT_FALSE(node->IsNoCache());
    node->SetAccessBits(1);
    EXPECT_EQ(node->GetAccessMode(), 1u);
    // SetFlags adds to the bits already there: read (1) together with write (2) gives 3.
    node->SetFlags(pNode::kFlagWrite);
    EXPECT_EQ(node->GetAccessMode(), 3u);
    EXPECT_EQ(node->SetName("Renamed"), kOK);
    EXPECT_STREQ(node->NameText(), "Renamed");
    // The base node has no increment and says so by its code, before the null result pointer
    // matters.
    EXPECT_EQ(node->GetIncrement(mRuntime, nullptr), kNoSuchOperation);
}

} // namespace
} // namespace gik::test
