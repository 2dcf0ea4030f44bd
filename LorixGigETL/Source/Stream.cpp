/*
 * Answers the GenTL data stream calls, split between the calling thread and the stream agent. The
 * ID, the port texts, the fixed infos and the low registers are answered right here; buffers,
 * acquisition, events, other infos and the high registers go to the agent as request structs on
 * the caller's stack. The low registers share one statistics snapshot, so that many reads cost one
 * agent call. New only builds the stream: StartAgent has to run before the agent can serve
 * requests, and the agent's thread is ended before the agent is given up.
 */
#include "Stream.h"

#include "AgentCall.h"
#include "InfoCopy.h"
#include "OwnPort.h"
#include "ProducerSettings.h"
#include "ResultCodes.h"
#include "StreamDescription.h"

#include <llk/Registery.h>
#include <llk/Runtime.h>
#include <llk/XMLBundle.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gige {

namespace {

constexpr const char* kPortName = "StreamPort";
constexpr int64_t kStatisticsPeriodMs = 250;

// The port calls build such a temporary each time from the ID and the fixed texts, so the stream
// keeps no port state that could go out of step.
OwnPort Port(const std::string& id)
{
    OwnPortTexts texts;
    texts.id = id;
    texts.model = "Hosted";
    texts.module = "TLDataStream";
    texts.portName = kPortName;
    texts.version = kProducerVersion;
    return OwnPort(texts, kStreamDescriptionAddress, StreamDescriptionLength());
}

uint64_t DocumentRegisterLength()
{
    // Rounds up to a multiple of 4: a text of 1001 bytes gives 1004, and ReadRange fills the 3
    // bytes of difference with zeros.
    return (StreamDescriptionLength() + 3) & ~uint64_t(3);
}

constexpr uint64_t kStreamIdRegister = 0x38;
// The ID ends where the statistics go on at 0xA0 (packets unavailable).
constexpr uint64_t kStreamIdLength = 0xA0 - kStreamIdRegister;
// Stretches between registers: in the map so that they answer as outside it.
constexpr uint64_t kUnservedAfterUnavailable = 0xA4;
constexpr uint64_t kUnservedBeforeDocument = 0xB0;

// The low registers in address order: the ten counters, the rates, the
// elapsed time, the stream ID, packets unavailable, the two zero counters
// and the description document.
const std::vector<llk::cRegistery::tRange>& LowRanges()
{
    // Built once on first use; C++ makes the initialisation of a local static thread-safe.
    static const std::vector<llk::cRegistery::tRange> ranges = [] {
        std::vector<llk::cRegistery::tRange> r;
        // Ten counters at 0x00 to 0x24. ReadRange finds a counter by start / 4 and so depends on
        // this spacing.
        for (uint64_t a = 0x00; a < 0x28; a += 4)
            r.push_back({a, 4});
        // Each range begins where the one before it ends, e.g. 0x38 + 0x68 = 0xA0. A range added
        // from 0x28 upwards needs its own case in ReadRange, whose default case indexes an array
        // of ten.
        r.insert(r.end(), {{0x28, 4},
                           {0x2C, 4},
                           {0x30, 8},
                           {kStreamIdRegister, kStreamIdLength},
                           {0xA0, 4},
                           {kUnservedAfterUnavailable, 4},
                           {0xA8, 4},
                           {0xAC, 4},
                           {kUnservedBeforeDocument, kStreamDescriptionAddress - kUnservedBeforeDocument},
                           {kStreamDescriptionAddress, DocumentRegisterLength()}});
        return r;
    }();
    return ranges;
}

} // namespace

