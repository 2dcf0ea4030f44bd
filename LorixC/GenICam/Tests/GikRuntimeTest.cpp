// The node map: notification walks, broadcasts, features, names and ports.
#include "GikNotification.h"
#include "GikTestSupport.h"

#include <cctype>
#include <cstring>
#include <llk/ObjectList.h>
#include <llk/String.h>
#include <set>
#include <string>
#include <vector>

namespace gik::test {
namespace {

class RuntimeTest : public EngineTest
{
protected:
    // A node named name of the given class, entered into the map, logging notifications.
    cTestNode* Node(const char* name, uint32_t classCode = cTestNode::kClassCode)
    {
        TiXmlElement element("Integer");
        element.SetAttribute("Name", name);
        cTestNode* node = nullptr;
        EXPECT_EQ(cTestNode::Make(mRuntime, &element, &node, classCode), kOK);
        EXPECT_EQ(mRuntime->AddNode(node, true), kOK);
        node->mLog = &mLog;
        return node;
    }
    void ResetTouched() { mRuntime->GetTouched()->RemoveAll(); }

    std::vector<std::string> mLog;
};

TEST_F(RuntimeTest, InvalidateWalksDependentsOnce)
{
    // A -> B -> C, A -> D -> C, C -> A (a cycle back to the start).
    cTestNode* a = Node("A");
    cTestNode* b = Node("B");
    cTestNode* c = Node("C");
    cTestNode* d = Node("D");
    ASSERT_EQ(a->AddDependent(b), kOK);
    ASSERT_EQ(a->AddDependent(d), kOK);
    ASSERT_EQ(b->AddDependent(c), kOK);
    ASSERT_EQ(d->AddDependent(c), kOK);
    ASSERT_EQ(c->AddDependent(a), kOK);
    ASSERT_EQ(a->AddDependent(b), kOK); // once only
    EXPECT_EQ(a->GetDependents()->Count(), 2u);

    ASSERT_EQ(a->Invalidate(mRuntime), kOK);
    EXPECT_EQ(mLog, (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(a->mLastKind, 1);

    // Nodes in the touched list are not reached again until the client empties it; the node
    // invalidated itself always hears of it.
    mLog.clear();
    ASSERT_EQ(mRuntime->Invalidate(1, nullptr, b), kOK);
    EXPECT_EQ(mLog, (std::vector<std::string>{"B"}));

    // None of them is a feature, so asking for the touched list empties it.
    EXPECT_EQ(mRuntime->GetTouched()->Count(), 0u);
    mLog.clear();
    ASSERT_EQ(mRuntime->Invalidate(1, nullptr, b), kOK);
    EXPECT_EQ(mLog, (std::vector<std::string>{"B", "C", "A", "D"}));
}

// The client empties the touched list itself when it has reported a change: the next change
// reaches every node again.
TEST_F(RuntimeTest, AnEmptiedTouchedListLetsTheNextChangeReachEveryNode)
{
    cTestNode* a = Node("A");
    cTestNode* b = Node("B");
    ASSERT_EQ(a->AddDependent(b), kOK);
    for (int change = 0; change < 2; ++change) {
        mLog.clear();
        ASSERT_EQ(a->Invalidate(mRuntime), kOK);
        EXPECT_EQ(mLog, (std::vector<std::string>{"A", "B"})) << change;
        EXPECT_EQ(mRuntime->GetTouchedNodes()->Count(), 2u) << change;
        mRuntime->GetTouchedNodes()->RemoveAll();
    }
}

// A node that many depend on (a lock of most features) keeps each dependent once, in the order
// they came, also when a node depends on it twice and the list has grown long.
TEST_F(RuntimeTest, ANodeManyDependOnKeepsEachOnceInOrder)
{
    cTestNode* hub = Node("Hub");
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) {
        names.push_back("D" + std::to_string(i));
        cTestNode* dependent = Node(names.back().c_str());
        ASSERT_EQ(hub->AddDependent(dependent), kOK);
        ASSERT_EQ(hub->AddDependent(dependent), kOK);
        // An early one again, once the list is long.
        ASSERT_EQ(hub->AddDependent(static_cast<pNode*>(hub->GetDependents()->First())), kOK);
    }
    ASSERT_EQ(hub->GetDependents()->Count(), 40u);
    ASSERT_EQ(hub->Invalidate(mRuntime), kOK);
    names.insert(names.begin(), "Hub");
    EXPECT_EQ(mLog, names);
}

TEST_F(RuntimeTest, PropagateSkipsTheNodeAndItsSource)
{
    cTestNode* a = Node("A");
    cTestNode* b = Node("B");
    cTestNode* c = Node("C");
    cTestNode* d = Node("D");
    a->AddDependent(b);
    a->AddDependent(d);
    b->AddDependent(c);
    d->AddDependent(b);
    cValue* value = cValue::NewInt64(42);
    ASSERT_EQ(mRuntime->Propagate(2, value, b, a), kOK);
    // A itself is not notified and its dependent B, the source, is skipped; B is still reached
    // through D, whose walk skips only D's parent.
    EXPECT_EQ(mLog, (std::vector<std::string>{"D", "B", "C"}));
    EXPECT_EQ(d->mLastKind, 2);

    // A node without dependents sends nothing.
    mLog.clear();
    ResetTouched();
    EXPECT_EQ(mRuntime->Propagate(1, nullptr, nullptr, c), kOK);
    EXPECT_TRUE(mLog.empty());
}

TEST_F(RuntimeTest, BroadcastReachesNodesByClassMask)
{
    cTestNode* integer = Node("Integer", 0x1000020E);
    cTestNode* memory = Node("Memory", 0x10000217);
    cTestNode* port = Node("Port", 0);
    cTestNode* source = Node("Source", 0x10000215);
    cValue* address = cValue::NewUInt64(0x2000);

    ASSERT_EQ(mRuntime->Broadcast(0x10000100, 2, address, source), kOK);
    EXPECT_EQ(integer->mBroadcasts, 1);
    EXPECT_EQ(memory->mBroadcasts, 1);
    EXPECT_EQ(port->mBroadcasts, 0);
    EXPECT_EQ(source->mBroadcasts, 0);
    EXPECT_EQ(integer->mLastKind, 2);

    ASSERT_EQ(mRuntime->Broadcast(0, 1, nullptr, source), kOK);
    EXPECT_EQ(port->mBroadcasts, 1);
    EXPECT_EQ(source->mBroadcasts, 0);
    // Broadcasts do not notify and leave the touched list alone.
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(integer->mNotified, 0);
}

TEST_F(RuntimeTest, FeaturesAreSortedAndTouchedListKeepsOnlyFeatures)
{
    cTestNode* gain = Node("Gain");
    cTestNode* exposure = Node("Exposure");
    cTestNode* hidden = Node("Hidden");
    ASSERT_EQ(mRuntime->AddFeature(gain), kOK);
    ASSERT_EQ(mRuntime->AddFeature(exposure), kOK);
    llk::cObjectList* features = mRuntime->GetFeatures();
    ASSERT_EQ(features->Count(), 2u);
    EXPECT_EQ(features->ObjectAt(0), exposure);
    EXPECT_EQ(features->ObjectAt(1), gain);

    hidden->AddDependent(gain);
    ASSERT_EQ(hidden->Invalidate(mRuntime), kOK);
    llk::cObjectList* touched = mRuntime->GetTouched();
    ASSERT_EQ(touched->Count(), 1u);
    EXPECT_EQ(touched->ObjectAt(0), gain);

    // Only referenced nodes with a category path are found as features; Root's path is empty.
    EXPECT_EQ(mRuntime->FindNode("Gain", true), nullptr);
    gain->SetCategoryPath(mRuntime->Intern("", false));
    gain->SetReferenced(true);
    EXPECT_EQ(mRuntime->FindNode("Gain", true), gain);
    EXPECT_EQ(mRuntime->FindNode("Hidden", true), nullptr);
    EXPECT_EQ(mRuntime->FindNode("Hidden", false), hidden);
    EXPECT_EQ(mRuntime->FindNode("Missing", false), nullptr);
}

TEST_F(RuntimeTest, NodesBeforeAndAfterFinalization)
{
    cTestNode* first = Node("Twice");
    TiXmlElement element("Integer");
    element.SetAttribute("Name", "Twice");
    cTestNode* second = nullptr;
    ASSERT_EQ(cTestNode::Make(mRuntime, &element, &second), kOK);
    EXPECT_EQ(mRuntime->AddNode(second, false), kOK);
    EXPECT_EQ(mRuntime->FindNode("Twice", false), first);
    EXPECT_EQ(mRuntime->AddNode(second, true), kOK);
    EXPECT_EQ(mRuntime->FindNode("Twice", false), second);

    cTestNode* a = Node("InFoo");
    cTestNode* b = Node("InBar");
    mRuntime->SetCategoryPath("InFoo", "/Foo");
    mRuntime->SetCategoryPath("InBar", "/Bar");
    mRuntime->ExcludeCategory("/Foo");
    EXPECT_TRUE(a->IsExcluded());
    EXPECT_FALSE(b->IsExcluded());

    EXPECT_EQ(mRuntime->RemoveNode("InBar"), kOK);
    EXPECT_EQ(mRuntime->FindNode("InBar", false), nullptr);
    mRuntime->SetFinalized(true);
    EXPECT_EQ(mRuntime->RemoveNode("InFoo"), kOK);
    EXPECT_EQ(mRuntime->FindNode("InFoo", false), a);
    mRuntime->SetCategoryPath("Twice", "/Foo");
    mRuntime->ExcludeCategory("/Foo");
    EXPECT_FALSE(second->IsExcluded());

    EXPECT_EQ(mRuntime->Clear(), kOK);
    EXPECT_EQ(mRuntime->FindNode("InFoo", false), nullptr);
    EXPECT_EQ(mRuntime->GetFeatures()->Count(), 0u);
}

TEST_F(RuntimeTest, PortsByName)
{
    cValue* port = cValue::NewInt64(1); // any object stands in for a port here
    cValue* other = cValue::NewInt64(2);
    EXPECT_FALSE(mRuntime->HasPort("Device"));
    ASSERT_EQ(mRuntime->AddPort("Device", port), kOK);
    EXPECT_TRUE(mRuntime->HasPort("Device"));
    EXPECT_EQ(mRuntime->GetPort("Device"), port);
    ASSERT_EQ(mRuntime->AddPort("Device", other), kOK);
    EXPECT_EQ(mRuntime->GetPort("Device"), other);
    EXPECT_TRUE(mRuntime->RemovePort("Device"));
    EXPECT_FALSE(mRuntime->RemovePort("Device"));
    EXPECT_EQ(mRuntime->GetPort("Device"), nullptr);
    EXPECT_EQ(mRuntime->AddPort("Device", nullptr), kNoMemory);
}

TEST_F(RuntimeTest, NamesAreInternedAndQualifiedWithinTheBuffer)
{
    llk::cString* once = mRuntime->Intern("Width", false);
    ASSERT_NE(once, nullptr);
    EXPECT_EQ(mRuntime->Intern("Width", false), once);
    uint32_t count = once->RetainCount();
    EXPECT_EQ(mRuntime->Intern("Width", true), once);
    EXPECT_EQ(once->RetainCount(), count + 1);
    once->Release();
    EXPECT_STREQ(mRuntime->Intern(nullptr, false)->Text(), "");

    const char* text = "Width";
    EXPECT_EQ(mRuntime->QualifyName(text), text);
    ASSERT_EQ(mRuntime->SetNamePrefix("Cam1_"), kOK);
    EXPECT_STREQ(mRuntime->GetNamePrefix(), "Cam1_");
    EXPECT_STREQ(mRuntime->QualifyName(text), "Cam1_Width");
    std::string fits(cRuntime::kNameBufferSize - 1 - 5, 'x');
    EXPECT_EQ(std::strlen(mRuntime->QualifyName(fits.c_str())), cRuntime::kNameBufferSize - 1);
    std::string tooLong = fits + "y";
    EXPECT_EQ(mRuntime->QualifyName(tooLong.c_str()), nullptr);
    EXPECT_EQ(mRuntime->SetNamePrefix(std::string(cRuntime::kNameBufferSize, 'p').c_str()), kTextTooLong);
    EXPECT_EQ(mRuntime->GetNamePrefix(), nullptr);
    EXPECT_EQ(mRuntime->QualifyName(text), text);
}

TEST_F(RuntimeTest, GeneratedNamesAreUnique)
{
    std::set<std::string> names;
    char buffer[64];
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(mRuntime->MakeGeneratedName(buffer, sizeof buffer), kOK);
        std::string name = buffer;
        ASSERT_EQ(name.size(), 14u + 32u);
        EXPECT_EQ(name.compare(0, 14, "GeneratedNode_"), 0);
        for (char c : name.substr(14))
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) &&
                        !std::islower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(names.insert(name).second);
    }
    char small[20];
    EXPECT_EQ(mRuntime->MakeGeneratedName(small, sizeof small), kTextTooLong);
    EXPECT_EQ(small[sizeof small - 1], '\0');

