// The transport-independent GenCP event channel: checks the event commands a
// transport receives, drops resends, queues the events for the GenTL remote
// device event and acknowledges them when asked.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_EVENTCHANNEL_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_EVENTCHANNEL_H

#include "GenCP/Packet.h"
#include "KPX/System/Lockable.h"
#include "KPX/TransportLayer/Base/EventSource.h"

#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <mutex>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

// Abstract over the transport, which supplies GetMutex (through
// KPX::Tools::BasicLockable<EventChannel>), the payload limit and the sending
// of acknowledges, and calls HandlePacket for every event command it
// receives.
//
// HandlePacket is called by one transport thread at a time; GetEventQueue may
// be called from any thread meanwhile. Failures of an event are logged, not
// thrown (the transport has nobody to report them to).
class EventChannel : public virtual KPX::System::Lockable
{
public:
    class EventQueue;

    // Event size, event id and timestamp in front of the event data.
    static constexpr uint64_t kMinimumPayloadSize = 12;

    EventChannel();
    virtual ~EventChannel();

    // ---- Transport, supplied by the derived class ------------------------
    // Largest payload (SCD) of an event command the transport accepts.
    virtual uint64_t GetMaxPayloadSize() = 0;
    virtual bool SupportsAcknowledge() = 0;
    virtual boost::shared_ptr<Packet> AllocatePacket(uint64_t payloadSize) = 0;
    virtual void SendPacket(const boost::shared_ptr<Packet>& packet) = 0;

    // The queue of received events, created on first use and shared with the
    // caller; events received before it exists are dropped.
    boost::shared_ptr<KPX::TransportLayer::Base::EventSource> GetEventQueue();

    // Takes one received event command. Throws only for a missing packet.
    void HandlePacket(const boost::shared_ptr<Packet>& packet);

private:
    void CheckCommand(Packet& packet);
    bool Enqueue(Packet& packet);
    void Acknowledge(uint16_t requestId);
    boost::shared_ptr<EventQueue> CurrentQueue();

    // Resend detection; touched only by the thread in HandlePacket.
    bool m_FirstEvent;
    uint16_t m_LastRequestId;

    // protects: m_pEventQueue
    std::mutex m_QueueLock;
    boost::shared_ptr<EventQueue> m_pEventQueue;
};

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
