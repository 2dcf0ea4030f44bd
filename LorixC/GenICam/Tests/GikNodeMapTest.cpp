/*
 * Builds a node map from a description and reads or writes its nodes by name. LoadNodes wraps
 * loose nodes into a full text for LoadText; LoadText and LoadFile both load, enter the port and
 * finalize, in that order. The readers go through Node and Get, which report a failure but do not
 * end the test. SetUp must have run first, since both loaders pass on mPort.
 */
#include "GikNodeMapTest.h"

#include <llk/ObjectList.h>
#include <llk/String.h>

namespace gik::test {

void NodeMapTest::SetUp()
{
    EngineTest::SetUp();
    mPort = Retained(cTestPort::New());
}

void NodeMapTest::TearDown()
{
    ReleaseSlot(mPort);
    EngineTest::TearDown();
}

uint32_t NodeMapTest::LoadText(const std::string& text)
{
    uint32_t result = mRuntime->Load(text.c_str(), false, nullptr, false);
    if (result == kOK)
        result = mRuntime->AddPort("Device", mPort);
    return result == kOK ? mRuntime->Finalize() : result;
}

uint32_t NodeMapTest::LoadFile(const char* file)
{
    const std::string path = std::string(GIK_TESTDATA_DIR) + "/" + file;
    uint32_t result = mRuntime->Load(path.c_str(), true, nullptr, false);
    if (result == kOK)
        result = mRuntime->AddPort("Device", mPort);
    return result == kOK ? mRuntime->Finalize() : result;
}

uint32_t NodeMapTest::LoadNodes(const std::string& nodes, const std::string& features)
{
    std::string root = "<Category Name=\"Root\">";
    size_t start = 0;
    // Runs of spaces make no empty entries: for "A  B" the piece starting at 2 also ends at 2 and
    // is skipped, then B is taken from 3.
    while (start < features.size()) {
        size_t end = features.find(' ', start);
        if (end == std::string::npos)
            end = features.size();
        if (end > start)
            root += "<pFeature>" + features.substr(start, end - start) + "</pFeature>";
        start = end + 1;
    }
    root += "</Category>";
    return LoadText("<RegisterDescription>" + root + "<Port Name=\"Device\"/>" + nodes +
                    "</RegisterDescription>");
}

pNode* NodeMapTest::Node(const char* name)
{
    pNode* node = mRuntime->FindNode(name, false);
    EXPECT_NE(node, nullptr) << name;
    return node;
}

// Hands back the code of the read unchecked, so a test can expect a failing one; only a missing
// node is reported.
uint32_t NodeMapTest::GetResult(const char* name)
{
    pNode* node = Node(name);
    cValue* value = nullptr;
    return node != nullptr ? node->GetValue(mRuntime, &value, nullptr) : kUnknownNode;
}

cValue* NodeMapTest::Get(const char* name)
{
    pNode* node = Node(name);
    cValue* value = nullptr;
    if (node == nullptr)
        return nullptr;
    uint32_t result = node->GetValue(mRuntime, &value, nullptr);
    EXPECT_EQ(result, kOK) << name;
    EXPECT_NE(value, nullptr) << name;
    return result == kOK ? value : nullptr;
}

int64_t NodeMapTest::GetInt(const char* name)
{
    cValue* value = Get(name);
    // The odd number only marks a failure that Get has already reported.
    return value != nullptr ? value->GetInt64() : -12345;
}

double NodeMapTest::GetFloat(const char* name)
{
    cValue* value = Get(name);
    return value != nullptr ? value->GetFloat() : -12345.0;
}

std::string NodeMapTest::GetText(const char* name)
{
    cValue* value = Get(name);
    const char* text = nullptr;
    return value != nullptr && value->GetString(&text) ? text : "<none>";
}

uint32_t NodeMapTest::Set(const char* name, cValue* value, pNode* requester)
{
    pNode* node = Node(name);
    return node != nullptr ? node->SetValue(mRuntime, value, requester) : kUnknownNode;
}

void NodeMapTest::Settle()
{
    mRuntime->GetTouched()->RemoveAll();
}

} // namespace gik::test
