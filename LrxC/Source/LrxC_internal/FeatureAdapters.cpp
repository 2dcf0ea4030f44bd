/*
 * Wraps the GenApi event and chunk adapters in small proxies so that the feature set can own one
 * of each without knowing its transport kind. The Create calls pick a concrete proxy by kind and
 * install it in mEventAdapter or mChunkAdapter; until that has happened, the delivery and attach
 * calls answer kNotReady. Event data then goes through Deliver inside an invalidation batch. A
 * chunk attach hands back an attachment object whose destruction detaches the buffer again, so the
 * adapter must outlive it. Exceptions from creation, delivery and attaching are turned into codes
 * by Guarded.
 */
#include "ChunkAdapters.h"
#include "EventAdapters.h"
#include "FeatureCalls.h"

namespace lrx {

using namespace GenApi;

namespace {

// Passes the event ID along with the data, where EventTyped ignores the ID and lets its adapter
// work from the data alone.
class EventGeneric final : public EventAdapterProxy
{
public:
    explicit EventGeneric(INodeMap* map) : mAdapter(map) {}
    void Deliver(const char* id, const void* data, size_t size) override
    {
        // The ID is turned into a gcstring below, so null is refused first; the exception becomes
        // a return code in the Guarded call of SetEventData.
        if (!id)
            throw GenICam::GenericException("GenericException",
                                            "null EventID cannot be handled by generic event adapter");
        mAdapter.DeliverMessage(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size), gcstring(id));
    }

private:
    CEventAdapterGeneric mAdapter;
};

template <class Adapter> class EventTyped final : public EventAdapterProxy
{
public:
    explicit EventTyped(INodeMap* map) : mAdapter(map) {}
    void Deliver(const char*, const void* data, size_t size) override
    {
        mAdapter.DeliverMessage(static_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
    }

private:
    Adapter mAdapter;
};

// Keeps a buffer attached for as long as it lives. The adapter pointer is borrowed, not owned.
class Attachment final : public IFeatures::ChunkAttachLifetime
{
public:
    explicit Attachment(CChunkAdapter* adapter) : mAdapter(adapter) {}
    ~Attachment() override { mAdapter->DetachBuffer(); }

private:
    CChunkAdapter* mAdapter;
};

// Shared by both chunk proxies, whose AttachBuffer signatures differ: the caller passes the actual
// attach as a callable. A result with a nonzero code carries no attachment.
template <class Attach> IFeatures::AttachResult AttachWith(CChunkAdapter* adapter, Attach attach)
{
    IFeatures::AttachResult result;
    result.code = Guarded("GenApi::CChunkAdapter::AttachBuffer", [&] {
        attach();
        return 0;
    });
    if (result.code != 0)
        return result;
    // The nothrow form gives null instead of an exception, since this allocation is outside
    // Guarded.
    result.attachment.reset(new (std::nothrow) Attachment(adapter));
    if (!result.attachment) {
        // Without an Attachment nothing would ever detach the buffer, so it is undone here before
        // kNoMemory is reported.
        adapter->DetachBuffer();
        result.code = kNoMemory;
    }
    return result;
}

class ChunkGeneric final : public ChunkAdapterProxy
{
public:
    // The cache size is fixed at -1 here, so the cacheSize given to CreateChunkAdapter has no
    // effect for the generic kind.
    explicit ChunkGeneric(INodeMap* map) : mAdapter(map, -1) {}
    IFeatures::AttachResult AttachGeneric(const void* buffer, uint64_t length, const SingleChunkData_t* chunks,
                                          int64_t count) override
    {
        return AttachWith(&mAdapter, [&] { mAdapter.AttachBuffer(buffer, length, chunks, count, nullptr); });
    }

private:
    CChunkAdapterGeneric mAdapter;
};

template <class Adapter> class ChunkTyped final : public ChunkAdapterProxy
{
public:
    ChunkTyped(INodeMap* map, int64_t cacheSize) : mAdapter(map, cacheSize) {}
    IFeatures::AttachResult AttachTyped(const void* buffer, int64_t length) override
    {
        return AttachWith(&mAdapter,
                          [&] { mAdapter.AttachBuffer(static_cast<const uint8_t*>(buffer), length, nullptr); });
    }

private:
    Adapter mAdapter;
};
} // namespace

// ---- Adapters --------------------------------------------------------------------------------

int32_t RefImplFeatures::CreateEventAdapter(uint32_t kind)
{
    // Event adapters can be created only in state kCreated, which is before the kReady that Lookup
    // asks for; CreateChunkAdapter has no such state test.
    if (!mConnected || !mNodeMap || !mNodeMap->_Ptr() || mState != kCreated)
        return kNotReady;
    INodeMap* map = mNodeMap->_Ptr();
    std::unique_ptr<EventAdapterProxy> adapter;
    const int32_t code = Guarded("EventAdapterCreation", [&] {
        switch (kind) {
        case kEventNone:
            return 0;
        case kEventGeneric:
            adapter.reset(new EventGeneric(map));
            return 0;
        case kEventGEV:
            adapter.reset(new EventTyped<CEventAdapterGEV>(map));
            return 0;
        case kEventU3V:
            adapter.reset(new EventTyped<CEventAdapterU3V>(map));
            return 0;
        case kEventCL:
            adapter.reset(new EventTyped<CEventAdapterCL>(map));
            return 0;
        case kEvent1394:
            adapter.reset(new EventTyped<CEventAdapter1394>(map));
            return 0;
        default:
            return kBadKind;
        }
    });
    // The new adapter is installed only once it is fully built, so a bad kind or a throwing
    // constructor leaves the previous one in place. kEventNone also gets here with code 0 but no
    // adapter, and likewise keeps what is installed.
    if (code == 0 && adapter)
        mEventAdapter = std::move(adapter);
    return code;
}

int32_t RefImplFeatures::SetEventData(const char* eventId, const void* data, size_t size)
{
    if (!mEventAdapter)
        return kNotReady;
    // Guarded sits inside Batched so that a throwing delivery comes back as a code and the batch
    // is still closed.
    return Batched([&] {
        return Guarded("SetEventData", [&] {
            mEventAdapter->Deliver(eventId, data, size);
            return 0;
        });
    });
}

int32_t RefImplFeatures::CreateChunkAdapter(uint32_t kind, int64_t cacheSize)
{
    if (!mConnected || !mNodeMap || !mNodeMap->_Ptr())
        return kNotReady;
    INodeMap* map = mNodeMap->_Ptr();
    std::unique_ptr<ChunkAdapterProxy> adapter;
    const int32_t code = Guarded("ChunkAdapterCreation", [&] {
        switch (kind) {
        case kChunkNone:
            return 0;
        case kChunkGeneric:
            adapter.reset(new ChunkGeneric(map));
            return 0;
        case kChunkGEV:
            adapter.reset(new ChunkTyped<CChunkAdapterGEV>(map, cacheSize));
            return 0;
        case kChunkU3V:
            adapter.reset(new ChunkTyped<CChunkAdapterU3V>(map, cacheSize));
            return 0;
        case kChunkGenDC:
            adapter.reset(new ChunkTyped<CChunkAdapterGenDC>(map, cacheSize));
            return 0;
        case kChunkDcam:
            adapter.reset(new ChunkTyped<CChunkAdapterDcam>(map, cacheSize));
            return 0;
        default:
            return kBadKind;
        }
    });
    // Same rule as for events: failure and kChunkNone both leave the current chunk adapter
    // untouched.
    if (code == 0 && adapter)
        mChunkAdapter = std::move(adapter);
    return code;
}

IFeatures::AttachResult RefImplFeatures::AttachChunkGeneric(const void* buffer, uint64_t bufferLength,
                                                            const SingleChunkData_t* chunks, int64_t count)
{
    if (!mChunkAdapter)
        return {kNotReady, nullptr};
    return mChunkAdapter->AttachGeneric(buffer, bufferLength, chunks, count);
}

IFeatures::AttachResult RefImplFeatures::AttachChunkTyped(const void* buffer, int64_t length)
{
    // An installed adapter of the generic kind does not override AttachTyped, so this call then
    // yields -10 from the base class.
    if (!mChunkAdapter)
        return {kNotReady, nullptr};
    return mChunkAdapter->AttachTyped(buffer, length);
}
} // namespace lrx
