// Shared fixtures of the node engine's tests: a pool per test, a node map, a minimal node kind
// and helpers to read XML fixtures.
#pragma once

#include "GikNode.h"
#include "GikRuntime.h"
#include "GikValue.h"
#include "GikVariables.h"

#include <gtest/gtest.h>
#include <llk/Object.h>
#include <memory>
#include <string>
#include <tinyxml.h>
#include <vector>

namespace gik::test {

// A node kind that holds one value and records what reaches it.
class cTestNode : public pNode
{
public:
    static constexpr uint32_t kClassCode = 0x1000020E;

    // Makes and loads a node; the Load result is handed back (the node is null on failure).
    static uint32_t Make(cRuntime* runtime, TiXmlElement* element, cTestNode** node,
                         uint32_t classCode = kClassCode);

    uint32_t ClassCode() const override { return mClassCode; }
    const char* ClassName() const override { return "cTestNode"; }
    ~cTestNode() override;

    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    void OnNotify(cRuntime* runtime, cNotification* notification) override;
    void OnBroadcast(cRuntime* runtime, cNotification* notification) override;

    cValue* mValue = nullptr;
    uint32_t mClassCode = kClassCode;
    int mNotified = 0;
    int mBroadcasts = 0;
    int32_t mLastKind = 0;
    std::vector<std::string>* mLog = nullptr; // names in the order notifications arrive
};

// Every test runs inside its own autorelease pool with a fresh node map.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads an XML fixture from the test data folder; the RegisterDescription element or null.
    TiXmlElement* LoadFixture(const char* file);
    // A node made from the named element of the loaded fixture (fails the test when it does not
    // load) and entered into the map.
    cTestNode* MakeNode(const char* name, uint32_t classCode = cTestNode::kClassCode);

    std::unique_ptr<llk::cAutoreleasePool> mPool;
    cRuntime* mRuntime = nullptr;
    TiXmlDocument mDocument;
};

// Evaluates a formula text through the formula cache; null when it yields no value.
cValue* Evaluate(cRuntime* runtime, const char* text, cVariables* variables = nullptr);

} // namespace gik::test
