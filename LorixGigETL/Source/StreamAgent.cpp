/*
 * Runs one stream channel on its own thread: points the camera at a local socket, feeds the
 * datagrams to the engine and hands finished buffers to the consumer's mailbox. Calls arrive as
 * requests, served between data and timer events, so the stream's state is touched by one thread;
 * only a buffer given back goes past the queue into the pool. Data flows from OnData through the
 * engine and EndBurst to AfterData, while OnTick handles time-outs, loss of control and repair of
 * the channel. An acquisition needs announced buffers and excludes a packet size test.
 */
#include "StreamAgent.h"

#include "AgentCall.h"
#include "Descriptor.h"
#include "EventMailbox.h"
#include "OwnPort.h"
#include "PacketRing.h"
#include "ResultCodes.h"
#include "StreamBuffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gige/Gvcp.h>
#include <gige/Gvsp.h>
#include <linux/filter.h>
#include <llk/Console.h>
#include <llk/NetInterfaces.h>
#include <llk/Runtime.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace gige {

namespace {

constexpr uint32_t kPacketSizeMin = 500;
constexpr uint32_t kPacketSizeMax = 16384;
constexpr uint32_t kKeepAlivePeriodMs = 30000;
// A camera whose stream channel had to be set up again after a take-back and
// that sends nothing for this long (or twice the longest time it went without
// sending before) counts as lost: some cameras take their destination with
// the privilege, before the channel could be set again.
constexpr int64_t kRestoredChannelQuietMs = 5000;
// While no data comes for this long, the channel is read back (once per such
// time): another application that took the camera with the privilege this
// host holds shows only there.
constexpr int64_t kQuietChannelCheckMs = 3000;
// How long a start listens for the camera at the destination a stream of the
// device last had, when it sets up another one.
constexpr int kCameraSendsProbeMs = 300;
// GenTL's value for an acquisition without end; StartAcquisition turns it into a toDeliver_ of 0.
constexpr uint64_t kUnlimited = ~uint64_t(0);

// The camera's packet size, bounded to what the stream path can take.
uint32_t BoundPacketSize(uint32_t scps)
{
    // The size is in the low 16 bits and flags lie above it: 0x400005DC gives 0x5DC = 1500. A
    // register that reads 0 gives the lower bound of 500.
    return std::clamp<uint32_t>(scps & 0xFFFF, kPacketSizeMin, kPacketSizeMax);
}

// Live registers: offset from 0xF0000000 and length.
struct tRegister {
    uint32_t offset;
    uint32_t length;
};
// Has to stay in ascending order and free of overlaps, because RegisterRanges derives the holes
// from neighbouring entries. The one hole at present is 0x7C to 0x7F, between 0x78 + 4 and 0x80.
constexpr tRegister kRegisters[] = {
    {0x00, 8}, {0x08, 4}, {0x0C, 4}, {0x10, 4}, {0x14, 4}, {0x18, 4}, {0x1C, 4}, {0x20, 4}, {0x24, 4},
    {0x28, 4}, {0x2C, 4}, {0x30, 4}, {0x34, 4}, {0x38, 4}, {0x3C, 4}, {0x40, 4}, {0x44, 4}, {0x48, 4},
    {0x4C, 4}, {0x50, 4}, {0x54, 4}, {0x58, 4}, {0x5C, 8}, {0x64, 4}, {0x68, 4}, {0x6C, 4}, {0x70, 4},
    {0x74, 4}, {0x78, 4}, {0x80, 4}, {0x84, 4}, {0x88, 16}, {0x98, 4}, {0x9C, 4}, {0xA0, 4}, {0xA4, 4},
    {0xA8, 4}, {0xAC, 4}, {0xB0, 4}, {0xB4, 4},
};

// Finds the register that contains the offset, not just one that begins there: 0x60 gives the
// eight-byte register at 0x5C, and 0x7C gives null.
const tRegister* FindRegister(uint32_t offset)
{
    for (const tRegister& r : kRegisters)
        if (offset >= r.offset && offset < r.offset + r.length)
            return &r;
    return nullptr;
}

// The register map's table: the registers and, so that they answer as
// outside it, the stretches between them.
const std::vector<llk::cRegistery::tRange>& RegisterRanges()
{
    static const std::vector<llk::cRegistery::tRange> ranges = [] {
        std::vector<llk::cRegistery::tRange> r;
        uint64_t at = 0;
        for (const tRegister& reg : kRegisters) {
            // Here at is the end of the register before. For 0x80 it is 0x7C, so {0x7C, 4} goes in
            // first; a read there reaches FindRegister, finds nothing and ends as
            // kAddressOutOfRange.
            if (reg.offset > at)
                r.push_back({at, reg.offset - at});
            r.push_back({reg.offset, reg.length});
            at = uint64_t(reg.offset) + reg.length;
        }
        return r;
    }();
    return ranges;
}

} // namespace

// Setup runs only after Init has succeeded; if Init fails, the reason reported is kNoMemory. A
// failure in either releases the agent and gives null, so an agent that is handed out is
// completely set up.
cStreamAgent* cStreamAgent::New(uint32_t localAddress, int32_t accessMode, pStreamDevice* device,
                                const tStreamAgentSettings& settings, int32_t modeWord, int32_t* code)
{
    int32_t result = kNoMemory;
    cStreamAgent* agent = new cStreamAgent();
    if (agent && agent->Init() == 0)
        result = agent->Setup(localAddress, accessMode, device, settings, modeWord);
    if (code)
        *code = result;
    if (result != 0 && agent) {
        agent->Release();
        agent = nullptr;
    }
    return agent;
}

// Runs on the creating thread before the agent's own thread is started, which is why it may fill
// the members without a lock.
int32_t cStreamAgent::Setup(uint32_t localAddress, int32_t accessMode, pStreamDevice* device,
                            const tStreamAgentSettings& settings, int32_t modeWord)
{
    if (!device)
        return GC_ERR_INVALID_PARAMETER;
    device_ = device;
    localAddress_ = localAddress;
    accessMode_ = accessMode;
    modeWord_ = modeWord;
    settings_ = settings;
    // A burst size of 0 would never equal the datagram count in OnData, and the engine's pass
    // would come only at the end of a wake-up.
    settings_.burstSize = std::clamp<uint32_t>(settings.burstSize, 1, 256);
    const uint32_t scpsAddress = kRegStreamPacketSize;
    uint32_t scps = 0;
    if (int32_t r = device_->ReadRegisters(&scpsAddress, &scps, 1))
        return r;
    // The size the camera already holds is the working size until the write further down succeeds,
    // so packetSize_ follows what the camera accepted.
    packetSize_ = BoundPacketSize(scps);
    pool_ = new (std::nothrow) cStreamBufferPool(modeWord);
    // The engine works directly on the pool's input and output queues, so it can be made only when
    // there is a pool.
    if (pool_)
        engine_ = new cStreamEngine(&pool_->Input(), &pool_->Output(), device_);
    streamTimer_ = llk::gige::Ref<llk::gige::cTimer>::Share(llk::gige::cTimer::New(kStreamTimerTag));
    keepAlive_ = llk::gige::Ref<llk::gige::cTimer>::Share(llk::gige::cTimer::New(kKeepAliveTag));
    ring_ = llk::gige::Ref<llk::gige::cBufferRing>::Share(
        llk::gige::cBufferRing::New(uint16_t(llk::gige::cUDPPort::kMaxBatch)));
    const std::vector<llk::cRegistery::tRange>& ranges = RegisterRanges();
    registers_ = llk::gige::Ref<llk::cRegistery>::Share(
        llk::cRegistery::New(ranges.data(), uint32_t(ranges.size()), this));
    if (!pool_ || !engine_ || !streamTimer_ || !keepAlive_ || !ring_ || !registers_)
        return kNoMemory;
    // A read-only opener leaves the camera's size alone. A refused write does not fail the setup:
    // the stream then runs with the size read above.
    if (settings.packetSize >= kPacketSizeMin && settings.packetSize <= kPacketSizeMax && !ReadOnly()) {
        const uint32_t value = settings.packetSize | kPacketSizeDoNotFragment;
        if (device_->WriteRegisters(&scpsAddress, &value, 1) == 0)
            packetSize_ = settings.packetSize;
    }
    engine_->SetSettings(settings_.engine);
    return 0;
}

