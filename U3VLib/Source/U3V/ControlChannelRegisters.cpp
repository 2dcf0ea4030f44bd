// The SBRM, SIRM and EIRM helpers of the USB3 Vision control channel.
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "U3V/ControlChannel.h"
#include "U3V/TechnologyRegisters.h"

namespace KPX {
namespace U3VLib {

using BaseException = KPX::TransportLayer::Base::Exception;

// Fills m_Capability on first use, and later calls find it set and do not go to the device. If the
// read throws, the member stays empty and the next call reads again.
void ControlChannel::ReadCapabilities()
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    if (!m_Capability) {
        m_Capability = ReadUInt64(GetSBRMAddress() + SBRM::kCapability);
    }
}

// True when at least one bit of the mask is set, so a mask of several bits does not ask for all of
// them.
bool ControlChannel::HasCapability(uint64_t bit)
{
    ReadCapabilities();
    return (*m_Capability & bit) != 0;
}

void ControlChannel::RequireCapability(uint64_t bit, const char* missing)
{
    if (!HasCapability(bit)) {
        throw BaseException(missing, GC_ERR_NOT_IMPLEMENTED);
    }
}

bool ControlChannel::IsSIRMAvailable()
{
    return HasCapability(SBRM::kCapabilitySIRM);
}

bool ControlChannel::IsEIRMAvailable()
{
    return HasCapability(SBRM::kCapabilityEIRM);
}

bool ControlChannel::IsIIDC2Available()
{
    return HasCapability(SBRM::kCapabilityIIDC2);
}

uint32_t ControlChannel::GetStreamChannelCount()
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    if (!m_StreamChannelCount) {
        m_StreamChannelCount = ReadUInt32(GetSBRMAddress() + SBRM::kStreamChannelCount);
    }
    return *m_StreamChannelCount;
}

// Computes base + index * length from cached registers: base 0x20000, length 0x40 and index 2 give
// 0x20080. The guard is held while GetStreamChannelCount and ReadCapabilities lock the same mutex
// again, so that mutex has to be recursive.
uint64_t ControlChannel::GetSIRMAddress(uint32_t index)
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    if (index >= GetStreamChannelCount()) {
        throw BaseException("Invalid index passed.", GC_ERR_INVALID_PARAMETER);
    }
    if (!m_SIRMAddress) {
        // Checked before the address register is read, so a device without SIRM ends in
        // GC_ERR_NOT_IMPLEMENTED and no address is cached.
        RequireCapability(SBRM::kCapabilitySIRM, "No SIRM supported.");
        m_SIRMAddress = ReadUInt64(GetSBRMAddress() + SBRM::kSIRMAddress);
    }
    if (!m_SIRMLength) {
        RequireCapability(SBRM::kCapabilitySIRM, "No SIRM supported.");
        m_SIRMLength = ReadUInt32(GetSBRMAddress() + SBRM::kSIRMLength);
    }
    // The index is widened first, so the product is formed in 64 bits and cannot wrap at 32.
    return *m_SIRMAddress + uint64_t(index) * *m_SIRMLength;
}

uint64_t ControlChannel::GetEIRMAddress()
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    if (!m_EIRMAddress) {
        RequireCapability(SBRM::kCapabilityEIRM, "No EIRM supported.");
        m_EIRMAddress = ReadUInt64(GetSBRMAddress() + SBRM::kEIRMAddress);
    }
    return *m_EIRMAddress;
}

uint32_t ControlChannel::GetEIRMLength()
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    if (!m_EIRMLength) {
        RequireCapability(SBRM::kCapabilityEIRM, "No EIRM supported.");
        m_EIRMLength = ReadUInt32(GetSBRMAddress() + SBRM::kEIRMLength);
    }
    return *m_EIRMLength;
}

// Changes the kInterfaceEnable bit alone, and skips the write when the bit already has the wanted
// value. No lock is taken here: EventChannel holds GetMutex() around its call, so that no other
// holder of that mutex can change the register between read and write.
void ControlChannel::SetInterfaceEnable(uint64_t controlAddress, bool enable)
{
    const uint32_t value = ReadUInt32(controlAddress);
    if (((value & kInterfaceEnable) != 0) == enable) {
        return;
    }
    WriteUInt32(controlAddress, enable ? (value | kInterfaceEnable) : (value & ~kInterfaceEnable));
}

void ControlChannel::SetStreamEnable(uint32_t index, bool enable)
{
    SetInterfaceEnable(GetSIRMAddress(index) + SIRM::kControl, enable);
}

// Event interfaces lie GetEIRMLength() bytes apart. The index is not compared with a count as in
// GetSIRMAddress, so the caller must pass one that exists.
void ControlChannel::SetEventEnable(uint32_t index, bool enable)
{
    SetInterfaceEnable(GetEIRMAddress() + uint64_t(index) * GetEIRMLength() + EIRM::kControl, enable);
}

ControlChannel::StreamInterfaceInfo ControlChannel::GetStreamInterfaceInfo(uint32_t index)
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    const auto found = m_StreamInterfaceInfos.find(index);
    if (found != m_StreamInterfaceInfos.end()) {
        return found->second;
    }
    const uint64_t address = GetSIRMAddress(index);
    StreamInterfaceInfo info;
    info.payloadSizeAlignmentExponent = static_cast<uint8_t>(ReadUInt32(address + SIRM::kInfo) >> SIRM::kAlignmentShift);
    info.requiredLeaderSize = ReadUInt32(address + SIRM::kRequiredLeaderSize);
    info.requiredTrailerSize = ReadUInt32(address + SIRM::kRequiredTrailerSize);
    // Stored only after the three reads have succeeded, so a read that throws leaves no
    // half-filled entry for later calls.
    m_StreamInterfaceInfos[index] = info;
    return info;
}

// An empty result means that no length was stored for this index yet; EventChannel::Create then
// reads it from the device and stores it.
std::optional<uint32_t> ControlChannel::GetStoredEventTransferLength(uint32_t index)
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    const auto found = m_EventTransferLengths.find(index);
    if (found == m_EventTransferLengths.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ControlChannel::StoreEventTransferLength(uint32_t index, uint32_t length)
{
    KPX::System::SharedMutexGuard guard(GetMutex());
    m_EventTransferLengths[index] = length;
}

} // namespace U3VLib
} // namespace KPX
