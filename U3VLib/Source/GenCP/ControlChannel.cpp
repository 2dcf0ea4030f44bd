/*
 * Turns reads and writes of device memory into GenCP commands and checks their acknowledges. A
 * transfer is cut into blocks that fit the payload limits, each block becomes one command packet,
 * and Exchange sends it, waits for the matching acknowledge and repeats it if none comes. One lock
 * is held for a whole exchange, so requests of several threads run one after another, but a
 * transfer of several blocks can be interleaved with others. The request ids, the list of
 * unanswered requests and the heartbeat deadline are changed under that lock.
 */
#include "GenCP/ControlChannel.h"

#include "GenCP/AckException.h"
#include "GenCP/ControlChannelViews.h"
#include "GenCP/FieldAccess.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <algorithm>
#include <boost/make_shared.hpp>
#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

namespace {

using BaseException = KPX::TransportLayer::Base::Exception;

// Milliseconds left until a deadline, rounded up, 0 once it has passed.
uint32_t RemainingMilliseconds(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) {
        return 0;
    }
    // Rounding up keeps a rest of 0.4 ms as a wait of 1 ms instead of turning it into 0 before the
    // deadline.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<uint32_t>(std::min<int64_t>(ms, UINT32_MAX));
}

} // namespace

ControlChannel::ControlChannel(bool readOnly, uint64_t attemptsPerRequest)
    : m_ReadOnly(readOnly), m_AttemptsPerRequest(attemptsPerRequest),
      m_pLock(boost::make_shared<KPX::System::Mutex>()), m_NextRequestId(0), m_LastSendSucceeded(true),
      m_Connected(true), m_NoSuccessfulRequestYet(true), m_HeartbeatPeriod(2000), m_HeartbeatState(kStopped),
      m_ThreadAlive(false)
{
}

bool ControlChannel::IsReadOnly() const
{
    return m_ReadOnly;
}

// ---- Memory access ----------------------------------------------------------

void ControlChannel::ReadMemory(uint64_t address, void* buffer, uint64_t size)
{
    ReadMemory(address, buffer, size, GetMaximumDeviceResponseTime());
}