    // Address variables never collide with each other or with the constants E and PI.
    std::set<std::string> variables;
    for (uint32_t i = 0; i < 100; ++i) {
        ASSERT_EQ(cRuntime::MakeAddressVariableName(i, buffer, sizeof buffer), kOK);
        EXPECT_TRUE(variables.insert(buffer).second);
        EXPECT_STRNE(buffer, "E");
        EXPECT_STRNE(buffer, "PI");
    }
    // A generated address formula evaluates with those names as variables.
    cVariables* set = cVariables::New(2);
    char first[32];
    char second[32];
    ASSERT_EQ(cRuntime::MakeAddressVariableName(0, first, sizeof first), kOK);
    ASSERT_EQ(cRuntime::MakeAddressVariableName(1, second, sizeof second), kOK);
    set->Set(first, cValue::NewInt64(0x100));
    set->Set(second, cValue::NewInt64(0x20));
    std::string formula = std::string("4096 + ") + first + " + " + second;
    cValue* result = Evaluate(mRuntime, formula.c_str(), set);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetInt64(), 4096 + 0x120);
}

TEST_F(RuntimeTest, FixedBuffersAreBoundedAndTerminated)
{
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FormatText(buffer, sizeof buffer, "%s_%lu", "Struct", 12UL), kTextTooLong);
    EXPECT_STREQ(buffer, "Struct_");
    EXPECT_EQ(FormatText(buffer, sizeof buffer, "$%s", "S"), kOK);
    EXPECT_STREQ(buffer, "$S");
    EXPECT_EQ(FormatText(buffer, 0, "x"), kTextTooLong);
    EXPECT_EQ(FormatText(nullptr, 4, "x"), kTextTooLong);
}

TEST_F(RuntimeTest, NotificationsCarryKindAndValue)
{
    cValue* value = cValue::NewUInt64(0x2000);
    uint32_t count = value->RetainCount();
    {
        llk::cAutoreleasePool inner;
        cNotification* notification = cNotification::New(cNotification::kRegisterWrite, value);
        ASSERT_NE(notification, nullptr);
        EXPECT_EQ(notification->GetKind(), 2);
        EXPECT_EQ(notification->GetValue(), value);
        EXPECT_EQ(value->RetainCount(), count + 1);
        EXPECT_EQ(notification->ClassCode(), 0x10000009u);
    }
    EXPECT_EQ(value->RetainCount(), count);
    EXPECT_EQ(mRuntime->ClassCode(), 0x10000002u);
    EXPECT_TRUE(mRuntime->IsCachingEnabled());
    EXPECT_FALSE(cRuntime::New(true)->IsCachingEnabled());
}

} // namespace
} // namespace gik::test
