// The technology-agnostic bootstrap register map (ABRM) of a GenCP device at
// address 0, as the control channel reads and writes it, and the bits of its
// device capability and device configuration registers. Shared by the channel
// and the simulated devices of the tests.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_BOOTSTRAPREGISTERS_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_BOOTSTRAPREGISTERS_H

#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {
namespace BootstrapRegisters {

constexpr uint64_t kGenCPVersion = 0x0000;     // u32: major << 16 | minor
constexpr uint64_t kManufacturerName = 0x0004; // 64-byte strings
constexpr uint64_t kModelName = 0x0044;
constexpr uint64_t kFamilyName = 0x0084;
constexpr uint64_t kDeviceVersion = 0x00C4;
constexpr uint64_t kManufacturerInfo = 0x0104;
constexpr uint64_t kSerialNumber = 0x0144;
constexpr uint64_t kUserDefinedName = 0x0184;
constexpr uint64_t kDeviceCapability = 0x01C4;          // u64
constexpr uint64_t kMaximumDeviceResponseTime = 0x01CC; // u32, ms
constexpr uint64_t kManifestTableAddress = 0x01D0;      // u64
constexpr uint64_t kSBRMAddress = 0x01D8;               // u64
constexpr uint64_t kDeviceConfiguration = 0x01E0;       // u64
constexpr uint64_t kHeartbeatTimeout = 0x01E8;          // u32, ms
constexpr uint64_t kMessageChannelId = 0x01EC;          // u32
constexpr uint64_t kTimestamp = 0x01F0;                 // u64
constexpr uint64_t kTimestampLatch = 0x01F8;            // u32, write 1
constexpr uint64_t kTimestampIncrement = 0x01FC;        // u64
constexpr uint64_t kAccessPrivilege = 0x0204;           // u32
constexpr uint64_t kByteOrder = 0x020C;                 // u32: 0 or 0xFFFFFFFF

// Device capability bits.
constexpr uint64_t kCapabilityUserDefinedName = 1u << 0;
constexpr uint64_t kCapabilityAccessPrivilege = 1u << 1; // and heartbeat
constexpr uint64_t kCapabilityMessageChannel = 1u << 2;
constexpr uint64_t kCapabilityTimestamp = 1u << 3;
constexpr unsigned kCapabilityStringEncodingShift = 4; // 4 bits
constexpr uint64_t kCapabilityStringEncodingMask = 0xF;
constexpr uint64_t kCapabilityFamilyName = 1u << 8;
constexpr uint64_t kCapabilitySBRM = 1u << 9;
constexpr uint64_t kCapabilityByteOrderRegister = 1u << 10;
constexpr uint64_t kCapabilityWrittenLength = 1u << 11;

// String encodings of the capability register.
constexpr uint32_t kEncodingASCII = 0;
constexpr uint32_t kEncodingUTF8 = 1;
constexpr uint32_t kEncodingUTF16 = 2;

// Device configuration bits.
constexpr uint64_t kConfigurationHeartbeatEnable = 1u << 0;

// Access privilege register: bit 0 held; bits 1 and 2 must read 0.
constexpr uint32_t kAccessPrivilegeHeld = 1u << 0;
constexpr uint32_t kAccessPrivilegeReservedBits = 0x6;

} // namespace BootstrapRegisters
} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
