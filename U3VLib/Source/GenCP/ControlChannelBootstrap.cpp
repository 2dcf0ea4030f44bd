// The bootstrap registers and the manifest table of a GenCP device, read and
// written through the channel's own requests.
#include "GenCP/BootstrapRegisters.h"
#include "GenCP/ControlChannel.h"
#include "GenCP/FieldAccess.h"
#include "GenCP/ManifestEntry.h"
#include "GenCP/StringRegister.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Exception.h"

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

namespace {

using BaseException = KPX::TransportLayer::Base::Exception;
namespace Registers = BootstrapRegisters;

// The response time register is read before the default time-out, which is
// its value, is known.
constexpr uint32_t kResponseTimeReadTimeout = 50;

// Callers pass a lookup such as Capability().sbrm, which is evaluated before this call. The first
// use may therefore read the device, and a failed read throws its own error instead of the given
// text.
void Require(bool supported, const char* text)
{
    if (!supported) {
        throw BaseException(text, GC_ERR_NOT_IMPLEMENTED);
    }
}

} // namespace

// Stored values are filled under the channel lock, so that two first calls
// do not both read and store.

const ControlChannel::DeviceCapability& ControlChannel::Capability()
{
    // The lock is recursive, so the reads below can take it again while this guard holds it.
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!m_Capability) {
        // This read has no time-out of its own, so it depends on the maximum response time.
        // GetMaximumDeviceResponseTime must therefore never need the capability, or the two would
        // call each other without end.
        const uint64_t value = ReadUInt64(Registers::kDeviceCapability);
        const uint32_t encoding = static_cast<uint32_t>((value >> Registers::kCapabilityStringEncodingShift) &
                                                        Registers::kCapabilityStringEncodingMask);
        // Codes above UTF-16 (2) are refused before anything is stored, so a code of 3 throws here
        // and the next call reads the register again.
        if (encoding > Registers::kEncodingUTF16) {
            throw BaseException("Invalid string encoding detected.", GC_ERR_ERROR);
        }
        DeviceCapability capability;
        // Converting to bool turns any non-zero 64-bit result into true, so a flag in the upper
        // half of the register is not lost as it would be in a narrower integer.
        capability.userDefinedName = value & Registers::kCapabilityUserDefinedName;
        capability.accessPrivilege = value & Registers::kCapabilityAccessPrivilege;
        capability.messageChannel = value & Registers::kCapabilityMessageChannel;
        capability.timestamp = value & Registers::kCapabilityTimestamp;
        capability.stringEncoding = encoding;
        capability.familyName = value & Registers::kCapabilityFamilyName;
        capability.sbrm = value & Registers::kCapabilitySBRM;
        capability.byteOrderRegister = value & Registers::kCapabilityByteOrderRegister;
        capability.writtenLength = value & Registers::kCapabilityWrittenLength;
        m_Capability = capability;
    }
    // Callers use this reference after the guard has released the lock, so a stored capability
    // must not be replaced or cleared while the channel is in use.
    return *m_Capability;
}

// Drops the result and keeps the effect: the register is read, checked and stored now, so a
// failure shows up here rather than in a later query.
void ControlChannel::ReadDeviceCapability()
{
    Capability();
}

bool ControlChannel::IsUserDefinedNameSupported()
{
    return Capability().userDefinedName;
}

bool ControlChannel::IsAccessPrivilegeSupported()
{
    // A read-only channel may not take the privilege; it does not even ask.
    return !m_ReadOnly && Capability().accessPrivilege;
}

// Unlike the access privilege query, this one ignores m_ReadOnly and reports just what the device
// announces.
bool ControlChannel::IsMessageChannelSupported()
{
    return Capability().messageChannel;
}

bool ControlChannel::IsTimestampSupported()
{
    return Capability().timestamp;
}

uint32_t ControlChannel::GetStringEncoding()
{
    return Capability().stringEncoding;
}

bool ControlChannel::IsFamilyNameSupported()
{
    return Capability().familyName;
}

bool ControlChannel::IsSBRMSupported()
{
    return Capability().sbrm;
}

bool ControlChannel::IsByteOrderRegisterSupported()
{
    return Capability().byteOrderRegister;
}

bool ControlChannel::IsWrittenLengthSupported()
{
    return Capability().writtenLength;
}

// ---- Identity -----------------------------------------------------------------

KPX::Tools::Version ControlChannel::GetGenCPVersion()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!m_GenCPVersion) {
        const uint32_t value = ReadUInt32(Registers::kGenCPVersion);
        // The upper 16 bits become the first version number and the lower 16 the second:
        // 0x00010003 gives Version(1, 3).
        m_GenCPVersion = KPX::Tools::Version(value >> 16, value & 0xFFFF);
    }
    return *m_GenCPVersion;
}