cStreamAgent::~cStreamAgent()
{
    for (auto& event : events_)
        event = {};
    delete pool_;
    socket_ = {};
    if (engine_) {
        engine_->Stop();
        engine_->Release();
    }
}

int32_t cStreamAgent::Call(int32_t tag, int32_t subTag, void* data)
{
    // Giving a buffer back is the one call per frame: it goes straight to the
    // pool, and the agent takes it over before it next needs a buffer.
    if (tag == kStreamQueues && subTag == 4 && pool_) {
        // This path does not pass through the request queue, so it has to find out by itself
        // whether the agent runs. The acquire load pairs with the release stores in OnStart and
        // OnStop.
        if (!takingWork_.load(std::memory_order_acquire))
            return GC_ERR_NOT_AVAILABLE;
        return pool_->Hand(static_cast<tStreamBufferRequest*>(data)->buffer);
    }
    return CallAgent(this, tag, subTag, data);
}

int32_t cStreamAgent::OnStart()
{
    // Before the base's start, which lets WaitStarted return.
    takingWork_.store(true, std::memory_order_release);
    if (int32_t r = pAgent::OnStart())
        return r;
    // From here on the timers can wake the loop. The socket is connected only when a start or a
    // packet size test opens it.
    Connect(streamTimer_.get());
    Connect(keepAlive_.get());
    // The highest real-time level; it takes effect only for the superuser.
    SetPriority(6);
    return 0;
}

// The order counts: first no more buffers are accepted, then the acquisition ends while its timers
// and socket still exist, then a running test is closed with the packet size from before it. Only
// after that are the timers and the socket taken from the loop.
int32_t cStreamAgent::OnStop(int32_t result)
{
    takingWork_.store(false, std::memory_order_release);
    if (acquiring_)
        StopAcquisition();
    FinishPacketSizeTest(packetSize_);
    Disconnect(streamTimer_.get());
    Disconnect(keepAlive_.get());
    CloseStreamSocket();
    return pAgent::OnStop(result);
}

bool cStreamAgent::OnRequest(llk::cRequest* request)
{
    request->SetResult(uint32_t(HandleRequest(request)));
    return true;
}

int32_t cStreamAgent::HandleRequest(llk::cRequest* request)
{
    // Buffers handed in directly since the last event are taken over first, so that a flush, a
    // revoke or a count that follows already sees them in the queue.
    pool_->TakeArrivals();
    const int32_t sub = request->SubTag();
    void* data = request->Data();
    switch (request->Tag()) {
    case kStreamInfo:
        return StreamInfo(*static_cast<tStreamInfoRequest*>(data));
    case kStreamRegisterEvent: {
        if (sub < 0 || sub > 2)
            return GC_ERR_NOT_IMPLEMENTED;
        // Each of the three event types has one slot, and it stays taken until it is unregistered.
        // The slot holds a reference of its own, so the mailbox outlives the caller's.
        if (events_[sub])
            return GC_ERR_RESOURCE_IN_USE;
        auto* r = static_cast<tStreamEventRequest*>(data);
        events_[sub] = llk::gige::Ref<llk::gige::cDescriptorMailbox>::Share(r->mailbox);
        return 0;
    }
    case kStreamUnregisterEvent:
        if (sub < 0 || sub > 2)
            return GC_ERR_INVALID_ID;
        // Clearing an empty slot succeeds as well, so unregistering twice is no error.
        events_[sub] = {};
        return 0;
    case kStreamEventInfo:
        return EventInfo(sub, *static_cast<tStreamEventRequest*>(data));
    case kStreamReadRegisters:
    case kStreamWriteRegisters: {
        auto* r = static_cast<tStreamRegisterRequest*>(data);
        if (!r->entries || r->count == 0)
            return kNoMatch;
        return ServeAgentEntries(r->entries, r->count, request->Tag() == kStreamWriteRegisters,
                                 registers_.get(), &r->done);
    }
    case kStreamBuffers: {
        auto* r = static_cast<tStreamBufferRequest*>(data);
        if (sub == 1)
            return pool_->Announce(r->buffer, acquiring_);
        if (sub == 2)
            return pool_->Revoke(r->buffer, acquiring_);
        if (sub == 3) {
            cStreamBuffer* found = nullptr;
            const int32_t result = pool_->BufferAt(r->index, &found);
            // A lookup that fails gives the handle 0 beside its result, so the caller does not
            // read an old value.
            r->foundHandle = result == 0 && found ? found->Handle() : 0;
            return result;
        }
        break;
    }
    case kStreamQueues: {
        auto* r = static_cast<tStreamBufferRequest*>(data);
        if (sub == 1)
            return pool_->AnnounceAndQueue(r->buffer, acquiring_);
        if (sub == 4)
            return pool_->Queue(r->buffer);
        // The engine goes along only while an acquisition runs; otherwise it has no frames in work
        // that the flush would have to deal with.
        if (sub == 5)
            return pool_->Flush(r->operation, acquiring_ ? engine_ : nullptr, events_[EVENT_NEW_BUFFER].get());
        break;
    }
    case kStreamAcquisition: {
        auto* r = static_cast<tStreamAcquisitionRequest*>(data);
        if (sub == 6 || sub == 7) {
            const int32_t result = sub == 6 ? StartAcquisition(r->frames) : StopAcquisition();
            // Posted whatever the result was, so a listener reads the streaming flag again after a
            // refused start too.
            PostFeatureInvalidate("RegDeviceIsStreaming");
            return result;
        }
        break;
    }
    case kStreamStatistics: {
        // Skips the 10 ms reuse, because cStream already keeps the snapshot it gets here for 250
        // ms.
        Refresh(true);
        auto* out = static_cast<tStreamStatisticsSnapshot*>(data);
        *out = tStreamStatisticsSnapshot{stats_.frameDelivered,  stats_.frameDropped,   stats_.frameUnderrun,
                                         stats_.frameShoved,     stats_.framesInProgress, stats_.frameRescued,
                                         stats_.packetReceived,  stats_.packetMissed,   stats_.packetErrors,
                                         stats_.packetRequested, stats_.packetResent,   frameRate_,
                                         localRate_,
                                         acquiring_ ? llk::Seconds() - startTime_ : 0.0,
                                         stats_.packetUnavailable, 0, 0};
        return 0;
    }
    default:
        llk::LogTrace("StreamAgent - received unknown request (0x%x)", unsigned(request->Tag()));
        return kNoMatch;
    }
    llk::LogTrace("StreamAgent - received unknown tag (0x%x,0x%x)", unsigned(request->Tag()), unsigned(sub));
    return kNotFound;
}

int32_t cStreamAgent::StreamInfo(const tStreamInfoRequest& r)
{
    // Without a buffer only the type and the length are reported. With a buffer that is too small
    // *size keeps its value, although the type has been set already. The check for a null size
    // comes below, before the first use of this helper.
    const auto copy = [&](const void* value, size_t length, INFO_DATATYPE type) {
        if (r.type)
            *r.type = type;
        if (!r.buffer) {
            *r.size = length;
            return int32_t(GC_ERR_SUCCESS);
        }
        if (*r.size < length)
            return int32_t(GC_ERR_BUFFER_TOO_SMALL);
        std::memcpy(r.buffer, value, length);
        *r.size = length;
        return int32_t(GC_ERR_SUCCESS);
    };
    if (!r.size)
        return GC_ERR_INVALID_PARAMETER;
    switch (r.command) {
    case STREAM_INFO_NUM_DELIVERED:
    case STREAM_INFO_NUM_UNDERRUN: {
        // Asks the engine directly and not stats_, so these counts are current even when the
        // registers' copy is some milliseconds old.
        const tStreamStatistics s = engine_->GetStatistics();
        const uint64_t v = r.command == STREAM_INFO_NUM_DELIVERED ? s.frameDelivered : s.frameUnderrun;
        return copy(&v, 8, INFO_DATATYPE_UINT64);
    }
    case STREAM_INFO_NUM_ANNOUNCED:
    case STREAM_INFO_NUM_QUEUED:
    case STREAM_INFO_NUM_AWAIT_DELIVERY: {
        const size_t v = r.command == STREAM_INFO_NUM_ANNOUNCED ? pool_->AnnouncedCount()
                         : r.command == STREAM_INFO_NUM_QUEUED  ? pool_->Input().Count()
                                                                : pool_->Output().Count();
        return copy(&v, sizeof v, INFO_DATATYPE_SIZET);
    }
    case STREAM_INFO_NUM_STARTED: {
        const uint64_t v = engine_->GetStatistics().framesInProgress;
        return copy(&v, 8, INFO_DATATYPE_UINT64);
    }
    case STREAM_INFO_PAYLOAD_SIZE: {
        const size_t v = 0;
        return copy(&v, sizeof v, INFO_DATATYPE_SIZET);
    }
    case STREAM_INFO_IS_GRABBING: {
        const uint8_t v = acquiring_ ? 1 : 0;
        return copy(&v, 1, INFO_DATATYPE_BOOL8);
    }
    default:
        // Reached by commands that neither cStream nor the cases above know. MapResult turns this
        // 8 into GC_ERR_NOT_IMPLEMENTED.
        return kNeedsArguments;
    }
}

