// GigE Vision Control Protocol: the packets the producer sends and accepts,
// as pure functions over byte buffers. Nothing here opens a socket or takes a
// lock; the producer, the test simulator and the tests share this code.
//
// Every multi-byte field on the wire is big-endian. Builders write a whole
// datagram into a caller buffer of at least kGvcpMaxDatagram bytes and return
// its length (0 when the arguments cannot form a valid command). Parsers check
// lengths against what was received before reading anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gige {

constexpr uint16_t kGvcpPort = 3956;
// Largest GVCP datagram: 576 bytes less the IP and UDP headers.
constexpr size_t kGvcpMaxDatagram = 548;
constexpr size_t kGvcpHeaderSize = 8;
constexpr uint8_t kGvcpKey = 0x42;

// Header flags.
constexpr uint8_t kFlagAckRequired = 0x01;
constexpr uint8_t kFlagDiscoveryBroadcastAck = 0x10;
constexpr uint8_t kFlagResendExtendedIds = 0x10;
constexpr uint8_t kFlagEventExtendedIds = 0x08;

// Command and acknowledge codes (GigE Vision names) and the vendor commands.
enum GvcpCode : uint16_t {
    kDiscoveryCmd = 0x0002,
    kDiscoveryAck = 0x0003,
    kForceIpCmd = 0x0004,
    kForceIpAck = 0x0005,
    kPacketResendCmd = 0x0040,
    kReadRegCmd = 0x0080,
    kReadRegAck = 0x0081,
    kWriteRegCmd = 0x0082,
    kWriteRegAck = 0x0083,
    kReadMemCmd = 0x0084,
    kReadMemAck = 0x0085,
    kWriteMemCmd = 0x0086,
    kWriteMemAck = 0x0087,
    kPendingAck = 0x0089,
    kEventCmd = 0x00C0,
    kEventAck = 0x00C1,
    kEventDataCmd = 0x00C2,
    kEventDataAck = 0x00C3,
    kReadIpConfigCmd = 0x9000,
    kReadIpConfigAck = 0x9001,
    kWriteIpConfigCmd = 0x9002,
    kWriteIpConfigAck = 0x9003,
    kMessageKeepAliveCmd = 0x9004,
};

// GVCP status codes the producer distinguishes.
enum GvcpStatus : uint16_t {
    kStatusSuccess = 0x0000,
    kStatusNotImplemented = 0x8001,
    kStatusInvalidParameter = 0x8002,
    kStatusInvalidAddress = 0x8003,
    kStatusWriteProtect = 0x8004,
    kStatusAccessDenied = 0x8006,
    kStatusBusy = 0x8007,
    kStatusNoMsg = 0x800B,
};

// Per-command limits that keep every command inside one datagram.
constexpr uint32_t kMaxReadRegCount = 135;
constexpr uint32_t kMaxWriteRegCount = 67;
constexpr uint32_t kMaxMemoryBytes = 512;
constexpr size_t kDiscoveryAckPayloadSize = 248;
constexpr size_t kForceIpPayloadSize = 56;
constexpr size_t kIpConfigBlockSize = 40;
constexpr size_t kMaxEventEntries = 33;

// ---- Byte order -------------------------------------------------------------
inline uint16_t ReadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t ReadBE32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void WriteBE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}
inline void WriteBE32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// ---- Headers ------------------------------------------------------------------
struct tGvcpCmdHeader {
    uint8_t key = kGvcpKey;
    uint8_t flags = 0;
    uint16_t command = 0;
    uint16_t length = 0;  // payload bytes after the header
    uint16_t requestId = 0;
};

struct tGvcpAckHeader {
    uint16_t status = 0;
    uint16_t answer = 0;
    uint16_t length = 0;  // payload bytes after the header
    uint16_t ackId = 0;
};

void WriteCmdHeader(uint8_t* out, const tGvcpCmdHeader& header);
void WriteAckHeader(uint8_t* out, const tGvcpAckHeader& header);
// False for fewer than 8 bytes or (commands) a wrong key.
bool ReadCmdHeader(const uint8_t* data, size_t size, tGvcpCmdHeader& header);
bool ReadAckHeader(const uint8_t* data, size_t size, tGvcpAckHeader& header);

// A received datagram: the largest GVCP datagram and the bytes that arrived.
struct tGvcpPacket {
    uint8_t data[kGvcpMaxDatagram];
    uint64_t size = 0;
};

// 0xFFFF is followed by 1; 0 is never produced by advancing.
void NextRequestId(uint16_t& id);