// The slot is one of the optional members, tested and filled under the same lock. If the read
// throws, the slot stays empty and the next call tries again. The returned copy is made before the
// lock is released.
std::string ControlChannel::StoredString(std::optional<std::string>& slot, uint64_t address)
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!slot) {
        slot = ReadStringRegister(address);
    }
    return *slot;
}

std::string ControlChannel::GetManufacturerName()
{
    return StoredString(m_ManufacturerName, Registers::kManufacturerName);
}

std::string ControlChannel::GetModelName()
{
    return StoredString(m_ModelName, Registers::kModelName);
}

std::string ControlChannel::GetFamilyName()
{
    Require(Capability().familyName, "Family name not supported.");
    return StoredString(m_FamilyName, Registers::kFamilyName);
}

std::string ControlChannel::GetDeviceVersion()
{
    return StoredString(m_DeviceVersion, Registers::kDeviceVersion);
}

std::string ControlChannel::GetManufacturerInfo()
{
    return StoredString(m_ManufacturerInfo, Registers::kManufacturerInfo);
}

std::string ControlChannel::GetSerialNumber()
{
    return StoredString(m_SerialNumber, Registers::kSerialNumber);
}

std::string ControlChannel::GetUserDefinedName()
{
    Require(Capability().userDefinedName, "User defined name not supported.");
    // Read from the device on each call, because SetUserDefinedName can change the register and a
    // stored copy would go stale.
    return ReadStringRegister(Registers::kUserDefinedName);
}

void ControlChannel::SetUserDefinedName(const std::string& name)
{
    Require(Capability().userDefinedName, "User defined name not supported.");
    WriteStringRegister(Registers::kUserDefinedName, kStringRegisterSize, name);
}

std::string ControlChannel::ReadStringRegister(uint64_t address)
{
    // The encoding is fetched first because the raw bytes cannot be decoded without it. This
    // cannot loop back here, as the capability is read as an integer and not as a string.
    const uint32_t encoding = Capability().stringEncoding;
    uint8_t image[kStringRegisterSize] = {};
    ReadMemory(address, image, sizeof(image));
    return DecodeStringRegister(image, sizeof(image), encoding, NeedsByteSwap());
}

void ControlChannel::WriteStringRegister(uint64_t address, uint64_t length, const std::string& text)
{
    const uint32_t encoding = Capability().stringEncoding;
    const std::vector<uint8_t> image = EncodeStringRegister(text, length, encoding, NeedsByteSwap());
    WriteMemory(address, image.data(), image.size());
}

// ---- Plain and stored registers ----------------------------------------------

uint32_t ControlChannel::GetMaximumDeviceResponseTime()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!m_MaximumDeviceResponseTime) {
        uint8_t bytes[4];
        // The explicit time-out is essential: ReadMemory without one, or ReadUInt32, would ask
        // this method for the value that is still unset and recurse. That is why the four bytes
        // are loaded by hand.
        ReadMemory(Registers::kMaximumDeviceResponseTime, bytes, sizeof(bytes), kResponseTimeReadTimeout);
        const uint32_t value = LoadField<uint32_t>(bytes, NeedsByteSwap());
        // Zero would leave requests that use the default time-out no time to be answered, so it is
        // refused and not stored.
        if (value == 0) {
            throw BaseException("Invalid maximum device response time detected.", GC_ERR_ERROR);
        }
        m_MaximumDeviceResponseTime = value;
    }
    return *m_MaximumDeviceResponseTime;
}

uint64_t ControlChannel::GetManifestTableAddress()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!m_ManifestTableAddress) {
        m_ManifestTableAddress = ReadUInt64(Registers::kManifestTableAddress);
    }
    return *m_ManifestTableAddress;
}

uint64_t ControlChannel::GetSBRMAddress()
{
    Require(Capability().sbrm, "SBRM not supported.");
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!m_SBRMAddress) {
        m_SBRMAddress = ReadUInt64(Registers::kSBRMAddress);
    }
    return *m_SBRMAddress;
}

uint32_t ControlChannel::GetByteOrder()
{
    Require(Capability().byteOrderRegister, "Byte order register not supported.");
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!m_ByteOrder) {
        uint32_t value;
        // Read raw, without a byte swap: the two accepted patterns, all bits clear and all bits
        // set, look the same in either byte order.
        ReadMemory(Registers::kByteOrder, &value, sizeof(value));
        // The result is the opposite of the pattern: 0 is stored as 1 and 0xFFFFFFFF as 0. A mixed
        // value such as 0x000000FF throws and leaves nothing stored.
        if (value == 0) {
            m_ByteOrder = 1;
        } else if (value == 0xFFFFFFFF) {
            m_ByteOrder = 0;
        } else {
            throw BaseException("Invalid byte order detected.", GC_ERR_ERROR);
        }
    }
    return *m_ByteOrder;
}