int32_t cStreamAgent::EventInfo(int32_t type, const tStreamEventRequest& r)
{
    if (type < 0 || type > 2)
        return GC_ERR_NOT_IMPLEMENTED;
    // Entries and data bytes of a record of each type.
    static constexpr uint32_t kItems[3] = {2, 2, 1};
    // The last pair, 1 entry and 128 bytes, is what PostFeatureInvalidate allocates; the two have
    // to be changed together.
    static constexpr uint32_t kData[3] = {132, 16, 128};
    uint64_t value = 0;
    INFO_DATATYPE valueType = INFO_DATATYPE_SIZET;
    size_t length = sizeof(size_t);
    switch (r.command) {
    case EVENT_EVENT_TYPE:
        value = uint64_t(type);
        valueType = INFO_DATATYPE_INT32;
        length = 4;
        break;
    case EVENT_NUM_IN_QUEUE:
        value = events_[type] ? events_[type]->Count() : 0;
        break;
    case EVENT_NUM_FIRED:
        value = posted_[type];
        valueType = INFO_DATATYPE_UINT64;
        length = 8;
        break;
    case EVENT_SIZE_MAX:
        value = llk::gige::cDescriptor::SizeFor(kItems[type], kData[type]);
        break;
    case EVENT_INFO_DATA_SIZE_MAX:
        value = 0;
        break;
    default:
        return GC_ERR_INVALID_ID;
    }
    if (r.type)
        *r.type = valueType;
    if (r.size && r.buffer && *r.size >= length) {
        // The value is held in 64 bits and its first length bytes are copied, which gives the
        // right number for the four-byte type only on a little-endian host.
        std::memcpy(r.buffer, &value, length);
        *r.size = length;
    } else if (r.size && !r.buffer) {
        *r.size = length;
    }
    return 0;
}

// ---- Socket and timers ---------------------------------------------------------

int32_t cStreamAgent::OpenStreamSocket(uint32_t address, uint16_t port)
{
    // A stop keeps the socket: the port it holds is its own to take again.
    if (port != 0 && socket_ && socket_->LocalAddress() == address && socket_->LocalPort() == port)
        return 0;
    // Any other socket is closed first, so that the loop waits on one at most. Port 0 leaves the
    // choice to the system and therefore always ends up here, never at the kept socket.
    CloseStreamSocket();
    int32_t code = kNoMemory;
    llk::gige::cUDPPort* port_ = llk::gige::cUDPPort::New(kSocketTag, address, port, false, &code);
    if (!port_)
        return code ? code : int32_t(kNoMemory);
    socket_ = llk::gige::Ref<llk::gige::cUDPPort>::Share(port_);
    Connect(socket_.get());
    return 0;
}

// Gives the port that the camera's channel still names, provided its destination is the address
// asked for. 0 means there is none, which includes registers that cannot be read. The cast keeps
// the low 16 bits, where the port is.
uint16_t cStreamAgent::PortLeftOpenTo(uint32_t destination)
{
    const uint32_t channel[2] = {kRegStreamDestination, kRegStreamHostPort};
    uint32_t current[2] = {};
    if (device_->ReadRegisters(channel, current, 2) != 0 || current[0] != destination)
        return 0;
    return uint16_t(current[1]);
}

// Picks the port for a start: the one the camera's channel still names at this address, else the
// one the device remembers from an earlier stream, else a new one. It refuses the start when the
// camera appears tied to a destination that this stream cannot take.
int32_t cStreamAgent::OpenLeftOrOwnPort(uint32_t address)
{
    const uint16_t left = PortLeftOpenTo(address);
    if (left == 0) {
        uint32_t lastAddress = 0;
        uint16_t lastPort = 0;
        device_->LastDestination(&lastAddress, &lastPort);
        // A camera that takes a new destination only when its acquisition
        // restarts would go on sending there, and frames never come.
        if (lastPort != 0 && lastAddress != address && CameraSendsTo(lastAddress, lastPort))
            return GC_ERR_RESOURCE_IN_USE;
        // Nothing is remembered for this address and the camera was not heard at the old one, so
        // any free port will do.
        if (lastPort == 0 || lastAddress != address)
            return OpenStreamSocket(address, 0);
        if (OpenStreamSocket(address, lastPort) == 0)
            return 0;
        // Frames may go on there whatever is set up now. Forgotten, so that a
        // start after the camera's acquisition stopped sets the channel up.
        device_->KeepDestination(0, 0);
        return GC_ERR_RESOURCE_IN_USE;
    }
    // A controller's stream port is one the system chose: a privileged one
    // is not a stream's to bind.
    if (left >= 1024 && OpenStreamSocket(address, left) == 0)
        return 0;
    // The camera may go on sending there whatever is set up now, and frames
    // would never come: the start is refused, and the channel closed as a
    // stop closes it, so that a start after the camera's acquisition stopped
    // sets it up anew.
    const uint32_t channel[2] = {kRegStreamHostPort, kRegStreamDestination};
    const uint32_t zero[2] = {0, 0};
    device_->WriteRegisters(channel, zero, 2);
    return GC_ERR_RESOURCE_IN_USE;
}

// Listens for up to 300 ms and tells whether a datagram of the camera arrives; what it reads is
// thrown away. FromCamera compares with cameraAddress_ and cameraPort_, so both have to be set
// before, as StartAcquisition does.
bool cStreamAgent::CameraSendsTo(uint32_t address, uint16_t port)
{
    // A stream's stop keeps its socket there.
    llk::gige::Ref<llk::gige::cUDPPort> probe;
    if (socket_ && socket_->LocalAddress() == address && socket_->LocalPort() == port) {
        probe = socket_;
    } else {
        llk::gige::cUDPPort* p = llk::gige::cUDPPort::New(kSocketTag, address, port, false);
        if (!p)
            return false; // another socket holds it: what comes there is not ours to see
        probe = llk::gige::Ref<llk::gige::cUDPPort>::Share(p);
    }
    // Joins only when the stream is not in the group already, and leaves again only what was
    // joined here. Otherwise the probe would end the stream's own membership.
    const bool group = llk::gige::IsMulticast(address) && !(joined_ && joinedGroup_ == address);
    if (group && probe->JoinGroup(localAddress_, address) != 0)
        return false;
    bool sends = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCameraSendsProbeMs);
    for (auto now = std::chrono::steady_clock::now(); !sends && now < end;
         now = std::chrono::steady_clock::now()) {
        pollfd p{probe->Descriptor(), POLLIN, 0};
        // The conversion drops fractions, so 1 is added: with 0.4 ms left the poll waits 1 ms,
        // where 0 would make the loop spin.
        const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1;
        if (::poll(&p, 1, wait) <= 0)
            continue;
        sockaddr_in sender{};
        // Only the sender is looked at, so it does no harm that a datagram is cut to 16 bytes.
        uint8_t scratch[16];
        size_t length = 0;
        while (!sends && probe->Receive(&sender, scratch, sizeof scratch, &length) == 0)
            sends = FromCamera(sender);
    }
    if (group)
        probe->LeaveGroup(localAddress_, address);
    return sends;
}