tStreamAgentSettings ReadStreamSettings(llk::cXMLBundle* settings)
{
    tStreamAgentSettings s;
    if (!settings)
        return s;
    uint32_t v = 0;
    // Keys of a missing Settings/DataStream section are missing too.
    {
        const struct {
            const char* key;
            uint32_t* field;
            uint32_t low, high;
        } keys[] = {
            {"Settings/DataStream/GVSPTimeout", &s.engine.timeoutMs, 0, 5000},
            {"Settings/DataStream/GVSPHostReceiveBufferSize", &s.hostReceiveBufferSize, 65536, 0xFFFFFFFFu},
            {"Settings/DataStream/GVSPBurstSize", &s.burstSize, 1, 256},
            {"Settings/DataStream/GVSPMaxLookBack", &s.engine.maxLookBack, 0, 1024},
            {"Settings/DataStream/GVSPMaxRequests", &s.engine.maxRequests, 0, 512},
            {"Settings/DataStream/GVSPMissingSize", &s.engine.missingSize, 0, 1024},
            {"Settings/DataStream/GVSPTiltingSize", &s.engine.tiltingSize, 0, 1024},
            {"Settings/DataStream/GVSPMaxWaitSize", &s.engine.maxWaitSize, 8, 1024},
        };
        // A value outside its limits is ignored, not clamped: a GVSPBurstSize of 300 leaves the
        // default in place, while 256 is taken.
        for (const auto& k : keys)
            if (settings->GetUInt32(k.key, &v) && v >= k.low && v <= k.high)
                *k.field = v;
    }
    // The default packet size is the one applied at open.
    if (settings->GetUInt32("Settings/DefaultPacketSize", &v) && v >= 500 && v <= 16384)
        s.packetSize = v;
    s.extendedStats = GetFlag(settings, "Settings/EnableDebugFeatures");
    return s;
}

// Returns a stream whose agent exists but whose thread does not run yet. A failure at any step
// releases the half-built stream, whose destructor copes with members that are still null, and
// leaves the reason in *code.
cStream* cStream::New(const char* id, pStreamDevice* device, uint32_t localAddress, int32_t accessMode,
                      llk::cXMLBundle* settings, int32_t modeWord, int32_t* code)
{
    int32_t result = kNoMemory;
    cStream* stream = id ? new cStream() : nullptr;
    if (!id)
        result = GC_ERR_INVALID_PARAMETER;
    if (stream) {
        stream->id_ = id;
        const std::vector<llk::cRegistery::tRange>& ranges = LowRanges();
        // The stream is its own map's delegate: a read of a low range comes back to ReadRange with
        // the start of that range.
        stream->registers_ = static_cast<llk::cRegistery*>(
            llk::Retained(llk::cRegistery::New(ranges.data(), uint32_t(ranges.size()), stream)));
        if (!stream->registers_) {
            stream->Release();
            stream = nullptr;
        }
    }
    if (stream) {
        stream->agent_ = cStreamAgent::New(localAddress, accessMode, device, ReadStreamSettings(settings),
                                           modeWord, &result);
        if (!stream->agent_) {
            stream->Release();
            stream = nullptr;
        }
    }
    if (code)
        *code = stream ? 0 : result;
    return stream;
}

// The thread runs the agent's methods, so it has to end before the agent is released.
cStream::~cStream()
{
    StopAgent();
    if (agent_)
        agent_->Release();
    if (registers_)
        registers_->Release();
}

// Start only launches the thread. WaitStarted then holds the caller until the agent's OnStart has
// got far enough to accept buffers, so a buffer call right after this one is not refused.
int32_t cStream::StartAgent()
{
    if (int32_t r = int32_t(agent_->Start()))
        return r;
    return agent_->WaitStarted(0);
}

void cStream::StopAgent()
{
    // Waits for the thread only when the stop request was accepted, and copes with a stream whose
    // agent could not be made.
    if (agent_ && agent_->RequestStop() == 0)
        agent_->Join(0);
}

int32_t cStream::Shutdown(void**, void**)
{
    // The stop reports GC_ERR_RESOURCE_IN_USE when no acquisition runs. Its result is dropped so
    // that the queues are discarded in that case too.
    StopAcquisition(ACQ_STOP_FLAGS_KILL);
    return Flush(ACQ_QUEUE_ALL_DISCARD);
}

