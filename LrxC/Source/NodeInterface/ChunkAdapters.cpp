/*
 * Turns a caller's chunk list, or the layout found in the payload itself, into spans and hands
 * them with the buffer's base address to the node map. Both ways check or parse the whole input
 * before they call DetachBuffer, so input refused at that stage leaves an earlier attachment in
 * place. Attach then sets the flag that DetachBuffer and the destructor go by.
 */
#include "ChunkAdapters.h"

#include "NodeExceptions.h"
#include "NodeMap.h"
#include "TrailerParsers.h"

#include <cstdint>
#include <limits>

namespace GenApi {

using namespace GenICam;
using lrx::nodes::tChunkSpan;

namespace {

lrx::nodes::cNodeMap* MapOf(INodeMap* nodeMap)
{
    // The cast gives null for a null pointer as well as for another INodeMap implementation, so
    // both are refused here.
    auto* map = dynamic_cast<lrx::nodes::cNodeMap*>(nodeMap);
    if (map == nullptr)
        throw InvalidArgumentException("the node map was not made by the node map factory");
    return map;
}

} // namespace

CChunkAdapter::CChunkAdapter(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : mMap(MapOf(nodeMap)), mMaxChunkCacheSize(maxChunkCacheSize)
{
}

CChunkAdapter::~CChunkAdapter()
{
    // An exception leaving a destructor would end the program. The virtual call resolves to this
    // class's DetachBuffer, since the derived parts are already gone.
    try {
        DetachBuffer();
    } catch (...) {
        // The node map's own allocation failure; the ports are cleared regardless.
    }
}

void CChunkAdapter::DetachBuffer()
{
    if (!mAttached)
        return;
    // Cleared before the call, so that if DetachChunks throws, a later call does not repeat it.
    mAttached = false;
    mMap->DetachChunks();
}

void CChunkAdapter::Attach(const uint8_t* base, const std::vector<tChunkSpan>& chunks,
                           AttachStatistics_t* statistics)
{
    const uint32_t attached = mMap->AttachChunks(base, chunks);
    mAttached = true;
    if (statistics != nullptr) {
        statistics->NumChunkPorts = static_cast<int>(mMap->ChunkPortCount());
        statistics->NumChunks = static_cast<int>(chunks.size());
        statistics->NumAttachedChunks = static_cast<int>(attached);
    }
}

void CChunkAdapterGeneric::AttachBuffer(const void* buffer, const SingleChunkData_t* chunks, int64_t numChunks,
                                        AttachStatistics_t* statistics)
{
    // An empty list passes even with null pointers and attaches no spans.
    if (numChunks < 0 || (numChunks > 0 && (chunks == nullptr || buffer == nullptr)) ||
        numChunks > int64_t(lrx::nodes::kMaxSpans))
        throw InvalidArgumentException("bad chunk list");
    std::vector<tChunkSpan> spans;
    for (int64_t i = 0; i < numChunks; ++i) {
        const SingleChunkData_t& chunk = chunks[i];
        // Compares the length with the room between the chunk's start and the top of the address
        // space; a sum of base, offset and length could wrap round and look small.
        if (chunk.ChunkOffset < 0 ||
            chunk.ChunkLength > std::numeric_limits<uintptr_t>::max() - reinterpret_cast<uintptr_t>(buffer) -
                                    static_cast<uintptr_t>(chunk.ChunkOffset))
            throw InvalidArgumentException("bad chunk offset or length");
        spans.push_back({chunk.ChunkID, static_cast<uint64_t>(chunk.ChunkOffset), chunk.ChunkLength});
    }
    DetachBuffer();
    Attach(static_cast<const uint8_t*>(buffer), spans, statistics);
}

void CChunkAdapterGeneric::AttachBuffer(const void* buffer, uint64_t bufferLength, const SingleChunkData_t* chunks,
                                        int64_t numChunks, AttachStatistics_t* statistics)
{
    // Runs before the other overload's checks, so the loop itself guards against a null list and
    // an excessive count; those calls fall through and are refused there. With a bufferLength of
    // 100 and an offset of 90, length 10 passes and 11 throws. Testing the offset first keeps the
    // subtraction from wrapping.
    for (int64_t i = 0; chunks != nullptr && i < numChunks && i < int64_t(lrx::nodes::kMaxSpans); ++i) {
        const SingleChunkData_t& chunk = chunks[i];
        if (chunk.ChunkOffset < 0 || static_cast<uint64_t>(chunk.ChunkOffset) > bufferLength ||
            chunk.ChunkLength > bufferLength - static_cast<uint64_t>(chunk.ChunkOffset))
            throw InvalidArgumentException("chunk outside the buffer");
    }
    AttachBuffer(buffer, chunks, numChunks, statistics);
}

void CChunkAdapterTrailer::AttachBuffer(const uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics)
{
    std::vector<tChunkSpan> spans;
    // The sign is tested first, so the cast to unsigned only sees positive lengths.
    if (bufferLength <= 0 || !lrx::nodes::ParseChunks(mLayout, buffer, uint64_t(bufferLength), &spans))
        throw RuntimeException("malformed chunk data in the buffer");
    DetachBuffer();
    Attach(buffer, spans, statistics);
}

using lrx::nodes::eChunkLayout;

// The four transport adapters differ only in the layout they pass on, which AttachBuffer gives to
// ParseChunks.
CChunkAdapterGEV::CChunkAdapterGEV(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : CChunkAdapterTrailer(nodeMap, maxChunkCacheSize, eChunkLayout::kGev)
{
}

CChunkAdapterU3V::CChunkAdapterU3V(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : CChunkAdapterTrailer(nodeMap, maxChunkCacheSize, eChunkLayout::kU3v)
{
}

CChunkAdapterDcam::CChunkAdapterDcam(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : CChunkAdapterTrailer(nodeMap, maxChunkCacheSize, eChunkLayout::kDcam)
{
}

CChunkAdapterGenDC::CChunkAdapterGenDC(INodeMap* nodeMap, int64_t maxChunkCacheSize)
    : CChunkAdapterTrailer(nodeMap, maxChunkCacheSize, eChunkLayout::kGenDc)
{
}

} // namespace GenApi