// ---- Commands the host sends ----------------------------------------------------
size_t BuildDiscoveryCmd(uint8_t* out, uint16_t requestId);
// count 1..135 addresses.
size_t BuildReadRegCmd(uint8_t* out, uint16_t requestId, const uint32_t* addresses, size_t count);
// count 1..67 pairs; values are 4 raw bytes each (already in device order).
size_t BuildWriteRegCmd(uint8_t* out, uint16_t requestId, const uint32_t* addresses, const uint8_t* rawValues,
                        size_t count);
// count: bytes wanted, a multiple of 4 from 4 to 512.
size_t BuildReadMemCmd(uint8_t* out, uint16_t requestId, uint32_t address, uint16_t count);
// n: 1..512 data bytes; the datagram carries n rounded up to 4 with zero padding.
size_t BuildWriteMemCmd(uint8_t* out, uint16_t requestId, uint32_t address, const uint8_t* data, size_t n);
// Standard form (24-bit packet ids, 16-bit block id) or extended form.
size_t BuildPacketResendCmd(uint8_t* out, uint16_t requestId, uint64_t blockId, uint32_t firstPacket,
                            uint32_t lastPacket, bool extendedIds);
size_t BuildMessageKeepAliveCmd(uint8_t* out);

// Bytes of a READMEM / WRITEMEM command for `remaining` bytes still to move.
inline uint32_t MemoryChunkSize(uint64_t remaining)
{
    const uint64_t rounded = (remaining + 3) & ~uint64_t(3);
    return rounded > kMaxMemoryBytes ? kMaxMemoryBytes : uint32_t(rounded);
}

// ---- Acknowledges the host reads ---------------------------------------------------
// How a datagram relates to the command in flight.
enum class AckVerdict {
    Ignore,   // too short, length field disagrees with what arrived, other id or other answer
    Pending,  // PENDING_ACK for the command in flight: wait `pendingMs` longer
    Answer,   // the expected acknowledge
};
struct AckCheck {
    AckVerdict verdict = AckVerdict::Ignore;
    tGvcpAckHeader header;
    uint16_t pendingMs = 0;
};
AckCheck CheckAck(const uint8_t* data, size_t size, uint16_t requestId, uint16_t expectedAnswer);

// READREG_ACK: copies the raw values of a checked acknowledge into `values`
// (4 bytes each). Exactly `count` values must be present; false otherwise,
// and nothing is written.
bool ReadRegAckValues(const uint8_t* data, size_t size, size_t count, uint8_t* values);
// WRITEREG_ACK / WRITEMEM_ACK: the 16-bit index; false for a wrong length.
bool ReadAckIndex(const uint8_t* data, size_t size, uint16_t& index);
// READMEM_ACK: the data must follow the requested address and be exactly
// `count` bytes; returns a pointer to it or null.
const uint8_t* ReadMemAckData(const uint8_t* data, size_t size, uint32_t address, uint16_t count);

// An acknowledge a device broadcast to the host's control port, as a packet
// socket hands it over: IPv4 header (no options), UDP header, GVCP.
struct tBroadcastAck
{
    uint32_t source = 0;     // IPv4 source address, network order
    uint16_t sourcePort = 0; // network order
    const uint8_t* data = nullptr;
    size_t size = 0; // as the UDP length tells
};
// True for a UDP datagram from port 3956 to 255.255.255.255:`port` (host
// order) whose UDP length holds a GVCP header and no more than arrived; never
// an IP fragment.
bool ReadBroadcastAck(const uint8_t* frame, size_t length, uint16_t port, tBroadcastAck& ack);

// DISCOVERY_ACK payload, host order.
struct tDiscoveryAck {
    uint16_t specMajor = 0, specMinor = 0;
    uint32_t deviceMode = 0;
    uint16_t macHigh = 0;
    uint32_t macLow = 0;
    uint32_t ipConfigOptions = 0, ipConfigCurrent = 0;
    uint32_t ipAddress = 0, subnetMask = 0, gateway = 0;  // host order
    char manufacturer[32] = {};
    char model[32] = {};
    char deviceVersion[32] = {};
    char manufacturerInfo[48] = {};
    char serialNumber[16] = {};
    char userDefinedName[16] = {};
};
// Exactly 248 payload bytes after a checked header; false otherwise.
bool ParseDiscoveryAck(const uint8_t* data, size_t size, tDiscoveryAck& ack);
size_t BuildDiscoveryAck(uint8_t* out, uint16_t ackId, const tDiscoveryAck& ack);

