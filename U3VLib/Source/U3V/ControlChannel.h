// The GenCP control channel of a USB3 Vision device: "U3VC" packets over the
// control OUT (commands) and IN (acknowledges) bulk endpoints, the transfer
// lengths and link speed negotiated from the SBRM, and the SBRM, SIRM and
// EIRM helpers that the event and stream channels and the device opening use.
#ifndef KPX_U3VLIB_CONTROLCHANNEL_H
#define KPX_U3VLIB_CONTROLCHANNEL_H

#include "GenCP/ControlChannel.h"
#include "KPX/Tools/BasicLockable.h"
#include "U3V/EndpointHandler.h"
#include "U3V/PrefixedPacket.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <optional>

namespace KPX {
namespace U3VLib {

class Transfer;

// Thread-safe. The GenCP base serialises the transactions, so at most one
// transfer is in flight on each control endpoint. GetMutex is the channel's
// lock for callers that need several calls in a row (the event channel holds
// it around SetEventEnable); the register caches are filled under it.
// Failures throw KPX::TransportLayer::Base::Exception with a GenTL code, or
// the exceptions of the endpoint handlers underneath.
class ControlChannel : public virtual KPX::Tools::BasicLockable<KPX::TransportLayer::Base::GenCP::ControlChannel>
{
public:
    class Packet : public PrefixedPacket
    {
    public:
        using PrefixedPacket::PrefixedPacket;
    };

    struct StreamInterfaceInfo
    {
        uint8_t payloadSizeAlignmentExponent;
        uint32_t requiredLeaderSize;
        uint32_t requiredTrailerSize;
    };

    // Checks both handlers, resets halted endpoints and negotiates the
    // transfer lengths and the link speed with the device. The times (ms) are
    // the base of every send limit and the addition to every receive limit.
    static boost::shared_ptr<ControlChannel> Create(const boost::shared_ptr<EndpointHandler>& input,
                                                    const boost::shared_ptr<EndpointHandler>& output,
                                                    int32_t extraReceiveTime, int32_t sendTime, bool readOnly);
    ~ControlChannel() override;

    uint64_t GetMaxCommandPayloadSize() override;
    uint64_t GetMaxAcknowledgePayloadSize() override;
    boost::shared_ptr<KPX::TransportLayer::Base::GenCP::Packet> AllocatePacket(uint64_t payloadSize) override;
    void SendPacket(const boost::shared_ptr<KPX::TransportLayer::Base::GenCP::Packet>& packet) override;
    // An acknowledge ends with a short transfer, with a full receive buffer
    // or once it holds the length its header states. Empty when the deadline
    // passed; returns only once the cancelled transfer has completed.
    boost::shared_ptr<KPX::TransportLayer::Base::GenCP::Packet> ReceivePacket(uint32_t timeout,
                                                                              uint64_t expectedPayloadSize) override;
    // Halts and un-halts both endpoints.
    void Reset() override;
    // As the base, but an entry without its SHA-1 hash is refused.
    void GetManifestEntry(uint64_t index, KPX::Tools::Version& fileVersion, KPX::Tools::Version& schemaVersion,
                          int& fileType, uint64_t& address, uint64_t& size, std::vector<uint8_t>& sha1) override;
    bool NeedsByteSwap() override;

    // ---- Negotiated values ----------------------------------------------
    uint32_t GetMaxCommandTransferLength() const;
    uint32_t GetMaxAcknowledgeTransferLength() const;
    uint32_t GetReceiveBufferSize() const;
    uint64_t GetBytesPerSecond() const;
    uint32_t GetSpeedCode() const;
    // Limits in ms of one send of packetSize bytes and one receive.
    uint64_t GetSendTimeLimit(uint64_t packetSize) const;
    uint64_t GetReceiveTimeLimit(uint32_t timeout, uint64_t expectedPayloadSize) const;

    // ---- Register helpers (values read once, then kept) -----------------
    void ReadCapabilities();
    bool IsSIRMAvailable();
    bool IsEIRMAvailable();
    bool IsIIDC2Available();
    uint32_t GetStreamChannelCount();
    uint64_t GetSIRMAddress(uint32_t index);
    uint64_t GetEIRMAddress();
    uint32_t GetEIRMLength();
    void SetStreamEnable(uint32_t index, bool enable);
    void SetEventEnable(uint32_t index, bool enable);
    StreamInterfaceInfo GetStreamInterfaceInfo(uint32_t index);
    // The maximum event transfer length read for event interface index, kept
    // for the event channels made on this control channel.
    std::optional<uint32_t> GetStoredEventTransferLength(uint32_t index);
    void StoreEventTransferLength(uint32_t index, uint32_t length);

private:
    ControlChannel(bool readOnly);

    // Waits for transfer until the deadline, then cancels the endpoint and
    // waits for the completion that brings. True when this call cancelled.
    static bool WaitForTransfer(Transfer& transfer, EndpointHandler& handler,
                                const boost::posix_time::ptime& deadline);
    static boost::posix_time::ptime DeadlineIn(uint64_t milliseconds);
    void Negotiate();
    void SetInterfaceEnable(uint64_t controlAddress, bool enable);
    bool HasCapability(uint64_t bit);
    // -1003 with the text missing when the SBRM capability bit is clear.
    void RequireCapability(uint64_t bit, const char* missing);

    boost::shared_ptr<EndpointHandler> m_pInput;
    boost::shared_ptr<EndpointHandler> m_pOutput;
    uint64_t m_BytesPerSecond;
    int32_t m_ExtraReceiveTime;
    int32_t m_SendTime;
    uint32_t m_ReceiveBufferSize;
    uint32_t m_MaxCommandTransferLength;
    uint32_t m_MaxAcknowledgeTransferLength;
    uint32_t m_SpeedCode;
    // The last acknowledge ended on a full transfer, so the device may still
    // send the zero-length packet that ends it; the next receive passes over
    // one. Used by ReceivePacket only, which the GenCP layer serialises.
    bool m_ZeroLengthPacketMayFollow;

    // Filled once under GetMutex.
    std::optional<uint64_t> m_Capability;
    std::optional<uint32_t> m_StreamChannelCount;
    std::optional<uint64_t> m_SIRMAddress;
    std::optional<uint32_t> m_SIRMLength;
    std::optional<uint64_t> m_EIRMAddress;
    std::optional<uint32_t> m_EIRMLength;
    std::map<uint32_t, StreamInterfaceInfo> m_StreamInterfaceInfos;
    std::map<uint32_t, uint32_t> m_EventTransferLengths;
};

} // namespace U3VLib
} // namespace KPX

#endif