// Undoes OpenPacketRing. The filter has to come off the UDP socket before that is the data path
// again, or it would go on dropping each datagram.
void cStreamAgent::ClosePacketRing()
{
    if (!packetRing_)
        return;
    Disconnect(packetRing_.get());
    packetRing_ = {};
    if (socket_) {
        (void)setsockopt(socket_->Descriptor(), SOL_SOCKET, SO_DETACH_FILTER, nullptr, 0);
        Connect(socket_.get());
    }
}

void cStreamAgent::OpenPacketRing(uint32_t address, uint16_t port)
{
    // As root the datagrams come through a ring shared with the kernel, with
    // no system call per datagram; the UDP socket then only holds the port
    // (and the group) and drops what it gets. Without root it stays the path.
    ClosePacketRing();
    // The kernel zero-fills the ring when it is made: a few frames' worth
    // absorbs the bursts without making every start slow.
    constexpr uint32_t kRingMax = 32u << 20;
    llk::gige::cPacketRing* ring = llk::gige::cPacketRing::New(
        kSocketTag, address, port, std::min(settings_.hostReceiveBufferSize, kRingMax));
    if (!ring)
        return;
    // A filter of one instruction that returns 0, which tells the kernel to keep no byte of the
    // datagram, that is, to drop it.
    sock_filter dropAll = BPF_STMT(BPF_RET | BPF_K, 0);
    const sock_fprog drop{1, &dropAll};
    // Without the filter the datagrams would pile up in the socket as well, so the ring is not
    // taken into use and the socket stays the path.
    if (setsockopt(socket_->Descriptor(), SOL_SOCKET, SO_ATTACH_FILTER, &drop, sizeof drop) != 0)
        return;
    packetRing_ = llk::gige::Ref<llk::gige::cPacketRing>::Share(ring);
    // The ring was made with the socket's tag, so OnData is called for it in the same way and
    // tells the two apart by packetRing_.
    Disconnect(socket_.get());
    Connect(packetRing_.get());
}

void cStreamAgent::CloseStreamSocket()
{
    // The ring goes first, because closing it still works on the socket.
    ClosePacketRing();
    if (!socket_)
        return;
    Disconnect(socket_.get());
    socket_ = {};
}

void cStreamAgent::SetReceiveBuffer(uint32_t bytes)
{
    if (!socket_)
        return;
    socket_->SetReceiveBufferSize(bytes);
    // The system's cap on receive buffers would otherwise shrink a frame-sized
    // buffer; a superuser may go past it.
    if (geteuid() == 0) {
        // The option takes a signed int, so anything above 0x7FFFFFFF is held at that value.
        const int value = bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : int(bytes);
        (void)setsockopt(socket_->Descriptor(), SOL_SOCKET, SO_RCVBUFFORCE, &value, sizeof value);
    }
}

void cStreamAgent::SendKeepAlive()
{
    // The datagram leaves from the stream socket, so it carries the port on which the stream
    // arrives. While the camera's address or its source port is unknown there is nowhere to send
    // it.
    if (!socket_ || !cameraAddress_ || !cameraPort_)
        return;
    const uint8_t datagram[8] = {kGvcpKey, 0x00, 0x90, 0x04, 0, 0, 0, 0};
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(cameraAddress_);
    to.sin_port = htons(cameraPort_);
    socket_->Send(to, datagram, sizeof datagram, nullptr);
}

// A period of 0 means no time-out, which the time-out's limits allow, so the timer is stopped and
// not restarted.
void cStreamAgent::RunTimer(llk::gige::cTimer* timer, uint32_t periodMs)
{
    if (periodMs == 0)
        timer->Stop();
    else
        timer->Restart(periodMs);
}

bool cStreamAgent::FromCamera(uint32_t address, uint16_t port) const
{
    // An unknown source port (its register could not be read) leaves the
    // address alone to decide.
    return address == cameraAddress_ && (cameraPort_ == 0 || port == cameraPort_);
}

bool cStreamAgent::FromCamera(const sockaddr_in& sender) const
{
    return FromCamera(ntohl(sender.sin_addr.s_addr), ntohs(sender.sin_port));
}

// ---- Acquisition -----------------------------------------------------------------

int32_t cStreamAgent::StartAcquisition(uint64_t frames)
{
    // Refusals that need no camera access come first. The socket is opened before the camera's
    // channel is written, so that no frame goes to a port nobody holds, and acquiring_ is set only
    // when the engine runs. Until then a failure leaves the agent idle.
    if (pool_->AnnouncedCount() == 0)
        return GC_ERR_INVALID_BUFFER;
    if (acquiring_ || testRunning_)
        return GC_ERR_RESOURCE_IN_USE;
    uint32_t values[3] = {};
    const uint32_t clockAndIp[3] = {kRegTickFrequencyHigh, kRegTickFrequencyLow, kRegCurrentIp};
    if (int32_t r = device_->ReadRegisters(clockAndIp, values, 3))
        return r;
    // Two halves, the high one first: 0 and 1000000000 make a clock of 1 GHz. SetLimits then gets
    // 1000 / 1e9 = 0.000001 ms per tick, or 0 for a frequency of 0, which avoids the division.
    const uint64_t frequency = uint64_t(values[0]) << 32 | values[1];
    const uint32_t sourcePortAddress = kRegStreamSourcePort;
    uint32_t sourcePort = 0;
    // Not fatal: with 0, FromCamera goes by the address alone and SendKeepAlive sends nothing.
    if (device_->ReadRegisters(&sourcePortAddress, &sourcePort, 1) != 0)
        sourcePort = 0;
    const uint32_t limitAddresses[2] = {kRegMaxWidth, kRegMaxHeight};
    uint32_t limits[2] = {};
    if (device_->ReadRegisters(limitAddresses, limits, 2) != 0)
        limits[0] = limits[1] = 0;
    engine_->SetLimits(tStreamLimits{limits[0], limits[1], frequency ? 1000.0 / double(frequency) : 0.0});
    cameraAddress_ = values[2];
    cameraPort_ = uint16_t(sourcePort);
    // Each receive buffer has to hold a whole datagram, so the buffers follow the packet size in
    // force.
    if (int32_t r = ring_->SetBufferSize(packetSize_))
        return r;
    startTime_ = llk::Seconds();
    const bool extended = device_->ExtendedIds();

    // A read-only opener cannot set the channel up. It listens along where the camera already
    // sends to a multicast group, takes address and port from the camera's registers and refuses a
    // unicast destination.
    if (ReadOnly()) {
        const uint32_t channel[2] = {kRegStreamDestination, kRegStreamHostPort};
        uint32_t current[2] = {};
        if (int32_t r = device_->ReadRegisters(channel, current, 2))
            return r;
        if (!llk::gige::IsMulticast(current[0]))
            return GC_ERR_ACCESS_DENIED;
        if (int32_t r = OpenStreamSocket(current[0], uint16_t(current[1])))
            return r;
        SetReceiveBuffer(settings_.hostReceiveBufferSize);
        if (int32_t r = socket_->JoinGroup(localAddress_, current[0])) {
            CloseStreamSocket();
            return r;
        }
        joined_ = true;
        joinedGroup_ = current[0];
        // A failure undoes the earlier steps in reverse: leave the group, clear the mark, close
        // the socket.
        if (int32_t r = engine_->Start(packetSize_, extended)) {
            socket_->LeaveGroup(localAddress_, joinedGroup_);
            joined_ = false;
            CloseStreamSocket();
            return r;
        }
        multicastEnable_ = true;
        multicastAddress_ = current[0];
    } else {
        const uint32_t bindAddress = multicastEnable_ ? multicastAddress_ : localAddress_;
        if (int32_t r = OpenLeftOrOwnPort(bindAddress))
            return r;
        SetReceiveBuffer(driver_ == 1 ? 65536 : settings_.hostReceiveBufferSize);
        uint32_t destination = socket_->LocalAddress();
        if (multicastEnable_) {
            if (int32_t r = socket_->JoinGroup(localAddress_, multicastAddress_)) {
                CloseStreamSocket();
                return r;
            }
            joined_ = true;
            joinedGroup_ = multicastAddress_;
            destination = multicastAddress_;
        }
        const uint32_t channel[2] = {kRegStreamDestination, kRegStreamHostPort};
        // The port is asked of the socket, since the system may have chosen it.
        const uint32_t setup[2] = {destination, socket_->LocalPort()};
        int32_t r = device_->WriteRegisters(channel, setup, 2);
        if (r == 0)
            r = engine_->Start(packetSize_, extended);
        if (r != 0) {
            if (joined_)
                socket_->LeaveGroup(localAddress_, joinedGroup_);
            joined_ = false;
            CloseStreamSocket();
            return r;
        }
        // Remembered for the next start, which takes the same port again or, with another address,
        // first listens whether the camera still sends there.
        device_->KeepDestination(bindAddress, socket_->LocalPort());
    }
    OpenPacketRing(socket_->LocalAddress(), socket_->LocalPort());
    acquiring_ = true;
    // Taken as seen, so that only control regained after this start makes OnTick restore the
    // channel.
    regainedSeen_ = device_->ControlRegained();
    restoredSilent_ = false;
    device_->SetChannelSilent(false);
    lossSeen_ = false;
    delivered_ = 0;
    // A request for 0 frames and one without end both give 0, which EndBurst and OnTick take as no
    // limit.
    toDeliver_ = frames == kUnlimited ? 0 : frames;
    keepAlive_->Start(kKeepAlivePeriodMs);
    // Equal times mean that no data has come yet; NoteData and RestoreChannel test lastData_ >
    // startedAt_ for this.
    lastData_ = startedAt_ = std::chrono::steady_clock::now();
    longestGap_ = {};
    RunTimer(streamTimer_.get(), settings_.engine.timeoutMs);
    SendKeepAlive();
    return 0;
}

