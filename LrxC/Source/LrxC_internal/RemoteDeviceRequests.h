// The data records of the remote device's own requests: camera memory (id 2), the payload size
// of a stream channel (id 15, tag 7) and chunk access (id 14). Each lives on the sender's stack.
#pragma once

#include "LrxC.h"

#include <cstdint>

namespace GenApi {
struct SingleChunkData_t;
}

namespace lrx::RemoteDevice {

struct MemoryAccessData
{
    uint64_t address = 0;
    uint64_t size = 0; // in: bytes asked for; out: bytes transferred
    void* buffer = nullptr;
};

struct PayloadSizeData
{
    uint32_t channel = 0;
    uint64_t* size = nullptr;
};

// The callback runs on the actor's worker with the frame's chunk data attached to the camera's
// features; `handle` is the temporary feature-access handle the callback is given.
struct ChunkAccessData
{
    LrxHandle handle = 0;
    const LrxFrame* frame = nullptr;
    const GenApi::SingleChunkData_t* chunks = nullptr; // the stream's chunk list (generic adapter)
    int64_t chunkCount = 0;
    LrxChunkAccessCallback callback = nullptr;
    void* userContext = nullptr;
    int32_t* callbackResult = nullptr;
};

} // namespace lrx::RemoteDevice
