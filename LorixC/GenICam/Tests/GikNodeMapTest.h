// Fixture of the node-kind tests: a node map loaded from a description (a fixture file or a
// text) with the test port entered as "Device", and short ways to read and write nodes.
#pragma once

#include "GikTestPort.h"
#include "GikTestSupport.h"

#include <string>

namespace gik::test {

class NodeMapTest : public EngineTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads the fixture file, enters the port and finalizes; the first failing code.
    uint32_t LoadFile(const char* file);
    // The same for a text: the nodes are put into a RegisterDescription with a Port named Device
    // and a Root category listing the given features (space separated).
    uint32_t LoadNodes(const std::string& nodes, const std::string& features = "");
    uint32_t LoadText(const std::string& text);

    pNode* Node(const char* name);
    // The value (null on failure, which the test reports).
    cValue* Get(const char* name);
    uint32_t GetResult(const char* name);
    int64_t GetInt(const char* name);
    double GetFloat(const char* name);
    std::string GetText(const char* name);
    uint32_t Set(const char* name, cValue* value, pNode* requester = nullptr);
    uint32_t SetInt(const char* name, int64_t value) { return Set(name, cValue::NewInt64(value)); }
    // What a feature layer does after each request: the touched list is emptied.
    void Settle();

    cTestPort* mPort = nullptr;
};

} // namespace gik::test
