// The transport-independent GenCP control channel: memory reads and writes as
// numbered requests with acknowledges, the bootstrap registers and manifest
// table of a GenCP device, and the heartbeat that keeps its access privilege.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_CONTROLCHANNEL_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_CONTROLCHANNEL_H

#include "GenCP/Packet.h"
#include "KPX/System/Condition.h"
#include "KPX/System/Lockable.h"
#include "KPX/System/Mutex.h"
#include "KPX/Tools/Version.h"

#include <array>
#include <boost/shared_ptr.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

// Abstract over the packet transport: a derived class allocates, sends and
// receives packets, resets its transport and tells the size limits and the
// byte order; everything else lives here. A derived class gets GetMutex from
// KPX::Tools::BasicLockable<ControlChannel>; the transactions use a lock of
// their own (the channel lock).
//
// Thread-safe: any thread may call it. One request (with its attempts and
// pending acknowledges) runs at a time under the recursive channel lock; a
// multi-block read or write takes it once per block. Failures are thrown as
// KPX::TransportLayer::Base::Exception with a GenTL code, error acknowledges
// as AckException.
//
// A derived class must call ShutdownHeartbeat() first in its destructor: the
// heartbeat thread talks to the device through the transport, which is gone
// once this base's destructor runs.
class ControlChannel : public virtual KPX::System::Lockable
{
public:
    // Typed views over packets (ControlChannelViews.h).
    class ReadMemoryCommand;
    class WriteMemoryCommand;
    class ReadMemoryAcknowledge;
    template <bool WithWrittenLength> class WriteMemoryAcknowledge;
    class PendingAcknowledge;

    // A device may keep a request pending, but not forever while the channel
    // lock is held: after this many pending acknowledges to one send, or once
    // their announced times add up to more than this, the request fails with
    // GC_ERR_TIMEOUT.
    static constexpr unsigned kMaxPendingAcknowledges = 64;
    static constexpr uint64_t kMaxPendingTime = 300000; // ms

    // Requests that ended without their acknowledge are remembered by id, so
    // that an acknowledge arriving late for one of them is dropped instead of
    // failing a later request.
    static constexpr size_t kRememberedUnansweredRequests = 16;

    // The manifest table's entry count comes from the device; a table larger
    // than this is refused.
    static constexpr uint64_t kMaxManifestEntries = 64;

    static constexpr uint64_t kStringRegisterSize = 64;
    static constexpr uint64_t kManifestEntrySize = 64;
    static constexpr uint16_t kMaxBlockLength = 0xFFFF;

    ControlChannel(bool readOnly, uint64_t attemptsPerRequest);
    virtual ~ControlChannel();

    // ---- Transport, supplied by the derived class ------------------------
    virtual uint64_t GetMaxCommandPayloadSize() = 0;
    virtual uint64_t GetMaxAcknowledgePayloadSize() = 0;
    // A new zero-filled packet whose header length field is payloadSize.
    virtual boost::shared_ptr<Packet> AllocatePacket(uint64_t payloadSize) = 0;
    // Sends one command; throws on failure.
    virtual void SendPacket(const boost::shared_ptr<Packet>& packet) = 0;
    // One acknowledge, or an empty pointer when none arrived within timeout
    // (ms); throws on other failures.
    virtual boost::shared_ptr<Packet> ReceivePacket(uint32_t timeout, uint64_t expectedPayloadSize) = 0;
    // Brings the transport back to a clean state after a failed exchange.
    virtual void Reset() = 0;
    // Decodes manifest entry `index` (reads the table on first use). sha1 is
    // empty when the device gives no digest.
    virtual void GetManifestEntry(uint64_t index, KPX::Tools::Version& fileVersion,
                                  KPX::Tools::Version& schemaVersion, int& fileType, uint64_t& address,
                                  uint64_t& size, std::vector<uint8_t>& sha1);
    virtual bool NeedsByteSwap() = 0;

    bool IsReadOnly() const;

    // ---- Memory access ----------------------------------------------------
    // The forms without a time-out (ms) use the device's maximum response
    // time. Reads are split by the maximum acknowledge payload, writes by the
    // maximum command payload; a failing block ends the call and the blocks
    // before it stay done.
    void ReadMemory(uint64_t address, void* buffer, uint64_t size);
    void ReadMemory(uint64_t address, void* buffer, uint64_t size, uint32_t timeout);
    void WriteMemory(uint64_t address, const void* data, uint64_t size);
    void WriteMemory(uint64_t address, const void* data, uint64_t size, uint32_t timeout);
    uint32_t ReadUInt32(uint64_t address);
    uint64_t ReadUInt64(uint64_t address);
    void WriteUInt32(uint64_t address, uint32_t value);
    void WriteUInt64(uint64_t address, uint64_t value);

    // New command packets (their views hold them).
    boost::shared_ptr<ReadMemoryCommand> CreateReadMemoryCommand();
    boost::shared_ptr<WriteMemoryCommand> CreateWriteMemoryCommand(uint64_t dataSize);

    // One request: sends the command and returns the view of its
    // acknowledge. Acknowledge is ReadMemoryAcknowledge,
    // WriteMemoryAcknowledge<false> or WriteMemoryAcknowledge<true>.
    template <class Acknowledge>
    boost::shared_ptr<Acknowledge> ExecuteRequest(const boost::shared_ptr<Packet>& command, uint32_t timeout,
                                                  uint64_t expectedPayloadSize);

