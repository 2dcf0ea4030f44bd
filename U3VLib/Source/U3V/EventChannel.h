// The event channel of a USB3 Vision device: a fixed set of one-packet
// transfers pending on the event IN endpoint, "U3VE" event commands joined
// from their packets and handed to the GenCP event channel, event delivery
// switched on and off in the EIRM, and a thread that enables the channel
// again after errors with a back-off.
#ifndef KPX_U3VLIB_EVENTCHANNEL_H
#define KPX_U3VLIB_EVENTCHANNEL_H

#include "GenCP/EventChannel.h"
#include "KPX/System/Condition.h"
#include "KPX/System/Mutex.h"
#include "KPX/Tools/BasicLockable.h"
#include "U3V/ControlChannel.h"
#include "U3V/EndpointHandler.h"
#include "U3V/PrefixedPacket.h"
#include "U3V/RetryBackOff.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <list>
#include <string>
#include <utility>

namespace KPX {
namespace U3VLib {

// Thread-safe. Always held through a shared pointer; its thread and the
// completions of its transfers use it by plain pointer, and the destructor
// returns only after both are done with it (so it must not run on the event
// endpoint's completion thread). Nothing that goes wrong after Create reaches
// a caller: errors end in the log, the states and the back-off.
class EventChannel : public virtual KPX::Tools::BasicLockable<KPX::TransportLayer::Base::GenCP::EventChannel>
{
public:
    class Packet : public PrefixedPacket
    {
    public:
        using PrefixedPacket::PrefixedPacket;
    };

    enum State : uint32_t { kIdle = 0, kRunning = 1, kError = 2, kRetryPending = 3, kStopping = 4 };

    // Reads the maximum event transfer length of event interface 0, starts
    // the thread and enables the channel (a failing enable is retried on
    // the thread). maxTransferCount is lowered to the handler's transfer count.
    static boost::shared_ptr<EventChannel> Create(const boost::shared_ptr<ControlChannel>& control,
                                                  const boost::shared_ptr<EndpointHandler>& handler,
                                                  size_t maxTransferCount);
    // Disables events on the device, cancels the pending transfers and waits
    // until every buffer is back and the thread has ended.
    ~EventChannel() override;

    uint64_t GetMaxPayloadSize() override;
    bool SupportsAcknowledge() override;
    // Both refuse: events are not acknowledged on USB3 Vision.
    boost::shared_ptr<KPX::TransportLayer::Base::GenCP::Packet> AllocatePacket(uint64_t payloadSize) override;
    void SendPacket(const boost::shared_ptr<KPX::TransportLayer::Base::GenCP::Packet>& packet) override;

    // True when length covers a "U3VE" prefix. -1009 "No buffer passed." for
    // null data.
    static bool IsEventPacket(const uint8_t* data, uint64_t length);

    State GetState() const;
    // The wait in ms before the retry that the next error would bring: 0,
    // at once, after a transfer completed without error.
    uint32_t GetNextRetryWait() const;
    uint64_t GetPacketsPerEvent() const;
    uint64_t GetMaxTransferCount() const;
    size_t GetBufferCount() const;

private:
    typedef boost::shared_array<uint8_t> Buffer;

    EventChannel();

    // With the private mutex held.
    void Enable();
    void SetState(State state);
    void Abort(const std::string& message);
    void QueueTransfers();
    void ReleaseFirstPacket();
    void ReleaseReceivedPackets();
    void DisableOnDevice();
    void Assemble();
    // Take the private mutex themselves.
    void OnTransferComplete(const Buffer& buffer, TransferResult result, int32_t length);
    void ThreadMain();

    const uint32_t m_Index;
    State m_State;
    bool m_ThreadRunning;
    // protects: every member below and m_State, m_ThreadRunning (recursive)
    boost::shared_ptr<KPX::System::Mutex> m_pPrivateMutex;
    KPX::System::Condition m_StateCondition;
    // Notified when, with the thread ended, no transfer is pending any more.
    KPX::System::Condition m_DrainedCondition;
    boost::shared_ptr<ControlChannel> m_pControl;
    boost::shared_ptr<EndpointHandler> m_pHandler;
    uint64_t m_MaxEventTransferLength;
    uint64_t m_MaxPacketSize;
    uint64_t m_PacketsPerEvent;
    uint64_t m_MaxTransferCount;
    std::list<Buffer> m_FreeBuffers;
    std::list<Buffer> m_PendingBuffers; // in submission order
    std::list<std::pair<Buffer, uint64_t>> m_ReceivedPackets; // in arrival order
    bool m_PrefixErrorLogged;
    bool m_RetryNow;
    boost::posix_time::ptime m_RetryDeadline;
    RetryBackOff m_BackOff;
};

} // namespace U3VLib
} // namespace KPX

#endif
