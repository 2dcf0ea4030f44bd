// A node map of the shared typed description connected to a memory port.
#pragma once

#include "MemoryPort.h"
#include "NodeMapFactory.h"
#include "TypedDescription.h"

#include <gtest/gtest.h>
#include <string>

namespace lrx::nodes::test {

class NodeMapFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mRef._LoadXMLFromString(kTypedDescription);
        ASSERT_TRUE(mRef._Connect(&mPort, "Device"));
    }

    template <class T> T* Node(const char* name)
    {
        auto* node = dynamic_cast<T*>(mRef._GetNode(name));
        EXPECT_NE(node, nullptr) << name;
        return node;
    }

    cMemoryPort mPort;
    GenApi::CNodeMapRef mRef;
};

} // namespace lrx::nodes::test
