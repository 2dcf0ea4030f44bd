#include "DeviceAgent.h"

#include "Descriptor.h"
#include "EventMailbox.h"
#include "OwnPort.h"
#include "UdpPort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <llk/Console.h>

namespace gige {

using llk::gige::cActivity;
using llk::gige::cDescriptor;
using llk::gige::cRequest;
using llk::gige::cTimer;
using llk::gige::cUDPPort;
using llk::gige::SameSender;

namespace {

constexpr int32_t kControlPortId = 1;
constexpr int32_t kMessagePortId = 2;
constexpr int32_t kCommandTimerId = 3;
constexpr int32_t kKeepAliveTimerId = 4;
constexpr int32_t kRawPortId = 5;

constexpr uint32_t kCcp = 0x0A00;
constexpr uint32_t kHeartbeatTimeoutRegister = 0x0938;
constexpr uint32_t kPendingTimeoutRegister = 0x0958;
constexpr uint32_t kMessageAddressRegister = 0x0B10;
constexpr uint32_t kMessagePortRegister = 0x0B00;
constexpr uint32_t kKeepAliveMs = 30000;
constexpr uint32_t kUnresponsivePulseMs = 1000;
// Take-backs left unanswered before control counts as lost (unless the
// camera's heartbeat timeout runs out first): a camera does not answer a
// host that is not its controller.
constexpr uint32_t kUnansweredTakeBacks = 3;
// Datagrams read from the message channel per wake-up; the rest wait for the next pass.
constexpr int kMessageBurst = 64;
// An event's id as lower-case hex text of its 16 bits, with the zero.
constexpr uint32_t kEventIdText = 5;
// The largest camera event record: the id text and an entry with 64-bit ids.
const uint32_t kLargestEventRecord = llk::gige::cDescriptor::RecordSize({kEventIdText, 24});

const llk::cRegistery::tRange kOwnRanges[] = {
    {0x00, 4}, {0x04, 4}, {0x08, 4}, {0x0C, 4}, {0x10, 4}, {0x14, 4},
    {0x18, 8}, {0x20, 4}, {0x24, 4}, {0x28, 4}, {0x2C, 4},
};

uint32_t ReadHost32(const void* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Copies the bytes of a register image from the position asked, at most what is left.
void CopyOut(const uint8_t* image, uint64_t imageSize, uint64_t offset, void* buffer, uint64_t length)
{
    if (offset >= imageSize)
        return;
    std::memcpy(buffer, image + offset, size_t(std::min(length, imageSize - offset)));
}

// The GenTL code of a malformed acknowledge to the command in flight.
constexpr int32_t kMalformedAck = GC_ERR_IO;

} // namespace

// ---- Creation -------------------------------------------------------------------

cDeviceAgent* cDeviceAgent::Create(uint32_t localAddress, const tDiscoveredDevice& device,
                                   uint32_t* controlPort)
{
    return llk::tFactory::Make<cDeviceAgent>(
        [&](cDeviceAgent* agent) { return agent->Setup(localAddress, device, controlPort); });
}

uint32_t cDeviceAgent::Setup(uint32_t localAddress, const tDiscoveredDevice& device, uint32_t* controlPort)
{
    if (uint32_t r = pAgent::Init())
        return r;
    auto& creator = llk::gige::DefaultPortCreator();
    control_ = static_cast<cUDPPort*>(llk::Retained(creator.Create(kControlPortId, localAddress, 0, false)));
    message_ = static_cast<cUDPPort*>(llk::Retained(creator.Create(kMessagePortId, localAddress, 0, false)));
    commandTimer_ = static_cast<cTimer*>(llk::Retained(cTimer::New(kCommandTimerId)));
    keepAliveTimer_ = static_cast<cTimer*>(llk::Retained(cTimer::New(kKeepAliveTimerId)));
    registers_ = static_cast<llk::cRegistery*>(llk::Retained(
        llk::cRegistery::New(kOwnRanges, uint32_t(sizeof kOwnRanges / sizeof kOwnRanges[0]), this)));
    if (!control_ || !message_ || !commandTimer_ || !keepAliveTimer_ || !registers_)
        return 2;
    controlPort_ = control_->LocalPort();
    if (controlPort)
        *controlPort = controlPort_;
    device_ = device;
    destination_ = device.address;
    destination_.sin_family = AF_INET;
    messagePeer_ = destination_;
    if (!device.reachable) {
        destination_.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        destination_.sin_port = htons(kGvcpPort);
        // Without root there is no raw socket and broadcast answers are not heard.
        raw_ = static_cast<cUDPPort*>(llk::Retained(creator.Create(kRawPortId, localAddress, 0, true)));
        if (raw_) {
            // UDP to 255.255.255.255 from port 3956 to our control port.
            sock_filter program[] = {
                {0x28, 0, 0, 16},
                {0x15, 0, 8, 0xFFFF},
                {0x28, 0, 0, 18},
                {0x15, 0, 6, 0xFFFF},
                {0x30, 0, 0, 9},
                {0x15, 0, 4, 17},
                {0xB1, 0, 0, 0},
                {0x40, 0, 0, 0},
                {0x15, 0, 1, (uint32_t(kGvcpPort) << 16) | controlPort_},
                {0x06, 0, 0, 0x0FFFFFFF},
                {0x06, 0, 0, 0},
            };
            raw_->AttachFilter(program, uint16_t(sizeof program / sizeof program[0]));
        }
    }
    return 0;
}

cDeviceAgent::~cDeviceAgent()
{
    for (Slot& s : slots_)
        if (s.mailbox)
            s.mailbox->Release();
    for (llk::pObject* o : std::initializer_list<llk::pObject*>{commandTimer_, keepAliveTimer_, control_,
                                                                message_, raw_, registers_})
        if (o)
            o->Release();
}

// ---- Thread hooks ---------------------------------------------------------------

int32_t cDeviceAgent::OnStart()
{
    if (int32_t r = pAgent::OnStart())
        return r;
    {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        for (llk::gige::pSignaler* s : std::initializer_list<llk::gige::pSignaler*>{
                 control_, message_, commandTimer_, keepAliveTimer_, raw_}) {
            if (!s)
                continue;
            if (int32_t r = Connect(s))
                return r;
        }
    }
    responsive_ = true;
    lastAnswer_ = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> channel(channelMutex_);
        busy_ = false;
        channelOpen_ = true;
    }
    PostActivity(kActHeartbeat, 127);
    RunDispatcher();
    SetPulsePeriod(uint32_t(heartbeatInterval_));
    if (device_.reachable) {
        PostActivity(kActReadHeartbeatTimeout, 255);
        PostActivity(kActReadPendingTimeout, 255);
    }
    SetPriority(6);
    return 0;
}

uint32_t cDeviceAgent::RequestStop(uint32_t timeout)
{
    {
        std::lock_guard<std::mutex> channel(channelMutex_);
        channelOpen_ = false;
    }
    return pAgent::RequestStop(timeout);
}

int32_t cDeviceAgent::OnStop(int32_t result)
{
    {
        std::lock_guard<std::mutex> channel(channelMutex_);
        channelOpen_ = false;
    }
    // The command in flight ends unanswered; its waiter learns so.
    if (activity_) {
        activity_->SetInt32("error", GC_ERR_NOT_AVAILABLE);
        if (tag_ == kActReadStack || tag_ == kActWriteStack)
            ReportStack(activity_);
    }
    result = pAgent::OnStop(result);
    commandTimer_->Stop();
    keepAliveTimer_->Stop();
    for (llk::gige::pSignaler* s : std::initializer_list<llk::gige::pSignaler*>{
             raw_, control_, message_, commandTimer_, keepAliveTimer_})
        if (s)
            Disconnect(s);
    activity_ = nullptr;
    std::lock_guard<std::mutex> channel(channelMutex_);
    busy_ = false;
    return result;
}

void cDeviceAgent::PostActivity(int32_t tag, uint8_t priority)
{
    if (cActivity* a = cActivity::New(tag))
        Post(a, false, priority);
}

void cDeviceAgent::OnPulse()
{
    PostActivity(kActHeartbeat, 127);
    RunDispatcher();
}

void cDeviceAgent::OnActivity()
{
    RunDispatcher();
}

void cDeviceAgent::OnTick(int32_t timer)
{
    if (timer == kCommandTimerId)
        OnCommandTimer();
    else if (timer == kKeepAliveTimerId)
        SendKeepAlive();
    else
        llk::LogTrace("DeviceAgent - received unknown tick (0x%x)", unsigned(timer));
}

void cDeviceAgent::SendKeepAlive()
{
    uint8_t packet[kGvcpHeaderSize];
    const size_t n = BuildMessageKeepAliveCmd(packet);
    message_->Send(messagePeer_, packet, n, nullptr);
}

// ---- Dispatcher -----------------------------------------------------------------

void cDeviceAgent::RunDispatcher()
{
    // Bounded: each pass either starts a command (and returns) or finishes one activity.
    for (;;) {
        if (busy_)
            return;
        {
            std::lock_guard<std::recursive_mutex> lock(Mutex());
            if (stopFlag_)
                return;
        }
        // From taking the activity to the send: no other thread's resend in between.
        std::unique_lock<std::mutex> channel(channelMutex_);
        cActivity* activity = nullptr;
        if (!TakeActivity(++keys_, &activity))
            return;
        if (!Prepare(activity)) {
            channel.unlock();
            activity->SetInt32("error", unsent_ ? 0 : 12);
            FinishActivity(activity);
            continue;
        }
        NextRequestId(requestId_);
        busy_ = true;
        if (!BuildCommand()) {
            channel.unlock();
            // Nothing could be sent: the activity ends with the reason.
            CompleteCommand();
            return;
        }
        SendCommand();
        if (expectedAnswer_ != 0) {
            channel.unlock();
            StartCommandTimer();
            return;
        }
        busy_ = false;
        channel.unlock();
        activity_ = nullptr;
        activity->SetInt32("error", 0);
        FinishActivity(activity);
    }
}

bool cDeviceAgent::SendResendIfIdle(uint64_t blockId, uint32_t firstPacket, uint32_t lastPacket,
                                    bool extendedIds)
{
    std::lock_guard<std::mutex> channel(channelMutex_);
    // Pending activities go first, in their order: a resend among them waits its turn.
    if (!channelOpen_ || busy_ || PendingActivities() != 0)
        return false;
    uint16_t id = requestId_;
    NextRequestId(id);
    uint8_t packet[kGvcpHeaderSize + 20];
    const size_t length = BuildPacketResendCmd(packet, id, blockId, firstPacket, lastPacket, extendedIds);
    if (length == 0)
        return false; // the agent fails it as an activity
    requestId_ = id;
    control_->Send(destination_, packet, length, nullptr);
    return true;
}

bool cDeviceAgent::Prepare(cActivity* activity)
{
    activity_ = activity;
    tag_ = activity->code;
    attempts_ = 0;
    status_ = 0;
    command_ = 0;
    expectedAnswer_ = 0;
    entryIndex_ = 0;
    bytesDone_ = 0;
    refused_ = 0;
    stack_ = nullptr;
    entryCount_ = 0;
    ccpRead_ = 0;
    ccpValid_ = false;
    expectedAckId_ = 0;
    chunkEntries_ = 0;
    failure_ = 0;
    ended_ = false;
    oneRegister_ = false;
    takeBack_ = false;
    takeBackCheck_ = false;
    unsent_ = false;
    switch (tag_) {
    case kActHeartbeat:
        expectedAnswer_ = device_.reachable ? kReadRegAck : kReadIpConfigAck;
        return true;
    case kActWriteCcp:
        activity->GetBool("takeBack", &takeBack_);
        activity->GetBool("check", &takeBackCheck_);
        if (takeBack_) {
            takeBackPosted_ = false;
            takeBackStart_ = std::chrono::steady_clock::now();
            // A release or a close that came first wins: nothing is held any
            // more, or the camera is being let go.
            return heldPrivilege_ != 0 && !lettingGo_.load(std::memory_order_acquire);
        }
        if (!activity->GetUInt32("auth", &heldPrivilege_))
            return false;
        // Control asked for anew (an open) or given up: take-backs start over.
        unansweredTakeBacks_ = 0;
        takeBackGivenUp_ = false;
        if (heldPrivilege_ == 0 && (controlGone_ || (controlState_ && controlState_->TakenElsewhere()))) {
            // A release of control the camera no longer gives us (another
            // controller holds it, or it dropped us in its silence): the
            // camera is not ours to write.
            controlGone_ = false;
            unsent_ = true;
            return false;
        }
        return true;
    case kActReadStack:
    case kActWriteStack: {
        uint64_t count = 0;
        void* stack = nullptr;
        if (!activity->GetUInt64("count", &count) || !activity->GetPointer("stack", &stack))
            return false;
        stack_ = static_cast<PORT_REGISTER_STACK_ENTRY*>(stack);
        entryCount_ = uint32_t(std::min<uint64_t>(count, UINT32_MAX));
        activity->GetBool("single", &oneRegister_);
        return true;
    }
    case kActIpConfig:
        expectedAnswer_ = activity->third == 11 ? kWriteIpConfigAck : kReadIpConfigAck;
        return true;
    case kActReadHeartbeatTimeout:
    case kActWriteTimeoutChanged:
    case kActReadPendingTimeout:
    case kActPacketResend:
    case kActMessageChannel:
    case kActWriteHeartbeatTimeout:
        return true;
    default:
        return false;
    }
}

bool cDeviceAgent::BuildCommand()
{
    expectedAckId_ = requestId_;
    uint8_t* out = transmit_;
    switch (tag_) {
    case kActHeartbeat:
        if (device_.reachable) {
            transmitLength_ = BuildReadRegCmd(out, requestId_, &kCcp, 1);
            command_ = kReadRegCmd;
        } else {
            transmitLength_ = BuildIpConfigCmd(out, kReadIpConfigCmd, requestId_, device_.payload.macHigh,
                                               device_.payload.macLow, nullptr);
            command_ = kReadIpConfigCmd;
        }
        return true;
    case kActReadHeartbeatTimeout:
    case kActReadPendingTimeout: {
        const uint32_t a =
            tag_ == kActReadPendingTimeout ? kPendingTimeoutRegister : kHeartbeatTimeoutRegister;
        transmitLength_ = BuildReadRegCmd(out, requestId_, &a, 1);
        command_ = kReadRegCmd;
        expectedAnswer_ = kReadRegAck;
        return true;
    }
    case kActWriteTimeoutChanged:
    case kActWriteHeartbeatTimeout:
    case kActWriteCcp: {
        const uint32_t a = tag_ == kActWriteCcp ? kCcp : kHeartbeatTimeoutRegister;
        uint8_t value[4];
        WriteBE32(value, tag_ == kActWriteCcp ? heldPrivilege_ : uint32_t(heartbeatTimeout_));
        transmitLength_ = BuildWriteRegCmd(out, requestId_, &a, value, 1);
        command_ = kWriteRegCmd;
        expectedAnswer_ = kWriteRegAck;
        return true;
    }
    case kActReadStack:
    case kActWriteStack:
        return BuildStackChunk();
    case kActPacketResend: {
        uint64_t block = 0;
        uint32_t from = 0, last = 0;
        bool extended = false;
        activity_->GetUInt64("block", &block);
        activity_->GetUInt32("from", &from);
        activity_->GetUInt32("last", &last);
        activity_->GetBool("extId", &extended);
        transmitLength_ = BuildPacketResendCmd(out, requestId_, block, from, last, extended);
        command_ = kPacketResendCmd;
        expectedAnswer_ = 0;
        if (transmitLength_ == 0) {
            failure_ = GC_ERR_INVALID_PARAMETER;
            return false;
        }
        return true;
    }
    case kActMessageChannel: {
        bool enable = false;
        uint32_t port = 0;
        activity_->GetBool("enable", &enable);
        activity_->GetUInt32("srcport", &port);
        if (enable && (port & 0xFFFF) != 0)
            messagePeer_.sin_port = htons(uint16_t(port));
        const uint32_t addresses[2] = {kMessageAddressRegister, kMessagePortRegister};
        uint8_t values[8] = {};
        if (enable) {
            WriteBE32(values, message_->LocalAddress());
            WriteBE32(values + 4, message_->LocalPort());
        }
        // entryIndex_: the pairs a device without concatenation has already taken.
        const uint32_t from = std::min<uint32_t>(entryIndex_, 1);
        transmitLength_ = BuildWriteRegCmd(out, requestId_, addresses + from, values + 4 * from, 2 - from);
        chunkEntries_ = 2 - from;
        command_ = kWriteRegCmd;
        expectedAnswer_ = kWriteRegAck;
        return true;
    }
    case kActIpConfig: {
        const uint16_t c = expectedAnswer_ == kWriteIpConfigAck ? kWriteIpConfigCmd : kReadIpConfigCmd;
        void* block = nullptr;
        activity_->GetPointer("buffr", &block);
        transmitLength_ =
            BuildIpConfigCmd(out, c, requestId_, device_.payload.macHigh, device_.payload.macLow,
                             c == kWriteIpConfigCmd ? static_cast<tIpConfigBlock*>(block) : nullptr);
        command_ = c;
        return true;
    }
    default:
        failure_ = 12;
        return false;
    }
}

// One chunk of a stacked transfer from the current entry on. Registers are
// exactly 4 bytes; larger entries are memory blocks whose 32-bit address
// range must hold them.
bool cDeviceAgent::BuildStackChunk()
{
    expectedAckId_ = requestId_;
    if (!stack_) {
        failure_ = GC_ERR_INVALID_PARAMETER;
        return false;
    }
    const PORT_REGISTER_STACK_ENTRY& e = stack_[entryIndex_];
    const bool read = tag_ == kActReadStack;
    if (!e.pBuffer) {
        failure_ = GC_ERR_INVALID_PARAMETER;
        return false;
    }
    if (e.Size > 4) {
        if (e.Address > UINT32_MAX || e.Size > uint64_t(UINT32_MAX) + 1 - e.Address) {
            failure_ = GC_ERR_INVALID_ADDRESS;
            return false;
        }
        // A partial last word would be padded with zeros on the wire and
        // overwrite the bytes behind the block.
        if (!read && e.Size % 4 != 0) {
            failure_ = GC_ERR_INVALID_PARAMETER;
            return false;
        }
        const uint32_t address = uint32_t(e.Address + bytesDone_);
        const uint32_t n = MemoryChunkSize(e.Size - bytesDone_);
        chunkEntries_ = n;
        if (read) {
            transmitLength_ = BuildReadMemCmd(transmit_, requestId_, address, uint16_t(n));
            command_ = kReadMemCmd;
            expectedAnswer_ = kReadMemAck;
        } else {
            transmitLength_ = BuildWriteMemCmd(transmit_, requestId_, address,
                                               static_cast<const uint8_t*>(e.pBuffer) + bytesDone_, n);
            command_ = kWriteMemCmd;
            expectedAnswer_ = kWriteMemAck;
        }
        return transmitLength_ != 0;
    }
    // Registers: this entry and the 4-byte entries after it.
    const uint32_t limit = oneRegister_ ? 1 : read ? kMaxReadRegCount : kMaxWriteRegCount;
    uint32_t addresses[kMaxReadRegCount];
    uint8_t values[4 * kMaxWriteRegCount];
    uint32_t n = 0;
    for (uint32_t i = entryIndex_; i < entryCount_ && n < limit; ++i) {
        const PORT_REGISTER_STACK_ENTRY& r = stack_[i];
        if (r.Size != 4 || !r.pBuffer || r.Address > UINT32_MAX)
            break;
        addresses[n] = uint32_t(r.Address);
        if (!read)
            std::memcpy(values + 4 * n, r.pBuffer, 4);
        ++n;
    }
    if (n == 0) {
        failure_ = e.Address > UINT32_MAX ? GC_ERR_INVALID_ADDRESS : GC_ERR_INVALID_PARAMETER;
        return false;
    }
    chunkEntries_ = n;
    if (read) {
        transmitLength_ = BuildReadRegCmd(transmit_, requestId_, addresses, n);
        command_ = kReadRegCmd;
        expectedAnswer_ = kReadRegAck;
    } else {
        transmitLength_ = BuildWriteRegCmd(transmit_, requestId_, addresses, values, n);
        command_ = kWriteRegCmd;
        expectedAnswer_ = kWriteRegAck;
    }
    return transmitLength_ != 0;
}

void cDeviceAgent::SendCommand()
{
    control_->Send(destination_, transmit_, transmitLength_, nullptr);
}

bool cDeviceAgent::SendNextChunk()
{
    NextRequestId(requestId_);
    if (!BuildCommand())
        return false;
    SendCommand();
    StartCommandTimer();
    return true;
}

void cDeviceAgent::StartCommandTimer()
{
    const uint32_t entries = (command_ == kReadMemCmd || command_ == kWriteMemCmd) ? 1 : chunkEntries_;
    const uint32_t wait = CommandWaitTime(uint32_t(commandTimeout_), command_, entries, pendingMs_);
    if (commandTimer_->IsRunning())
        commandTimer_->Restart(wait);
    else
        commandTimer_->Start(wait);
    pendingMs_ = 0;
}

// ---- Receiving --------------------------------------------------------------------

bool cDeviceAgent::FromDevice(const sockaddr_in& sender) const
{
    return sender.sin_addr.s_addr == device_.address.sin_addr.s_addr;
}

void cDeviceAgent::OnData(int32_t port)
{
    sockaddr_in sender{};
    size_t length = 0;
    switch (port) {
    case kControlPortId:
        if (control_->Receive(&sender, receive_.data, sizeof receive_.data, &length) != 0)
            return;
        receive_.size = length;
        // Answers come from the device's own address and control port (a
        // broadcast device answers by the raw socket).
        if (busy_ && length >= kGvcpHeaderSize && SameSender(sender, device_.address))
            OnAck(receive_.data, length);
        return;
    case kRawPortId: {
        if (!raw_ || raw_->Receive(&sender, receive_.data, sizeof receive_.data, &length) != 0)
            return;
        receive_.size = length;
        tBroadcastAck ack;
        if (!ReadBroadcastAck(receive_.data, length, uint16_t(controlPort_), ack)) {
            llk::LogTrace("not the packet u're looking for");
            return;
        }
        // The sender is known by its MAC only; its IP source address may be anything.
        if (busy_)
            OnAck(ack.data, ack.size);
        return;
    }
    case kMessagePortId:
        for (int i = 0; i < kMessageBurst; ++i) {
            if (message_->Receive(&sender, receive_.data, sizeof receive_.data, &length) != 0)
                return;
            if (length >= kGvcpHeaderSize)
                OnMessagePacket(receive_.data, length, sender);
        }
        return;
    default:
        llk::LogTrace("DeviceAgent - received unknown data (0x%x)", unsigned(port));
    }
}

void cDeviceAgent::OnAck(const uint8_t* data, size_t size)
{
    const AckCheck check = CheckAck(data, size, expectedAckId_, expectedAnswer_);
    if (check.verdict == AckVerdict::Ignore)
        return;
    // A broadcast IP configuration is the device's when its block names the
    // device's MAC: another camera's answer may carry the same request id.
    if (check.verdict == AckVerdict::Answer && check.header.answer == kReadIpConfigAck &&
        check.header.length == kIpConfigBlockSize &&
        (ReadBE16(data + kGvcpHeaderSize + 2) != device_.payload.macHigh ||
         ReadBE32(data + kGvcpHeaderSize + 4) != device_.payload.macLow))
        return;
    lastAnswer_ = std::chrono::steady_clock::now();
    if (check.verdict == AckVerdict::Pending) {
        commandTimer_->Stop();
        pendingMs_ = check.pendingMs;
        StartCommandTimer();
        return;
    }
    commandTimer_->Stop();
    const tGvcpAckHeader& header = check.header;
    status_ = header.status;
    const uint8_t* payload = data + kGvcpHeaderSize;
    switch (tag_) {
    case kActHeartbeat:
        if (status_ == kStatusSuccess && device_.reachable && header.length == 4) {
            ccpRead_ = ReadBE32(payload);
            ccpValid_ = true;
        }
        break;
    case kActReadHeartbeatTimeout:
        if (status_ == kStatusSuccess && header.length == 4) {
            const int64_t v = ReadBE32(payload);
            if (v <= 500) {
                heartbeatTimeout_ = 500;
            } else {
                heartbeatTimeout_ = int32_t(std::min<int64_t>(v, 100000));
                const int64_t spent = int64_t(commandTimeout_) * retries_ + 300;
                if (heartbeatInterval_ + spent > heartbeatTimeout_)
                    heartbeatInterval_ = int32_t(std::clamp<int64_t>(heartbeatTimeout_ - spent, 200, 100000));
            }
            SetPulsePeriod(uint32_t(heartbeatInterval_));
        }
        break;
    case kActReadPendingTimeout:
        if (status_ == kStatusSuccess && header.length == 4) {
            const uint32_t v = ReadBE32(payload);
            if (v >= 100 && v <= 10000) {
                commandTimeout_ = int32_t(v);
                RecomputeTimings();
            }
        }
        break;
    case kActReadStack:
    case kActWriteStack:
        if (!HandleStackAck(data, size, header))
            ended_ = true;
        if (!ended_ && entryIndex_ < entryCount_ && SendNextChunk())
            return;
        break;
    case kActMessageChannel: {
        // A device that wrote only the first pair gets the other one on its own.
        uint16_t index = 0;
        if (status_ == kStatusSuccess && chunkEntries_ == 2 && ReadAckIndex(data, size, index) &&
            index == 1) {
            entryIndex_ = 1;
            if (SendNextChunk())
                return;
        }
        break;
    }
    case kActIpConfig:
        if (status_ == kStatusSuccess && header.answer == kReadIpConfigAck) {
            void* block = nullptr;
            if (header.length != kIpConfigBlockSize) {
                failure_ = kMalformedAck;
            } else if (activity_->GetPointer("buffr", &block) && block) {
                // The MAC words in host order; the addresses stay as received.
                auto* out = static_cast<uint8_t*>(block);
                std::memcpy(out, payload, kIpConfigBlockSize);
                const uint16_t words16[2] = {ReadBE16(payload), ReadBE16(payload + 2)};
                const uint32_t macLow = ReadBE32(payload + 4);
                std::memcpy(out, words16, 4);
                std::memcpy(out + 4, &macLow, 4);
            }
        }
        break;
    default:
        break;
    }
    CompleteCommand();
}

bool cDeviceAgent::HandleStackAck(const uint8_t* data, size_t size, const tGvcpAckHeader& header)
{
    if (status_ != kStatusSuccess && header.answer != kWriteRegAck)
        return false;
    PORT_REGISTER_STACK_ENTRY& e = stack_[entryIndex_];
    switch (header.answer) {
    case kReadRegAck: {
        // Fewer values than asked are taken (some devices answer only the
        // first address); more, none or a partial value fail the transfer.
        const size_t n = header.length / 4;
        if (header.length % 4 != 0 || n == 0 || n > chunkEntries_) {
            failure_ = kMalformedAck;
            return false;
        }
        const uint8_t* values = data + kGvcpHeaderSize;
        for (size_t i = 0; i < n; ++i, ++entryIndex_)
            std::memcpy(stack_[entryIndex_].pBuffer, values + 4 * i, 4);
        return true;
    }
    case kReadMemAck: {
        const uint32_t address = uint32_t(e.Address + bytesDone_);
        const uint8_t* bytes = ReadMemAckData(data, size, address, uint16_t(chunkEntries_));
        if (!bytes) {
            failure_ = kMalformedAck;
            return false;
        }
        const uint64_t n = std::min<uint64_t>(e.Size - bytesDone_, chunkEntries_);
        std::memcpy(static_cast<uint8_t*>(e.pBuffer) + bytesDone_, bytes, size_t(n));
        bytesDone_ += n;
        if (bytesDone_ >= e.Size) {
            ++entryIndex_;
            bytesDone_ = 0;
        }
        return true;
    }
    case kWriteRegAck: {
        uint16_t index = 0;
        if (!ReadAckIndex(data, size, index)) {
            failure_ = status_ == kStatusSuccess ? kMalformedAck : 0;
            return false;
        }
        if (status_ != kStatusSuccess) {
            // The failing entry counts as consumed, but only the ones before
            // it were taken (none when the index names no entry of the chunk).
            const uint32_t consumed = std::min<uint32_t>(uint32_t(index) + 1, chunkEntries_);
            entryIndex_ += consumed;
            refused_ = index < chunkEntries_ ? 1 : consumed;
            return false;
        }
        if (index == 0 || index > chunkEntries_) {
            failure_ = kMalformedAck;
            return false;
        }
        entryIndex_ += index;
        return true;
    }
    case kWriteMemAck: {
        // Success means the whole chunk was written: some cameras put the
        // address, not the byte count, into the index.
        uint16_t index = 0;
        if (!ReadAckIndex(data, size, index)) {
            failure_ = kMalformedAck;
            return false;
        }
        bytesDone_ += chunkEntries_;
        if (bytesDone_ >= e.Size) {
            ++entryIndex_;
            bytesDone_ = 0;
        }
        return true;
    }
    default:
        return false;
    }
}

// ---- Completion ---------------------------------------------------------------------

void cDeviceAgent::ReportStack(cActivity* activity) const
{
    activity->SetUInt64("count", entryIndex_);
    activity->SetUInt64("taken", entryIndex_ - refused_);
    activity->SetUInt64("part", refused_ ? 0 : bytesDone_);
}

void cDeviceAgent::CompleteCommand()
{
    commandTimer_->Stop();
    uint16_t s = status_;
    cActivity* activity = activity_;
    bool takeBack = false; // the privilege is free
    bool verify = false; // the privilege may be another's now: write it again to tell
    // A write of ours refused for access: the camera dropped us, or another
    // application may control it with the privilege we hold, or it just
    // refuses that write. The privilege read first tells the first; read as
    // ours, writing it again tells the others, and is no take-back.
    const bool refused = heldPrivilege_ != 0 && s == kStatusAccessDenied && tag_ != kActWriteCcp &&
                         (command_ == kWriteRegCmd || command_ == kWriteMemCmd);
    bool check = false;
    if (tag_ == kActHeartbeat && checkPending_) {
        checkPending_ = false;
        check = s == kStatusSuccess && ccpValid_ && ccpRead_ == heldPrivilege_ && heldPrivilege_ != 0;
    }
    if (tag_ == kActHeartbeat && s == kStatusSuccess && ccpValid_ && heldPrivilege_ != 0 &&
        ccpRead_ != heldPrivilege_) {
        // Free: the camera dropped us when its heartbeat timeout ran out (we
        // could not reach it for a while) and answers again. Nothing else
        // would ever write CCP again: take it back at once.
        if (ccpRead_ == 0)
            takeBack = true;
        else
            s = kStatusNoMsg; // the device no longer knows us as its controller
    }
    if (tag_ == kActHeartbeat && ccpValid_)
        heldElsewhere_ = ccpRead_ != 0 && ccpRead_ != heldPrivilege_;
    const bool tookBack = takeBack_;
    if (tag_ == kActReadStack || tag_ == kActWriteStack)
        ReportStack(activity);
    if (tag_ == kActMessageChannel && s == kStatusSuccess && failure_ == 0) {
        bool enable = false;
        activity->GetBool("enable", &enable);
        if (enable) {
            // A newly set up channel starts a new id sequence.
            nextMessageId_ = 0;
            SendKeepAlive();
            if (keepAliveTimer_->IsRunning())
                keepAliveTimer_->Restart(kKeepAliveMs);
            else
                keepAliveTimer_->Start(kKeepAliveMs);
        } else {
            keepAliveTimer_->Stop();
        }
    }
    int32_t error = failure_ != 0 ? failure_ : GvcpStatusToGenTL(s);
    if (tag_ == kActHeartbeat && s == kStatusSuccess)
        error = 0;
    activity->SetInt32("error", error);
    activity_ = nullptr;
    {
        // Idle before the waiter wakes, so that its next resend may leave at once.
        std::lock_guard<std::mutex> channel(channelMutex_);
        busy_ = false;
    }
    if (tag_ == kActHeartbeat || tag_ == kActReadHeartbeatTimeout)
        DropActivity(activity);
    else
        FinishActivity(activity);

    if (responsive_ && s == kStatusNoMsg) {
        responsive_ = false;
        if (controlState_)
            controlState_->NoteQuiet(lastAnswer_);
        SetPulsePeriod(kUnresponsivePulseMs);
    } else if (!responsive_ && s != kStatusNoMsg) {
        responsive_ = true;
        // It may have dropped us in the silence, and another application
        // taken it with our privilege. One that shows another privilege is
        // not written to: some cameras take a write from any host.
        verify = verify || heldPrivilege_ != 0;
        SetPulsePeriod(uint32_t(heartbeatInterval_));
    }
    const bool elsewhere = heldElsewhere_ || (controlState_ && controlState_->TakenElsewhere());
    if (refused && !elsewhere && !checkPending_) {
        checkPending_ = true;
        PostActivity(kActHeartbeat, 255);
    }
    if (takeBack || ((verify || check) && !elsewhere))
        PostTakeBack(takeBack, check && !verify && !takeBack);
    FollowControl(s, tookBack);
    RunDispatcher();
}

void cDeviceAgent::PostTakeBack(bool free, bool check)
{
    if (takeBackPosted_ || heldPrivilege_ == 0 || lettingGo_.load(std::memory_order_acquire))
        return;
    // Given up: only a camera found free again is tried once more, so that a
    // camera another application holds is not written to for ever.
    if (takeBackGivenUp_ && !free)
        return;
    if (cActivity* a = cActivity::New(kActWriteCcp)) {
        a->SetBool("takeBack", true);
        a->SetBool("check", check);
        takeBackPosted_ = true;
        Post(a, false, 255);
    }
}

void cDeviceAgent::FollowControl(uint16_t status, bool tookBack)
{
    const auto now = std::chrono::steady_clock::now();
    if (tookBack) {
        if (status == kStatusSuccess && failure_ == 0) {
            unansweredTakeBacks_ = 0;
            takeBackGivenUp_ = false;
            // A check that finds control held changes nothing: the camera
            // kept its stream set-up.
            if (controlState_ && !(takeBackCheck_ && !controlGone_))
                controlState_->NoteRegained();
            SetLost(false);
            return;
        }
        // Refused (another controller was quicker, or the camera will not):
        // an answer that is not a time-out will not change by asking again.
        // Unanswered while the camera answers other commands: a camera
        // ignores a host that is not its controller, and would for ever.
        if (status == kStatusNoMsg && unansweredTakeBacks_++ == 0)
            unansweredSince_ = takeBackStart_;
        if (status != kStatusNoMsg || unansweredTakeBacks_ >= kUnansweredTakeBacks ||
            std::chrono::duration_cast<std::chrono::milliseconds>(now - unansweredSince_).count() >
                heartbeatTimeout_) {
            takeBackGivenUp_ = true;
            SetLost(true);
            return;
        }
    }
    // The controller may always read: a heartbeat refused tells that
    // another application holds the camera exclusively.
    if (tag_ == kActHeartbeat && status == kStatusAccessDenied && heldPrivilege_ != 0) {
        SetLost(true);
        return;
    }
    if (status != kStatusNoMsg || heldPrivilege_ == 0)
        return;
    // Held by another controller (a heartbeat made this status from an
    // answer), or no answer for longer than the camera keeps us without one.
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastAnswer_);
    if ((tag_ == kActHeartbeat && ccpValid_) || silent.count() > heartbeatTimeout_)
        SetLost(true);
}

