// Where the producer's modules serve the registers of their built-in
// descriptions: declared once for the module builders and the tests.
#pragma once

#include <cstddef>
#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace USB {

// Lays out four fixed address tables, one per module kind, that pair a description node with the
// place, size, type and access of its register. Each table is wrapped in a map that adds the port
// name, so a builder or a test can walk the slots of a module without knowing its array's size.
// Everything is constexpr, so there is no start-up order to keep. A changed address or length must
// be matched in the description text that names the same node.
struct ModuleRegisterSlot
{
    const char* node;       // the description's node, or its Comment for the StructReg
    // Counts within one module's port only, so modules reuse addresses: 0x01000000 is TLVendorName
    // on the system and StreamID on the data stream.
    std::uint64_t address;
    std::uint64_t length;   // never shorter than the node's Length
    bool text;              // a StringReg; otherwise a little-endian number
    bool writable;          // RW in the description, else RO
};

// Borrows its pointers and frees nothing; the slots must outlive the map, as the namespace-scope
// arrays below do.
struct ModuleRegisterMap
{
    const char* portName;
    const ModuleRegisterSlot* slots;
    std::size_t count;
};

// The vendor and model names are served 128 bytes long behind nodes of 64.
constexpr ModuleRegisterSlot kSystemRegisters[] = {
    {"TLVendorName", 0x01000000, 128, true, false},
    {"TLModelName", 0x01010000, 128, true, false},
    {"TLID", 0x01020000, 256, true, false},
    {"TLDisplayName", 0x01030000, 256, true, false},
    {"TLVersion", 0x01040000, 16, true, false},
    {"TLPath", 0x01050000, 1024, true, false},
    {"GenTLVersionMajor", 0x01070000, 4, false, false},
    {"GenTLVersionMinor", 0x01080000, 4, false, false},
    {"InterfaceCount", 0x01090000, 4, false, false},
    {"InterfaceSelectorReg", 0x010A0000, 4, false, true},
    {"InterfaceUpdateListReg", 0x010B0000, 4, false, true},
    {"InterfaceID", 0x010C0000, 256, true, false},
    {"InterfaceDisplayName", 0x010D0000, 256, true, false},
    {"InterfaceListUpdatedReg", 0x010E0000, 4, false, false},
};

// A node name is unique within a table, not across tables: DeviceID sits at 0x01060000 here and at
// 0x01000000 in the device's table, so look a name up together with its module.
constexpr ModuleRegisterSlot kInterfaceRegisters[] = {
    {"InterfaceID", 0x01000000, 256, true, false},
    {"InterfaceDisplayName", 0x01020000, 256, true, false},
    {"DeviceCount", 0x01030000, 4, false, false},
    {"DeviceUpdateListReg", 0x01040000, 4, false, true},
    {"DeviceSelectorReg", 0x01050000, 4, false, true},
    {"DeviceID", 0x01060000, 256, true, false},
    {"DeviceDisplayName", 0x01070000, 256, true, false},
    {"DeviceVendorName", 0x01080000, 128, true, false},
    {"DeviceModelName", 0x01090000, 128, true, false},
    {"DeviceAccessStatusReg", 0x010B0000, 4, false, false},
    {"DeviceListUpdatedReg", 0x010C0000, 4, false, false},
    {"DeviceDriverPath", 0x010D0000, 1024, true, false},
    {"DeviceLocation", 0x010E0000, 1024, true, false},
    {"InquiryReg", 0x010F0000, 4, false, false},
};

// Slots start at least 0x10000 apart, far more than the longest length of 1024: DriverPath ends at
// 0x010A0400, well before DeviceLocation at 0x010B0000.
constexpr ModuleRegisterSlot kDeviceRegisters[] = {
    {"DeviceID", 0x01000000, 256, true, false},
    {"DeviceDisplayName", 0x01010000, 256, true, false},
    {"DeviceVendorName", 0x01020000, 128, true, false},
    {"DeviceModelName", 0x01030000, 128, true, false},
    {"StreamSelectorReg", 0x01050000, 4, false, true},
    {"StreamCount", 0x01060000, 4, false, false},
    {"StreamID", 0x01070000, 256, true, false},
    {"InquiryReg", 0x01090000, 4, false, false},
    {"DriverPath", 0x010A0000, 1024, true, false},
    {"DeviceLocation", 0x010B0000, 1024, true, false},
};

// Numbers here are 4 or 8 bytes wide; the value type of the register behind a slot has to match,
// such as a 64-bit one for ManualStreamPayloadSizeReg.
constexpr ModuleRegisterSlot kDataStreamRegisters[] = {
    {"StreamID", 0x01000000, 256, true, false},
    {"StreamAnnouncedBufferCount", 0x01020000, 8, false, false},
    {"StreamBufferHandlingModeReg", 0x01030000, 4, false, false},
    {"StreamAnnounceBufferMinimumReg", 0x01040000, 4, false, false},
    {"PayloadSizeReg", 0x01050000, 8, false, false},
    {"MaxDriverBuffersCountReg", 0x01070000, 4, false, true},
    {"IsStreamingReg", 0x01080000, 4, false, false},
    {"StreamPayloadSizeModeReg", 0x01090000, 4, false, true},
    {"StreamPayloadSizeAlignmentReg", 0x010A0000, 8, false, false},
    {"ManualStreamPayloadSizeReg", 0x010B0000, 8, false, true},
    {"StreamStopTimeoutReg", 0x010C0000, 4, false, true},
    {"MaxDriverBuffersCountImplReg", 0x010D0000, 4, false, false},
};

// N is deduced from the array reference, so adding a slot to a table updates its count without
// another edit; a plain pointer argument does not compile.
template <std::size_t N>
constexpr ModuleRegisterMap MakeModuleRegisterMap(const char* portName, const ModuleRegisterSlot (&slots)[N])
{
    return {portName, slots, N};
}

constexpr ModuleRegisterMap kSystemRegisterMap = MakeModuleRegisterMap("TLPort", kSystemRegisters);
constexpr ModuleRegisterMap kInterfaceRegisterMap = MakeModuleRegisterMap("InterfacePort", kInterfaceRegisters);
constexpr ModuleRegisterMap kDeviceRegisterMap = MakeModuleRegisterMap("DevicePort", kDeviceRegisters);
constexpr ModuleRegisterMap kDataStreamRegisterMap = MakeModuleRegisterMap("StreamPort", kDataStreamRegisters);

// Where every module serves its description's text.
constexpr std::uint64_t kModuleDescriptionAddress = 0x10000;

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