// Serves the stop request, but EndBurst and OnTick call it too once the wanted frames are
// delivered. Code that may have led here therefore has to test acquiring_ again. The socket stays
// open so that the next start can use the same port.
int32_t cStreamAgent::StopAcquisition()
{
    if (!acquiring_)
        return GC_ERR_RESOURCE_IN_USE;
    // A camera lost to another controller, or that dropped us in its silence,
    // is not ours to write: the channel may be another application's now.
    if (!ReadOnly() && device_->ControlHeld()) {
        const uint32_t channel[2] = {kRegStreamHostPort, kRegStreamDestination};
        const uint32_t zero[2] = {0, 0};
        device_->WriteRegisters(channel, zero, 2);
    }
    if (joined_ && socket_)
        socket_->LeaveGroup(localAddress_, joinedGroup_);
    joined_ = false;
    // A read-only start copied the group it found in the camera into these members. They are reset
    // here so that the registers do not go on showing it.
    if (ReadOnly()) {
        multicastEnable_ = false;
        multicastAddress_ = 0xEFFF0F31;
    }
    streamTimer_->Stop();
    keepAlive_->Stop();
    // Has to come before AfterData, which hands out the buffers that the engine gives up here.
    engine_->Stop();
    ClosePacketRing();
    acquiring_ = false;
    // Frames canceled by the stop still reach the consumer.
    AfterData();
    return 0;
}

// Moves finished buffers from the output queue to the consumer's mailbox and counts them twice:
// delivered_ starts at 0 with each acquisition and is held against toDeliver_, while posted_ runs
// on across acquisitions for EVENT_NUM_FIRED. With wake false the caller has to wake the consumer
// later.
void cStreamAgent::AfterData(bool wake)
{
    const uint32_t handed = pool_->HandOutNewBuffers(events_[EVENT_NEW_BUFFER].get(), wake);
    delivered_ += handed;
    posted_[EVENT_NEW_BUFFER] += handed;
}

void cStreamAgent::OnData(int32_t tag)
{
    if (tag != kSocketTag || !socket_)
        return;
    pool_->TakeArrivals();
    uint8_t* buffer = ring_->BufferAt(0);
    const size_t capacity = size_t(ring_->BufferSize());
    if (testRunning_) {
        // A hit is a datagram of the camera whose payload and headers add up to the size under
        // test: for 1500 that is 1472 bytes with 20 of IPv4 and 8 of UDP. PacketSizeHit can end
        // the test and close the socket, so each round tests testRunning_ again.
        for (uint32_t i = 0; i < 256 && testRunning_; ++i) {
            sockaddr_in sender{};
            size_t length = 0;
            if (!buffer || socket_->Receive(&sender, buffer, capacity, &length) != 0)
                break;
            if (FromCamera(sender) && length + kGvspIpUdpOverhead == testSize_)
                PacketSizeHit();
        }
        return;
    }
    // The socket stays open after a stop, so late datagrams still arrive. They are read and
    // dropped, since unread ones would keep the descriptor readable and wake the loop again and
    // again.
    if (!acquiring_) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t scratch[16];
            size_t length = 0;
            if (socket_->Receive(nullptr, scratch, sizeof scratch, &length) != 0)
                break;
        }
        return;
    }
    if (packetRing_) {
        RingData();
        WakeConsumer();
        device_->SendResends();
        return;
    }
    // Whatever waits is read in batches of one system call each; the engine
    // still sees bursts of GVSPBurstSize datagrams, each followed by its pass
    // and the hand-out of new buffers. A few batches per wake-up leave room
    // for requests between them.
    constexpr uint32_t kBatchesPerWake = 4;
    uint32_t lengths[llk::gige::cUDPPort::kMaxBatch];
    sockaddr_in senders[llk::gige::cUDPPort::kMaxBatch];
    const uint32_t batch = std::min<uint32_t>(ring_->Count(), llk::gige::cUDPPort::kMaxBatch);
    uint32_t inBurst = 0;
    bool any = false;
    for (uint32_t round = 0; round < kBatchesPerWake && acquiring_; ++round) {
        uint32_t received = 0;
        if (socket_->ReceiveBatch(ring_.get(), 0, batch, lengths, senders, &received) != 0)
            break;
        any = true;
        for (uint32_t i = 0; i < received && acquiring_; ++i) {
            // A GVSP header has 8 bytes, so anything shorter is no stream packet. The length is
            // limited to the buffer in case the datagram was longer than what could be stored.
            if (lengths[i] > 7 && FromCamera(senders[i]))
                engine_->ProcessPacket(ring_->BufferAt(i), std::min<size_t>(lengths[i], capacity));
            // EndBurst may stop the acquisition after the last wanted frame, which is why both
            // loops test acquiring_ on each round.
            if (++inBurst == settings_.burstSize) {
                inBurst = 0;
                EndBurst();
            }
        }
        // A batch that is not full means that nothing more was waiting.
        if (received < batch)
            break;
    }
    // A last burst that did not fill up gets its pass now and does not wait for the next wake-up.
    if (inBurst && acquiring_)
        EndBurst();
    if (any)
        NoteData();
    // EndBurst posts without waking, so this call is what tells the consumer about the frames of
    // this wake-up. The resend requests that piled up go out together after it.
    WakeConsumer();
    device_->SendResends();
}

void cStreamAgent::WakeConsumer()
{
    if (llk::gige::cDescriptorMailbox* mailbox = events_[EVENT_NEW_BUFFER].get())
        mailbox->Wake();
}

void cStreamAgent::RingData()
{
    // Bounded per wake-up so that requests are served between; what is left
    // wakes the loop again.
    constexpr uint32_t kPacketsPerWake = 4096;
    uint32_t inBurst = 0;
    bool any = false;
    const uint8_t* datagram = nullptr;
    size_t length = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    // The test of acquiring_ has to stand before Next: EndBurst may have stopped the acquisition
    // in the round before, and the stop drops packetRing_.
    for (uint32_t n = 0; n < kPacketsPerWake && acquiring_ && packetRing_->Next(&datagram, &length, &address, &port);
         ++n) {
        any = true;
        if (length > 7 && FromCamera(address, port))
            engine_->ProcessPacket(datagram, length);
        if (++inBurst == settings_.burstSize) {
            inBurst = 0;
            EndBurst();
        }
    }
    // With 600 datagrams and a burst size of 256, two full bursts have had their pass in the loop
    // and the last 88 get theirs here.
    if (inBurst && acquiring_)
        EndBurst();
    if (any)
        NoteData();
}