void cDeviceAgent::SetLost(bool lost)
{
    // The release goes by it whether or not anyone watches.
    controlGone_ = lost;
    // Only an open camera's control counts: not while it opens or closes.
    if (controlState_ && watching_.load(std::memory_order_acquire))
        controlState_->SetLost(lost);
}

void cDeviceAgent::OnCommandTimer()
{
    if (!busy_)
        return;
    ++attempts_;
    if (attempts_ <= uint32_t(retries_) && responsive_ && retryEnable_) {
        SendCommand();
        return;
    }
    status_ = kStatusNoMsg;
    CompleteCommand();
}

// ---- Timing -------------------------------------------------------------------------

void cDeviceAgent::RecomputeTimings()
{
    const int64_t spent = int64_t(commandTimeout_) * retries_;
    const int64_t least = std::min<int64_t>(spent + 500, 100000);
    if (least > heartbeatTimeout_)
        heartbeatTimeout_ = int32_t(least);
    if (heartbeatInterval_ > heartbeatTimeout_ - 300 - spent)
        heartbeatInterval_ = int32_t(std::max<int64_t>(heartbeatTimeout_ - 300 - spent, 200));
    if (heldPrivilege_ != 0)
        PostActivity(kActWriteTimeoutChanged, 255);
}

// ---- Message channel ------------------------------------------------------------------