    // ---- Bootstrap registers (values marked "stored" are read once) -------
    KPX::Tools::Version GetGenCPVersion(); // stored
    std::string GetManufacturerName();     // stored
    std::string GetModelName();            // stored
    std::string GetFamilyName();           // stored
    std::string GetDeviceVersion();        // stored
    std::string GetManufacturerInfo();     // stored
    std::string GetSerialNumber();         // stored
    std::string GetUserDefinedName();
    void SetUserDefinedName(const std::string& name);
    // 64-byte string registers in the device's encoding; texts are UTF-8.
    std::string ReadStringRegister(uint64_t address);
    void WriteStringRegister(uint64_t address, uint64_t length, const std::string& text);

    void ReadDeviceCapability(); // stored
    bool IsUserDefinedNameSupported();
    bool IsAccessPrivilegeSupported();
    bool IsMessageChannelSupported();
    bool IsTimestampSupported();
    uint32_t GetStringEncoding(); // 0 ASCII, 1 UTF-8, 2 UTF-16
    bool IsFamilyNameSupported();
    bool IsSBRMSupported();
    bool IsByteOrderRegisterSupported();
    bool IsWrittenLengthSupported();

    uint32_t GetMaximumDeviceResponseTime(); // stored, ms
    uint64_t GetManifestTableAddress();      // stored
    uint64_t GetSBRMAddress();               // stored
    uint32_t GetByteOrder();                 // stored
    uint64_t GetTimestamp();
    uint64_t GetTimestampIncrement();
    void LatchTimestamp();
    uint32_t GetMessageChannelId();
    void SetMessageChannelId(uint32_t id);
    uint64_t GetDeviceConfiguration();
    void SetDeviceConfiguration(uint64_t configuration);
    uint64_t GetManifestEntryCount(); // table stored

    // ---- Access privilege and heartbeat -----------------------------------
    // All need a writable channel whose device supports the access privilege.
    uint32_t GetAccessPrivilege();
    void SetAccessPrivilege(uint32_t value);
    uint32_t GetHeartbeatTimeout();
    void SetHeartbeatTimeout(uint32_t timeout);
    // The heartbeat thread reads the privilege whenever the channel has been
    // silent for the heartbeat period; a lost privilege clears the connected
    // flag, after which every request fails until StopHeartbeat.
    void StartHeartbeat();
    void StopHeartbeat();
    void PauseHeartbeat();
    void ResumeHeartbeat();
    bool IsHeartbeatStopped();
    bool IsHeartbeatPaused();
    uint32_t GetHeartbeatPeriod();
    void SetHeartbeatPeriod(uint32_t period);

protected:
    // Stops a running heartbeat (giving the privilege back) and waits for its
    // thread. For the derived class's destructor; harmless when none runs.
    void ShutdownHeartbeat();

private:
    using Clock = std::chrono::steady_clock;

    struct DeviceCapability
    {
        bool userDefinedName;
        bool accessPrivilege;
        bool messageChannel;
        bool timestamp;
        uint32_t stringEncoding;
        bool familyName;
        bool sbrm;
        bool byteOrderRegister;
        bool writtenLength;
    };

    enum HeartbeatState : uint32_t { kStopped = 0, kRunning = 1, kStopping = 2, kPaused = 3 };

    void ReadBlock(uint64_t address, uint8_t* buffer, uint64_t length, uint32_t timeout);
    void WriteBlock(uint64_t address, const uint8_t* data, uint64_t length, uint32_t timeout);
    boost::shared_ptr<Packet> Exchange(const boost::shared_ptr<Packet>& command, uint32_t timeout,
                                       uint64_t expectedPayloadSize, uint16_t acknowledgeId);
    void NoteDeviceAlive(Clock::time_point requestStart);
    void RememberUnanswered(uint16_t requestId);
    bool ForgetUnanswered(uint16_t requestId);

    const DeviceCapability& Capability();
    std::string StoredString(std::optional<std::string>& slot, uint64_t address);
    const std::vector<std::array<uint8_t, 64>>& ManifestTable();

    void RequireAccessPrivilege();
    void SetDeviceHeartbeatEnable(bool enable);
    void UndoAccessPrivilege();
    void UndoDeviceHeartbeatEnable();
    void StopHeartbeatThread();
    void HeartbeatLoop(boost::shared_ptr<KPX::System::Mutex> lock);

    const bool m_ReadOnly;
    const uint64_t m_AttemptsPerRequest;

    // protects: everything below (the channel lock; recursive)
    boost::shared_ptr<KPX::System::Mutex> m_pLock;
    // Waited on by the heartbeat thread and by whoever stops it.
    KPX::System::Condition m_Condition;

    uint16_t m_NextRequestId;
    bool m_LastSendSucceeded;
    bool m_Connected;
    std::deque<uint16_t> m_UnansweredRequestIds;

    bool m_NoSuccessfulRequestYet;
    Clock::time_point m_LastSuccessStart;
    std::optional<Clock::time_point> m_HeartbeatDeadline;
    uint32_t m_HeartbeatPeriod;
    uint32_t m_HeartbeatState;
    bool m_ThreadAlive;

    std::optional<KPX::Tools::Version> m_GenCPVersion;
    std::optional<std::string> m_ManufacturerName;
    std::optional<std::string> m_ModelName;
    std::optional<std::string> m_FamilyName;
    std::optional<std::string> m_DeviceVersion;
    std::optional<std::string> m_ManufacturerInfo;
    std::optional<std::string> m_SerialNumber;
    std::optional<DeviceCapability> m_Capability;
    std::optional<uint32_t> m_MaximumDeviceResponseTime;
    std::optional<uint64_t> m_ManifestTableAddress;
    std::optional<uint64_t> m_SBRMAddress;
    std::optional<uint32_t> m_ByteOrder;
    std::optional<std::vector<std::array<uint8_t, 64>>> m_ManifestTable;
};

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