// Only reads the register and does not latch. LatchTimestamp is a separate request, so another
// thread's latch can fall between the two calls.
uint64_t ControlChannel::GetTimestamp()
{
    Require(Capability().timestamp, "Timestamp not supported.");
    return ReadUInt64(Registers::kTimestamp);
}

uint64_t ControlChannel::GetTimestampIncrement()
{
    Require(Capability().timestamp, "Timestamp not supported.");
    return ReadUInt64(Registers::kTimestampIncrement);
}

void ControlChannel::LatchTimestamp()
{
    Require(Capability().timestamp, "Timestamp not supported.");
    WriteUInt32(Registers::kTimestampLatch, 1);
}

uint32_t ControlChannel::GetMessageChannelId()
{
    Require(Capability().messageChannel, "Message channel not supported.");
    return ReadUInt32(Registers::kMessageChannelId);
}

void ControlChannel::SetMessageChannelId(uint32_t id)
{
    Require(Capability().messageChannel, "Message channel not supported.");
    WriteUInt32(Registers::kMessageChannelId, id);
}

uint64_t ControlChannel::GetDeviceConfiguration()
{
    return ReadUInt64(Registers::kDeviceConfiguration);
}

// Replaces all 64 bits. The heartbeat enable bit lives in this register too, so a caller changing
// another bit must read and merge first, or it clears what StartHeartbeat has set.
void ControlChannel::SetDeviceConfiguration(uint64_t configuration)
{
    WriteUInt64(Registers::kDeviceConfiguration, configuration);
}

// ---- Manifest table -----------------------------------------------------------

const std::vector<ManifestEntryBytes>& ControlChannel::ManifestTable()
{
    KPX::System::SharedMutexGuard guard(m_pLock);
    if (!m_ManifestTable) {
        const uint64_t tableAddress = GetManifestTableAddress();
        const uint64_t count = ReadUInt64(tableAddress);
        // The limit bounds the allocation and keeps the product below at 64 * 64 = 4096 bytes or
        // less, so the next check cannot itself wrap. Zero is refused as well, so a stored table
        // has at least one entry.
        if (count == 0 || count > kMaxManifestEntries) {
            throw BaseException("Invalid manifest table entry count detected.", GC_ERR_ERROR);
        }
        // Written as a subtraction so that the test does not overflow. With 2 entries the table
        // spans 8 + 128 bytes, so an address above UINT64_MAX - 136 is refused.
        if (tableAddress > UINT64_MAX - 8 - count * kManifestEntrySize) {
            throw BaseException("Invalid manifest table address detected.", GC_ERR_ERROR);
        }
        std::vector<ManifestEntryBytes> entries(count);
        for (uint64_t i = 0; i < count; ++i) {
            // The entries follow the 8-byte count: entry 0 starts at offset 8, entry 1 at offset
            // 72.
            ReadMemory(tableAddress + 8 + i * kManifestEntrySize, entries[i].data(), kManifestEntrySize);
            // The byte order is dealt with once, before storing; DecodeManifestEntry later gets no
            // swap flag.
            PrepareManifestEntry(entries[i], NeedsByteSwap());
        }
        // Stored only when every entry has been read, so a failure halfway leaves no partial table
        // and the next call starts over.
        m_ManifestTable = std::move(entries);
    }
    return *m_ManifestTable;
}

// The first call loads the whole table, not just the count, and can fail on any of its entries.
uint64_t ControlChannel::GetManifestEntryCount()
{
    return ManifestTable().size();
}

void ControlChannel::GetManifestEntry(uint64_t index, KPX::Tools::Version& fileVersion,
                                      KPX::Tools::Version& schemaVersion, int& fileType, uint64_t& address,
                                      uint64_t& size, std::vector<uint8_t>& sha1)
{
    const std::vector<ManifestEntryBytes>& table = ManifestTable();
    // Indexes start at 0, so the last valid one is the entry count minus 1. The output arguments
    // are untouched when this throws.
    if (index >= table.size()) {
        throw BaseException("Invalid index passed.", GC_ERR_INVALID_PARAMETER);
    }
    DecodeManifestEntry(table[index], fileVersion, schemaVersion, fileType, address, size, sha1);
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
