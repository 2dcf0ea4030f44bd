// The "StreamPort" registers and the handlers that bind them to the stream:
// buffer handling mode, driver buffers, payload size mode and manual payload
// size, streaming flag and stop timeout.
#include "DataStream.h"

#include "ModuleParts.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/InfoRegister.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "Stream/StreamChannel.h"

#include <boost/bind/bind.hpp>

#include <algorithm>
#include <limits>

namespace KPX {
namespace TransportLayer {
namespace USB {

using Base::Exception;
using KPX::System::SharedMutexGuard;
using namespace boost::placeholders;

namespace {

// Modes 0 and 1 lie below it and close the manual size register; values above it are refused.
constexpr unsigned int kManualMode = 2;
constexpr unsigned int kInitialMaxDriverBuffers = 64;
constexpr unsigned int kInitialStopTimeoutMs = 200;
// The limits of the description's StreamStopTimeout.
constexpr unsigned int kMaxStopTimeoutMs = 60000;

std::uint64_t AddressOf(const char* node)
{
    return SlotOf(kDataStreamRegisterMap, node).address;
}

} // namespace

// Rounds to a multiple of alignment: with 16, 1000 has a rest of 8 and becomes 992 or 1008, while
// 1008 stays as it is. An alignment of 0 is not allowed, as no rest could be taken.
std::uint64_t DataStream::AlignSize(std::uint64_t value, std::uint64_t alignment, bool roundUp)
{
    const std::uint64_t rest = value % alignment;
    if (rest == 0)
        return value;
    const std::uint64_t down = value - rest;
    if (!roundUp)
        return down;
    // Asked before adding, because an unsigned sum past the maximum would wrap to a small size and
    // pass as a result.
    if (down > std::numeric_limits<std::uint64_t>::max() - alignment)
        throw Exception("Rounding up with the given alignment would lead to an overflow.", GC_ERR_ERROR);
    return down + alignment;
}

// A register that has a handler gets it connected before AddRegister is called. Read handlers
// refresh or correct a value; write handlers refuse a bad one by throwing. The registers held in
// members stay reachable for other methods, the rest are only handed to AddRegister.
void DataStream::AddRegisters()
{
    typedef Base::VariableInfoRegister<const Base::StringInfo> TextRegister;
    typedef Base::FixedInfoRegister<const Base::UInt64Info> NumberRegister;

    const boost::shared_ptr<TextRegister> id(new TextRegister(AddressOf("StreamID"), 256));
    KPX::Tools::Signal<void(TextRegister&)>::ConnectTracked(id->GetReadSignal(), *this, &DataStream::OnInfoRegisterRead,
                                                            std::int32_t(STREAM_INFO_ID));
    AddRegister(id);

    const boost::shared_ptr<NumberRegister> announced(new NumberRegister(AddressOf("StreamAnnouncedBufferCount")));
    KPX::Tools::Signal<void(NumberRegister&)>::ConnectTracked(announced->GetReadSignal(), *this,
                                                              &DataStream::OnInfoRegisterRead,
                                                              std::int32_t(STREAM_INFO_NUM_ANNOUNCED));
    AddRegister(announced);

    const boost::shared_ptr<IntRegister> handlingMode(new IntRegister(AddressOf("StreamBufferHandlingModeReg"), 0, 3));
    ConnectTracked(handlingMode->GetWriteSignal(), *this,
                   boost::bind(&DataStream::OnBufferHandlingModeWrite, this, _1, _2));
    AddRegister(handlingMode);

    AddRegister(boost::shared_ptr<IntRegister>(new IntRegister(AddressOf("StreamAnnounceBufferMinimumReg"),
                                                               m_settings->extendedInitialisation ? 0 : 1, 1)));

    const boost::shared_ptr<NumberRegister> payloadSize(new NumberRegister(AddressOf("PayloadSizeReg")));
    KPX::Tools::Signal<void(NumberRegister&)>::ConnectTracked(payloadSize->GetReadSignal(), *this,
                                                              &DataStream::OnInfoRegisterRead,
                                                              std::int32_t(STREAM_INFO_PAYLOAD_SIZE));
    AddRegister(payloadSize);

    // A count fixed in the settings leaves no choice: MaxDriverBuffersCountReg is then not added,
    // the Impl register is given 0 and m_maxDriverBuffers is not set here, so its users must allow
    // for null.
    const bool ownDriverBuffers = m_settings->driverBuffersCount == 0;
    AddRegister(boost::shared_ptr<UIntRegister>(
        new UIntRegister(AddressOf("MaxDriverBuffersCountImplReg"), ownDriverBuffers ? 1 : 0, 1)));
    if (ownDriverBuffers) {
        m_maxDriverBuffers.reset(new UIntRegister(AddressOf("MaxDriverBuffersCountReg"), kInitialMaxDriverBuffers, 3));
        ConnectTracked(m_maxDriverBuffers->GetWriteSignal(), *this,
                       boost::bind(&DataStream::OnMaxDriverBuffersCountWrite, this, _1, _2));
        AddRegister(m_maxDriverBuffers);
    }

    // OnIsStreamingRead fills in the current state at the read, so nothing has to update this
    // register when streaming starts or stops.
    const boost::shared_ptr<UIntRegister> streaming(new UIntRegister(AddressOf("IsStreamingReg"), 1));
    ConnectTracked(streaming->GetReadSignal(), *this, boost::bind(&DataStream::OnIsStreamingRead, this, _1));
    AddRegister(streaming);

    // Created before the manual size register, whose handlers use this pointer without a null
    // test.
    m_payloadSizeMode.reset(new UIntRegister(AddressOf("StreamPayloadSizeModeReg"), 0, 3));
    ConnectTracked(m_payloadSizeMode->GetWriteSignal(), *this,
                   boost::bind(&DataStream::OnPayloadSizeModeWrite, this, _1, _2));
    AddRegister(m_payloadSizeMode);

    const boost::shared_ptr<UInt64Register> alignment(new UInt64Register(AddressOf("StreamPayloadSizeAlignmentReg"), 1));
    ConnectTracked(alignment->GetReadSignal(), *this,
                   boost::bind(&DataStream::OnPayloadSizeAlignmentRead, this, _1));
    AddRegister(alignment);

    m_manualPayloadSize.reset(new UInt64Register(AddressOf("ManualStreamPayloadSizeReg"), 0));
    ConnectTracked(m_manualPayloadSize->GetReadSignal(), *this,
                   boost::bind(&DataStream::OnManualPayloadSizeRead, this, _1));
    ConnectTracked(m_manualPayloadSize->GetWriteSignal(), *this,
                   boost::bind(&DataStream::OnManualPayloadSizeWrite, this, _1, _2));
    AddRegister(m_manualPayloadSize);

    m_stopTimeout.reset(new UIntRegister(AddressOf("StreamStopTimeoutReg"), kInitialStopTimeoutMs, 3));
    ConnectTracked(m_stopTimeout->GetWriteSignal(), *this, boost::bind(&DataStream::OnStopTimeoutWrite, this, _1, _2));
    AddRegister(m_stopTimeout);
}

// 0 is the one accepted mode; the handler only vets the value and stores nothing.
void DataStream::OnBufferHandlingModeWrite(const int& value, IntRegister&)
{
    if (value != 0)
        throw Exception("Invalid Acquisition Mode passed.", GC_ERR_INVALID_PARAMETER);
}

void DataStream::OnMaxDriverBuffersCountWrite(const unsigned int& value, UIntRegister&)
{
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    if (m_settings->driverBuffersCount != 0)
        throw Exception("Max driver buffers count register is not implemented.", GC_ERR_NOT_IMPLEMENTED);
    if (m_streamChannel->IsStreaming())
        throw Exception("Cannot change maximum number of driver buffers while streaming.", GC_ERR_NOT_AVAILABLE);
    // The channel refuses counts above its own limit at the start.
    if (value == 0)
        throw Exception("Invalid number of maximum driver buffers passed.", GC_ERR_INVALID_PARAMETER);
}

void DataStream::OnIsStreamingRead(UIntRegister& reg)
{
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    reg.SetValue(m_streamChannel->IsStreaming() ? 1 : 0);
}

void DataStream::OnPayloadSizeAlignmentRead(UInt64Register& reg)
{
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    reg.SetValue(m_streamChannel->GetPayloadSizeAlignment());
}

// Takes no lock: the caller must hold the channel's mutex, so that size and alignment belong
// together. A required size of 1000 with alignment 16 gives 1008.
std::uint64_t DataStream::MinimumManualSize()
{
    return AlignSize(m_streamChannel->GetRequiredPayloadSize(), m_streamChannel->GetPayloadSizeAlignment(), true);
}

// Switches the manual size register on or off. Modes 0 and 1 clear it and set its access mode to
// 0; mode 2 gives it a starting size if it has none and then opens it; 3 and above are refused.
void DataStream::OnPayloadSizeModeWrite(const unsigned int& mode, UIntRegister&)
{
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    if (m_streamChannel->IsStreaming())
        throw Exception("Cannot change stream payload size mode while streaming.", GC_ERR_NOT_AVAILABLE);
    if (!m_manualPayloadSize)
        throw Exception("Could not get manual stream payload size register.", GC_ERR_ERROR);
    if (mode < kManualMode) {
        m_manualPayloadSize->SetAccessMode(0);
        m_manualPayloadSize->Clear();
        return;
    }
    if (mode != kManualMode)
        throw Exception("Invalid stream payload size mode passed.", GC_ERR_INVALID_PARAMETER);
    // Writing mode 2 again keeps a size that is already set.
    if (!m_manualPayloadSize->IsInitialized()) {
        std::uint64_t size = MinimumManualSize();
        // The channel's mutex is already held, so the order is channel, then queue; code that
        // needs both must keep to it.
        SharedMutexGuard queueGuard(m_bufferQueue->GetMutex());
        // Without buffers there is no smallest one to go by. With a minimum of 1008, a smallest
        // buffer of 1500 and alignment 16, 1500 rounds down to 1488 and wins; rounding up would
        // exceed that buffer.
        if (m_bufferQueue->GetNumInQueue() != 0)
            size = std::max(size, AlignSize(m_bufferQueue->GetMinimumBufferSize(),
                                            m_streamChannel->GetPayloadSizeAlignment(), false));
        m_manualPayloadSize->SetValue(size);
    }
    // Done last, so the register opens only once it holds a size.
    m_manualPayloadSize->SetAccessMode(3);
}

// Corrects the stored size at the read, since the channel's needs may have changed after the
// write. With alignment 16, a stored 1488 reads as 2000 once 2000 bytes are required; with
// alignment 64 and 1000 bytes required it reads as 1472.
void DataStream::OnManualPayloadSizeRead(UInt64Register& reg)
{
    if (m_payloadSizeMode->GetValue() != kManualMode)
        throw Exception("Cannot access manual stream payload size register while manual mode is not active.",
                        GC_ERR_NOT_AVAILABLE);
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    const std::uint64_t minimum = MinimumManualSize();
    const std::uint64_t value = reg.GetValue();
    // The minimum is itself aligned, so rounding down a value at or above it cannot fall below it.
    if (value < minimum)
        reg.SetValue(minimum);
    else
        reg.SetValue(AlignSize(value, m_streamChannel->GetPayloadSizeAlignment(), false));
}

// Unlike the read, a write is not corrected: with alignment 16 and a minimum of 1008, 1488 passes,
// while 1500 leaves a rest of 12 and is refused, as is 992.
void DataStream::OnManualPayloadSizeWrite(const std::uint64_t& value, UInt64Register&)
{
    SharedMutexGuard channelGuard(m_streamChannel->GetMutex());
    if (m_streamChannel->IsStreaming())
        throw Exception("Cannot change manual stream payload size while streaming.", GC_ERR_NOT_AVAILABLE);
    if (m_payloadSizeMode->GetValue() != kManualMode)
        throw Exception("Cannot access manual stream payload size register while manual mode is not active.",
                        GC_ERR_NOT_AVAILABLE);
    if (value < MinimumManualSize() || value % m_streamChannel->GetPayloadSizeAlignment() != 0)
        throw Exception("Invalid manual stream payload size passed.", GC_ERR_INVALID_PARAMETER);
}

// Accepts 1 to 60000, both ends included.
void DataStream::OnStopTimeoutWrite(const unsigned int& value, UIntRegister&)
{
    // A stop time-out of 0 would turn every graceful stop into a kill.
    if (value < 1 || value > kMaxStopTimeoutMs)
        throw Exception("Invalid stream stop timeout passed.", GC_ERR_INVALID_PARAMETER);
}

} // namespace USB
} // namespace TransportLayer
} // namespace KPX
