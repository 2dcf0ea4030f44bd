// lrx::FrameRegistry: which stream each announced frame record belongs to, so that a chunk access
// given only the frame finds its stream. One instance for the process.
//
// Threads: any; every operation takes the registry's mutex (the exit-time stop clears it while
// calls it does not wait for may still be in progress).
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace lrx {

class FrameRegistry
{
public:
    static FrameRegistry& Instance();

    // 0; 2 when memory runs out. A frame present already keeps its stream.
    int32_t Insert(const LrxFrame* frame, LrxHandle stream);
    void Remove(const LrxFrame* frame);
    // The stream handle of the frame, or 0.
    LrxHandle Find(const LrxFrame* frame);
    void Clear();

private:
    std::mutex mMutex; // protects: mStreams
    std::unordered_map<const LrxFrame*, LrxHandle> mStreams;
};

} // namespace lrx