void cStream::Dispose()
{
    // Other references may keep the object alive after Release, so the thread is ended here and
    // not left to the destructor.
    StopAgent();
    Release();
}

int32_t cStream::CompareID(const char* id)
{
    return id && id_ == id ? 0 : GC_ERR_INVALID_ID;
}

// Follows GenTL's two calls: with a null buffer just the needed size is reported, which counts the
// terminating zero, so 5 for an ID of four characters. When the buffer is too small, neither it
// nor *size is changed.
int32_t cStream::GetID(char* buffer, size_t* size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    const size_t needed = id_.size() + 1;
    if (!buffer) {
        *size = needed;
        return 0;
    }
    if (*size < needed)
        return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(buffer, id_.c_str(), needed);
    *size = needed;
    return 0;
}

int32_t cStream::GetPortInfo(int32_t, PORT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    return Port(id_).GetPortInfo(cmd, type, buffer, size, GC_ERR_BUFFER_TOO_SMALL, GC_ERR_INVALID_ID);
}

int32_t cStream::GetPortURL(int32_t, char* buffer, size_t* size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    return Port(id_).GetPortURL(buffer, size);
}

int32_t cStream::GetNumPortURLs(int32_t, uint32_t* count)
{
    if (!count)
        return GC_ERR_INVALID_PARAMETER;
    *count = 1;
    return 0;
}

int32_t cStream::GetPortURLInfo(int32_t, uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                                size_t* size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    return Port(id_).GetPortURLInfo(index, cmd, type, buffer, size);
}

int32_t cStream::RefreshStatistics()
{
    // Under statsLock_.
    const int64_t now = int64_t(llk::TickMilliseconds());
    // A snapshot taken at tick 1000 serves reads up to 1249 and is renewed from 1250 on. The start
    // value of -1 and a clock that has gone back both force a new one.
    if (statsTick_ >= 0 && now >= statsTick_ && now - statsTick_ < kStatisticsPeriodMs)
        return 0;
    tStreamStatisticsSnapshot fresh{};
    if (int32_t r = agent_->Call(kStreamStatistics, 0, &fresh))
        return r;
    // Stored only after the call succeeded: an error keeps the older snapshot with its older tick,
    // so the next read asks the agent again.
    stats_ = fresh;
    statsTick_ = now;
    return 0;
}

int32_t cStream::Statistics(tStreamStatisticsSnapshot* out)
{
    // Held across the agent call, so readers that arrive together wait for one fetch and then
    // share its snapshot.
    std::lock_guard<std::mutex> guard(statsLock_);
    if (int32_t r = RefreshStatistics())
        return r;
    *out = stats_;
    return 0;
}

// Called by the register map with the start of one range and a stretch inside it; the copies rely
// on offset + length staying within that range. Document, ID and unserved stretches return early.
// The others are laid into eight bytes and copied from offset, so reading part of a register gives
// just the matching bytes.
uint32_t cStream::ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    switch (start) {
    case kStreamDescriptionAddress: {
        // The register is the document rounded up to whole words: zeros after the text.
        const uint64_t text = StreamDescriptionLength();
        // With a text of 1001 bytes, a read of 8 at offset 996 copies 5 bytes and clears 3. From
        // offset 1001 on there is no text left and only zeros are returned.
        const uint64_t n = offset < text ? std::min(length, text - offset) : 0;
        std::memcpy(out, StreamDescription() + offset, size_t(n));
        std::memset(out + n, 0, size_t(length - n));
        return 0;
    }
    case kStreamIdRegister: {
        char text[kStreamIdLength] = {};
        // Fills at most 103 of the 104 bytes, so a longer ID is cut and the text still ends with a
        // zero.
        std::memcpy(text, id_.c_str(), std::min(id_.size(), sizeof text - 1));
        std::memcpy(out, text + offset, size_t(length));
        return 0;
    }
    case kUnservedAfterUnavailable:
    case kUnservedBeforeDocument:
        return kAddressOutOfRange;
    default:
        break;
    }
    tStreamStatisticsSnapshot s{};
    if (int32_t r = Statistics(&s))
        return MapCode(r);
    uint8_t bytes[8] = {};
    // The order here is the order of the registers: 0x14 / 4 = 5 picks packetReceived. Entries
    // must not be moved without moving their registers.
    const uint32_t counters[10] = {s.frameDelivered,  s.frameDropped,   s.frameUnderrun, s.frameShoved,
                                   s.frameRescued,    s.packetReceived, s.packetMissed,  s.packetErrors,
                                   s.packetRequested, s.packetResent};
    switch (start) {
    case 0x28:
        // The bits of the rate are copied as they are, without conversion to an integer.
        std::memcpy(bytes, &s.frameRate, 4);
        break;
    case 0x2C:
        std::memcpy(bytes, &s.localRate, 4);
        break;
    case 0x30:
        std::memcpy(bytes, &s.elapsedSeconds, 8);
        break;
    case 0xA0:
        std::memcpy(bytes, &s.packetUnavailable, 4);
        break;
    case 0xA8:
    case 0xAC:
        break; // these stay 0
    default:
        std::memcpy(bytes, &counters[start / 4], 4);
        break;
    }
    std::memcpy(out, bytes + offset, size_t(length));
    return 0;
}