void cDeviceAgent::OnMessagePacket(const uint8_t* data, size_t size, const sockaddr_in& sender)
{
    if (!FromDevice(sender))
        return;
    tGvcpCmdHeader header;
    if (!ReadCmdHeader(data, size, header) || size_t(header.length) + kGvcpHeaderSize != size)
        return;
    if (header.command != kEventCmd && header.command != kEventDataCmd)
        return;
    // Ids wrap from 0xFFFF to 1: an id up to half the range behind the
    // expected one is a repeat.
    const bool repeat = nextMessageId_ != 0 && int16_t(uint16_t(header.requestId - nextMessageId_)) < 0;
    if (!repeat) {
        if (header.command == kEventCmd)
            DeliverEvents(data, size);
        else
            ++slots_[1].fired;
        nextMessageId_ = header.requestId;
        NextRequestId(nextMessageId_);
    }
    // A repeat is acknowledged again (its acknowledge was lost) but not delivered twice.
    if (header.flags & kFlagAckRequired) {
        uint8_t ack[kGvcpHeaderSize];
        const size_t n = BuildEventAck(ack, header.command, header.requestId);
        message_->Send(sender, ack, n, nullptr);
    }
}

void cDeviceAgent::DeliverEvents(const uint8_t* data, size_t size)
{
    tGvcpEventCmd event;
    if (!ParseEventCmd(data, size, event))
        return;
    slots_[1].fired += event.count;
    llk::gige::cDescriptorMailbox* mailbox = slots_[1].mailbox;
    if (!mailbox)
        return;
    const size_t entrySize = event.extended ? 24 : 16;
    for (size_t i = 0; i < event.count; ++i) {
        // The entry's words in host order, at their places in the packet.
        const uint8_t* p = data + kGvcpHeaderSize + i * entrySize;
        uint8_t converted[24];
        for (size_t w = 0; w < 4; ++w) {
            const uint16_t v = ReadBE16(p + 2 * w);
            std::memcpy(converted + 2 * w, &v, 2);
        }
        for (size_t w = 8; w < entrySize; w += 4) {
            const uint32_t v = ReadBE32(p + w);
            std::memcpy(converted + w, &v, 4);
        }
        char id[kEventIdText];
        const int idLength = std::snprintf(id, sizeof id, "%x", unsigned(event.entries[i].eventId));
        cDescriptor* record = mailbox->TakeSpare();
        if (record)
            record->Reset();
        else
            record = cDescriptor::New(2, entrySize + kEventIdText);
        if (!record)
            return;
        record->AddData(EVENT_DATA_ID, INFO_DATATYPE_STRING, id, uint32_t(idLength + 1));
        record->AddData(EVENT_DATA_VALUE, INFO_DATATYPE_BUFFER, converted, uint32_t(entrySize));
        mailbox->Post(record);
    }
}

