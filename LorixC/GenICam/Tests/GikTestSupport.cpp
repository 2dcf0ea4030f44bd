/*
 * Builds the surroundings that engine tests run in and a node that records what reaches it. A test
 * loads a fixture into mDocument, MakeNode then finds an element there by name, turns it into a
 * cTestNode and enters it into the map. The pool is opened before the node map is made and drained
 * after the map is released.
 */
#include "GikTestSupport.h"

#include "GikExpression.h"
#include "GikNotification.h"
#include "GikVariables.h"
#include "GikXml.h"

namespace gik::test {

uint32_t cTestNode::Make(cRuntime* runtime, TiXmlElement* element, cTestNode** node, uint32_t classCode)
{
    auto* made = new cTestNode;
    made->mClassCode = classCode;
    uint32_t result = made->Load(runtime, element);
    *node = FinishNew(made, result);
    return result;
}

cTestNode::~cTestNode()
{
    ReleaseSlot(mValue);
}

// Lends the slot's pointer without a retain; it is null until a value is stored.
uint32_t cTestNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    *value = mValue;
    return kOK;
}

// Takes any value, with no range check and no regard to the requester.
uint32_t cTestNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    AssignSlot(mValue, value);
    return kOK;
}

void cTestNode::OnNotify(cRuntime* runtime, cNotification* notification)
{
    ++mNotified;
    mLastKind = notification->GetKind();
    if (mLog != nullptr)
        mLog->push_back(NameText());
}

void cTestNode::OnBroadcast(cRuntime* runtime, cNotification* notification)
{
    ++mBroadcasts;
    mLastKind = notification->GetKind();
}

void EngineTest::SetUp()
{
    mPool = std::make_unique<llk::cAutoreleasePool>();
    mRuntime = Retained(cRuntime::New(false));
    ASSERT_NE(mRuntime, nullptr);
    ASSERT_EQ(mRuntime->Prepare(), kOK);
}

void EngineTest::TearDown()
{
    ReleaseSlot(mRuntime);
    mPool.reset();
}

TiXmlElement* EngineTest::LoadFixture(const char* file)
{
    std::string path = std::string(GIK_TESTDATA_DIR) + "/" + file;
    if (!mDocument.LoadFile(path.c_str())) {
        ADD_FAILURE() << "cannot load " << path;
        return nullptr;
    }
    return mDocument.FirstChildElement("RegisterDescription");
}

cTestNode* EngineTest::MakeNode(const char* name, uint32_t classCode)
{
    // LoadFixture must have run first, as the search starts in mDocument.
    TiXmlElement* element = XmlFindNamedElement(mDocument.FirstChildElement("RegisterDescription"), name);
    EXPECT_NE(element, nullptr) << name;
    cTestNode* node = nullptr;
    EXPECT_EQ(cTestNode::Make(mRuntime, element, &node, classCode), kOK) << name;
    // The EXPECT above does not stop the function, so a failed load arrives here with a null node.
    if (node != nullptr) {
        EXPECT_EQ(mRuntime->AddNode(node, true), kOK);
    }
    return node;
}

cValue* Evaluate(cRuntime* runtime, const char* text, cVariables* variables)
{
    pExpression* tree = runtime->GetFormula(text);
    // A text for which GetFormula gives no tree ends as null, the same answer as a formula without
    // a value.
    return tree != nullptr ? tree->Evaluate(variables) : nullptr;
}

} // namespace gik::test