void cStreamAgent::EndBurst()
{
    // The engine's pass comes first so that frames it finishes are handed out right away. Buffers
    // that the consumer gave back meanwhile are then taken over for the next burst.
    engine_->AfterBurst();
    // The consumer is woken once for every frame this wake-up completes
    // (WakeConsumer, when the datagrams waiting are read), not once per frame.
    AfterData(false);
    pool_->TakeArrivals();
    // Compared with >= because one burst can finish several frames: with 10 wanted and 9
    // delivered, two more give 11. No request asked for this stop, so clients learn of it through
    // the event.
    if (toDeliver_ && delivered_ >= toDeliver_) {
        StopAcquisition();
        PostFeatureInvalidate("RegDeviceIsStreaming");
    }
}

void cStreamAgent::OnTick(int32_t tag)
{
    if (tag == kKeepAliveTag) {
        SendKeepAlive();
        return;
    }
    // The stream timer has two users: a packet size test counts its ticks, an acquisition measures
    // its time-out. They cannot run together, as each refuses to start during the other.
    if (tag == kStreamTimerTag && testRunning_) {
        PacketSizeTick();
        return;
    }
    if (tag != kStreamTimerTag || !acquiring_)
        return;
    // Compared for change only, so each regaining of control leads to one restore. The camera may
    // have lost its stream channel in between.
    if (!ReadOnly() && device_->ControlRegained() != regainedSeen_) {
        regainedSeen_ = device_->ControlRegained();
        RestoreChannel();
    }
    const auto now = std::chrono::steady_clock::now();
    // Counts from the later of the last data and the last check: with data up to second 10, the
    // first check comes after second 13 and the next one more than 3 seconds after that. It is
    // left out while control is lost.
    if (!ReadOnly() && !device_->ControlLost() &&
        std::chrono::duration_cast<std::chrono::milliseconds>(now - std::max(lastData_, channelCheckedAt_))
                .count() > kQuietChannelCheckMs) {
        channelCheckedAt_ = now;
        uint32_t setup[2], current[2] = {};
        ChannelSetUp(setup);
        const uint32_t channel[2] = {kRegStreamDestination, kRegStreamHostPort};
        // Unanswered, the device agent finds out by itself; closed (port 0),
        // the camera may have dropped this host, which its next heartbeat
        // shows and the take-back mends.
        if (socket_ && device_->ReadRegisters(channel, current, 2) == 0 && (current[1] & 0xFFFF) != 0 &&
            (current[0] != setup[0] || (current[1] & 0xFFFF) != setup[1]))
            device_->NoteChannelTaken();
    }
    // Watches a camera whose channel was written again: data newer than restoredAt_ ends the
    // watch, and silence beyond the limit is reported to the device once.
    if (restoredSilent_) {
        if (lastData_ > restoredAt_) {
            restoredSilent_ = false;
        } else if (std::chrono::duration_cast<std::chrono::milliseconds>(now - restoredAt_).count() >
                   RestoredChannelQuietMs()) {
            restoredSilent_ = false;
            device_->SetChannelSilent(true);
        }
    }
    // Follows the device's state, so the loss is handed out at the change to lost and not again
    // with each tick while it lasts.
    if (device_->ControlLost() != lossSeen_) {
        lossSeen_ = !lossSeen_;
        if (lossSeen_)
            HandOutLoss();
    }
    pool_->TakeArrivals();
    // Data restarts the time-out; rather than re-arming the timer for every
    // burst, a tick that comes too early waits for the rest of it.
    const uint32_t timeout = settings_.engine.timeoutMs;
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             lastData_).count();
    // With a time-out of 100 ms and data 30 ms ago, the timer is set for the remaining 70 ms and
    // the engine's pass waits.
    if (timeout != 0 && quiet >= 0 && uint64_t(quiet) < timeout) {
        RunTimer(streamTimer_.get(), timeout - uint32_t(quiet));
        return;
    }
    // The time-out pass can call for resends and can finish frames, so both are sent on before the
    // timer is looked at.
    engine_->OnStreamTimeout();
    device_->SendResends();
    AfterData();
    // The timer may still have the shortened period from the branch above, e.g. 70 ms, and gets
    // the full one back.
    if (streamTimer_->Period() != timeout)
        RunTimer(streamTimer_.get(), timeout);
    if (toDeliver_ && delivered_ >= toDeliver_) {
        StopAcquisition();
        PostFeatureInvalidate("RegDeviceIsStreaming");
    }
}

// Runs after control was regained. It writes the channel only if the camera no longer names this
// socket or cannot be read, and only then puts the camera under the watch for silence.
void cStreamAgent::RestoreChannel()
{
    if (!socket_)
        return;
    const uint32_t channel[2] = {kRegStreamDestination, kRegStreamHostPort};
    uint32_t setup[2];
    ChannelSetUp(setup);
    uint32_t current[2] = {};
    if (device_->ReadRegisters(channel, current, 2) != 0 || current[0] != setup[0] ||
        (current[1] & 0xFFFF) != setup[1]) {
        device_->WriteRegisters(channel, setup, 2);
        // The camera may have taken another destination before this one.
        // Only a camera that was sending when it went silent (or when it was
        // found free without a silence) is expected to go on: an idle one (a
        // trigger not given, its acquisition stopped) sends nothing anyway.
        const auto now = std::chrono::steady_clock::now();
        // The start of the silence as the device saw it. A time before the last restore or before
        // this acquisition belongs to an earlier silence, and the present is used in its place.
        auto quiet = device_->QuietSince();
        if (quiet <= restoredAt_ || quiet < startedAt_)
            quiet = now;
        // With a limit of 5 s, data up to second 20 and silence since second 22, the gap of 2 s
        // means the camera was sending, and it is watched. Had the data ended at second 10, the
        // gap of 12 s would mark it as idle.
        restoredSilent_ = lastData_ > startedAt_ &&
                          std::chrono::duration_cast<std::chrono::milliseconds>(quiet - lastData_).count() <=
                              RestoredChannelQuietMs();
        restoredAt_ = now;
    }
    device_->KeepDestination(socket_->LocalAddress(), socket_->LocalPort());
}

// Called once per wake-up that brought data, so it measures pauses between wake-ups and not
// between datagrams. The longest one sets how much silence RestoreChannel and OnTick put up with.
void cStreamAgent::NoteData()
{
    const auto now = std::chrono::steady_clock::now();
    // The wait before the first data, and a silence across a take-back, are
    // not the camera's rhythm.
    if (lastData_ > startedAt_ && lastData_ >= restoredAt_)
        longestGap_ = std::max(longestGap_, now - lastData_);
    lastData_ = now;
}

// Gives slow cameras more time: a longest pause of 4 s leads to 8 s, one of 2 s stays at the
// minimum of 5 s.
int64_t cStreamAgent::RestoredChannelQuietMs() const
{
    return std::max(kRestoredChannelQuietMs,
                    2 * std::chrono::duration_cast<std::chrono::milliseconds>(longestGap_).count());
}

// What the camera's two channel registers have to hold for this stream. The check for a changed
// destination and the restore both use it, so they cannot disagree about what is right.
void cStreamAgent::ChannelSetUp(uint32_t setup[2]) const
{
    setup[0] = joined_ ? joinedGroup_ : socket_->LocalAddress();
    setup[1] = socket_->LocalPort();
}

// Tells the consumer through a buffer that the camera is gone. Frames in work are given up; if
// that leaves the output queue empty, the first waiting buffer is sent out marked incomplete, so
// that a consumer waiting for a frame wakes up. With no buffer queued there is nothing to send.
void cStreamAgent::HandOutLoss()
{
    pool_->TakeArrivals();
    engine_->AbortFrames();
    if (pool_->Output().Count() == 0) {
        if (cStreamBuffer* buffer = pool_->Input().TakeFirst()) {
            {
                // Other threads can ask for the buffer's facts at the same time, so status and
                // flags change together under its lock.
                std::lock_guard<std::mutex> guard(buffer->FactsLock());
                tBufferInfoBlock& b = buffer->Block();
                b.mask = kBufferFactsAll;
                b.status = kBufferStatusIncomplete;
                b.flags = (b.flags | kBufferIsIncomplete) & ~uint32_t(kBufferIsAcquiring);
            }
            pool_->Output().Append(buffer);
        }
    }
    AfterData();
}