// ---- Requests ---------------------------------------------------------------------------

bool cDeviceAgent::OnRequest(cRequest* request)
{
    const int32_t type = request->SubTag();
    const int32_t slot = type == EVENT_ERROR ? 0 : type == EVENT_REMOTE_DEVICE ? 1 : -1;
    switch (request->Tag()) {
    case kDevReqRegisterEvent: {
        if (slot < 0) {
            request->SetResult(uint32_t(GC_ERR_NOT_IMPLEMENTED));
        } else if (slots_[slot].mailbox) {
            request->SetResult(uint32_t(GC_ERR_RESOURCE_IN_USE));
        } else {
            auto* mailbox = static_cast<llk::gige::cDescriptorMailbox*>(request->Object());
            slots_[slot].mailbox = mailbox;
            if (mailbox)
                mailbox->Retain();
            request->SetResult(0);
        }
        return true;
    }
    case kDevReqUnregisterEvent:
        if (slot < 0) {
            request->SetResult(uint32_t(GC_ERR_INVALID_ID));
        } else {
            if (slots_[slot].mailbox)
                slots_[slot].mailbox->Release();
            slots_[slot].mailbox = nullptr;
            request->SetResult(0);
        }
        return true;
    case kDevReqEventInfo: {
        auto* args = static_cast<tEventInfoArgs*>(request->Data());
        request->SetResult(uint32_t(slot < 0 ? GC_ERR_NOT_IMPLEMENTED
                                    : args   ? EventInfo(type, *args)
                                             : GC_ERR_INVALID_PARAMETER));
        return true;
    }
    case kDevReqReadOwn:
    case kDevReqWriteOwn: {
        auto* args = static_cast<tStackArgs*>(request->Data());
        request->SetResult(args ? uint32_t(OwnStack(*args, request->Tag() == kDevReqWriteOwn)) : 12);
        return true;
    }
    case kDevReqRetryEnable: {
        auto* byte = static_cast<const uint8_t*>(request->Data());
        if (byte) {
            retryEnable_ = *byte;
            request->SetResult(0);
        } else {
            request->SetResult(4);
        }
        return true;
    }
    default:
        llk::LogTrace("DeviceAgent - received unknown request (0x%x)", unsigned(request->Tag()));
        request->SetResult(12);
        return true;
    }
}

