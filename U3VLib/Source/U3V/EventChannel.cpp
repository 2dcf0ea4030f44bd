/*
 * Moves a fixed set of packet buffers in a circle: free, pending in a transfer, received, and free
 * again once their bytes are joined into a command for HandlePacket. OnTransferComplete drives
 * this on the endpoint's completion thread, calling Assemble and then QueueTransfers. An error
 * leads from kRunning to kError, where the remaining transfers drain, and then to kRetryPending,
 * from which ThreadMain calls Enable again. The private mutex guards the lists and the state, and
 * the control channel's mutex is only taken inside it. Destruction goes through kStopping and
 * waits for both the transfers and the thread.
 */
#include "U3V/EventChannel.h"

#include "GenCP/AckException.h"
#include "GenCP/FailureLog.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "U3V/TechnologyRegisters.h"

#include <boost/bind/bind.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/format.hpp>
#include <boost/thread/thread.hpp>
#include <cstring>
#include <new>

namespace KPX {
namespace U3VLib {

using BaseException = KPX::TransportLayer::Base::Exception;
using GenCPPacket = KPX::TransportLayer::Base::GenCP::Packet;

namespace {

// A GenCP acknowledge status: the event interface is not available, so
// there is nothing to switch off.
constexpr uint16_t kStatusNotAvailable = 0xA005;

// The text of the exception being handled: its ToString for one of ours,
// plain for anything else. Only inside a catch.
std::string CurrentFailureText(const char* plain)
{
    try {
        // Rethrows the current exception to sort it by type. Without one being handled, a bare
        // throw calls std::terminate.
        throw;
    } catch (const KPX::System::Exception& e) {
        return e.ToString();
    } catch (...) {
        return plain;
    }
}

// Swallows logger failures because callers still have work to do: Abort logs before it changes the
// state, and an exception here would skip that change.
void Log(const std::string& line)
{
    try {
        KPX::Tools::Logger::Log(line);
    } catch (...) {
    }
}

} // namespace

// Leaves the channel in kIdle, in which the destructor has nothing to wait for, so Create can
// throw from its checks at no cost. The mutex pointer may be null after a failed allocation;
// Create tests for it.
EventChannel::EventChannel()
    : m_Index(0), m_State(kIdle), m_ThreadRunning(false),
      m_pPrivateMutex(new (std::nothrow) KPX::System::Mutex()), m_MaxEventTransferLength(0), m_MaxPacketSize(0),
      m_PacketsPerEvent(0), m_MaxTransferCount(0), m_PrefixErrorLogged(false), m_RetryNow(true),
      m_RetryDeadline(boost::posix_time::not_a_date_time)
{
}

boost::shared_ptr<EventChannel> EventChannel::Create(const boost::shared_ptr<ControlChannel>& control,
                                                     const boost::shared_ptr<EndpointHandler>& handler,
                                                     size_t maxTransferCount)
{
    boost::shared_ptr<EventChannel> channel(new (std::nothrow) EventChannel());
    if (!channel) {
        throw BaseException("Could not allocate event channel.", GC_ERR_ERROR);
    }
    if (!channel->m_pPrivateMutex) {
        throw BaseException("Could not allocate mutex.", GC_ERR_ERROR);
    }
    if (!control) {
        throw BaseException("No control channel passed.", GC_ERR_INVALID_PARAMETER);
    }
    if (!handler) {
        throw BaseException("No endpoint handler passed.", GC_ERR_INVALID_PARAMETER);
    }
    if (maxTransferCount == 0) {
        throw BaseException("Invalid maximum transfer count passed.", GC_ERR_INVALID_PARAMETER);
    }
    const int32_t maxPacketSize = handler->GetMaxPacketSize();
    if (maxPacketSize <= 0) {
        throw BaseException("Invalid maximum packet size found.", GC_ERR_ERROR);
    }
    channel->m_MaxPacketSize = uint64_t(maxPacketSize);

    const uint32_t index = channel->m_Index;
    const uint64_t eirm = control->GetEIRMAddress() + uint64_t(index) * control->GetEIRMLength();
    uint32_t length = 0;
    if (const std::optional<uint32_t> stored = control->GetStoredEventTransferLength(index)) {
        length = *stored;
    } else {
        length = control->ReadUInt32(eirm + EIRM::kMaxEventTransferLength);
        if (length == 0) {
            throw BaseException("Invalid maximum event command transfer length detected.", GC_ERR_ERROR);
        }
        // Lets another channel on the same control channel skip the register read. A length of 0
        // was refused above and is not stored.
        control->StoreEventTransferLength(index, length);
    }
    // Applies to a stored length as well as to one just read.
    if (length < PrefixedPacket::kHeaderSize || length > PrefixedPacket::kMaxTotalSize) {
        throw BaseException("Device reported invalid maximum transfer length.", GC_ERR_ERROR);
    }
    channel->m_MaxEventTransferLength = length;
    // Rounds up: a length of 2060 with 1024-byte packets gives (2060 + 1023) / 1024 = 3 packets.
    channel->m_PacketsPerEvent = (uint64_t(length) + channel->m_MaxPacketSize - 1) / channel->m_MaxPacketSize;
    channel->m_pControl = control;
    channel->m_pHandler = handler;

    // Events still enabled from an earlier opening may have left a partial
    // command in the endpoint: halting it drops that.
    if (control->ReadUInt32(eirm + EIRM::kControl) & kInterfaceEnable) {
        handler->SetHalt();
        handler->ClearHalt();
    } else if (handler->IsHalted()) {
        handler->ClearHalt();
    }

    // The smaller of the two counts, but at least 1 even if the handler reports no transfers. A
    // request for 8 with a handler of 4 gives 4.
    channel->m_MaxTransferCount =
        std::min<uint64_t>(maxTransferCount, uint64_t(std::max<int32_t>(handler->GetTransferCount(), 1)));
    // Enough buffers to keep every transfer pending while a command is still incomplete. With 4
    // transfers and 3 packets per event, 2 packets can wait in m_ReceivedPackets while 4 are
    // pending, hence 6 buffers.
    const uint64_t bufferCount = channel->m_MaxTransferCount + channel->m_PacketsPerEvent - 1;
    for (uint64_t i = 0; i < bufferCount; ++i) {
        Buffer buffer(new (std::nothrow) uint8_t[channel->m_MaxPacketSize]);
        if (!buffer) {
            throw BaseException("Could not allocate packet data.", GC_ERR_ERROR);
        }
        channel->m_FreeBuffers.push_back(buffer);
    }

    KPX::System::SharedMutexGuard guard(channel->m_pPrivateMutex);
    // Must come before the thread first sees the state, since ThreadMain ends at once in kIdle.
    channel->SetState(kRunning);
    // The thread waits for the private mutex, held until Create returns.
    boost::thread thread(boost::bind(&EventChannel::ThreadMain, channel.get()));
    // Set while the thread still waits for the mutex, so its own reset to false cannot come first
    // and be overwritten.
    channel->m_ThreadRunning = true;
    channel->Enable();
    // Nobody joins the thread. The destructor waits for m_ThreadRunning to turn false instead.
    thread.detach();
    return channel;
}

// Entering kStopping disables events and cancels the transfers; their completions and the thread
// then need the mutex, which the wait gives up. The loop tests both conditions after each wake-up,
// because either side may finish last. Exceptions are swallowed since a destructor must not let
// them out.
EventChannel::~EventChannel()
{
    try {
        if (m_pPrivateMutex) {
            KPX::System::SharedMutexGuard guard(m_pPrivateMutex);
            if (m_State != kIdle) {
                SetState(kStopping);
                while (!m_PendingBuffers.empty() || m_ThreadRunning) {
                    m_DrainedCondition.Wait(*m_pPrivateMutex);
                }
                SetState(kIdle);
            }
        }
    } catch (...) {
    }
}

// ---- GenCP event channel transport --------------------------------------------

uint64_t EventChannel::GetMaxPayloadSize()
{
    // Guards the unsigned subtraction below, which would wrap to a huge size for a length shorter
    // than the header.
    if (m_MaxEventTransferLength < PrefixedPacket::kHeaderSize) {
        throw BaseException("Invalid packet size passed.", GC_ERR_INVALID_PARAMETER);
    }
    return m_MaxEventTransferLength - PrefixedPacket::kHeaderSize;
}

bool EventChannel::SupportsAcknowledge()
{
    return false;
}

boost::shared_ptr<GenCPPacket> EventChannel::AllocatePacket(uint64_t)
{
    throw BaseException("Cannot allocate packet without support for event acknowledge.", GC_ERR_NOT_IMPLEMENTED);
}

void EventChannel::SendPacket(const boost::shared_ptr<GenCPPacket>&)
{
    throw BaseException("Cannot send packet without support for event acknowledge.", GC_ERR_NOT_IMPLEMENTED);
}

bool EventChannel::IsEventPacket(const uint8_t* data, uint64_t length)
{
    if (!data) {
        throw BaseException("No buffer passed.", GC_ERR_INVALID_PARAMETER);
    }
    return PrefixedPacket::HasPrefix(data, length, kEventPrefix);
}

EventChannel::State EventChannel::GetState() const
{
    KPX::System::SharedMutexGuard guard(m_pPrivateMutex);
    return m_State;
}

uint32_t EventChannel::GetNextRetryWait() const
{
    KPX::System::SharedMutexGuard guard(m_pPrivateMutex);
    return m_BackOff.Peek();
}

// Needs no lock: Create sets the value before the thread and the first transfer exist, and it does
// not change afterwards.
uint64_t EventChannel::GetPacketsPerEvent() const
{
    return m_PacketsPerEvent;
}

uint64_t EventChannel::GetMaxTransferCount() const
{
    return m_MaxTransferCount;
}

// A buffer is in one of the three lists at a time, so the sum stays at the number Create
// allocated, m_MaxTransferCount + m_PacketsPerEvent - 1.
size_t EventChannel::GetBufferCount() const
{
    KPX::System::SharedMutexGuard guard(m_pPrivateMutex);
    return m_FreeBuffers.size() + m_PendingBuffers.size() + m_ReceivedPackets.size();
}

// ---- States ---------------------------------------------------------------------

void EventChannel::Enable()
{
    try {
        if (m_pHandler->IsHalted()) {
            m_pHandler->ClearHalt();
        }
        // Running before the transfers are queued: a retry comes from the
        // retry state, in which QueueTransfers would submit nothing and the
        // channel would run without a pending transfer.
        if (m_State != kRunning) {
            m_State = kRunning;
            m_StateCondition.NotifyAll();
        }
        QueueTransfers();
        // Taken with the private mutex held, as in DisableOnDevice. Code that locked the two in
        // the opposite order could deadlock with this.
        KPX::System::SharedMutexGuard controlGuard(m_pControl->GetMutex());
        m_pControl->SetEventEnable(m_Index, true);
    } catch (...) {
        SetState(kError);
        if (m_PendingBuffers.empty()) {
            SetState(kRetryPending);
        }
        KPX::TransportLayer::Base::GenCP::LogCurrentFailure("Could not enable event channel. Reason: %1%",
                                                            "Could not enable event channel.");
    }
}

// The list must not be empty. The bytes in the buffer are given up, as the next transfer may
// overwrite them.
void EventChannel::ReleaseFirstPacket()
{
    m_FreeBuffers.push_back(m_ReceivedPackets.front().first);
    m_ReceivedPackets.pop_front();
}

void EventChannel::ReleaseReceivedPackets()
{
    while (!m_ReceivedPackets.empty()) {
        ReleaseFirstPacket();
    }
}

// Best effort: each step catches its own failures, so that SetState still reaches the new state.
// Transfers are cancelled last, whatever the disable brought, and come back through
// OnTransferComplete.
void EventChannel::DisableOnDevice()
{
    try {
        KPX::System::SharedMutexGuard controlGuard(m_pControl->GetMutex());
        m_pControl->SetEventEnable(m_Index, false);
    } catch (const KPX::TransportLayer::Base::GenCP::AckException& e) {
        if (e.GetStatusCode() != kStatusNotAvailable) {
            try {
                m_pHandler->SetHalt();
            } catch (...) {
            }
        }
    } catch (...) {
        // The device may go on sending: halting the endpoint stops it.
        try {
            m_pHandler->SetHalt();
        } catch (...) {
        }
    }
    if (!m_PendingBuffers.empty()) {
        try {
            m_pHandler->CancelTransfers();
        } catch (...) {
        }
    }
}

// Entering kError or kStopping drops a half-received command and silences the device. The other
// states only record the change and wake the thread.
void EventChannel::SetState(State state)
{
    // Keeps a repeated kError from advancing the back-off a second time.
    if (state == m_State) {
        return;
    }
    if (state == kError || state == kStopping) {
        m_PrefixErrorLogged = false;
        ReleaseReceivedPackets();
        if (state == kError) {
            // Next moves the back-off on, whereas Peek in GetNextRetryWait only looks. A wait of 0
            // sets m_RetryNow and leaves the old deadline in place, which ThreadMain does not read
            // then. Otherwise the deadline counts from the error itself, so the time spent
            // draining transfers is part of the wait.
            const uint32_t wait = m_BackOff.Next();
            m_RetryNow = wait == 0;
            if (!m_RetryNow) {
                m_RetryDeadline =
                    boost::posix_time::microsec_clock::universal_time() + boost::posix_time::milliseconds(wait);
            }
        }
        // Runs before m_State changes, but the caller holds the mutex, so completions of the
        // cancelled transfers see the new state.
        DisableOnDevice();
    }
    m_State = state;
    m_StateCondition.NotifyAll();
}

void EventChannel::QueueTransfers()
{
    if (m_State != kRunning) {
        return;
    }
    while (!m_FreeBuffers.empty() && m_PendingBuffers.size() < m_MaxTransferCount) {
        const Buffer buffer = m_FreeBuffers.front();
        // Submitted before the buffer changes lists, so a throwing Submit leaves it in
        // m_FreeBuffers. The completion cannot miss it in m_PendingBuffers, as it has to wait for
        // the mutex held here. The bound copy of the shared array keeps the memory valid until the
        // callback has run; this is bound as a plain pointer, which is why the destructor waits.
        m_pHandler->Submit(buffer.get(), static_cast<int32_t>(m_MaxPacketSize),
                           EndpointHandler::Callback(boost::bind(&EventChannel::OnTransferComplete, this, buffer,
                                                                 boost::placeholders::_1,
                                                                 boost::placeholders::_2)));
        m_FreeBuffers.pop_front();
        m_PendingBuffers.push_back(buffer);
    }
}

// Does nothing in kError and kStopping, where the shutdown is already under way. With no transfer
// pending, no completion would follow to leave kError, so the step to kRetryPending is taken here.
void EventChannel::Abort(const std::string& message)
{
    if (m_State != kRunning && m_State != kRetryPending) {
        return;
    }
    Log((boost::format("Abort event channel due to an error: %1%") % message).str());
    SetState(kError);
    if (m_PendingBuffers.empty()) {
        SetState(kRetryPending);
    }
}

// ---- Completions and assembly -----------------------------------------------------

void EventChannel::OnTransferComplete(const Buffer& buffer, TransferResult result, int32_t length)
{
    KPX::System::SharedMutexGuard guard(m_pPrivateMutex);

    bool first = false;
    try {
        if (!buffer) {
            throw BaseException("No buffer passed.", GC_ERR_INVALID_PARAMETER);
        }
        auto found = m_PendingBuffers.begin();
        while (found != m_PendingBuffers.end() && found->get() != buffer.get()) {
            ++found;
        }
        if (found == m_PendingBuffers.end()) {
            // An unknown buffer is not added to the free list, which would otherwise grow beyond
            // the buffers of this channel.
            throw BaseException("Callback for an unknown buffer occurred.", GC_ERR_ERROR);
        }
        // Completions arrive in submission order, so the oldest pending buffer is the one
        // expected. Joining packets out of order would mix up a command.
        first = found == m_PendingBuffers.begin();
        m_PendingBuffers.erase(found);
    } catch (...) {
        Abort(CurrentFailureText("Error while validating transfer."));
        return;
    }

    switch (m_State) {
    case kError:
        m_FreeBuffers.push_back(buffer);
        // The last transfer is back: moving to kRetryPending wakes the thread, which then waits or
        // enables the channel.
        if (m_PendingBuffers.empty()) {
            SetState(kRetryPending);
        }
        return;
    case kStopping:
        m_FreeBuffers.push_back(buffer);
        // If the thread is still running, ThreadMain does the notifying when it ends, so the later
        // of the two wakes the destructor.
        if (m_PendingBuffers.empty() && !m_ThreadRunning) {
            m_DrainedCondition.NotifyAll();
        }
        return;
    case kRunning:
        try {
            if (!first) {
                throw BaseException("Invalid transfer order found.", GC_ERR_ERROR);
            }
            if (result != TransferResult::Completed) {
                throw BaseException("Transfer returned with an error.", GC_ERR_ERROR);
            }
            // A length of 0 is accepted: an empty packet can end a command whose data filled its
            // packets exactly.
            if (length < 0 || uint64_t(length) > m_MaxPacketSize) {
                throw BaseException("Too much data received during transfer.", GC_ERR_ERROR);
            }
            m_ReceivedPackets.push_back(std::make_pair(buffer, uint64_t(length)));
            // One good transfer resets the back-off, so the next error is retried at once.
            m_BackOff.Reset();
        } catch (...) {
            m_FreeBuffers.push_back(buffer);
            Abort(CurrentFailureText("Error while checking transfer."));
            // Goes on to QueueTransfers, which submits nothing because Abort has left kRunning.
            break;
        }
        try {
            // A failure in here is logged but does not change the state; the transfers go on.
            Assemble();
        } catch (...) {
            KPX::TransportLayer::Base::GenCP::LogCurrentFailure("Error while handling a transfer. Reason: %1%",
                                                                "Error while handling a transfer.");
        }
        break;
    // kIdle and kRetryPending are entered only with nothing pending, so this merely keeps the
    // buffer count whole.
    default:
        m_FreeBuffers.push_back(buffer);
        return;
    }

    try {
        QueueTransfers();
    } catch (...) {
        Abort(CurrentFailureText("Error while queuing transfers."));
    }
}

// Called after each received packet, and returns early while the command is incomplete. The first
// packet has to carry the prefix, or it is dropped; m_PrefixErrorLogged limits the log to one line
// until a proper start arrives.
void EventChannel::Assemble()
{
    if (m_ReceivedPackets.size() == 1) {
        const auto& packet = m_ReceivedPackets.front();
        if (!IsEventPacket(packet.first.get(), packet.second)) {
            ReleaseReceivedPackets();
            if (!m_PrefixErrorLogged) {
                m_PrefixErrorLogged = true;
                Log("First packet in transfer has no \"U3VE\" prefix.");
            }
            return;
        }
        m_PrefixErrorLogged = false;
    }
    while (!m_ReceivedPackets.empty()) {
        // A command goes on while its packets are full, up to packets per event.
        if (m_ReceivedPackets.size() < m_PacketsPerEvent && m_ReceivedPackets.back().second == m_MaxPacketSize) {
            return;
        }
        uint64_t total = 0;
        for (const auto& packet : m_ReceivedPackets) {
            total += packet.second;
        }
        // The command gets its own block, so the receive buffers can be freed before the handler
        // runs and the packet does not depend on them.
        Buffer block(new (std::nothrow) uint8_t[total ? total : 1]);
        if (!block) {
            Log("Could not allocate packet data.");
            ReleaseReceivedPackets();
            return;
        }
        uint64_t offset = 0;
        for (const auto& packet : m_ReceivedPackets) {
            std::memcpy(block.get() + offset, packet.first.get(), packet.second);
            offset += packet.second;
        }
        boost::shared_ptr<Packet> command;
        try {
            // Throws when the joined data is shorter than a header or than the length stated in
            // it, for example 100 payload bytes stated and 40 received.
            command.reset(new Packet(block, total));
        } catch (const KPX::System::Exception&) {
            Log("Invalid packet found.");
            // Drop up to the next packet that can start a command and try
            // the rest again.
            ReleaseFirstPacket();
            // The bad command is already in the log. If no later packet can start a new one, the
            // flag keeps the leftovers still to arrive from being reported again.
            m_PrefixErrorLogged = true;
            while (!m_ReceivedPackets.empty()) {
                const auto& next = m_ReceivedPackets.front();
                if (IsEventPacket(next.first.get(), next.second)) {
                    m_PrefixErrorLogged = false;
                    break;
                }
                ReleaseFirstPacket();
            }
            continue;
        }
        ReleaseReceivedPackets();
        try {
            // Runs on the completion thread with the private mutex held, so no transfer is
            // submitted again until it returns. Its exceptions are dropped so that a failing event
            // handler does not stop the channel.
            HandlePacket(command);
        } catch (...) {
        }
        return;
    }
}

// ---- Thread -------------------------------------------------------------------------

void EventChannel::ThreadMain()
{
    KPX::System::SharedMutexGuard guard(m_pPrivateMutex);
    try {
        for (;;) {
            switch (m_State) {
            case kIdle:
            case kStopping:
                m_ThreadRunning = false;
                // With transfers still pending, the last completion notifies instead.
                if (m_PendingBuffers.empty()) {
                    m_DrainedCondition.NotifyAll();
                }
                return;
            case kRetryPending:
                if (m_RetryNow) {
                    // A false result from TimedWait means the deadline has passed; the state is
                    // tested again because it may have changed while the mutex was given up. If
                    // Enable fails, it has set a new wait, and the loop comes back here once the
                    // channel is in kRetryPending.
                    Enable();
                } else if (!m_StateCondition.TimedWait(*m_pPrivateMutex, m_RetryDeadline) &&
                           m_State == kRetryPending) {
                    Enable();
                }
                break;
            default:
                m_StateCondition.Wait(*m_pPrivateMutex);
                break;
            }
        }
    } catch (...) {
        // Ends the thread; the destructor must not wait for it.
        KPX::TransportLayer::Base::GenCP::LogCurrentFailure("Event channel thread ended. Reason: %1%",
                                                            "Event channel thread ended.");
        m_ThreadRunning = false;
        m_DrainedCondition.NotifyAll();
    }
}

} // namespace U3VLib
} // namespace KPX
