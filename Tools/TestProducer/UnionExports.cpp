// Vendor extensions of the GigE-like variant: event unions and the combined
// buffer calls.
#include "ExportHelpers.h"
#include "InfoCopy.h"

#include <chrono>
#include <thread>

using namespace testproducer;
using namespace testproducer::exports;

// Exports defined elsewhere, declared here for DSAnnounceAndQueueBuffer.
extern "C" GC_ERROR DSAnnounceBuffer(DS_HANDLE, void*, size_t, void*, BUFFER_HANDLE*);
extern "C" GC_ERROR DSQueueBuffer(DS_HANDLE, BUFFER_HANDLE);

namespace {

// The handle is only compared with the map's keys, so an unknown one gives null without being
// dereferenced. The map owns the union: the pointer dangles once UnionDelete has erased it.
Union* UnionOf(void* handle)
{
    auto it = P().unions.find(handle);
    return it == P().unions.end() ? nullptr : it->second.get();
}

}  // namespace

TP_EXPORT UnionCreate(void** phUnion)
{
    TP_REQUIRE_INIT();
    if (!phUnion)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    auto u = std::make_unique<Union>();
    *phUnion = u.get();
    // The union's address is both handle and key. std::move is only a cast, so u.get() is still
    // valid when the key is computed.
    P().unions[u.get()] = std::move(u);
    return GC_ERR_SUCCESS;
}

TP_EXPORT UnionDelete(void* hUnion)
{
    TP_REQUIRE_INIT();
    if (!UnionOf(hUnion))
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // A wait still running on this union finds the handle unknown on its next pass and returns
    // GC_ERR_INVALID_HANDLE.
    P().unions.erase(hUnion);
    return GC_ERR_SUCCESS;
}

TP_EXPORT UnionLinkup(void* hUnion, EVENT_HANDLE hEvent)
{
    TP_REQUIRE_INIT();
    Union* u = UnionOf(hUnion);
    auto event = EventOf(hEvent);
    if (!u || !event)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    // Linking twice succeeds without a second entry, so UnionUnlink may stop at its first match.
    for (auto& linked : u->events)
        if (linked == event)
            return GC_ERR_SUCCESS;
    u->events.push_back(event);
    return GC_ERR_SUCCESS;
}

TP_EXPORT UnionUnlink(void* hUnion, EVENT_HANDLE hEvent)
{
    TP_REQUIRE_INIT();
    Union* u = UnionOf(hUnion);
    auto event = EventOf(hEvent);
    if (!u || !event)
        return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
    for (auto it = u->events.begin(); it != u->events.end(); ++it) {
        if (*it == event) {
            // The erase invalidates the iterator, hence the break. The union's next may now be
            // past the end, which UnionWait allows for by taking it modulo the count.
            u->events.erase(it);
            break;
        }
    }
    return GC_ERR_SUCCESS;
}

TP_EXPORT UnionKill(void* hUnion)
{
    {
        TP_REQUIRE_INIT();
        Union* u = UnionOf(hUnion);
        if (!u)
            return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
        // A count rather than a flag: one kill ends all waits in progress on the union, and later
        // waits start from the new value.
        ++u->kills;
    }
    // Signalled after the count has changed, so that a woken wait sees the kill.
    EventQueue::SignalActivity();
    return GC_ERR_SUCCESS;
}

// Waits until a linked event has data. The time-out is unsigned, as GigE producers declare it;
// read as signed, a negative one (-1 passes as 0xFFFFFFFF) waits without limit.
TP_EXPORT UnionWait(void* hUnion, EVENT_HANDLE* phEvent, uint32_t iTimeout)
{
    CheckNotFinalised(__func__);
    const WaitingCall waiting;
    using Clock = std::chrono::steady_clock;
    const int32_t timeout = static_cast<int32_t>(iTimeout);
    const auto deadline =
        timeout < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout);
    uint64_t killsAtStart = 0;
    for (bool first = true;; first = false) {
        // Read before the checks, so that activity arriving between them and the wait below is not
        // missed.
        const uint64_t activity = EventQueue::Activity();
        {
            TP_REQUIRE_INIT();
            Union* u = UnionOf(hUnion);
            if (!u)
                return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
            if (!phEvent)
                return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
            if (first)
                killsAtStart = u->kills;
            else if (u->kills != killsAtStart)
                return Fail(GC_ERR_ABORT, "The union was killed.");
            // With no events linked the loop is skipped, and with it the modulo by zero; the wait
            // goes on until an event is linked.
            const size_t n = u->events.size();
            for (size_t i = 0; i < n; ++i) {
                // Starts after the event reported last, so that a busy one cannot starve the
                // others. With n = 3 and next = 2 the order is 2, 0, 1; if 0 has data, i is 1 and
                // next becomes (2 + 1 + 1) % 3 = 1.
                auto& event = u->events[(u->next + i) % n];
                if (event->HasData()) {
                    *phEvent = event.get();
                    u->next = (u->next + i + 1) % n;
                    return GC_ERR_SUCCESS;
                }
            }
        }
        // Tested after the events, so even a time-out of 0 gets one look.
        if (iTimeout == 0 || Clock::now() >= deadline)
            return Fail(iTimeout == 0 ? GC_ERR_NO_DATA : GC_ERR_TIMEOUT, "No event data.");
        EventQueue::WaitForActivity(activity, deadline);
    }
}

TP_EXPORT DSGetBufferInfoAndRevoke(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void* pBlock)
{
    if (!pBlock)
        return Fail(GC_ERR_INVALID_PARAMETER, "Null pointer.");
    constexpr int kRevokeAttempts = 40;
    // 40 attempts with 39 pauses of 50 ms: a buffer that stays queued is given up after about 2
    // seconds. Handles are looked up anew each time, as they may be gone after a pause.
    for (int attempts = 0;;) {
        {
            TP_REQUIRE_INIT();
            Stream* stream = As<Stream>(hDataStream, Kind::Stream);
            Buffer* buffer = As<Buffer>(hBuffer, Kind::Buffer);
            if (!stream || !buffer)
                return Fail(GC_ERR_INVALID_HANDLE, "Invalid handle.");
            // The register counts refusals still to come: at 2, two calls return GC_ERR_BUSY
            // without retrying, and the third goes on.
            if (const uint32_t busy = stream->device->Register(kRegRevokeBusy); busy > 0) {
                stream->device->SetRegister(kRegRevokeBusy, busy - 1);
                return Fail(GC_ERR_BUSY, "The buffer is busy.");
            }
            if (!buffer->queued) {
                // Filled first, while the buffer is still announced.
                FillBufferInfoBlock(*buffer, static_cast<uint8_t*>(pBlock));
                return RevokeBuffer(*stream, buffer, nullptr, nullptr);
            }
            if (++attempts == kRevokeAttempts)
                return Fail(GC_ERR_RESOURCE_IN_USE, "The buffer is queued.");
        }
        // A queued buffer is in use: try again a bounded number of times.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TP_EXPORT DSAnnounceAndQueueBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                                   BUFFER_HANDLE* phBuffer)
{
    GC_ERROR result = DSAnnounceBuffer(hDataStream, pBuffer, iSize, pPrivate, phBuffer);
    // If queuing fails, the buffer stays announced and its handle remains in *phBuffer.
    if (result == GC_ERR_SUCCESS)
        result = DSQueueBuffer(hDataStream, *phBuffer);
    return result;
}