int32_t cDeviceAgent::EventInfo(int32_t type, const tEventInfoArgs& args)
{
    const Slot& s = slots_[type == EVENT_ERROR ? 0 : 1];
    const bool remote = type == EVENT_REMOTE_DEVICE;
    auto put = [&](INFO_DATATYPE t, const void* value, size_t n) {
        if (args.type)
            *args.type = t;
        if (args.buffer && args.size && *args.size >= n)
            std::memcpy(args.buffer, value, n);
        if (args.size)
            *args.size = n;
        return 0;
    };
    switch (args.command) {
    case EVENT_EVENT_TYPE: {
        const int32_t v = type;
        return put(INFO_DATATYPE_INT32, &v, 4);
    }
    case EVENT_NUM_IN_QUEUE: {
        const size_t v = s.mailbox ? s.mailbox->Count() : 0;
        return put(INFO_DATATYPE_SIZET, &v, 8);
    }
    case EVENT_NUM_FIRED:
        return put(INFO_DATATYPE_UINT64, &s.fired, 8);
    case EVENT_SIZE_MAX:
    case EVENT_INFO_DATA_SIZE_MAX: {
        const size_t v = args.command == EVENT_SIZE_MAX ? kLargestEventRecord : 0;
        if (remote)
            return put(INFO_DATATYPE_SIZET, &v, 8);
        if (args.type)
            *args.type = INFO_DATATYPE_SIZET;
        if (args.size)
            *args.size = 8;
        return 0;
    }
    default:
        return GC_ERR_INVALID_ID;
    }
}