void cStreamAgent::PostFeatureInvalidate(const char* name)
{
    // Counted before the mailbox is looked at, so EVENT_NUM_FIRED includes changes for which
    // nobody had registered.
    ++posted_[EVENT_FEATURE_INVALIDATE];
    llk::gige::cDescriptorMailbox* mailbox = events_[EVENT_FEATURE_INVALIDATE].get();
    if (!mailbox)
        return;
    llk::gige::cDescriptor* record = llk::gige::cDescriptor::New(1, 128);
    if (!record)
        return;
    // The terminating zero is part of the data, and name and zero have to fit into the 128 bytes
    // of the record.
    record->AddData(0, INFO_DATATYPE_STRING, name, uint32_t(std::strlen(name) + 1));
    mailbox->Post(record);
}

// ---- Registers ----------------------------------------------------------------------

void cStreamAgent::Refresh(bool always)
{
    const int64_t now = int64_t(llk::TickMilliseconds());
    // Within 10 ms the copy is used again, so registers read one after the other show counters of
    // the same moment. A negative tick or a clock that has gone back forces a new copy.
    if (!always && lastRefresh_ >= 0 && now >= lastRefresh_ && now - lastRefresh_ <= 10)
        return;
    lastRefresh_ = now;
    stats_ = engine_->GetStatistics();
    // Turns a period into a rate: 40 ms between frames give 25 per second. Without a measured
    // period the rate is 0.
    frameRate_ = stats_.devicePeriodMs > 0 ? 1000.0f / stats_.devicePeriodMs : 0.0f;
    localRate_ = stats_.hostPeriodMs > 0 ? 1000.0f / stats_.hostPeriodMs : 0.0f;
}

uint32_t cStreamAgent::ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length)
{
    // The map works with a range and an offset in it, ReadRegister with one offset from the start
    // of the live registers, hence the sum.
    return MapCode(ReadRegister(uint32_t(start + offset), static_cast<uint8_t*>(buffer), size_t(length)));
}

uint32_t cStreamAgent::WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length)
{
    return MapCode(
        WriteRegister(uint32_t(start + offset), static_cast<const uint8_t*>(buffer), size_t(length)));
}

// Lays the whole register into bytes and copies out the part asked for: a read of 4 bytes at 0x60
// finds the register at 0x5C with inside = 4 and gives the second half of the elapsed time.
int32_t cStreamAgent::ReadRegister(uint32_t offset, uint8_t* out, size_t size)
{
    const tRegister* reg = FindRegister(offset);
    if (!reg || !out)
        return kAddressOutOfRange;
    const uint32_t inside = offset - reg->offset;
    // Keeps the read inside one register. It subtracts and does not add size to inside, because a
    // very large size could wrap around in a sum.
    if (size > reg->length - inside)
        return kAddressOutOfRange;
    uint8_t bytes[16] = {};
    uint32_t u = 0;
    const auto put32 = [&](uint32_t v) { std::memcpy(bytes, &v, 4); };
    // These are the statistics registers, which need a current copy. The one at 0xA0 lies outside
    // this stretch and refreshes by itself.
    if (reg->offset >= 0x2C && reg->offset <= 0x5C)
        Refresh(false);
    switch (reg->offset) {
    case 0x00: {
        const uint64_t v = pool_->AnnouncedCount();
        std::memcpy(bytes, &v, 8);
        break;
    }
    case 0x08: u = 0; break;
    case 0x0C: u = 1; break;
    case 0x10: u = settings_.engine.timeoutMs; break;
    case 0x14: u = settings_.burstSize; break;
    case 0x18: u = settings_.engine.maxLookBack; break;
    case 0x1C: u = settings_.engine.maxRequests; break;
    case 0x20: u = settings_.engine.missingSize; break;
    case 0x24: u = settings_.engine.tiltingSize; break;
    case 0x28: u = settings_.engine.maxWaitSize; break;
    case 0x2C: u = stats_.frameDelivered; break;
    case 0x30: u = stats_.frameDropped; break;
    case 0x34: u = stats_.frameUnderrun; break;
    case 0x38: u = stats_.frameShoved; break;
    case 0x3C: u = stats_.frameRescued; break;
    case 0x40: u = stats_.packetReceived; break;
    case 0x44: u = stats_.packetMissed; break;
    case 0x48: u = stats_.packetErrors; break;
    case 0x4C: u = stats_.packetRequested; break;
    case 0x50: u = stats_.packetResent; break;
    // The float's bits are carried in u, so the register has to be read as a float.
    case 0x54: std::memcpy(&u, &frameRate_, 4); break;
    case 0x58: std::memcpy(&u, &localRate_, 4); break;
    case 0x5C: {
        const double v = acquiring_ ? llk::Seconds() - startTime_ : 0.0;
        std::memcpy(bytes, &v, 8);
        break;
    }
    case 0x64: u = packetSize_; break;
    case 0x68: u = testRunning_ ? 1 : 0; break;
    case 0x6C: u = ReadOnly() ? 1 : 0; break;
    // For a read-only opener this shows whether it is listening to the group now; for a controller
    // it shows what the next start will use.
    case 0x70: u = ReadOnly() ? (acquiring_ ? 1 : 0) : (multicastEnable_ ? 1 : 0); break;
    case 0x74: u = multicastAddress_; break;
    case 0x78: u = acquiring_ ? 1 : 0; break;
    case 0x80: u = 0; break;
    case 0x84: u = driver_; break;
    // Three letters and the zero; the rest of the 16 bytes is zero already.
    case 0x88: std::memcpy(bytes, "N/A", 4); break;
    case 0x98: u = kPacketSizeMin; break;
    case 0x9C: u = kPacketSizeMax; break;
    case 0xA0: Refresh(false); u = stats_.packetUnavailable; break;
    case 0xA4: u = settings_.hostReceiveBufferSize; break;
    case 0xB0: u = settings_.extendedStats ? 1 : 0; break;
    default: u = 0; break;
    }
    // The wide registers at 0x00, 0x5C and 0x88 have filled bytes themselves; put32 would
    // overwrite their first four bytes with u, which is 0 for them.
    if (reg->length == 4 || (reg->offset != 0x00 && reg->offset != 0x5C && reg->offset != 0x88))
        put32(u);
    std::memcpy(out, bytes + inside, size);
    return 0;
}

int32_t cStreamAgent::ApplyPacketSize(uint32_t size)
{
    const uint32_t address = kRegStreamPacketSize;
    const uint32_t value = size | kPacketSizeDoNotFragment;
    // packetSize_ changes only when the camera took the value, so a refusal shows when the
    // register is read back.
    if (device_->WriteRegisters(&address, &value, 1) == 0)
        packetSize_ = size;
    return 0;
}