uint32_t cStream::WriteRange(uint64_t, uint64_t, const void*, uint64_t)
{
    return MapCode(GC_ERR_ACCESS_DENIED);
}

int32_t cStream::AgentRegisters(int32_t tag, PORT_REGISTER_STACK_ENTRY* entries, size_t count, size_t* served)
{
    // The request lives on this stack, which works because Call returns only after the agent has
    // dealt with it. The count of entries done is passed on even with an error, so the caller can
    // tell how far the stack got.
    tStreamRegisterRequest r{entries, count, 0};
    const int32_t result = agent_->Call(tag, 0, &r);
    *served = r.done;
    return result;
}

int32_t cStream::ReadPortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    const AgentEntries agent = [this](PORT_REGISTER_STACK_ENTRY* e, size_t n, size_t* served) {
        return AgentRegisters(kStreamReadRegisters, e, n, served);
    };
    return ReadOwnPortStacked(entries, count, registers_, &agent);
}

int32_t cStream::WritePortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    const AgentEntries agent = [this](PORT_REGISTER_STACK_ENTRY* e, size_t n, size_t* served) {
        return AgentRegisters(kStreamWriteRegisters, e, n, served);
    };
    // Unlike the read, this gets no low-register map, as nothing below the agent's registers can
    // be written.
    return WriteOwnPortStacked(entries, count, &agent);
}

int32_t cStream::ReadPort(int32_t selector, uint64_t address, void* buffer, size_t* size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    return SingleAccess(
        [&](PORT_REGISTER_STACK_ENTRY* e, size_t* n) { return ReadPortStacked(selector, e, n); }, address,
        buffer, size);
}

int32_t cStream::WritePort(int32_t selector, uint64_t address, const void* buffer, size_t* size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    // The entry struct has a single non-const pointer for both directions, hence the cast.
    return SingleAccess(
        [&](PORT_REGISTER_STACK_ENTRY* e, size_t* n) { return WritePortStacked(selector, e, n); }, address,
        const_cast<void*>(buffer), size);
}

int32_t cStream::RegisterEvent(EVENT_TYPE type, llk::gige::cDescriptorMailbox* mailbox, EventRecord*)
{
    // Only the mailbox counts for registering. The event type travels as the sub-tag and selects
    // the agent's slot.
    tStreamEventRequest r{mailbox, 0, nullptr, nullptr, nullptr};
    return agent_->Call(kStreamRegisterEvent, int32_t(type), &r);
}

int32_t cStream::UnregisterEvent(EVENT_TYPE type)
{
    return agent_->Call(kStreamUnregisterEvent, int32_t(type), nullptr);
}

