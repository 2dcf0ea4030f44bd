// Chunk adapters: while a buffer is attached, the chunk ports of a node map read the chunks of
// that buffer, so that the chunk features read their values from it. The buffer stays the
// caller's and must outlive the attachment; DetachBuffer (or the adapter's end) ends it.
//
// The GigE Vision, USB3 Vision and DCAM adapters find the chunks by walking the payload's
// trailers from its end, the GenDC adapter through the container's chunk parts
// (TrailerParsers.h); a malformed layout raises RuntimeException and attaches nothing. The
// generic adapter takes the chunk list its caller got from the producer.
#pragma once

#include "NodeInterfaces.h"

#include <vector>

namespace lrx::nodes {
class cNodeMap;
struct tChunkSpan;
enum class eChunkLayout;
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
    // The same for a buffer of known length: a chunk reaching past it is refused as well.
    void AttachBuffer(const void* buffer, uint64_t bufferLength, const SingleChunkData_t* chunks, int64_t numChunks,
                      AttachStatistics_t* statistics = nullptr);
};

// The adapters that find the chunks in the payload itself, each by its transport's layout.
class CChunkAdapterTrailer : public CChunkAdapter
{
public:
    void AttachBuffer(const uint8_t* buffer, int64_t bufferLength, AttachStatistics_t* statistics = nullptr);

protected:
    CChunkAdapterTrailer(INodeMap* nodeMap, int64_t maxChunkCacheSize, lrx::nodes::eChunkLayout layout)
        : CChunkAdapter(nodeMap, maxChunkCacheSize), mLayout(layout)
    {
    }

private:
    lrx::nodes::eChunkLayout mLayout;
};

class CChunkAdapterGEV : public CChunkAdapterTrailer
{
public:
    explicit CChunkAdapterGEV(INodeMap* nodeMap, int64_t maxChunkCacheSize = -1);
};

class CChunkAdapterU3V : public CChunkAdapterTrailer
{
public:
    explicit CChunkAdapterU3V(INodeMap* nodeMap, int64_t maxChunkCacheSize = -1);
};

class CChunkAdapterDcam : public CChunkAdapterTrailer
{
public:
    explicit CChunkAdapterDcam(INodeMap* nodeMap, int64_t maxChunkCacheSize = -1);
};

class CChunkAdapterGenDC : public CChunkAdapterTrailer
{
public:
    explicit CChunkAdapterGenDC(INodeMap* nodeMap, int64_t maxChunkCacheSize = -1);
};

} // namespace GenApi