int32_t cDeviceAgent::OwnStack(tStackArgs& args, bool write)
{
    if (!args.entries || args.count == 0)
        return 12;
    size_t served = 0;
    const int32_t result = ServeAgentEntries(args.entries, args.count, write, registers_, &served);
    args.count = served;
    return result;
}

// ---- Own registers -----------------------------------------------------------------------

uint32_t cDeviceAgent::ReadRange(uint64_t rangeStart, uint64_t offset, void* buffer, uint64_t length)
{
    uint8_t image[8] = {};
    uint64_t size = 4;
    auto host = [&](uint32_t v) { std::memcpy(image, &v, 4); };
    switch (rangeStart) {
    case kRegHeartbeatTimeout:
        host(uint32_t(heartbeatTimeout_));
        break;
    case kRegCommandTimeout:
        host(uint32_t(commandTimeout_));
        break;
    case kRegCommandRetries:
        host(uint32_t(retries_));
        break;
    case kRegDeviceIp:
        WriteBE32(image, device_.payload.ipAddress);
        break;
    case kRegSubnetMask:
        WriteBE32(image, device_.payload.subnetMask);
        break;
    case kRegGateway:
        WriteBE32(image, device_.payload.gateway);
        break;
    case kRegMac:
        WriteBE16(image, 0);
        WriteBE16(image + 2, device_.payload.macHigh);
        WriteBE32(image + 4, device_.payload.macLow);
        size = 8;
        break;
    case kRegHeartbeatInterval:
        host(uint32_t(heartbeatInterval_));
        break;
    case kRegTimeoutMin:
        host(100);
        break;
    case kRegTimeoutMax:
        host(10000);
        break;
    case kRegStreamSelector:
        host(0);
        break;
    default:
        return uint32_t(GC_ERR_ACCESS_DENIED);
    }
    CopyOut(image, size, offset, buffer, length);
    return 0;
}

