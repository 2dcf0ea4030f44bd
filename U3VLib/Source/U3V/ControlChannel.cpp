/*
 * Carries GenCP commands and acknowledges as prefixed packets over one OUT and one IN endpoint.
 * Create checks the endpoints and sets provisional limits from their packet sizes; Negotiate then
 * reads the device's own limits through this same channel and replaces them. SendPacket and
 * ReceivePacket each build a Transfer on the stack and leave the waiting to WaitForTransfer, which
 * does not return while the transfer still uses its buffer. Their deadlines combine configured
 * times with the link's byte rate. ReceivePacket also leaves a note for its next call about a
 * possible trailing zero-length packet, so receives must not overlap.
 */
#include "U3V/ControlChannel.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "U3V/TechnologyRegisters.h"
#include "U3V/Transfer.h"
#include "U3V/TransferSizing.h"

#include <algorithm>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/format.hpp>
#include <new>

namespace KPX {
namespace U3VLib {

using BaseException = KPX::TransportLayer::Base::Exception;
using GenCPPacket = KPX::TransportLayer::Base::GenCP::Packet;

namespace {

constexpr uint32_t kHeaderSize = static_cast<uint32_t>(PrefixedPacket::kHeaderSize);
constexpr uint32_t kMaxTransferLength = static_cast<uint32_t>(PrefixedPacket::kMaxTotalSize);
constexpr uint32_t kInitialSpeedCode = 1;

// Refuses lengths below the header because the unsigned subtraction would wrap to a huge limit. A
// length equal to the header gives 0.
uint64_t PayloadLimit(uint32_t transferLength)
{
    if (transferLength < kHeaderSize) {
        throw BaseException("Invalid packet size passed.", GC_ERR_INVALID_PARAMETER);
    }
    return transferLength - kHeaderSize;
}

// The codes are single bits, not a range: 4 is accepted, 3 and 6 are not.
bool IsKnownSpeedCode(uint32_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 8 || code == 16;
}

} // namespace

// The transfer lengths start at 0, so asking for a payload limit throws until Create has set them.
ControlChannel::ControlChannel(bool readOnly)
    : KPX::TransportLayer::Base::GenCP::ControlChannel(readOnly, 1),
      m_BytesPerSecond(KPX::U3VLib::GetBytesPerSecond(kInitialSpeedCode)), m_ExtraReceiveTime(0), m_SendTime(0),
      m_ReceiveBufferSize(0), m_MaxCommandTransferLength(0), m_MaxAcknowledgeTransferLength(0),
      m_SpeedCode(kInitialSpeedCode), m_ZeroLengthPacketMayFollow(false)
{
}

ControlChannel::~ControlChannel()
{
    // Has to happen here, not in the base destructor: by then the endpoint handlers are gone and
    // virtual calls no longer reach this class's SendPacket and ReceivePacket.
    ShutdownHeartbeat();
}

boost::shared_ptr<ControlChannel> ControlChannel::Create(const boost::shared_ptr<EndpointHandler>& input,
                                                         const boost::shared_ptr<EndpointHandler>& output,
                                                         int32_t extraReceiveTime, int32_t sendTime, bool readOnly)
{
    boost::shared_ptr<ControlChannel> channel(new (std::nothrow) ControlChannel(readOnly));
    if (!channel) {
        throw BaseException("Could not allocate control channel.", GC_ERR_ERROR);
    }
    if (!input) {
        throw BaseException("No input endpoint passed.", GC_ERR_INVALID_PARAMETER);
    }
    if (!output) {
        throw BaseException("No output endpoint passed.", GC_ERR_INVALID_PARAMETER);
    }
    if (input->GetDirection() != kDirectionIn) {
        throw BaseException("Input endpoint has an invalid transfer direction.", GC_ERR_INVALID_PARAMETER);
    }
    if (output->GetDirection() != kDirectionOut) {
        throw BaseException("Output endpoint has an invalid transfer direction.", GC_ERR_INVALID_PARAMETER);
    }
    if (input->GetTransferCount() < 1 || output->GetTransferCount() < 1) {
        throw BaseException("Invalid transfer count found.", GC_ERR_ERROR);
    }
    // Stored before the halt check, because Reset works through these members.
    channel->m_pInput = input;
    channel->m_pOutput = output;
    channel->m_ExtraReceiveTime = extraReceiveTime;
    channel->m_SendTime = sendTime;

    // One halted endpoint is enough to reset both, so that commands and acknowledges start again
    // together.
    if (input->IsHalted() || output->IsHalted()) {
        channel->Reset();
    }

    const int32_t outputPacketSize = output->GetMaxPacketSize();
    const int32_t inputPacketSize = input->GetMaxPacketSize();
    // The comparison is signed, so a negative packet size fails here instead of turning into a
    // huge unsigned value further down.
    if (outputPacketSize < int32_t(kHeaderSize)) {
        throw BaseException("Maximum output packet size too small for USB 3 Vision packets.", GC_ERR_ERROR);
    }
    if (inputPacketSize < int32_t(kHeaderSize)) {
        throw BaseException("Maximum input packet size too small for USB 3 Vision packets.", GC_ERR_ERROR);
    }
    // Enough for the reads of the negotiation itself.
    channel->m_MaxCommandTransferLength = std::min<uint32_t>(outputPacketSize, kMaxTransferLength);
    channel->m_MaxAcknowledgeTransferLength = std::min<uint32_t>(inputPacketSize, kMaxTransferLength);
    // A whole number of packets, so that the device cannot send a packet larger than the space
    // left in the buffer.
    channel->m_ReceiveBufferSize = RoundUpToMultiple(channel->m_MaxAcknowledgeTransferLength, inputPacketSize);
    channel->m_BytesPerSecond = KPX::U3VLib::GetBytesPerSecond(kInitialSpeedCode);
    // Must come last: its register reads already go through SendPacket and ReceivePacket and need
    // the handlers, limits and byte rate set above.
    channel->Negotiate();
    return channel;
}

// Collects the new values in locals and stores them together at the end. The reads in between
// still run with the provisional limits, and an exception leaves those unchanged.
void ControlChannel::Negotiate()
{
    const uint64_t sbrm = GetSBRMAddress();

    uint32_t command = ReadUInt32(sbrm + SBRM::kMaxCommandTransferLength);
    if (command == 0) {
        throw BaseException("Invalid maximum control command transfer length detected.", GC_ERR_ERROR);
    }
    // SendPacket puts a command into a single transfer, so the OUT handler's transfer size is a
    // limit too. A device value of 65536 with a handler limit of 16384 gives at most 16384.
    command = std::min<uint32_t>(command, static_cast<uint32_t>(m_pOutput->GetMaxTransferSize()));
    if (command > kMaxTransferLength) {
        command = kMaxTransferLength;
    } else if (command <= kHeaderSize) {
        // A length equal to the header is refused as well, since it would leave no room for
        // payload.
        throw BaseException("Could not set initial maximum command transfer length.", GC_ERR_ERROR);
    }

    const uint32_t acknowledge = ReadUInt32(sbrm + SBRM::kMaxAcknowledgeTransferLength);
    if (acknowledge == 0) {
        throw BaseException("Invalid maximum control acklowledge transfer length detected.", GC_ERR_ERROR);
    }
    // Not limited by the IN handler's transfer size: a long acknowledge
    // arrives in several chunks.
    if (acknowledge <= kHeaderSize || acknowledge > kMaxTransferLength) {
        // Unlike a command length that is too large, which is cut down, an acknowledge length out
        // of range is an error.
        throw BaseException("Could not set initial maximum acknowledge transfer length.", GC_ERR_ERROR);
    }
    // For example, an acknowledge length of 1000 with 512-byte packets needs a buffer of 1024.
    const uint32_t receiveBufferSize =
        RoundUpToMultiple(acknowledge, static_cast<uint32_t>(m_pInput->GetMaxPacketSize()));

    const uint32_t speed = ReadUInt32(sbrm + SBRM::kDeviceSpeed);
    if (!IsKnownSpeedCode(speed)) {
        throw BaseException("Invalid device speed found.", GC_ERR_ERROR);
    }

    // Nothing below can fail on a bad device value any more, so the limits, speed and buffer size
    // change as one set.
    m_MaxCommandTransferLength = command;
    m_MaxAcknowledgeTransferLength = acknowledge;
    m_ReceiveBufferSize = receiveBufferSize;
    m_SpeedCode = speed;
    m_BytesPerSecond = KPX::U3VLib::GetBytesPerSecond(speed);
}

// ---- Transport ------------------------------------------------------------

uint64_t ControlChannel::GetMaxCommandPayloadSize()
{
    return PayloadLimit(m_MaxCommandTransferLength);
}

uint64_t ControlChannel::GetMaxAcknowledgePayloadSize()
{
    return PayloadLimit(m_MaxAcknowledgeTransferLength);
}

// The size check comes before the header is added. The packet shares ownership of its buffer, and
// its type is the one SendPacket insists on.
boost::shared_ptr<GenCPPacket> ControlChannel::AllocatePacket(uint64_t payloadSize)
{
    if (payloadSize > PrefixedPacket::kMaxPayloadSize) {
        throw BaseException("Invalid payload size passed.", GC_ERR_INVALID_PARAMETER);
    }
    const boost::shared_array<uint8_t> buffer = PrefixedPacket::AllocateBuffer(payloadSize);
    if (!buffer) {
        throw BaseException("Could not allocate packet data.", GC_ERR_ERROR);
    }
    boost::shared_ptr<Packet> packet(new (std::nothrow) Packet(buffer, PrefixedPacket::kHeaderSize + payloadSize));
    if (!packet) {
        throw BaseException("Could not allocate packet.", GC_ERR_ERROR);
    }
    return packet;
}

// Based on UTC, so a switch to or from daylight saving time does not move a running deadline.
boost::posix_time::ptime ControlChannel::DeadlineIn(uint64_t milliseconds)
{
    return boost::posix_time::microsec_clock::universal_time() +
           boost::posix_time::microseconds(static_cast<int64_t>(milliseconds) * 1000);
}

// A negative configured time counts as 0. With a send time of 1000 and 2 ms for the bytes
// themselves, the limit is 1002 ms.
uint64_t ControlChannel::GetSendTimeLimit(uint64_t packetSize) const
{
    return uint64_t(std::max<int32_t>(m_SendTime, 0)) + GetTransferMilliseconds(packetSize, m_BytesPerSecond);
}

// The expected size excludes the header, so it is added here. A timeout of 500, 3 ms of transfer
// time and an extra time of 50 give 553 ms.
uint64_t ControlChannel::GetReceiveTimeLimit(uint32_t timeout, uint64_t expectedPayloadSize) const
{
    return uint64_t(timeout) + GetTransferMilliseconds(expectedPayloadSize + kHeaderSize, m_BytesPerSecond) +
           uint64_t(std::max<int32_t>(m_ExtraReceiveTime, 0));
}

// The return value says that a cancellation was requested, not that it took effect: the transfer
// may still complete normally just before it. Callers therefore look at the transfer's result as
// well.
bool ControlChannel::WaitForTransfer(Transfer& transfer, EndpointHandler& handler,
                                     const boost::posix_time::ptime& deadline)
{
    // Held across the loop; each wait gives it up completely, so the
    // completion still gets in.
    KPX::System::SharedMutexGuard guard(transfer.GetMutex());
    bool cancelled = false;
    while (!transfer.IsComplete()) {
        // Once cancelled, the wait has no deadline. The old one has already passed, so using it
        // again would only repeat the cancellation in a tight loop.
        if (cancelled) {
            transfer.Wait();
        } else if (!transfer.WaitUntil(deadline)) {
            // A time-out never abandons the transfer: its buffer stays in use
            // until the cancellation has come back.
            handler.CancelTransfers();
            cancelled = true;
        }
    }
    return cancelled;
}

void ControlChannel::SendPacket(const boost::shared_ptr<GenCPPacket>& packet)
{
    // Null for an empty pointer and for packets of another GenCP transport, so both are refused
    // here.
    Packet* const own = dynamic_cast<Packet*>(packet.get());
    if (!own) {
        throw BaseException("Incompatible packet passed.", GC_ERR_INVALID_PARAMETER);
    }
    if (own->GetTotalSize() > m_MaxCommandTransferLength) {
        throw BaseException("Packet too large to be sent.", GC_ERR_INVALID_PARAMETER);
    }
    if (!own->GetBuffer()) {
        throw BaseException("Could not access packet data.", GC_ERR_INVALID_PARAMETER);
    }
    // Stamped on every send, so callers need not set the prefix themselves.
    own->SetPrefix(kControlPrefix);
    const int32_t size = static_cast<int32_t>(own->GetTotalSize());
    // The transfer points into the packet's buffer without a copy made here; the packet stays
    // referenced by the caller until the wait below has ended.
    Transfer transfer(m_pOutput, own->GetBuffer().get(), size);
    const bool cancelled = WaitForTransfer(transfer, *m_pOutput, DeadlineIn(GetSendTimeLimit(size)));
    const TransferResult result = transfer.GetResult();
    if (result != TransferResult::Completed) {
        // Only a cancellation requested by this call's deadline is a timeout. One that came from
        // elsewhere is reported as a general error, and a transfer that completed in spite of the
        // cancellation counts as sent.
        if (result == TransferResult::Cancelled && cancelled) {
            throw BaseException("Timeout while sending packet.", GC_ERR_TIMEOUT);
        }
        throw BaseException(
            (boost::format("Could not send packet (Transfer result: %1%).") % static_cast<int32_t>(result)).str(),
            GC_ERR_ERROR);
    }
    // A completed transfer may still have moved fewer bytes, and a partly sent command is treated
    // as a failure.
    if (transfer.GetActualLength() != size) {
        throw BaseException((boost::format("Invalid amount of data sent (Packet size: %1% Sent: %2%).") % size %
                             transfer.GetActualLength())
                                .str(),
                            GC_ERR_ERROR);
    }
}

boost::shared_ptr<GenCPPacket> ControlChannel::ReceivePacket(uint32_t timeout, uint64_t expectedPayloadSize)
{
    // One deadline covers the whole acknowledge; further chunks do not extend it.
    const boost::posix_time::ptime deadline = DeadlineIn(GetReceiveTimeLimit(timeout, expectedPayloadSize));
    const uint32_t bufferSize = m_ReceiveBufferSize;
    boost::shared_array<uint8_t> buffer(new (std::nothrow) uint8_t[bufferSize]);
    if (!buffer) {
        throw BaseException("Could not allocate packet data.", GC_ERR_ERROR);
    }
    const uint32_t maxTransferSize = static_cast<uint32_t>(std::max<int32_t>(m_pInput->GetMaxTransferSize(), 0));
    // Taken and cleared at once, so the note is used by one receive only, even if that receive
    // fails or times out.
    bool passOverZeroLengthPacket = m_ZeroLengthPacketMayFollow;
    m_ZeroLengthPacketMayFollow = false;
    uint32_t offset = 0;
    uint64_t received = 0;
    // Fills the buffer chunk by chunk. With a 2048-byte buffer and 1024-byte transfers, a full
    // first chunk moves the offset to 1024, and a second one of 300 bytes ends the packet at 1324.
    while (offset < bufferSize) {
        const uint32_t chunk = std::min(maxTransferSize, bufferSize - offset);
        Transfer transfer(m_pInput, buffer.get() + offset, static_cast<int32_t>(chunk));
        const bool cancelled = WaitForTransfer(transfer, *m_pInput, deadline);
        const TransferResult result = transfer.GetResult();
        if (result == TransferResult::Cancelled && cancelled) {
            // Chunks received before the deadline are dropped with the buffer.
            return boost::shared_ptr<GenCPPacket>();
        }
        if (result != TransferResult::Completed) {
            throw BaseException((boost::format("Could not receive packet (Transfer result: %1%).") %
                                 static_cast<int32_t>(result))
                                    .str(),
                                GC_ERR_ERROR);
        }
        const int32_t actual = transfer.GetActualLength();
        // Checked before the count is used, because the offset and the total rely on it staying
        // within the chunk.
        if (actual < 0 || uint32_t(actual) > chunk) {
            throw BaseException("Invalid size transferred received.", GC_ERR_ERROR);
        }
        if (actual == 0 && passOverZeroLengthPacket) {
            // The end of the acknowledge before, not one of its own.
            passOverZeroLengthPacket = false;
            // The offset has not moved, so the same chunk is requested again under the same
            // deadline.
            continue;
        }
        // Only the first transfer can belong to the previous acknowledge; a later empty one ends
        // this packet.
        passOverZeroLengthPacket = false;
        received += uint32_t(actual);
        // The buffer is rounded up to whole packets, so data can fit into it and still exceed the
        // negotiated length.
        if (received > m_MaxAcknowledgeTransferLength) {
            throw BaseException("Maximum device acknowledge transfer size exceeded.", GC_ERR_ERROR);
        }
        // A short transfer ends the packet.
        if (uint32_t(actual) < maxTransferSize) {
            // The comparison above uses the largest transfer, not the chunk, so a filled last
            // chunk also ends the loop. With a 1024-byte buffer and a larger transfer limit, 1024
            // bytes set the note for the next receive, while 60 bytes clear it.
            m_ZeroLengthPacketMayFollow = uint32_t(actual) == chunk;
            break;
        }
        offset += chunk;
        // So does the length its header states: an acknowledge that ends
        // with a full transfer need not be followed by anything.
        m_ZeroLengthPacketMayFollow = true;
        // The stated length is read only once a whole header with the right prefix has arrived.
        if (received >= kHeaderSize && PrefixedPacket::HasPrefix(buffer.get(), received, kControlPrefix)) {
            const uint64_t stated = PrefixedPacket::StatedTotalSize(buffer.get());
            // Without this, an acknowledge of exactly 1024 bytes over 1024-byte transfers would
            // wait for data that need not come, and end as a timeout.
            if (received >= stated) {
                break;
            }
            // Fails at once instead of collecting chunks of a packet that could not be accepted
            // anyway.
            if (stated > m_MaxAcknowledgeTransferLength) {
                throw BaseException("Maximum device acknowledge transfer size exceeded.", GC_ERR_ERROR);
            }
        }
    }
    // Guards the header access below; an empty transfer that was not passed over ends up here with
    // 0 bytes.
    if (received < PrefixedPacket::kHeaderSize || received > PrefixedPacket::kMaxTotalSize) {
        throw BaseException("Invalid amount of data received for packet.", GC_ERR_ERROR);
    }
    // The packet's size is the number of bytes received, which can be less than the buffer it
    // shares.
    boost::shared_ptr<Packet> packet(new (std::nothrow) Packet(buffer, received));
    if (!packet) {
        throw BaseException("Could not allocate packet.", GC_ERR_ERROR);
    }
    // Needed although the loop looks at the prefix too: a packet that ends with a short transfer
    // never gets to that check.
    if (packet->GetPrefix() != kControlPrefix) {
        throw BaseException("Received data didn't contain the prefix \"U3VC\".", GC_ERR_ERROR);
    }
    return packet;
}

// Both endpoints are halted before either is cleared, so neither direction resumes while the other
// is still in its old state.
void ControlChannel::Reset()
{
    m_pInput->SetHalt();
    m_pOutput->SetHalt();
    m_pInput->ClearHalt();
    m_pOutput->ClearHalt();
}

void ControlChannel::GetManifestEntry(uint64_t index, KPX::Tools::Version& fileVersion,
                                      KPX::Tools::Version& schemaVersion, int& fileType, uint64_t& address,
                                      uint64_t& size, std::vector<uint8_t>& sha1)
{
    // The base writes into locals, so the caller's arguments stay untouched when it throws or the
    // hash is refused.
    KPX::Tools::Version file;
    KPX::Tools::Version schema;
    int type = 0;
    uint64_t fileAddress = 0;
    uint64_t fileSize = 0;
    std::vector<uint8_t> hash;
    // The qualified name calls the base version directly; an unqualified call would come back to
    // this override.
    KPX::TransportLayer::Base::GenCP::ControlChannel::GetManifestEntry(index, file, schema, type, fileAddress,
                                                                       fileSize, hash);
    // A SHA-1 hash is 20 bytes long, so a missing one fails here as well.
    if (hash.size() != 20) {
        throw BaseException("Invalid SHA1 hash detected.", GC_ERR_ERROR);
    }
    fileVersion = file;
    schemaVersion = schema;
    fileType = type;
    address = fileAddress;
    size = fileSize;
    sha1 = hash;
}

bool ControlChannel::NeedsByteSwap()
{
    // USB3 Vision registers are little-endian, so a little-endian host can use the values as they
    // arrive.
    return false;
}

// ---- Negotiated values ------------------------------------------------------

uint32_t ControlChannel::GetMaxCommandTransferLength() const
{
    return m_MaxCommandTransferLength;
}

uint32_t ControlChannel::GetMaxAcknowledgeTransferLength() const
{
    return m_MaxAcknowledgeTransferLength;
}

uint32_t ControlChannel::GetReceiveBufferSize() const
{
    // At least the acknowledge length, and a multiple of the IN endpoint's packet size.
    return m_ReceiveBufferSize;
}

uint64_t ControlChannel::GetBytesPerSecond() const
{
    // Always derived from the speed code, and the basis of the send and receive time limits.
    return m_BytesPerSecond;
}

uint32_t ControlChannel::GetSpeedCode() const
{
    return m_SpeedCode;
}

} // namespace U3VLib
} // namespace KPX