// ---- Message channel -----------------------------------------------------------------
// One entry of an EVENT command, in either form.
struct tGvcpEvent {
    uint16_t eventId = 0;
    uint16_t streamChannel = 0;
    uint64_t blockId = 0;
    uint64_t timestamp = 0;
};
struct tGvcpEventCmd {
    tGvcpCmdHeader header;
    bool extended = false;
    size_t count = 0;
    tGvcpEvent entries[kMaxEventEntries];
};
// The entry count comes from the bytes received; a datagram whose length
// field disagrees with what arrived is refused (false).
bool ParseEventCmd(const uint8_t* data, size_t size, tGvcpEventCmd& event);
size_t BuildEventCmd(uint8_t* out, uint16_t requestId, bool extended, const tGvcpEvent* entries, size_t count,
                     bool ackRequired);
// EVENT_ACK (status 0) or EVENTDATA_ACK (status NOT_IMPLEMENTED) for a received command.
size_t BuildEventAck(uint8_t* out, uint16_t command, uint16_t requestId);

// ---- Force IP and IP configuration --------------------------------------------------------
// Returns false for a mask that is not contiguous ones then zeros.
bool IsContiguousMask(uint32_t maskNetworkOrder);

// How long an unanswered Force IP keeps its state busy before it has failed.
constexpr uint32_t kForceIpLimitMs = 3000;

struct tForceIpRequest {
    // Idle: acknowledged, or none sent; busy: waiting for the acknowledge;
    // failed: none came within kForceIpLimitMs.
    enum : int32_t { kIdle = 0, kBusy = 1, kFailed = 2 };

    uint64_t mac = 0;              // six MAC bytes in wire order at bytes 2..7 of the value's image
    uint32_t ipAddress = 0;        // network order
    uint32_t subnetMask = 0;       // network order
    uint32_t gateway = 0;          // network order
    int32_t state = kIdle;
    uint16_t requestId = 1;

    bool SetMac(uint64_t value);
    bool SetIpAddress(uint32_t value);
    bool SetSubnetMask(uint32_t value);
    void SetGateway(uint32_t value) { gateway = value; }
    bool SetRequestId(uint16_t value);
    // True when the acknowledge answers this request.
    bool Matches(const tGvcpAckHeader& ack) const;
    // True when a FORCEIP_ACK without payload answers this request and came
    // from the camera: from the address it was forced to (network order) and
    // the GVCP port (host order). Any host can send the request id.
    bool AnsweredBy(const tGvcpAckHeader& ack, uint32_t sourceAddress, uint16_t sourcePort) const;
    // A request busy for kForceIpLimitMs has failed; true when it just did.
    bool Expire(double busyMs);
    // The state register's value: 1 busy, 0 idle. A failure is told by false
    // to every read until the next Force IP, so that no reader (another
    // thread, a node map) is told the command completed.
    bool ReadState(uint32_t* value) const;
};
size_t BuildForceIpCommand(uint8_t* out, const tForceIpRequest& request);
// MAC of a request built from the 16-bit and 32-bit halves.
uint64_t MacFromHalves(uint16_t high, uint32_t low);

// Vendor IP configuration block: offsets 8..39 stay big-endian.
struct tIpConfigBlock {
    uint8_t bytes[kIpConfigBlockSize] = {};
};
size_t BuildIpConfigCmd(uint8_t* out, uint16_t command, uint16_t requestId, uint16_t macHigh, uint32_t macLow,
                        const tIpConfigBlock* block);

// ---- Status codes, waits and texts --------------------------------------------------------
int32_t GvcpStatusToGenTL(uint16_t status);
// Time in ms to wait for an acknowledge of `command` within a batch of `count` entries.
uint32_t CommandWaitTime(uint32_t timeoutMs, uint16_t command, uint32_t count, uint16_t pendingMs);
// "DEV_%04X%08X": 17 bytes with the terminator.
void FormatDeviceId(char* out, uint16_t macHigh, uint32_t macLow);
// "%04X%08X": 13 bytes with the terminator.
void FormatMacText(char* out, uint16_t macHigh, uint32_t macLow);
// A fixed-size text field: "???" when empty, cut at its size when unterminated.
std::string FieldText(const char* field, size_t size);
// The user-defined name when set, else "maker model (id)".
std::string MakeDisplayName(const tDiscoveryAck* ack, const char* userDefinedName, size_t userDefinedNameSize,
                            const char* idText);

}  // namespace gige
