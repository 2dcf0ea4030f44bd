// Chunk adapters: while a buffer is attached, the chunk ports of a node map read the chunks of
// that buffer, so that the chunk features read their values from it. The buffer stays the
// caller's and must outlive the attachment; DetachBuffer (or the adapter's end) ends it.
//
// The GigE Vision and USB3 Vision adapters find the chunks by walking the payload's trailers
// from its end; a malformed layout raises RuntimeException and attaches nothing. The generic
// adapter takes the chunk list its caller got from the producer.
#pragma once

#include "NodeInterfaces.h"

#include <vector>

namespace lrx::nodes {
class cNodeMap;
struct tChunkSpan;
} // namespace lrx::nodes

namespace GenApi {

struct AttachStatistics_t
{
    int NumChunkPorts;
    int NumChunks;
    int NumAttachedChunks;
};

class CChunkAdapter
{
public:
    virtual ~CChunkAdapter();
    CChunkAdapter(const CChunkAdapter&) = delete;
    CChunkAdapter& operator=(const CChunkAdapter&) = delete;
    // The chunk ports lose their data; nothing when no buffer is attached.
    virtual void DetachBuffer();

protected:
    // Raises InvalidArgumentException for a node map not made by this library's factory.
    CChunkAdapter(INodeMap* nodeMap, int64_t maxChunkCacheSize);
    void Attach(const uint8_t* base, const std::vector<lrx::nodes::tChunkSpan>& chunks,
                AttachStatistics_t* statistics);

    lrx::nodes::cNodeMap* mMap;
    int64_t mMaxChunkCacheSize;
    bool mAttached = false;
};

class CChunkAdapterGeneric : public CChunkAdapter
{
public:
    explicit CChunkAdapterGeneric(INodeMap* nodeMap, int64_t maxChunkCacheSize = -1)
        : CChunkAdapter(nodeMap, maxChunkCacheSize)
    {
    }
    // Raises InvalidArgumentException for a negative offset or count, or a span that overflows.
    void AttachBuffer(const void* buffer, const SingleChunkData_t* chunks, int64_t numChunks,
                      AttachStatistics_t* statistics = nullptr);
};

// The trailer-walking adapters: GigE Vision (big-endian trailers), USB3 Vision (little-endian).
class CChunkAdapterTrailer : public CChunkAdapter
{
public:
    void AttachBuffer(const uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr);

protected:
    CChunkAdapterTrailer(INodeMap* nodeMap, int64_t maxChunkCacheSize, bool bigEndian)
        : CChunkAdapter(nodeMap, maxChunkCacheSize), mBigEndian(bigEndian)
    {
    }

private:
    bool mBigEndian;
};

class CChunkAdapterGEV : public CChunkAdapterTrailer
{
public:
    explicit CChunkAdapterGEV(INodeMap* nodeMap, int64_t maxChunkCacheSize = -1)
        : CChunkAdapterTrailer(nodeMap, maxChunkCacheSize, true)
    {
    }
};

class CChunkAdapterU3V : public CChunkAdapterTrailer
{
public:
    explicit CChunkAdapterU3V(INodeMap* nodeMap, int64_t maxChunkCacheSize = -1)
        : CChunkAdapterTrailer(nodeMap, maxChunkCacheSize, false)
    {
    }
};

} // namespace GenApi