int32_t cStreamAgent::WriteRegister(uint32_t offset, const uint8_t* in, size_t size)
{
    const tRegister* reg = FindRegister(offset);
    if (!reg || !in)
        return kAddressOutOfRange;
    // Only the first four bytes of a wide register are judged below; a write to the rest is
    // accepted without effect.
    if (offset - reg->offset >= 4)
        return 0;
    uint32_t v = 0;
    // Bytes that are not given count as 0: the two bytes 0x64 and 0x00 make 100 on a little-endian
    // host.
    std::memcpy(&v, in, std::min<size_t>(size, 4));
    tStreamEngineSettings& e = settings_.engine;
    // Checks the limits before anything changes, so a refused value leaves both the setting and
    // the engine alone. Since e refers to settings_.engine, the registers show the new value at
    // once.
    const auto engineSetting = [&](uint32_t& field, uint32_t low, uint32_t high) {
        if (v < low || v > high)
            return int32_t(GC_ERR_INVALID_PARAMETER);
        field = v;
        engine_->SetSettings(e);
        return int32_t(0);
    };
    switch (reg->offset) {
    case 0x08: return 0;
    case 0x10: {
        const int32_t r = engineSetting(e.timeoutMs, 0, 5000);
        // The running timer would otherwise keep its old period; a value of 0 stops it.
        if (r == 0 && acquiring_)
            RunTimer(streamTimer_.get(), e.timeoutMs);
        return r;
    }
    case 0x14:
        if (v < 1 || v > 256)
            return GC_ERR_INVALID_PARAMETER;
        settings_.burstSize = v;
        return 0;
    case 0x18: return engineSetting(e.maxLookBack, 0, 1024);
    case 0x1C: return engineSetting(e.maxRequests, 0, 512);
    case 0x20: return engineSetting(e.missingSize, 0, 1024);
    case 0x24: return engineSetting(e.tiltingSize, 0, 1024);
    case 0x28: return engineSetting(e.maxWaitSize, 8, 1024);
    case 0x64:
        // The receive buffers and the engine were set up for the present size at the start, so it
        // cannot change under a running acquisition.
        if (acquiring_ || ReadOnly())
            return GC_ERR_ACCESS_DENIED;
        if (v < kPacketSizeMin || v > kPacketSizeMax)
            return GC_ERR_INVALID_PARAMETER;
        return ApplyPacketSize(v);
    case 0x68:
        if (acquiring_ || ReadOnly())
            return GC_ERR_ACCESS_DENIED;
        // Whatever value is written starts the test, and a test under way goes on undisturbed. The
        // result comes later, through the feature events that FinishPacketSizeTest posts.
        return testRunning_ ? 0 : AdjustPacketSize();
    case 0x70:
        if (acquiring_ || ReadOnly())
            return GC_ERR_ACCESS_DENIED;
        // Only noted here; the next start takes its bind address and the camera's destination from
        // it.
        multicastEnable_ = v != 0;
        return 0;
    case 0x74:
        if (acquiring_ || ReadOnly())
            return GC_ERR_ACCESS_DENIED;
        if (!llk::gige::IsMulticast(v))
            return GC_ERR_INVALID_PARAMETER;
        multicastAddress_ = v;
        return 0;
    case 0x84:
        if (acquiring_)
            return GC_ERR_ACCESS_DENIED;
        if (v != 0)
            return GC_ERR_INVALID_PARAMETER; // no filter driver on this platform
        driver_ = 0;
        return 0;
    case 0xA4:
        if (v < 65536)
            return GC_ERR_INVALID_PARAMETER;
        settings_.hostReceiveBufferSize = v;
        // Applies at once if a socket is open, and otherwise with the next start.
        SetReceiveBuffer(v);
        return 0;
    default:
        return GC_ERR_ACCESS_DENIED;
    }
}

// ---- Packet size test --------------------------------------------------------------

void cStreamAgent::FirePacketSizeTest()
{
    const uint32_t address = kRegStreamPacketSize;
    // Writing the register with the fire flag makes the camera send one test packet of this size.
    // Do-not-fragment makes a packet that is too large for the path get lost, so it cannot arrive
    // in pieces and pass for a hit.
    const uint32_t value = testSize_ | kPacketSizeFireTest | kPacketSizeDoNotFragment;
    device_->WriteRegisters(&address, &value, 1);
}

// Begins a binary search for the largest packet size that comes through and returns at once.
// OnData and OnTick carry it on through PacketSizeHit and PacketSizeTick until
// FinishPacketSizeTest ends it. The stream socket and the camera's channel are used for the test
// and closed again at its end.
int32_t cStreamAgent::AdjustPacketSize()
{
    uint32_t ip = 0, sourcePort = 0;
    const uint32_t ipAddress = kRegCurrentIp, portAddress = kRegStreamSourcePort;
    if (int32_t r = device_->ReadRegisters(&ipAddress, &ip, 1))
        return r;
    if (device_->ReadRegisters(&portAddress, &sourcePort, 1) != 0)
        sourcePort = 0;
    if (int32_t r = OpenStreamSocket(localAddress_, 0))
        return r;
    cameraAddress_ = ip;
    cameraPort_ = uint16_t(sourcePort);
    const uint32_t channel[2] = {kRegStreamDestination, kRegStreamHostPort};
    const uint32_t setup[2] = {socket_->LocalAddress(), socket_->LocalPort()};
    int32_t r = device_->WriteRegisters(channel, setup, 2);
    if (r != 0) {
        CloseStreamSocket();
        return r;
    }
    int32_t mtu = 0;
    // The interface's MTU limits the search; when it cannot be found out, the search goes up to
    // 16384.
    testUpper_ = llk::MtuForAddress(&mtu, localAddress_) == 0 && mtu > 0 ? uint32_t(mtu) : kPacketSizeMax;
    // An MTU of 500 or less leaves no range to search, so both bounds are the MTU and only that
    // size is tried.
    if (testUpper_ <= kPacketSizeMin) {
        testLower_ = testUpper_;
    } else {
        testLower_ = kPacketSizeMin;
        testUpper_ = std::min(testUpper_, kPacketSizeMax);
    }
    // Rounded up: 500 and 1500 give 1000, and the neighbours 1499 and 1500 give 1500. Rounding
    // down would try 1499 again and never reach the upper bound.
    testSize_ = (testLower_ + testUpper_ + 1) / 2;
    // The buffers are made for the upper bound, so that no size tried later is cut and then missed
    // by the comparison of lengths.
    r = ring_->SetBufferSize(testUpper_);
    if (r == 0) {
        SetReceiveBuffer(settings_.hostReceiveBufferSize);
        SendKeepAlive();
        FirePacketSizeTest();
        testHits_ = testTicks_ = 0;
        // Three ticks of 150 ms without enough hits reject a size, so a rejection takes about 450
        // ms.
        r = streamTimer_->Restart(150);
    }
    if (r != 0) {
        const uint32_t restore[3] = {kRegStreamDestination, kRegStreamHostPort, kRegStreamPacketSize};
        const uint32_t values[3] = {0, 0, packetSize_ | kPacketSizeDoNotFragment};
        // Closes the channel again and gives the camera back the size it had before the test.
        device_->WriteRegisters(restore, values, 3);
        CloseStreamSocket();
        return r;
    }
    testRunning_ = true;
    return 0;
}

// Three hits accept a size. With the bounds 500 and 1500 and 1000 accepted, the lower bound
// becomes 1000 and the next size is (1000 + 1500 + 1) / 2 = 1250. Once the bounds have met, three
// more hits end the test.
void cStreamAgent::PacketSizeHit()
{
    if (++testHits_ >= 3) {
        if (testLower_ >= testUpper_) {
            FinishPacketSizeTest(testLower_);
            return;
        }
        testLower_ = testSize_;
        testHits_ = testTicks_ = 0;
        testSize_ = (testSize_ + testUpper_ + 1) / 2;
    }
    // A hit asks for the next packet at once, so a size that works is settled without waiting for
    // the timer.
    FirePacketSizeTest();
}

// Three ticks reject a size. If 1250 fails above an accepted 1000, the upper bound becomes 1249
// and the next size is (1000 + 1249) / 2 = 1124. Before the third tick the packet is simply asked
// for again, as a single one may have been lost.
void cStreamAgent::PacketSizeTick()
{
    if (++testTicks_ >= 3) {
        // After rounding down, the size tried can equal the lower bound. Then nothing larger is
        // left and the lower bound is the result.
        if (testLower_ >= testUpper_ || testSize_ <= testLower_) {
            FinishPacketSizeTest(testLower_);
            return;
        }
        testUpper_ = testSize_ - 1;
        testHits_ = testTicks_ = 0;
        testSize_ = (testLower_ + testUpper_) / 2;
    }
    FirePacketSizeTest();
}

void cStreamAgent::FinishPacketSizeTest(uint32_t result)
{
    // OnStop calls this without knowing whether a test runs; when none does, nothing may change.
    if (!testRunning_)
        return;
    packetSize_ = result;
    const uint32_t registers[3] = {kRegStreamHostPort, kRegStreamDestination, kRegStreamPacketSize};
    // The first two values close the channel that the test opened, and the third sets the final
    // size without the fire flag, so that no further test packet is sent.
    const uint32_t values[3] = {0, 0, result | kPacketSizeDoNotFragment};
    device_->WriteRegisters(registers, values, 3);
    testRunning_ = false;
    ring_->SetBufferSize(result);
    streamTimer_->Stop();
    CloseStreamSocket();
    // The size and the test flag changed without a write from a client, so both are announced for
    // reading again.
    PostFeatureInvalidate("RegGVSPPacketSize");
    PostFeatureInvalidate("RegGVSPAdjustPacketSize");
}

} // namespace gige