uint32_t cDeviceAgent::WriteRange(uint64_t rangeStart, uint64_t offset, const void* buffer, uint64_t length)
{
    uint32_t current = 0;
    switch (rangeStart) {
    case kRegHeartbeatTimeout:
        current = uint32_t(heartbeatTimeout_);
        break;
    case kRegCommandTimeout:
        current = uint32_t(commandTimeout_);
        break;
    case kRegCommandRetries:
        current = uint32_t(retries_);
        break;
    case kRegHeartbeatInterval:
        current = uint32_t(heartbeatInterval_);
        break;
    case kRegStreamSelector:
        current = 0;
        break;
    default:
        return uint32_t(GC_ERR_ACCESS_DENIED);
    }
    if (offset >= 4)
        return 0;
    // A partial write changes only the bytes it covers.
    uint8_t image[4];
    std::memcpy(image, &current, 4);
    std::memcpy(image + offset, buffer, size_t(std::min<uint64_t>(length, 4 - offset)));
    const uint32_t v = ReadHost32(image);
    const int64_t spent = int64_t(commandTimeout_) * retries_;
    switch (rangeStart) {
    case kRegHeartbeatTimeout:
        if (v < 500 || v > 100000)
            return uint32_t(GC_ERR_INVALID_PARAMETER);
        heartbeatTimeout_ = int32_t(v);
        if (heartbeatInterval_ + spent + 300 > heartbeatTimeout_)
            heartbeatInterval_ = int32_t(std::max<int64_t>(heartbeatTimeout_ - 300 - spent, 200));
        break;
    case kRegHeartbeatInterval:
        if (v < 200 || v > 100000)
            return uint32_t(GC_ERR_INVALID_PARAMETER);
        heartbeatInterval_ = int32_t(std::min<int64_t>(v, heartbeatTimeout_ - 300 - spent));
        break;
    case kRegCommandTimeout:
    case kRegCommandRetries:
        // Values that cannot fit the heartbeat timeout's range are refused, and
        // a command timeout of 0 would never expire.
        if (v > 100000 || (rangeStart == kRegCommandTimeout && v == 0))
            return uint32_t(GC_ERR_INVALID_PARAMETER);
        (rangeStart == kRegCommandTimeout ? commandTimeout_ : retries_) = int32_t(v);
        RecomputeTimings();
        return 0;
    case kRegStreamSelector:
        return v == 0 ? 0 : uint32_t(GC_ERR_INVALID_PARAMETER);
    }
    if (responsive_) {
        PostActivity(kActWriteTimeoutChanged, 255);
        SetPulsePeriod(uint32_t(heartbeatInterval_));
    }
    return 0;
}

} // namespace gige
