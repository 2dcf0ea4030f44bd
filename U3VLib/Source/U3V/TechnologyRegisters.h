// The USB3 Vision register maps behind the GenCP bootstrap registers: the
// technology-specific bootstrap registers (SBRM), a stream interface (SIRM)
// and an event interface (EIRM), as offsets from their base addresses.
#ifndef KPX_U3VLIB_TECHNOLOGYREGISTERS_H
#define KPX_U3VLIB_TECHNOLOGYREGISTERS_H

#include <cstdint>

namespace KPX {
namespace U3VLib {
namespace SBRM {
constexpr uint64_t kCapability = 0x04;                    // u64
constexpr uint64_t kMaxCommandTransferLength = 0x14;      // u32
constexpr uint64_t kMaxAcknowledgeTransferLength = 0x18;  // u32
constexpr uint64_t kStreamChannelCount = 0x1C;            // u32
constexpr uint64_t kSIRMAddress = 0x20;                   // u64
constexpr uint64_t kSIRMLength = 0x28;                    // u32
constexpr uint64_t kEIRMAddress = 0x2C;                   // u64
constexpr uint64_t kEIRMLength = 0x34;                    // u32
constexpr uint64_t kDeviceSpeed = 0x40;                   // u32

constexpr uint64_t kCapabilitySIRM = 1u << 0;
constexpr uint64_t kCapabilityEIRM = 1u << 1;
constexpr uint64_t kCapabilityIIDC2 = 1u << 2;
} // namespace SBRM

namespace SIRM {
constexpr uint64_t kInfo = 0x00;    // u32; bits 24 to 31: payload size alignment exponent
constexpr uint64_t kControl = 0x04; // u32; bit 0: stream enable
constexpr uint64_t kRequiredLeaderSize = 0x10;
constexpr uint64_t kRequiredTrailerSize = 0x14;
constexpr unsigned kAlignmentShift = 24;
constexpr uint64_t kRequiredPayloadSize = 0x08;        // u64
constexpr uint64_t kMaxLeaderSize = 0x18;              // u32
constexpr uint64_t kPayloadTransferSize = 0x1C;        // u32
constexpr uint64_t kPayloadTransferCount = 0x20;       // u32
constexpr uint64_t kPayloadFinalTransfer1Size = 0x24;  // u32
constexpr uint64_t kPayloadFinalTransfer2Size = 0x28;  // u32
constexpr uint64_t kMaxTrailerSize = 0x2C;             // u32
} // namespace SIRM

namespace EIRM {
constexpr uint64_t kControl = 0x00;                 // u32; bit 0: event enable
constexpr uint64_t kMaxEventTransferLength = 0x04;  // u32
} // namespace EIRM

// Bit 0 of the stream and event interface control registers.
constexpr uint32_t kInterfaceEnable = 1u << 0;

} // namespace U3VLib
} // namespace KPX

#endif