int32_t cStream::GetEventInfo(EVENT_TYPE type, EVENT_INFO_CMD cmd, INFO_DATATYPE* infoType, void* buffer,
                              size_t* size)
{
    tStreamEventRequest r{nullptr, int32_t(cmd), infoType, buffer, size};
    return agent_->Call(kStreamEventInfo, int32_t(type), &r);
}

int32_t cStream::GetInfo(STREAM_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (!size)
        return GC_ERR_INVALID_PARAMETER;
    switch (cmd) {
    case STREAM_INFO_ID: return CopyInfoText(id_.c_str(), type, buffer, size);
    case STREAM_INFO_DEFINES_PAYLOADSIZE: {
        const uint8_t v = 0;
        return CopyInfoValue(&v, 1, INFO_DATATYPE_BOOL8, type, buffer, size);
    }
    // The length of 4 includes the terminating zero.
    case STREAM_INFO_TLTYPE: return CopyInfoValue("GEV", 4, INFO_DATATYPE_STRING, type, buffer, size);
    case STREAM_INFO_NUM_CHUNKS_MAX: return GC_ERR_NOT_IMPLEMENTED;
    case STREAM_INFO_BUF_ANNOUNCE_MIN:
    case STREAM_INFO_BUF_ALIGNMENT: {
        const size_t v = cmd == STREAM_INFO_BUF_ANNOUNCE_MIN ? 1 : 4;
        const int32_t r = CopyInfoValue(&v, sizeof v, INFO_DATATYPE_SIZET, type, buffer, size);
        // For these two commands a short buffer is reported as an invalid parameter, while the ID
        // and the type keep the copy's own result.
        return r == GC_ERR_BUFFER_TOO_SMALL ? int32_t(GC_ERR_INVALID_PARAMETER) : r;
    }
    // Counts and the grabbing state change while the stream runs and belong to the agent's pool
    // and engine, so the agent answers for them.
    default: {
        tStreamInfoRequest r{int32_t(cmd), type, buffer, size};
        return agent_->Call(kStreamInfo, 0, &r);
    }
    }
}

// Common path of the buffer calls: tag and sub select the agent's branch, and a call fills in just
// what its branch reads. The handle is written even on failure, and is then 0.
int32_t cStream::Buffers(int32_t tag, int32_t sub, cStreamBuffer* buffer, uint64_t index, int32_t operation,
                         uint64_t* foundHandle)
{
    tStreamBufferRequest r{buffer, index, 0, operation};
    const int32_t result = agent_->Call(tag, sub, &r);
    if (foundHandle)
        *foundHandle = r.foundHandle;
    return result;
}

int32_t cStream::Announce(cStreamBuffer* buffer) { return Buffers(kStreamBuffers, 1, buffer, 0, 0, nullptr); }
int32_t cStream::Revoke(cStreamBuffer* buffer) { return Buffers(kStreamBuffers, 2, buffer, 0, 0, nullptr); }
int32_t cStream::BufferHandleAt(uint64_t index, uint64_t* handle)
{
    return Buffers(kStreamBuffers, 3, nullptr, index, 0, handle);
}
int32_t cStream::AnnounceAndQueue(cStreamBuffer* buffer) { return Buffers(kStreamQueues, 1, buffer, 0, 0, nullptr); }
// Tag and sub-tag are the pair that cStreamAgent::Call hands straight to the pool, so this one
// runs on the caller's thread.
int32_t cStream::Queue(cStreamBuffer* buffer) { return Buffers(kStreamQueues, 4, buffer, 0, 0, nullptr); }
int32_t cStream::Flush(int32_t operation) { return Buffers(kStreamQueues, 5, nullptr, 0, operation, nullptr); }

int32_t cStream::StartAcquisition(uint64_t frames)
{
    tStreamAcquisitionRequest r{frames, 0};
    return agent_->Call(kStreamAcquisition, 6, &r);
}

int32_t cStream::StopAcquisition(uint32_t flags)
{
    tStreamAcquisitionRequest r{0, flags};
    return agent_->Call(kStreamAcquisition, 7, &r);
}

} // namespace gige
