/*
 * Takes event commands from a transport, filters out resends, copies the rest into the event queue
 * and answers those that ask for it. HandlePacket drives the steps in a fixed order: check, resend
 * test, enqueue, acknowledge. The resend state belongs to the receiving thread and has no lock,
 * while the queue pointer is shared with GetEventQueue under m_QueueLock. The queue's contents
 * have a separate mutex, taken only after m_QueueLock is released.
 */
#include "GenCP/EventChannel.h"

#include "GenCP/EventQueue.h"
#include "GenCP/FailureLog.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <boost/make_shared.hpp>
#include <new>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

namespace {

using BaseException = KPX::TransportLayer::Base::Exception;

} // namespace

// The zero is no request ID seen so far; m_FirstEvent keeps a first event with ID 0 from being
// taken for a resend.
EventChannel::EventChannel() : m_FirstEvent(true), m_LastRequestId(0) {}

EventChannel::~EventChannel() {}

boost::shared_ptr<KPX::TransportLayer::Base::EventSource> EventChannel::GetEventQueue()
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    if (!m_pEventQueue) {
        // Made completely before it is published, so HandlePacket sees either
        // no queue or the whole one.
        try {
            // The payload limit is read once and stays fixed for this queue. GetMaxPayloadSize
            // runs with m_QueueLock held, so an override must not call GetEventQueue, which would
            // lock the same mutex again. If construction throws, the pointer stays empty and the
            // next call tries again.
            m_pEventQueue = boost::make_shared<EventQueue>(GetMaxPayloadSize());
        } catch (const std::bad_alloc&) {
            throw BaseException("Could not allocate event queue.", GC_ERR_ERROR);
        }
    }
    return m_pEventQueue;
}

// Hands out a counted reference, so the queue stays alive for the caller after the lock is gone.
boost::shared_ptr<EventChannel::EventQueue> EventChannel::CurrentQueue()
{
    std::lock_guard<std::mutex> lock(m_QueueLock);
    return m_pEventQueue;
}

void EventChannel::HandlePacket(const boost::shared_ptr<Packet>& packet)
{
    if (!packet) {
        throw BaseException("No packet passed.", GC_ERR_INVALID_PARAMETER);
    }
    try {
        // A refused command leaves the resend state untouched and gets no acknowledge.
        CheckCommand(*packet);
    } catch (...) {
        LogCurrentFailure("Invalid event received. Reason: %1%", "Invalid event received.");
        return;
    }
    const uint16_t flags = packet->GetFlags();
    const uint16_t requestId = packet->GetRequestId();
    // All three conditions are needed. After ID 7, another 7 with the resend flag is a repeat, but
    // a 7 without the flag counts as a new event.
    const bool resend = !m_FirstEvent && requestId == m_LastRequestId && (flags & kFlagResend);
    if (!resend) {
        m_FirstEvent = false;
        m_LastRequestId = requestId;
        if (!Enqueue(*packet)) {
            return;
        }
    }
    // Resends get here too, so a repeated event is acknowledged again without being queued twice.
    if (!(flags & kFlagAcknowledgeRequested)) {
        return;
    }
    try {
        Acknowledge(requestId);
    } catch (...) {
        LogCurrentFailure("Could not send event acknowledge. Reason: %1%",
                          "Could not send event acknowledge.");
    }
}

// Both bounds are inclusive: 12 bytes, just the fixed fields without event data, pass, and so does
// a payload of exactly the maximum size.
void EventChannel::CheckCommand(Packet& packet)
{
    if (packet.GetCommandId() != kEventCommandId) {
        throw BaseException("Invalid command ID found.", GC_ERR_ERROR);
    }
    const uint64_t payloadSize = packet.GetPayloadSize();
    if (payloadSize < kMinimumPayloadSize) {
        throw BaseException("Event payload size too small for event command data.", GC_ERR_ERROR);
    }
    if (payloadSize > GetMaxPayloadSize()) {
        throw BaseException("Event payload size larger than maximum payload size.", GC_ERR_ERROR);
    }
}

bool EventChannel::Enqueue(Packet& packet)
{
    try {
        const boost::shared_ptr<EventQueue> queue = CurrentQueue();
        if (!queue) {
            throw BaseException("No event queue available.", GC_ERR_ERROR);
        }
        // Push expects this mutex to be held. The guard is declared after the queue reference and
        // so is released first, while the mutex's owner still exists.
        KPX::System::SharedMutexGuard guard(queue->GetMutex());
        queue->Push(packet.GetPayload(), packet.GetPayloadSize(), packet.NeedsByteSwap());
        return true;
    } catch (...) {
        LogCurrentFailure("Could not enqueue event. Reason: %1%", "Could not enqueue event.");
        return false;
    }
}

void EventChannel::Acknowledge(uint16_t requestId)
{
    if (!SupportsAcknowledge()) {
        throw BaseException("No support for acknowledge available.", GC_ERR_NOT_IMPLEMENTED);
    }
    // The acknowledge has no payload; the request ID copied from the command is what ties it to
    // the event.
    const boost::shared_ptr<Packet> acknowledge = AllocatePacket(0);
    if (!acknowledge) {
        throw BaseException("Could not allocate acknowledge packet.", GC_ERR_ERROR);
    }
    acknowledge->SetFlags(0);
    acknowledge->SetCommandId(kEventAcknowledgeId);
    acknowledge->SetRequestId(requestId);
    SendPacket(acknowledge);
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
