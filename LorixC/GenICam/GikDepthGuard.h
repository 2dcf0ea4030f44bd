// Bounds how deeply value operations may call each other on one thread. A malformed
// description can make nodes read each other in a circle (a register addressed by itself, a
// formula over its own result); the guard ends such a walk with an error instead of running
// out of stack.
#pragma once

#include "GikWalk.h"

#include <cstdint>

namespace gik {

class cDepthGuard
{
public:
    // Deeper than any sound description nests its nodes.
    static constexpr uint32_t kMaxDepth = 200;

    cDepthGuard() { ++Depth(); }
    ~cDepthGuard() { --Depth(); }
    cDepthGuard(const cDepthGuard&) = delete;
    cDepthGuard& operator=(const cDepthGuard&) = delete;

    bool Exceeded() const { return Depth() > kMaxDepth; }

private:
    // A guarded operation is one operation on the nodes: its reads are kept until the outermost
    // one returns.
    cReadScope mScope;

    static uint32_t& Depth()
    {
        static thread_local uint32_t depth = 0;
        return depth;
    }
};

} // namespace gik