void ControlChannel::ReadMemory(uint64_t address, void* buffer, uint64_t size, uint32_t timeout)
{
    if (!buffer) {
        throw BaseException("No data passed.", GC_ERR_INVALID_PARAMETER);
    }
    if (size == 0) {
        throw BaseException("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    }
    // The data comes back in the acknowledge, so its payload limit sets the block size. With a
    // limit of 512, a read of 1000 bytes becomes blocks of 512 and 488.
    const uint64_t blockSize = GetMaxAcknowledgePayloadSize();
    if (blockSize == 0) {
        throw BaseException("Maximum acknowledge payload size insufficient for GenCP.", GC_ERR_ERROR);
    }
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        const uint64_t length = std::min(size, blockSize);
        // If a block fails, the exception leaves the earlier blocks in the caller's buffer.
        ReadBlock(address, out, length, timeout);
        address += length;
        out += length;
        size -= length;
    }
}

void ControlChannel::WriteMemory(uint64_t address, const void* data, uint64_t size)
{
    WriteMemory(address, data, size, GetMaximumDeviceResponseTime());
}

void ControlChannel::WriteMemory(uint64_t address, const void* data, uint64_t size, uint32_t timeout)
{
    if (!data) {
        throw BaseException("No data passed.", GC_ERR_INVALID_PARAMETER);
    }
    if (size == 0) {
        throw BaseException("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    }
    const uint64_t maxPayload = GetMaxCommandPayloadSize();
    // A write command carries the address in front of the data. The limit must exceed the address
    // size, or the subtraction below would give 0 or wrap around.
    if (maxPayload <= WriteMemoryCommand::kAddressSize) {
        throw BaseException("Maximum command payload size insufficient for GenCP.", GC_ERR_ERROR);
    }
    const uint64_t blockSize = maxPayload - WriteMemoryCommand::kAddressSize;
    const auto* in = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const uint64_t length = std::min(size, blockSize);
        // Blocks already acknowledged stay written on the device when a later one throws.
        WriteBlock(address, in, length, timeout);
        address += length;
        in += length;
        size -= length;
    }
}

void ControlChannel::ReadBlock(uint64_t address, uint8_t* buffer, uint64_t length, uint32_t timeout)
{
    if (!buffer) {
        throw BaseException("No data passed.", GC_ERR_INVALID_PARAMETER);
    }
    // The read length field has 16 bits, so the length must be limited before the cast below.
    if (length == 0 || length > kMaxBlockLength) {
        throw BaseException("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    }
    const auto command = CreateReadMemoryCommand();
    command->SetAddress(address);
    command->SetReadLength(static_cast<uint16_t>(length));
    const auto acknowledge = ExecuteRequest<ReadMemoryAcknowledge>(command->GetPacket(), timeout, length);
    // Checked before the copy, which takes exactly this many bytes out of the acknowledge.
    if (acknowledge->GetDataSize() != length) {
        throw BaseException("Invalid amount of data received.", GC_ERR_ERROR);
    }
    if (!acknowledge->GetData()) {
        throw BaseException("No payload available.", GC_ERR_ERROR);
    }
    std::memcpy(buffer, acknowledge->GetData(), length);
}

void ControlChannel::WriteBlock(uint64_t address, const uint8_t* data, uint64_t length, uint32_t timeout)
{
    if (!data) {
        throw BaseException("No data passed.", GC_ERR_INVALID_PARAMETER);
    }
    // Checked at block level, which the memory and integer writes all pass through, so nothing is
    // sent in read-only mode.
    if (m_ReadOnly) {
        throw BaseException("Control channel is in read-only mode.", GC_ERR_ACCESS_DENIED);
    }
    const auto command = CreateWriteMemoryCommand(length);
    command->SetAddress(address);
    std::memcpy(command->GetData(), data, length);
    // The acknowledge of a device without the written length is empty; ask
    // the transport for room for the 4-byte form either way.
    constexpr uint64_t kExpectedPayload = 4;
    if (Capability().writtenLength) {
        const auto acknowledge =
            ExecuteRequest<WriteMemoryAcknowledge<true>>(command->GetPacket(), timeout, kExpectedPayload);
        // A device that reports the written length must confirm the whole block; a partial write
        // is an error and is not continued.
        if (acknowledge->GetWrittenLength() != length) {
            throw BaseException("Invalid amount of data written.", GC_ERR_ERROR);
        }
    } else {
        ExecuteRequest<WriteMemoryAcknowledge<false>>(command->GetPacket(), timeout, kExpectedPayload);
    }
}

uint32_t ControlChannel::ReadUInt32(uint64_t address)
{
    uint8_t bytes[4];
    ReadMemory(address, bytes, sizeof(bytes));
    // ReadMemory delivers the bytes in the device's order; they are converted only here and in the
    // other integer methods.
    return LoadField<uint32_t>(bytes, NeedsByteSwap());
}

uint64_t ControlChannel::ReadUInt64(uint64_t address)
{
    uint8_t bytes[8];
    ReadMemory(address, bytes, sizeof(bytes));
    return LoadField<uint64_t>(bytes, NeedsByteSwap());
}

void ControlChannel::WriteUInt32(uint64_t address, uint32_t value)
{
    uint8_t bytes[4];
    StoreField<uint32_t>(bytes, value, NeedsByteSwap());
    WriteMemory(address, bytes, sizeof(bytes));
}

void ControlChannel::WriteUInt64(uint64_t address, uint64_t value)
{
    uint8_t bytes[8];
    StoreField<uint64_t>(bytes, value, NeedsByteSwap());
    WriteMemory(address, bytes, sizeof(bytes));
}

// ---- Commands and requests --------------------------------------------------

namespace {

// Refuses a missing packet or one of another payload size before a command view is laid over it.
boost::shared_ptr<Packet> CheckedPacket(const boost::shared_ptr<Packet>& packet, uint64_t payloadSize)
{
    if (!packet) {
        throw BaseException("Could not allocate packet.", GC_ERR_ERROR);
    }
    if (packet->GetPayloadSize() != payloadSize) {
        throw BaseException("Invalid payload size found.", GC_ERR_ERROR);
    }
    return packet;
}

} // namespace

boost::shared_ptr<ControlChannel::ReadMemoryCommand> ControlChannel::CreateReadMemoryCommand()
{
    const uint64_t payloadSize = ReadMemoryCommand::kPayloadSize;
    return boost::make_shared<ReadMemoryCommand>(CheckedPacket(AllocatePacket(payloadSize), payloadSize));
}

boost::shared_ptr<ControlChannel::WriteMemoryCommand>
ControlChannel::CreateWriteMemoryCommand(uint64_t dataSize)
{
    const uint64_t payloadSize = WriteMemoryCommand::GetPayloadSize(dataSize);
    return boost::make_shared<WriteMemoryCommand>(CheckedPacket(AllocatePacket(payloadSize), payloadSize));
}

// The acknowledge type decides both the command id that Exchange accepts and the view put over the
// packet it returns.
template <class Acknowledge>
boost::shared_ptr<Acknowledge> ControlChannel::ExecuteRequest(const boost::shared_ptr<Packet>& command,
                                                              uint32_t timeout, uint64_t expectedPayloadSize)
{
    return boost::make_shared<Acknowledge>(
        Exchange(command, timeout, expectedPayloadSize, Acknowledge::kAcknowledgeId));
}

// The template body exists only in this source file, so other sources can link only against the
// instantiations listed here. A new acknowledge type needs its own entry.
template boost::shared_ptr<ControlChannel::ReadMemoryAcknowledge>
ControlChannel::ExecuteRequest<ControlChannel::ReadMemoryAcknowledge>(const boost::shared_ptr<Packet>&,
                                                                      uint32_t, uint64_t);
template boost::shared_ptr<ControlChannel::WriteMemoryAcknowledge<true>>
ControlChannel::ExecuteRequest<ControlChannel::WriteMemoryAcknowledge<true>>(const boost::shared_ptr<Packet>&,
                                                                             uint32_t, uint64_t);
template boost::shared_ptr<ControlChannel::WriteMemoryAcknowledge<false>>
ControlChannel::ExecuteRequest<ControlChannel::WriteMemoryAcknowledge<false>>(
    const boost::shared_ptr<Packet>&, uint32_t, uint64_t);

boost::shared_ptr<Packet> ControlChannel::Exchange(const boost::shared_ptr<Packet>& command, uint32_t timeout,
                                                   uint64_t expectedPayloadSize, uint16_t acknowledgeId)
{
    if (!command) {
        throw BaseException("No packet passed.", GC_ERR_INVALID_PARAMETER);
    }
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!m_Connected) {
        throw BaseException("Connectivity to device was lost.", GC_ERR_ERROR);
    }
    const uint16_t requestId = m_NextRequestId;
    // The ids run 0, 1 and so on to 0xFFFF, then continue at 1, so 0 is used only by the first
    // request.
    m_NextRequestId = requestId == 0xFFFF ? 1 : requestId + 1;
    // After a wrap the id may still be listed from an old request; from now on it belongs to this
    // one.
    ForgetUnanswered(requestId);
    // Taken before the first attempt, so the heartbeat deadline derived from it errs on the early
    // side.
    const Clock::time_point start = Clock::now();
    if (m_AttemptsPerRequest == 0) {
        throw BaseException("Error while executing a request.", GC_ERR_ERROR);
    }

    // A request that ends without any answer from the device may still get
    // its acknowledge later; remember its id so that a later request can
    // tell that acknowledge from a wrong one.
    bool answered = false;
    // The destructor runs on every way out, exceptions included, and reads the final value of
    // answered through the reference. It is declared after the guard, so it runs while the lock is
    // still held. It must not let an exception escape, as that would end the program.
    struct RememberIfUnanswered
    {
        ControlChannel& channel;
        uint16_t id;
        const bool& answered;
        ~RememberIfUnanswered()
        {
            if (!answered) {
                try {
                    channel.RememberUnanswered(id);
                } catch (...) {
                    // Out of memory: the late acknowledge then fails one request.
                }
            }
        }
    } remember{*this, requestId, answered};

    // Even a 1-byte read asks for room for 4 bytes, because a pending acknowledge may arrive in
    // place of the awaited one.
    const uint64_t expected = std::max<uint64_t>(expectedPayloadSize, 4);
    for (uint64_t attempt = 0; attempt < m_AttemptsPerRequest; ++attempt) {
        const bool lastAttempt = attempt + 1 == m_AttemptsPerRequest;
        // All attempts share one request id, so an acknowledge of any of them answers the request;
        // only repeats carry the resend flag.
        command->SetFlags(attempt == 0 ? kFlagAcknowledgeRequested : kFlagAcknowledgeRequested | kFlagResend);
        command->SetRequestId(requestId);
        try {
            SendPacket(command);
        } catch (...) {
            Reset();
            // A failed send is repeated only if the last request got its packet out. With 3
            // attempts on a dead connection, the first request tries 3 times and the next one only
            // once, until a send succeeds again.
            if (!lastAttempt && m_LastSendSucceeded) {
                continue;
            }
            m_LastSendSucceeded = false;
            throw;
        }
        m_LastSendSucceeded = true;

        uint32_t wait = timeout;
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(wait);
        unsigned pendingCount = 0;
        uint64_t pendingTime = 0;
        boost::shared_ptr<Packet> acknowledge;
        for (;;) {
            try {
                acknowledge = ReceivePacket(wait, expected);
            } catch (...) {
                Reset();
                // The acknowledge is null here, so leaving the loop leads to the next attempt; the
                // last attempt passes the transport's own exception on.
                if (!lastAttempt) {
                    break;
                }
                throw;
            }
            if (!acknowledge) {
                break; // time-out: next attempt, no reset
            }
            if (acknowledge->GetRequestId() != requestId) {
                if (ForgetUnanswered(acknowledge->GetRequestId())) {
                    // Late acknowledge of an earlier request: drop it and go
                    // on waiting for ours within the same deadline.
                    acknowledge.reset();
                    wait = RemainingMilliseconds(deadline);
                    continue;
                }
                // The id is neither ours nor that of a remembered request, so the channel is out
                // of step: reset it and try again.
                acknowledge.reset();
                Reset();
                break;
            }
            if (acknowledge->GetCommandId() != kPendingAcknowledgeId) {
                break;
            }
            const uint16_t status = acknowledge->GetFlags();
            if (status & kStatusErrorBit) {
                // Set before the throw, so that the id is not remembered as unanswered.
                answered = true;
                throw AckException("Erroneous pending acknowledge packet received", status);
            }
            const PendingAcknowledge pending(acknowledge);
            acknowledge.reset();
            // The device's own time replaces the caller's timeout and counts from now.
            wait = pending.GetTemporaryTimeout();
            pendingTime += wait;
            // Both the number and the summed time of pending acknowledges are limited, as the lock
            // is held all the while. The request still counts as unanswered, since its real
            // acknowledge may follow.
            if (++pendingCount > kMaxPendingAcknowledges || pendingTime > kMaxPendingTime) {
                throw BaseException("Device kept the request pending too long.", GC_ERR_TIMEOUT);
            }
            deadline = Clock::now() + std::chrono::milliseconds(wait);
        }
        // No acknowledge means a time-out, a failed receive or an unknown id.
        if (!acknowledge) {
            continue;
        }

        answered = true;
        if (acknowledge->GetCommandId() != acknowledgeId) {
            throw BaseException("Unexpected acknowledge packet received.", GC_ERR_ERROR);
        }
        // Any acknowledge, an error one too, shows that the device is alive.
        NoteDeviceAlive(start);
        const uint16_t status = acknowledge->GetFlags();
        // An error status is the device's answer, so it is reported at once and not retried.
        if (status & kStatusErrorBit) {
            throw AckException("Device reported an error while executing a request", status);
        }
        return acknowledge;
    }
    // Reached when the last attempt timed out or got an acknowledge with an unknown id.
    throw BaseException("Error while executing a request.", GC_ERR_ERROR);
}

// Moves the heartbeat deadline to one period after the start of the request, 2000 ms with the
// initial period. Exchange calls it with the lock held.
void ControlChannel::NoteDeviceAlive(Clock::time_point requestStart)
{
    m_NoSuccessfulRequestYet = false;
    m_LastSuccessStart = requestStart;
    const Clock::time_point deadline = requestStart + std::chrono::milliseconds(m_HeartbeatPeriod);
    // A waiting thread has to be woken only if there was no deadline or the new one is earlier, as
    // after a shorter period was set; otherwise it would sleep past it.
    if (!m_HeartbeatDeadline || deadline < *m_HeartbeatDeadline) {
        m_Condition.NotifyAll();
    }
    m_HeartbeatDeadline = deadline;
}

void ControlChannel::RememberUnanswered(uint16_t requestId)
{
    m_UnansweredRequestIds.push_back(requestId);
    // The list is bounded: the oldest id is dropped, and a late acknowledge for it is then treated
    // as unknown.
    if (m_UnansweredRequestIds.size() > kRememberedUnansweredRequests) {
        m_UnansweredRequestIds.pop_front();
    }
}

// An entry is used up by the first acknowledge that matches it; a second one with the same id
// counts as unknown and makes Exchange reset the channel.
bool ControlChannel::ForgetUnanswered(uint16_t requestId)
{
    const auto found = std::find(m_UnansweredRequestIds.begin(), m_UnansweredRequestIds.end(), requestId);
    if (found == m_UnansweredRequestIds.end()) {
        return false;
    }
    m_UnansweredRequestIds.erase(found);
    return true;
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
