/*
 * Keeps the list of GigE Vision cameras seen through one network adapter and serves it through
 * requests and registers. OnPulse drives the periodic work: broadcasts that discover cameras,
 * probes that check the known ones, and the time limits of lookups and Force IP. Answers arrive in
 * OnData, pass through Dispatch and update the live table_, whose changes go out as device events.
 * Callers index published_, a copy that only Publish renews, so an index keeps its device from one
 * Publish to the next. Setup must succeed before OnStart connects the ports and starts discovery.
 */
#include "InterfaceAgent.h"

#include "AgentCall.h"
#include "InfoCopy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <llk/Console.h>
#include <llk/NetInterfaces.h>
#include <strings.h>
#include <unistd.h>

namespace gige {

using llk::gige::SameSender;

namespace {

// Each register begins where the one before it ends: the 256-byte device id at 0x00C puts the
// display name at 0x10C. A changed size shifts all registers after it and must be matched in
// kRanges.
enum InterfaceRegister : uint64_t {
    kRegUpdateList = 0x000,
    kRegCount = 0x004,
    kRegSelector = 0x008,
    kRegDeviceId = 0x00C,
    kRegDisplayName = 0x10C,
    kRegVendor = 0x20C,
    kRegModel = 0x24C,
    kRegAccess = 0x28C,
    kRegBeatRate = 0x290,
    kRegPingPace = 0x294,
    kRegHailPace = 0x298,
    kRegMode = 0x29C,
    kRegIfMac = 0x2A0,
    kRegIfIp = 0x2A8,
    kRegIfMask = 0x2AC,
    kRegDevMac = 0x2B0,
    kRegDevIp = 0x2B8,
    kRegDevMask = 0x2BC,
    kRegBroadcast = 0x2C0,
    kRegDuration = 0x2C4,
    kRegAction = 0x2CC,
    kRegDeviceKey = 0x2D0,
    kRegGroupKey = 0x2D4,
    kRegGroupMask = 0x2D8,
    kRegScheduledEnable = 0x2DC,
    kRegScheduledTime = 0x2E0,
    kRegDestination = 0x2E8,
    kRegForceIp = 0x2EC,
    kRegForceAddress = 0x2F0,
    kRegForceMask = 0x2F4,
    kRegForceGateway = 0x2F8,
    kRegTimeout = 0x2FC,
    kRegDiscoveryDelay = 0x300,
    kRegReachableDelay = 0x304,
    kRegFirstReachable = 0x308,
    kRegFirstDiscovered = 0x30C,
    kRegExtended = 0x310,
};

const llk::cRegistery::tRange kRanges[] = {
    {kRegUpdateList, 4},      {kRegCount, 4},          {kRegSelector, 4},       {kRegDeviceId, 256},
    {kRegDisplayName, 256},   {kRegVendor, 64},        {kRegModel, 64},         {kRegAccess, 4},
    {kRegBeatRate, 4},        {kRegPingPace, 4},       {kRegHailPace, 4},       {kRegMode, 4},
    {kRegIfMac, 8},           {kRegIfIp, 4},           {kRegIfMask, 4},         {kRegDevMac, 8},
    {kRegDevIp, 4},           {kRegDevMask, 4},        {kRegBroadcast, 4},      {kRegDuration, 8},
    {kRegAction, 4},          {kRegDeviceKey, 4},      {kRegGroupKey, 4},       {kRegGroupMask, 4},
    {kRegScheduledEnable, 4}, {kRegScheduledTime, 8},  {kRegDestination, 4},    {kRegForceIp, 4},
    {kRegForceAddress, 4},    {kRegForceMask, 4},      {kRegForceGateway, 4},   {kRegTimeout, 4},
    {kRegDiscoveryDelay, 4},  {kRegReachableDelay, 4}, {kRegFirstReachable, 4}, {kRegFirstDiscovered, 4},
    {kRegExtended, 4},
};

sockaddr_in Destination(uint32_t address)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    to.sin_addr.s_addr = htonl(address);
    return to;
}

// Makers served without AllowAllVendors: two MAC prefixes, and a third whose
// devices must carry one of the accepted manufacturer names.
constexpr uint8_t kPrefixOne[3] = {0x02, 0x4E, 0x56};
constexpr uint8_t kPrefixTwo[3] = {0x02, 0x4B, 0x50};
constexpr uint8_t kPrefixNamed[3] = {0x02, 0x00, 0x00};
// Compared with case and up to the terminating zero, so each accepted spelling needs its own
// entry, and a longer name that begins with one of them does not match.
constexpr const char* kAcceptedMakers[] = {"Norvane", "NORVANE", "Norvane Imaging", "KPX"};

bool HasPrefix(const uint8_t* mac, const uint8_t* prefix)
{
    return mac[0] == prefix[0] && mac[1] == prefix[1] && (mac[2] & prefix[2]) == prefix[2];
}

uint32_t Clamp(uint32_t v, uint32_t low, uint32_t high)
{
    return v < low ? low : v > high ? high : v;
}

} // namespace

// The largest device event: the longest device id with its zero, kind and detail.
cInterfaceAgent::cInterfaceAgent()
    : events_(1001, llk::gige::cDescriptor::RecordSize({sizeof(tDeviceEntry::deviceId), 4, 4}), 0, true)
{
}

cInterfaceAgent* cInterfaceAgent::New(uint32_t adapterAddress, uint32_t discoveryMode, bool allowAllVendors,
                                      bool allDiscoveryFeatures)
{
    return llk::tFactory::Make<cInterfaceAgent>([&](cInterfaceAgent* a) {
        return a->Setup(adapterAddress, discoveryMode, allowAllVendors, allDiscoveryFeatures);
    });
}

// New runs Setup with the adapter's arguments. This form without arguments gives a nonzero code,
// which is why Setup calls pAgent::Init by its qualified name.
uint32_t cInterfaceAgent::Init()
{
    return 8;
}

// The two UDP ports, the registers and the timer are required, and the result is 2 when one of
// them is not made. The broadcast receiver and the raw port are extras: they may stay null, and
// each later use tests for that.
uint32_t cInterfaceAgent::Setup(uint32_t adapterAddress, uint32_t mode, bool allowAll, bool allFeatures)
{
    if (uint32_t r = pAgent::Init())
        return r;
    llk::gige::UDPPortCreator& maker = llk::gige::DefaultPortCreator();
    discovery_ =
        llk::gige::Ref<llk::gige::cUDPPort>::Share(maker.Create(kDiscoveryPort, adapterAddress, 0, false));
    control_ =
        llk::gige::Ref<llk::gige::cUDPPort>::Share(maker.Create(kControlPort, adapterAddress, 0, false));
    registers_ = llk::gige::Ref<llk::cRegistery>::Share(
        llk::cRegistery::New(kRanges, uint32_t(sizeof kRanges / sizeof kRanges[0]), this));
    firstProbeTimer_ =
        llk::gige::Ref<llk::gige::cTimer>::Share(llk::gige::cTimer::New(kFirstProbeTimer));
    if (!discovery_ || !control_ || !registers_ || !firstProbeTimer_)
        return 2;
    // A camera outside our subnet answers discovery by broadcast, which the
    // discovery socket (bound to the adapter's address) is never handed.
    discoveryBroadcast_ = llk::gige::Ref<llk::gige::cUDPPort>::Share(llk::gige::cUDPPort::NewBroadcastReceiver(
        kDiscoveryBroadcastPort, adapterAddress, discovery_->LocalPort()));
    if (geteuid() == 0)
        raw_ = llk::gige::Ref<llk::gige::cUDPPort>::Share(maker.Create(kRawPort, adapterAddress, 0, true));
    adapterAddress_ = adapterAddress;
    // Values above kModeOnce are taken as kModeOnce. The update window lasts 500 ms by default
    // when discovery is off, else 100 ms.
    mode_ = mode > kModeOnce ? kModeOnce : mode;
    updateTimeout_ = mode_ == kModeOff ? 500 : 100;
    allowAllVendors_ = allowAll;
    allDiscoveryFeatures_ = allFeatures;
    llk::NetmaskForAddress(&adapterMask_, adapterAddress);
    localBroadcast_ = Destination(INADDR_BROADCAST);
    // Setting the host bits gives the subnet's broadcast address: with mask 0xFFFFFF00 the last
    // byte becomes 0xFF and the other three stay.
    subnetBroadcast_ = Destination(adapterAddress | ~adapterMask_);
    if (raw_) {
        // Only broadcast GVCP acknowledges to the control port wake the agent,
        // never an IP fragment.
        const uint16_t port = control_->LocalPort();
        // A packet that fails a test jumps to the last instruction, which returns 0 and drops it;
        // the one before keeps up to 0xFFFF bytes. The tests are an IPv4 header of 20 bytes
        // (0x45), protocol 17 (UDP), no fragment bits, the broadcast destination, source port
        // kGvcpPort and our destination port. The header test must precede the port tests, as
        // offsets 20 and 22 hold only without IP options. Jumps count from the next instruction:
        // the first test is instruction 1, so its 11 leads to 13.
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 0),  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x45, 0, 11),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),  BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 17, 0, 9),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x3FFF, 7, 0),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, 16), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0xFFFFFFFF, 0, 5),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 20), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kGvcpPort, 0, 3),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 22), BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFF),      BPF_STMT(BPF_RET | BPF_K, 0),
        };
        // Without the filter the port would wake the agent for traffic that does not concern it,
        // so it is given up when the filter cannot be attached.
        if (raw_->AttachFilter(program, uint16_t(sizeof program / sizeof program[0])) != 0)
            raw_ = {};
    }
    return 0;
}

double cInterfaceAgent::Now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The ports are connected before the first HailPass so that its answers find the agent listening.
// With discovery off nothing is sent here, and devices enter the table through an address lookup,
// an update or a change of mode.
int32_t cInterfaceAgent::OnStart()
{
    const int32_t r = pAgent::OnStart();
    Connect(control_.get());
    Connect(discovery_.get());
    if (discoveryBroadcast_)
        Connect(discoveryBroadcast_.get());
    if (raw_)
        Connect(raw_.get());
    Connect(firstProbeTimer_.get());
    startTime_ = Now();
    SetPulsePeriod(500);
    if (mode_ != kModeOff)
        HailPass(true);
    return r;
}

// The lookup and the waits are forgotten before pAgent::OnStop ends their requests, so that no
// pointer to a finished request is kept here. The ports are disconnected last, after the base
// class has stopped.
int32_t cInterfaceAgent::OnStop(int32_t result)
{
    lookup_ = nullptr; // finished by the agent's end with 11, as the waits are
    firstProbeWaits_.clear();
    firstProbeTimer_->Stop();
    const int32_t r = pAgent::OnStop(result);
    Disconnect(control_.get());
    Disconnect(discovery_.get());
    if (discoveryBroadcast_)
        Disconnect(discoveryBroadcast_.get());
    if (raw_)
        Disconnect(raw_.get());
    Disconnect(firstProbeTimer_.get());
    return r;
}

// The low 16 bits of macHigh are the first two MAC bytes and macLow the other four, so the third
// byte is the top one of macLow: 0x024E and 0x56123456 give 02 4E 56.
bool cInterfaceAgent::IsAcceptedVendor(const tDiscoveryAck& ack)
{
    const uint8_t mac[3] = {uint8_t(ack.macHigh >> 8), uint8_t(ack.macHigh), uint8_t(ack.macLow >> 24)};
    if (HasPrefix(mac, kPrefixOne) || HasPrefix(mac, kPrefixTwo))
        return true;
    if (!HasPrefix(mac, kPrefixNamed))
        return false;
    for (const char* name : kAcceptedMakers)
        if (std::memcmp(ack.manufacturer, name, std::strlen(name) + 1) == 0)
            return true;
    return false;
}

void cInterfaceAgent::NoteDroppedVendor(const tDiscoveryAck& ack)
{
    // A camera of another maker is otherwise missing without a word; say it
    // once per camera (and for a bounded number of them).
    const uint64_t mac = (uint64_t(ack.macHigh) << 32) | ack.macLow;
    // The count is tested first: once kDroppedVendorsNoted cameras are recorded, no further one is
    // logged and the list stops growing.
    if (droppedVendors_.size() >= kDroppedVendorsNoted ||
        std::find(droppedVendors_.begin(), droppedVendors_.end(), mac) != droppedVendors_.end())
        return;
    droppedVendors_.push_back(mac);
    char maker[sizeof ack.manufacturer + 1] = {};
    std::memcpy(maker, ack.manufacturer, sizeof ack.manufacturer);
    llk::LogWarning("LorixGigETL: camera %012llX of maker \"%s\" at %u.%u.%u.%u not listed; set "
                    "AllowAllVendors to true in LorixGigETL.xml to list cameras of every maker",
                    static_cast<unsigned long long>(mac), maker, ack.ipAddress >> 24, (ack.ipAddress >> 16) & 0xFF,
                    (ack.ipAddress >> 8) & 0xFF, ack.ipAddress & 0xFF);
}

// The key is the low word of the MAC. The pointer leads into a vector and dies when table_ grows,
// so look the entry up again by key after anything that may add one. Devices that vanish are
// marked not present and keep their entry.
tDeviceEntry* cInterfaceAgent::FindKey(uint32_t key)
{
    for (tDeviceEntry& e : table_)
        if (e.key == key)
            return &e;
    return nullptr;
}

// An id may be the device id, the serial number, the IP address or the MAC text, the last without
// regard to case. The first entry in list order that fits in one of these ways wins. An empty id
// does not match an empty serial number, and a null id finds nothing.
tDeviceEntry* cInterfaceAgent::FindById(std::vector<tDeviceEntry>& list, const char* id, bool presentOnly)
{
    if (!id)
        return nullptr;
    in_addr address{};
    const bool isAddress = inet_pton(AF_INET, id, &address) == 1;
    for (tDeviceEntry& e : list) {
        if (presentOnly && !e.present)
            continue;
        if (std::strcmp(id, e.deviceId) == 0 ||
            (id[0] && FieldText(e.payload.serialNumber, 16) == id && e.payload.serialNumber[0]) ||
            (isAddress && ntohl(address.s_addr) == e.payload.ipAddress) || strcasecmp(id, e.macText) == 0)
            return &e;
    }
    return nullptr;
}

// Kind 1 tells of presence: detail 1 is listed, 0 is gone. Kinds 2 and 3 tell of access, 3 for a
// device not listed at that moment; there detail 3 means free and 1 means taken or silent.
// listChanged_ is set first, so that Publish reports the change even when no event buffer is to be
// had.
void cInterfaceAgent::PostDeviceEvent(const Event& e)
{
    listChanged_ = true;
    llk::gige::cDescriptor* d = events_.StartVendorEvent(3, sizeof(tDeviceEntry::deviceId) + 8);
    if (!d)
        return;
    if (const tDeviceEntry* entry = FindKey(e.key))
        d->AddData(1001, INFO_DATATYPE_STRING, entry->deviceId, uint32_t(std::strlen(entry->deviceId) + 1));
    d->AddUInt32(1002, INFO_DATATYPE_UINT32, e.kind);
    d->AddUInt32(1003, INFO_DATATYPE_UINT32, e.detail);
    events_.PostVendorEvent(d);
}

void cInterfaceAgent::PostEvents(const std::vector<Event>& events)
{
    for (const Event& e : events)
        PostDeviceEvent(e);
}

int32_t cInterfaceAgent::Send(llk::gige::cUDPPort* port, const sockaddr_in& to, const uint8_t* data,
                              size_t size)
{
    size_t sent = 0;
    return size ? port->Send(to, data, size, &sent) : GC_ERR_ERROR;
}

// Control is checked first, so that the later passes work on current presence. Broadcasts and
// probes are one count apart: with hailPace_ 4 and pingPace_ 2 the broadcasts fall on counts 0, 4,
// 8 and the probes on 1, 3, 5. Both paces are divisors and must not be 0, which the limits in
// WriteRange ensure.
void cInterfaceAgent::OnPulse()
{
    const uint32_t c = pulseCount_;
    ControlPass();
    if (c % hailPace_ == 0) {
        if (mode_ != kModeOff) {
            // No new broadcast goes out while an update started through its register is running,
            // since a new discoveryId_ would void late answers to it.
            if (windowOpen_) {
                if (Now() - lastDiscovery_ >= updateTimeout_ / 1000.0)
                    windowOpen_ = false;
            } else {
                HailPass(true);
                if (mode_ == kModeOnce)
                    mode_ = kModeOff;
            }
        } else {
            HailPass(false);
        }
    }
    if ((c + 1) % pingPace_ == 0)
        ProbePass();
    LookupPulse();
    ExpireForceIp();
    ++pulseCount_;
}

// Compares each open device with its control channel. lostReported is set once when control goes
// and cleared when it returns, so the loss is not told again on each pulse. While it is set,
// OnDiscoveryAck and OnProbeAnswer do not list the device again.
void cInterfaceAgent::ControlPass()
{
    std::vector<Event> events;
    for (tDeviceEntry& e : table_) {
        const bool lost = e.open && e.openControl && e.openControl->Lost();
        if (lost && !e.lostReported) {
            e.lostReported = true;
            if (e.reachable) {
                e.reachable = false;
                e.privilege = 3;
                events.push_back({e.key, 2, 1});
            }
            if (e.present) {
                e.present = false;
                events.push_back({e.key, 1, 0});
            }
        } else if (!lost && e.lostReported && e.open) {
            // Control is back: the camera answers and is ours again.
            e.lostReported = false;
            e.reachable = true;
            e.probeMisses = e.hailMisses = 0;
            if (!e.present) {
                e.present = true;
                events.push_back({e.key, 1, 1});
            }
        }
    }
    PostEvents(events);
}

// Ages the list, then broadcasts a discovery command if asked. An entry without an answer goes
// from 0 to 1 miss in one pass. The next pass drops it, unless probes still reach it, in which
// case the count returns to 0. Aging comes before the broadcast so that the answers to it count
// for the next pass.
void cInterfaceAgent::HailPass(bool discover)
{
    std::vector<Event> events;
    for (tDeviceEntry& e : table_) {
        if (!e.present)
            continue;
        if (e.hailMisses != 1) {
            ++e.hailMisses;
        } else if (e.reachable) {
            e.hailMisses = 0;
        } else {
            e.present = false;
            events.push_back({e.key, 1, 0});
        }
    }
    PostEvents(events);
    if (!discover)
        return;
    // A fresh id makes OnDiscoveryAck ignore answers to the previous broadcast. The time is taken
    // before sending, as both the measured delay and the update window count from it.
    NextRequestId(discoveryId_);
    uint8_t out[kGvcpMaxDatagram];
    const size_t size = BuildDiscoveryCmd(out, discoveryId_);
    lastDiscovery_ = Now();
    Send(discovery_.get(), broadcastMode_ ? subnetBroadcast_ : localBroadcast_, out, size);
}

// A resend keeps the id of the unanswered probe, so that an answer to either copy is accepted. A
// new probe steps the entry's own counter.
bool cInterfaceAgent::SendProbe(tDeviceEntry& e, bool resend)
{
    if (!resend) {
        NextRequestId(e.probeCounter);
        // Never the id of an address lookup in flight to the same device.
        if (lookup_ && e.address.sin_addr.s_addr == lookupTo_.sin_addr.s_addr && e.probeCounter == lookupId_)
            NextRequestId(e.probeCounter);
    }
    return SendProbeWithId(e, resend ? e.outstandingId : e.probeCounter);
}

// probeSentAt and lastProbeId are set even if sending fails. Answers, BUSY and PENDING are matched
// by lastProbeId, so a newer id voids the answers to older probes.
bool cInterfaceAgent::SendProbeWithId(tDeviceEntry& e, uint16_t id)
{
    uint8_t out[kGvcpMaxDatagram];
    const size_t size =
        e.singleRegister ? BuildSingleProbeCmd(out, id) : BuildProbeCmd(out, id, e.askPending);
    e.probeSentAt = Now();
    e.lastProbeId = id;
    return Send(control_.get(), e.address, out, size) == 0;
}

// A silent device reaches 1 and 2 misses with its first two probes; the pass that would send the
// third finds 2 and marks it unreachable first. A device still inside its reply window is skipped
// and gains no miss, so slow devices take more passes to be given up.
void cInterfaceAgent::ProbePass()
{
    std::vector<Event> events;
    const double now = Now();
    for (tDeviceEntry& e : table_) {
        if (!e.present)
            continue;
        bool resend = false;
        if (e.outstanding) {
            if (now <= e.replyDeadline)
                continue;
            resend = true;
        }
        if (e.probeMisses == 2 && e.reachable) {
            e.privilege = 3;
            e.reachable = false;
            events.push_back({e.key, 2, 1});
        }
        if (e.probeMisses >= 2 && e.unprobed) {
            // Two passes without an answer: silent, no longer merely unknown.
            e.unprobed = false;
            FinishFirstProbeWaits(&e.key);
        }
        ++e.probeMisses;
        if (!SendProbe(e, resend)) {
            // Cleared so that the next pass sends under a new id; the miss counted above stands.
            e.outstanding = false;
            continue;
        }
        e.replyDeadline = Now() + e.replyWindow;
        if (!resend)
            e.outstandingId = e.probeCounter;
        e.outstanding = true;
    }
    PostEvents(events);
}

void cInterfaceAgent::OnData(int32_t tag)
{
    // The raw port also delivers the 20-byte IP and 8-byte UDP headers, hence 28 bytes more: 576
    // for a datagram of 548. The UDP ports are read only up to kGvcpMaxDatagram.
    uint8_t frame[kGvcpMaxDatagram + 28];
    size_t length = 0;
    sockaddr_in sender{};
    if (tag == kControlPort || tag == kDiscoveryPort || (tag == kDiscoveryBroadcastPort && discoveryBroadcast_)) {
        llk::gige::cUDPPort* port = tag == kControlPort     ? control_.get()
                                    : tag == kDiscoveryPort ? discovery_.get()
                                                            : discoveryBroadcast_.get();
        if (port->Receive(&sender, frame, kGvcpMaxDatagram, &length) != 0 || length < kGvcpHeaderSize)
            return;
        Dispatch(tag, sender, frame, length);
    } else if (tag == kRawPort && raw_) {
        tBroadcastAck ack;
        if (raw_->Receive(nullptr, frame, sizeof frame, &length) != 0 ||
            !ReadBroadcastAck(frame, length, control_->LocalPort(), ack))
            return;
        // The sender from the frame's own IP and UDP headers.
        sender.sin_family = AF_INET;
        sender.sin_addr.s_addr = ack.source;
        sender.sin_port = ack.sourcePort;
        Dispatch(tag, sender, ack.data, ack.size);
    } else {
        llk::LogTrace("InterfaceAgent (%X) - received unknown data (0x%x)", adapterAddress_, unsigned(tag));
    }
}

// The length in the header must fit the received bytes exactly: a FORCEIP_ACK of length 0 has to
// be 8 bytes. Error answers are dropped except for two: BUSY, which shows that the camera lives,
// and an invalid-address READREG_ACK with 8 bytes of values, which OnProbeAnswer may still be able
// to use.
void cInterfaceAgent::Dispatch(int32_t portId, const sockaddr_in& sender, const uint8_t* data, size_t size)
{
    tGvcpAckHeader header;
    if (!ReadAckHeader(data, size, header) || size_t(header.length) + kGvcpHeaderSize != size)
        return;
    if (header.status == kStatusBusy) {
        // A busy camera is not a silent one: the BUSY of its probe.
        for (tDeviceEntry& e : table_)
            if (e.lastProbeId == header.ackId && SameSender(sender, e.address))
                e.probeMisses = 0;
        return;
    }
    if (header.status == kStatusInvalidAddress && header.answer == kReadRegAck && header.length == 8) {
        OnProbeAnswer(sender, data, size);
        return;
    }
    if (header.status != kStatusSuccess)
        return;
    switch (header.answer) {
    case kDiscoveryAck:
        OnDiscoveryAck(sender, data, size);
        break;
    case kForceIpAck:
        OnForceIpAck(sender, header);
        break;
    case kPendingAck:
        OnPendingAnswer(sender, header, data);
        break;
    case kReadRegAck:
        // Lookup answers are picked out first, by id and sender. The others count as probe
        // answers, which hold at most three registers: 8 header bytes and 3 times 4 make the limit
        // of 20.
        if (portId != kRawPort && IsLookupAnswer(sender, header))
            OnAddressLookupAnswer(sender, data, size);
        else if (portId == kRawPort || size <= 20)
            OnProbeAnswer(sender, data, size);
        break;
    default:
        if (portId != kRawPort)
            llk::LogTrace("InterfaceAgent (%X) - un-expected ack (0x%x)", adapterAddress_,
                          unsigned(header.answer));
        break;
    }
}

void cInterfaceAgent::OnDiscoveryAck(const sockaddr_in& sender, const uint8_t* data, size_t size)
{
    tGvcpAckHeader header;
    tDiscoveryAck ack;
    // Exactly one DISCOVERY_ACK payload, answering our last DISCOVERY.
    if (!ReadAckHeader(data, size, header) || header.ackId != discoveryId_ ||
        !ParseDiscoveryAck(data, size, ack))
        return;
    // The answer must come from the address it reports for the device.
    if (ntohl(sender.sin_addr.s_addr) != ack.ipAddress)
        return;
    if (!allowAllVendors_ && !IsAcceptedVendor(ack)) {
        NoteDroppedVendor(ack);
        return;
    }
    const double now = Now();
    std::vector<Event> events;
    tDeviceEntry* e = FindKey(ack.macLow);
    if (!e) {
        table_.emplace_back();
        e = &table_.back();
        e->key = ack.macLow;
        e->present = true;
        events.push_back({e->key, 1, 1});
    } else if (!e->present) {
        // Listed missing while its open device has lost control.
        if (e->lostReported)
            return;
        e->present = true;
        events.push_back({e->key, 1, 1});
    }
    e->discoveryDelay = (now - lastDiscovery_) * 1000.0;
    e->address = sender;
    e->payload = ack;
    if (e->openName)
        e->openName->Set(ack.userDefinedName);
    e->hailMisses = 0;
    e->lastSeen = now;
    FormatMacText(e->macText, ack.macHigh, ack.macLow);
    FormatDeviceId(e->deviceId, ack.macHigh, ack.macLow);
    // Only a device that has just become present has an event here, so known ones are not probed
    // out of turn. The first probe goes out at once, and unprobed makes detail requests wait for
    // its answer.
    for (const Event& ev : events) {
        PostDeviceEvent(ev);
        if (ev.kind == 1 && ev.detail == 1) {
            if (tDeviceEntry* entry = FindKey(ev.key)) {
                entry->firstDiscovered = ClockMs();
                if (!entry->reachable)
                    entry->unprobed = true;
                SendProbe(*entry, false);
            }
        }
    }
}

// Three forms of answer are told apart: MAC, privilege and perhaps the pending timeout together;
// the privilege alone, from a device marked singleRegister; or the MAC low word alone, which sets
// that mark. The first two make the device present and reachable, the third only leads to a new
// probe.
void cInterfaceAgent::OnProbeAnswer(const sockaddr_in& sender, const uint8_t* data, size_t size)
{
    tGvcpAckHeader header;
    if (!ReadAckHeader(data, size, header))
        return;
    // Only the answer to an entry's last probe, from where it was sent; of
    // cameras that share an address (a conflict Force IP resolves), the one
    // whose MAC it carries. An answer of one register carries none.
    tProbeAnswer answer;
    uint32_t single = 0;
    const bool full = ParseProbeAck(data, size, header, answer);
    const bool lone = !full && ParseSingleValueAck(data, size, header, single);
    tDeviceEntry* e = nullptr;
    for (tDeviceEntry& candidate : table_)
        if (candidate.lastProbeId == header.ackId && SameSender(sender, candidate.address) &&
            (candidate.singleRegister || (full ? answer.macLow : single) == candidate.key)) {
            e = &candidate;
            break;
        }
    if (!e || e->lostReported)
        return;
    if (e->singleRegister) {
        if (!lone)
            return;
        answer.macLow = e->key;
        answer.privilege = single;
    } else if (!full) {
        // A device without concatenation answers the first address only (the
        // MAC low word): it is probed one register per command from now on.
        if (lone) {
            e->singleRegister = true;
            e->askPending = false;
            if (SendProbe(*e, false) && e->outstanding) {
                // The fresh probe takes the place of the outstanding one, so ProbePass must resend
                // this id and count its window from now.
                e->outstandingId = e->lastProbeId;
                e->replyDeadline = Now() + e->replyWindow;
            }
        }
        return;
    }
    std::vector<Event> events;
    const uint32_t before = e->privilege;
    // Privilege 0 is free access. A device first reached with 0, or going from 1 to 0, gives
    // detail 3, and one going from 0 to 1 gives detail 1. One first reached with 1 gives no event,
    // as it was not free before either.
    if (!e->reachable) {
        if (answer.privilege == 0)
            events.push_back({e->key, 2, 3});
    } else if (before != 0 && answer.privilege == 0) {
        events.push_back({e->key, e->present ? 2u : 3u, 3});
    } else if (before == 0 && answer.privilege != 0) {
        events.push_back({e->key, e->present ? 2u : 3u, 1});
    }
    e->reachable = true;
    e->present = true;
    e->probeMisses = 0;
    e->privilege = answer.privilege;
    e->reachableDelay = (Now() - e->probeSentAt) * 1000.0;
    if (answer.hasPendingTimeout) {
        e->askPending = true;
        // The device's own pending timeout sets how long a probe is waited for, up to 0.95 s: 300
        // ms gives 0.3 s, 2000 ms gives 0.95 s.
        e->replyWindow = std::min(answer.pendingTimeoutMs / 1000.0, 0.95);
    } else {
        e->askPending = false;
    }
    e->outstanding = false;
    const uint32_t key = e->key;
    for (const Event& ev : events) {
        if (ev.kind == 2 && ev.detail == 3)
            e->firstReachable = ClockMs();
        PostDeviceEvent(ev);
    }
    if (tDeviceEntry* entry = FindKey(key))
        Probed(*entry);
}

void cInterfaceAgent::Probed(tDeviceEntry& e)
{
    if (!e.unprobed)
        return;
    e.unprobed = false;
    FinishFirstProbeWaits(&e.key);
}

// True means the request is kept and finished later by FinishFirstProbeWaits; false means it can
// be answered now. A request waits only if it asks the live list for a record, and only while the
// device has neither answered nor been found silent.
bool cInterfaceAgent::AwaitFirstProbe(llk::cRequest* request, const DeviceDetailsParams& p)
{
    for (const FirstProbeWait& w : firstProbeWaits_)
        if (w.request == request)
            return true; // offered again while it waits
    if (!p.listedOnly || !p.record)
        return false;
    tDeviceEntry* e = FindById(table_, p.id, true);
    if (!e || !e->unprobed)
        return false;
    firstProbeWaits_.push_back({request, e->key, Now() + e->replyWindow});
    // The probe sent on discovery may be lost, or its answer late: ask again
    // with the same request id, so that a late answer still counts.
    if (e->lastProbeId)
        SendProbeWithId(*e, e->lastProbeId);
    else
        SendProbe(*e, false);
    if (!firstProbeTimer_->IsRunning())
        firstProbeTimer_->Start(kFirstProbeResendMs);
    return true;
}

// With a key, releases the waits on that device; with null, those whose deadline has passed. They
// leave the list before a request is completed, because RetryPostponed may bring in requests that
// add new waits. The answer comes straight from DeviceDetails and not through OnRequest, so a
// device that is still unprobed cannot make the request wait again.
void cInterfaceAgent::FinishFirstProbeWaits(const uint32_t* key)
{
    const double now = Now();
    std::vector<llk::cRequest*> done;
    for (auto it = firstProbeWaits_.begin(); it != firstProbeWaits_.end();) {
        if (key ? it->key == *key : now >= it->deadline) {
            done.push_back(it->request);
            it = firstProbeWaits_.erase(it);
        } else {
            ++it;
        }
    }
    if (done.empty())
        return;
    if (firstProbeWaits_.empty())
        firstProbeTimer_->Stop();
    // Answered as the lookup would be now: known, or silent after all.
    for (llk::cRequest* request : done)
        CompletePostponed(DeviceDetails(static_cast<DeviceDetailsParams*>(request->Data())), request);
    RetryPostponed();
}

// Expired waits go first, so that no probe is sent for them. Several requests may wait on one
// device, hence the list of keys: it is asked once per tick, however many wait.
void cInterfaceAgent::FirstProbeTick()
{
    FinishFirstProbeWaits(nullptr);
    std::vector<uint32_t> resent;
    for (const FirstProbeWait& w : firstProbeWaits_) {
        if (std::find(resent.begin(), resent.end(), w.key) != resent.end())
            continue;
        resent.push_back(w.key);
        if (tDeviceEntry* e = FindKey(w.key))
            SendProbeWithId(*e, e->lastProbeId);
    }
}

void cInterfaceAgent::OnTick(int32_t tag)
{
    if (tag == kFirstProbeTimer)
        FirstProbeTick();
}

void cInterfaceAgent::OnPendingAnswer(const sockaddr_in& sender, const tGvcpAckHeader& header,
                                      const uint8_t* data)
{
    // The PENDING_ACK of a probe: the camera is alive, and its answer may
    // come later than the reply window.
    if (header.length != 4)
        return;
    for (tDeviceEntry& e : table_) {
        if (e.lastProbeId != header.ackId || !SameSender(sender, e.address))
            continue;
        e.probeMisses = 0;
        if (e.outstanding && header.ackId == e.outstandingId) {
            // The 16-bit time in milliseconds lies behind the 8 header bytes and 2 more, at offset
            // 10. With 1500, ProbePass leaves the device alone for another 1.5 s; 0 leaves the
            // deadline as it was.
            const uint16_t ms = ReadBE16(data + kGvcpHeaderSize + 2);
            if (ms)
                e.replyDeadline = Now() + ms / 1000.0;
        }
    }
}

void cInterfaceAgent::OnForceIpAck(const sockaddr_in& sender, const tGvcpAckHeader& header)
{
    for (tDeviceEntry& e : table_) {
        // The camera answers from the address it was given (by broadcast when
        // that is outside our subnet); its request id is its own among the
        // Force IPs in flight. A late answer does not undo a failure already told.
        if (e.forceIp.state == tForceIpRequest::kBusy &&
            e.forceIp.AnsweredBy(header, sender.sin_addr.s_addr, ntohs(sender.sin_port))) {
            e.forceIp.state = tForceIpRequest::kIdle;
            e.forceIp.requestId = 1;
            break;
        }
    }
}

bool cInterfaceAgent::IsLookupAnswer(const sockaddr_in& sender, const tGvcpAckHeader& header) const
{
    return lookup_ && header.ackId == lookupId_ && SameSender(sender, lookupTo_);
}

// The first command asks for all registers at once, and a full answer ends the lookup. If a single
// value comes back, it is stored as register 0 and the registers from 1 to kAddressLookupRegisters
// - 1 follow one by one, each answer triggering the next command. lookupProgress_ tells
// LookupPulse that the device keeps answering.
void cInterfaceAgent::OnAddressLookupAnswer(const sockaddr_in& sender, const uint8_t* data, size_t size)
{
    tGvcpAckHeader header;
    uint32_t privilege = 0;
    tDiscoveryAck ack;
    if (!ReadAckHeader(data, size, header) || !IsLookupAnswer(sender, header))
        return;
    uint32_t value = 0;
    if (!lookupSingle_) {
        if (ParseAddressLookupAck(data, size, privilege, ack)) {
            FinishAddressLookup(sender, privilege, ack);
        } else if (ParseSingleValueAck(data, size, header, value)) {
            // A device without concatenation answers the first address only:
            // the rest is read one register per command.
            lookupSingle_ = true;
            WriteBE32(lookupValues_, value);
            lookupIndex_ = 1;
            lookupProgress_ = true;
            SendLookupCommand();
        }
        return;
    }
    if (!ParseSingleValueAck(data, size, header, value))
        return;
    WriteBE32(lookupValues_ + 4 * lookupIndex_, value);
    lookupProgress_ = true;
    if (++lookupIndex_ < kAddressLookupRegisters) {
        SendLookupCommand();
        return;
    }
    if (ParseAddressLookupValues(lookupValues_, privilege, ack))
        FinishAddressLookup(sender, privilege, ack);
}

void cInterfaceAgent::FinishAddressLookup(const sockaddr_in& sender, uint32_t privilege,
                                          const tDiscoveryAck& ack)
{
    // AllowAllVendors admits a maker here as in discovery: a camera the list
    // shows must not be refused when it is named by its address before
    // discovery has seen it.
    if (!IsAcceptedVendor(ack) && !allowAllVendors_) {
        if (tDeviceEntry* e = FindKey(ack.macLow))
            e->payload = ack, e->address = sender, e->privilege = privilege, e->lastSeen = Now();
        EndAddressLookup(GC_ERR_INVALID_ID);
        return;
    }
    tDeviceEntry* e = FindKey(ack.macLow);
    if (!e) {
        table_.emplace_back();
        e = &table_.back();
        e->discoveryDelay = 0;
        e->replyWindow = 0.95;
        e->askPending = !lookupSingle_;
        e->singleRegister = lookupSingle_;
        listChanged_ = true;
    }
    e->key = ack.macLow;
    e->address = sender;
    e->payload = ack;
    e->present = e->reachable = true;
    e->probeMisses = e->hailMisses = 0;
    e->privilege = privilege;
    e->lastSeen = Now();
    FormatMacText(e->macText, ack.macHigh, ack.macLow);
    FormatDeviceId(e->deviceId, ack.macHigh, ack.macLow);
    if (auto* record = static_cast<tDiscoveredDevice*>(lookup_->Data())) {
        Fill(*e, *record);
        // Replaces what Fill wrote and goes by the privilege alone: 0 gives 1 (read-write), 1
        // gives 3 (no access), 2 gives 2 (read-only) and more gives 0 (unknown). The record must
        // be complete before EndAddressLookup hands the request back.
        record->accessStatus = privilege <= 2 ? int32_t(privilege == 0 ? 1 : privilege == 1 ? 3 : 2) : 0;
    }
    EndAddressLookup(0);
    if (tDeviceEntry* entry = FindKey(ack.macLow))
        Probed(*entry);
}

// One lookup runs at a time. False leaves another request waiting until EndAddressLookup calls
// RetryPostponed. The subtag holds the address in host byte order.
bool cInterfaceAgent::StartAddressLookup(llk::cRequest* request)
{
    if (lookup_)
        return lookup_ == request;
    lookup_ = request;
    lookupTo_ = Destination(uint32_t(request->SubTag()));
    lookupRetries_ = 0;
    lookupSingle_ = false;
    lookupIndex_ = 0;
    lookupProgress_ = false;
    SendLookupCommand();
    return true;
}

void cInterfaceAgent::SendLookupCommand()
{
    // A fresh id that no probe of a device at that address has in flight, so
    // that the two kinds of answer (alike in size for a device read one
    // register per command) cannot be taken for each other.
    do
        NextRequestId(lookupId_);
    while (ProbesWithId(lookupTo_.sin_addr.s_addr, lookupId_));
    uint8_t out[kGvcpMaxDatagram];
    Send(control_.get(), lookupTo_, out,
         lookupSingle_ ? BuildAddressLookupRegisterCmd(out, lookupId_, lookupIndex_)
                       : BuildAddressLookupCmd(out, lookupId_));
}

bool cInterfaceAgent::ProbesWithId(in_addr_t address, uint16_t id) const
{
    for (const tDeviceEntry& e : table_)
        if (e.address.sin_addr.s_addr == address && (e.lastProbeId == id || e.outstandingId == id))
            return true;
    return false;
}

// lookup_ is cleared before the request is completed, so that a lookup offered again by
// RetryPostponed can start at once.
void cInterfaceAgent::EndAddressLookup(int32_t result)
{
    llk::cRequest* done = lookup_;
    lookup_ = nullptr;
    CompletePostponed(result, done);
    RetryPostponed();
}

// The first pulse without progress repeats the command and the second ends the lookup with
// GC_ERR_INVALID_ID. A register value that arrives in between starts the count again.
void cInterfaceAgent::LookupPulse()
{
    if (!lookup_)
        return;
    // A device read one register per command is given its time while it answers.
    if (lookupProgress_) {
        lookupProgress_ = false;
        lookupRetries_ = 0;
        return;
    }
    if (lookupRetries_++ >= 1) {
        EndAddressLookup(GC_ERR_INVALID_ID);
        return;
    }
    SendLookupCommand();
}

// Replaces published_ with copies of the present entries. If cameras A, B and C are listed with C
// selected (selector_ 2) and A leaves, selector_ becomes 1. If C leaves instead, selectionGone_ is
// set and the device registers are refused until a new selection is written.
int32_t cInterfaceAgent::Publish(bool8_t* changed)
{
    if (changed)
        *changed = listChanged_;
    // The selection names a device, not a place in the list: it follows its
    // device to its new index while that device is still listed, and selects
    // nothing once it has left (its index would name another device).
    const tDeviceEntry* selected = Selected();
    const bool wasSelected = selected != nullptr;
    // Copied now, because selected points into published_, which is cleared next.
    const uint32_t selectedKey = wasSelected ? selected->key : 0;
    published_.clear();
    for (tDeviceEntry& e : table_) {
        if (!e.present)
            continue;
        e.forceIp.SetMac(MacFromHalves(e.payload.macHigh, e.payload.macLow));
        if (wasSelected && e.key == selectedKey)
            selector_ = uint32_t(published_.size());
        published_.push_back(e);
    }
    if (wasSelected && (selector_ >= published_.size() || published_[selector_].key != selectedKey))
        selectionGone_ = true;
    listChanged_ = false;
    if (selector_ > published_.size())
        selector_ = 0;
    return 0;
}

// The order decides: a device open here is reported as not accessible whatever its privilege, and
// the privilege counts only while the device answers.
int32_t cInterfaceAgent::AccessStatus(const tDeviceEntry& e)
{
    if (e.open)
        return DEVICE_ACCESS_STATUS_NOACCESS;
    if (!e.reachable)
        return kAccessStatusUnanswered;
    switch (e.privilege) {
    case 0:
        return DEVICE_ACCESS_STATUS_READWRITE;
    case 1:
        return DEVICE_ACCESS_STATUS_NOACCESS;
    case 2:
        return DEVICE_ACCESS_STATUS_READONLY;
    default:
        return DEVICE_ACCESS_STATUS_UNKNOWN;
    }
}

void cInterfaceAgent::Fill(const tDeviceEntry& e, tDiscoveredDevice& record) const
{
    record.address = e.address;
    record.payload = e.payload;
    record.accessStatus = AccessStatus(e);
    record.reachable = e.reachable;
    std::memcpy(record.deviceId, e.deviceId, sizeof record.deviceId);
}

// The index refers to published_. When the buffer is too small the needed size is stored in *size,
// which CopyInfoText alone would leave unchanged: an id of 17 characters asks for 18.
int32_t cInterfaceAgent::DeviceId(DeviceIdParams* p)
{
    if (p->index >= published_.size()) {
        *p->size = 0;
        return 15;
    }
    return CopyInfoText(published_[p->index].deviceId, nullptr, p->buffer, p->size) == GC_ERR_BUFFER_TOO_SMALL
               ? (*p->size = std::strlen(published_[p->index].deviceId) + 1, GC_ERR_BUFFER_TOO_SMALL)
               : 0;
}

// The live entry is preferred. The published copy helps when the id is an address that the device
// had at the last Publish and has changed since.
int32_t cInterfaceAgent::DeviceInfo(DeviceInfoParams* p)
{
    tDeviceEntry* e = FindById(table_, p->id, false);
    if (!e)
        e = FindById(published_, p->id, false);
    if (!e)
        return 5;
    std::string text;
    switch (int32_t(p->command)) {
    case DEVICE_INFO_ID:
        text = e->deviceId;
        break;
    case DEVICE_INFO_VENDOR:
        // Payload texts sit in fixed fields and may lack a terminator, so their length is bounded.
        text = std::string(e->payload.manufacturer, strnlen(e->payload.manufacturer, 32));
        break;
    case DEVICE_INFO_MODEL:
        text = std::string(e->payload.model, strnlen(e->payload.model, 32));
        break;
    case DEVICE_INFO_TLTYPE:
        text = "GEV";
        break;
    case DEVICE_INFO_DISPLAYNAME:
        text = MakeDisplayName(&e->payload, e->payload.userDefinedName, 16, e->deviceId);
        if (text.empty())
            return GC_ERR_INVALID_VALUE;
        break;
    case DEVICE_INFO_SERIAL_NUMBER:
    case 1000:
        text = std::string(e->payload.serialNumber, strnlen(e->payload.serialNumber, 16));
        break;
    case DEVICE_INFO_ACCESS_STATUS: {
        const int32_t status = AccessStatus(*e);
        if (p->type)
            *p->type = INFO_DATATYPE_INT32;
        if (p->buffer && *p->size < 4) {
            *p->size = 4;
            return GC_ERR_BUFFER_TOO_SMALL;
        }
        return CopyInfoValue(&status, 4, INFO_DATATYPE_INT32, p->type, p->buffer, p->size);
    }
    default:
        *p->size = 0;
        return 8;
    }
    if (p->buffer && *p->size < text.size() + 1) {
        *p->size = text.size() + 1;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    return CopyInfoText(text.c_str(), p->type, p->buffer, p->size);
}

int32_t cInterfaceAgent::DeviceDetails(DeviceDetailsParams* p)
{
    tDeviceEntry* e = p->listedOnly ? FindById(table_, p->id, true) : FindById(published_, p->id, false);
    if (!e)
        return 5;
    if (p->record)
        Fill(*e, *p->record);
    return 0;
}

// While the device is open, its entry holds the opener's name and control objects, which
// OnDiscoveryAck and ControlPass use; closing lets them go. The privilege is set at once to what
// the opening brings about, without waiting for a probe. An unknown device is no error.
int32_t cInterfaceAgent::OpenState(OpenStateParams* p)
{
    tDeviceEntry* e = FindById(table_, p->id, false);
    if (!e)
        return 0;
    if (p->open) {
        e->open = true;
        e->openName = p->name;
        e->openControl = p->control;
        if (p->access == DEVICE_ACCESS_CONTROL)
            e->privilege = 2;
        else if (p->access == DEVICE_ACCESS_EXCLUSIVE)
            e->privilege = 1;
    } else {
        // Control (3) and exclusive (4) access set a privilege on opening, so closing frees it;
        // read-only (2) left it as it was.
        if (p->access > 2)
            e->privilege = 0;
        e->probeMisses = 0;
        e->open = false;
        e->openName.reset();
        e->openControl.reset();
        // Missing until discovery or a probe finds it again.
        e->lostReported = false;
    }
    return 0;
}

int32_t cInterfaceAgent::DeviceState(DeviceStateParams* p)
{
    if (!p || !p->present || !p->reachable)
        return GC_ERR_INVALID_PARAMETER;
    tDeviceEntry* e = FindById(table_, p->id, false);
    if (!e)
        return GC_ERR_INVALID_ID;
    *p->present = e->present;
    *p->reachable = e->reachable;
    return 0;
}

int32_t cInterfaceAgent::ServeStack(StackParams* p, bool write)
{
    if (!p || !p->entries || p->count == 0)
        return 12;
    return ServeAgentEntries(p->entries, p->count, write, registers_.get(), &p->served);
}

// Returning false keeps the request with the agent, to be finished later through
// CompletePostponed. Returning true hands it back with the result set at the end, which stays 12
// for an unknown tag.
bool cInterfaceAgent::OnRequest(llk::cRequest* request)
{
    int32_t result = 12;
    void* data = request->Data();
    switch (request->Tag()) {
    case kReqPublish:
        result = Publish(static_cast<bool8_t*>(data));
        break;
    case kReqCount:
        if (data)
            *static_cast<uint32_t*>(data) = uint32_t(published_.size());
        result = data ? 0 : 12;
        break;
    case kReqQuery:
        result = 0;
        if (!data)
            result = 12;
        else if (request->SubTag() == 10)
            result = DeviceId(static_cast<DeviceIdParams*>(data));
        else if (request->SubTag() == 11)
            result = DeviceInfo(static_cast<DeviceInfoParams*>(data));
        else if (request->SubTag() == 12) {
            auto* p = static_cast<DeviceDetailsParams*>(data);
            if (AwaitFirstProbe(request, *p))
                return false; // finished when the device answers or its window ends
            result = DeviceDetails(p);
        }
        break;
    case kReqRegisterEvent:
    case kReqUnregisterEvent:
    case kReqEventInfo:
        result = events_.Serve(request->Tag(), request->SubTag(), data);
        break;
    case kReqReadStack:
        result = ServeStack(static_cast<StackParams*>(data), false);
        break;
    case kReqWriteStack:
        result = ServeStack(static_cast<StackParams*>(data), true);
        break;
    case kReqOpenState:
        result = request->SubTag() == 13 && data ? OpenState(static_cast<OpenStateParams*>(data)) : 0;
        break;
    case kReqAddressLookup:
        // Stays with the agent until its answer or its end.
        StartAddressLookup(request);
        return false;
    case kReqDeviceState:
        result = DeviceState(static_cast<DeviceStateParams*>(data));
        break;
    default:
        llk::LogTrace("InterfaceAgent (%X) - received unknown request (0x%x)", adapterAddress_,
                      unsigned(request->Tag()));
        break;
    }
    request->SetResult(uint32_t(result));
    return true;
}

const tDeviceEntry* cInterfaceAgent::Selected() const
{
    return !selectionGone_ && selector_ < published_.size() ? &published_[selector_] : nullptr;
}

// Gives the live entry behind the published copy. Since table entries are not erased, it is null
// only when Selected() is null, and ReadRange relies on that.
tDeviceEntry* cInterfaceAgent::SelectedEntry()
{
    const tDeviceEntry* selected = Selected();
    return selected ? FindKey(selected->key) : nullptr;
}

// kModeOnce broadcasts and falls back to kModeOff at once, so writing it again works each time. A
// timeout written through its register is kept; otherwise the requested mode's default applies,
// and after kModeOnce that stays at 100.
void cInterfaceAgent::SetMode(uint32_t mode)
{
    if (mode == mode_)
        return;
    mode_ = mode > kModeOnce ? kModeOnce : mode;
    if (!timeoutSet_)
        updateTimeout_ = mode_ == kModeOff ? 500 : 100;
    if (mode_ != kModeOff) {
        HailPass(true);
        if (mode_ == kModeOnce)
            mode_ = kModeOff;
    }
}

// start is the first byte of a register and offset the place inside it where the read begins, so
// partial reads work. The first switch serves the interface's own registers; the second needs a
// selected device and is refused without one.
uint32_t cInterfaceAgent::ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length)
{
    if (!buffer)
        return 12;
    const tDeviceEntry* s = Selected();
    auto copy32 = [&](uint32_t v) { CopyRegister(&v, 4, offset, buffer, length); };
    auto copyF = [&](double v) {
        const float f = float(v);
        CopyRegister(&f, 4, offset, buffer, length);
    };
    auto text = [&](const std::string& t, size_t range) {
        CopyRegister(t.c_str(), std::min(t.size() + 1, range), offset, buffer, length);
    };
    const bool strict =
        start == kRegUpdateList || start == kRegCount || start == kRegSelector || start == kRegTimeout;
    if (strict && offset > 3)
        return MapCode(GC_ERR_INVALID_PARAMETER);
    switch (start) {
    case kRegUpdateList:
        // Reading polls the update and gives 1 while the window is open. A read that finds
        // updateTimeout_ passed closes the window, publishes the new list and gives 0.
        if (windowOpen_ && Now() - lastDiscovery_ >= updateTimeout_ / 1000.0) {
            windowOpen_ = false;
            Publish(nullptr);
        }
        copy32(windowOpen_ ? 1 : 0);
        return 0;
    case kRegCount:
        copy32(uint32_t(published_.size()));
        return 0;
    case kRegSelector:
        copy32(selector_);
        return 0;
    case kRegBeatRate:
        copy32(PulsePeriod());
        return 0;
    case kRegPingPace:
        copy32(pingPace_);
        return 0;
    case kRegHailPace:
        copy32(hailPace_);
        return 0;
    case kRegMode:
        copy32(mode_);
        return 0;
    case kRegIfMac: {
        // The 6-byte MAC fills the end of the 8-byte register, behind two zero bytes.
        uint8_t image[8] = {};
        if (uint32_t r = llk::MacForAddress(adapterAddress_, image + 2))
            return r;
        CopyRegister(image, 8, offset, buffer, length);
        return 0;
    }
    case kRegIfIp:
        copy32(htonl(adapterAddress_));
        return 0;
    case kRegIfMask:
        copy32(htonl(adapterMask_));
        return 0;
    case kRegBroadcast:
        copy32(broadcastMode_);
        return 0;
    case kRegDuration:
        CopyRegister(&discoveryDuration_, 8, offset, buffer, length);
        return 0;
    case kRegAction:
    case kRegDeviceKey:
    case kRegGroupKey:
    case kRegGroupMask:
    case kRegScheduledEnable:
    case kRegScheduledTime:
    case kRegDestination:
        return action_.Read(start - kRegAction, offset, buffer, length);
    case kRegTimeout:
        copy32(updateTimeout_);
        return 0;
    case kRegExtended:
        copy32(allDiscoveryFeatures_ ? 1 : 0);
        return 0;
    default:
        break;
    }
    // The selected device's registers.
    if (!s)
        return MapCode(GC_ERR_INVALID_PARAMETER);
    switch (start) {
    case kRegDeviceId:
        text(s->deviceId, 256);
        return 0;
    case kRegDisplayName: {
        const std::string name = MakeDisplayName(&s->payload, s->payload.userDefinedName, 16, s->deviceId);
        if (name.empty())
            return 4;
        text(name, 256);
        return 0;
    }
    case kRegVendor:
        text(std::string(s->payload.manufacturer, strnlen(s->payload.manufacturer, 32)), 64);
        return 0;
    case kRegModel:
        text(std::string(s->payload.model, strnlen(s->payload.model, 32)), 64);
        return 0;
    case kRegAccess:
        copy32(uint32_t(AccessStatus(*s)));
        return 0;
    case kRegDevMac: {
        uint8_t image[8];
        WriteBE16(image, 0);
        WriteBE16(image + 2, s->payload.macHigh);
        WriteBE32(image + 4, s->payload.macLow);
        CopyRegister(image, 8, offset, buffer, length);
        return 0;
    }
    case kRegDevIp:
        copy32(htonl(s->payload.ipAddress));
        return 0;
    case kRegDevMask:
        copy32(htonl(s->payload.subnetMask));
        return 0;
    case kRegForceIp: {
        uint32_t state = 0;
        // Force IP registers are read from the live entry, since the published copy does not see
        // changes made after the last Publish.
        if (!SelectedEntry()->forceIp.ReadState(&state))
            return MapCode(GC_ERR_TIMEOUT);
        copy32(state);
        return 0;
    }
    case kRegForceAddress:
        copy32(SelectedEntry()->forceIp.ipAddress);
        return 0;
    case kRegForceMask:
        copy32(SelectedEntry()->forceIp.subnetMask);
        return 0;
    case kRegForceGateway:
        copy32(SelectedEntry()->forceIp.gateway);
        return 0;
    case kRegDiscoveryDelay:
        copyF(s->discoveryDelay);
        return 0;
    case kRegReachableDelay:
        copyF(s->reachableDelay);
        return 0;
    case kRegFirstReachable:
        copyF(s->firstReachable);
        return 0;
    case kRegFirstDiscovered:
        copyF(s->firstDiscovered);
        return 0;
    default:
        return 21;
    }
}

uint32_t cInterfaceAgent::WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length)
{
    if (!buffer)
        return 12;
    tDeviceEntry* s = SelectedEntry();
    // A write that covers only part of a register is merged with the current value, so the checks
    // below see the whole new value.
    auto value32 = [&](uint32_t current) { return MergeRegister(current, offset, buffer, length); };
    switch (start) {
    case kRegUpdateList:
        // HailPass sets lastDiscovery_, from which the window opened here is measured. The value
        // written does not matter.
        HailPass(true);
        windowOpen_ = true;
        return 0;
    case kRegSelector: {
        const uint32_t v = value32(selector_);
        if (v >= published_.size())
            return MapCode(GC_ERR_INVALID_PARAMETER);
        selector_ = v;
        selectionGone_ = false;
        return 0;
    }
    case kRegBeatRate:
        SetPulsePeriod(value32(PulsePeriod()));
        return 0;
    case kRegPingPace: {
        // pingPace_ must stay below hailPace_. A 0 becomes 1 and a 20 becomes 10 before the
        // comparison; with hailPace_ 4, a write of 6 is refused until hailPace_ is raised.
        uint32_t v = Clamp(value32(pingPace_), 1, 10);
        if (v >= hailPace_)
            return MapCode(GC_ERR_INVALID_PARAMETER);
        pingPace_ = v;
        return 0;
    }
    case kRegHailPace: {
        const uint32_t v = value32(hailPace_);
        if (v <= pingPace_)
            return MapCode(GC_ERR_INVALID_PARAMETER);
        // Capped after the test: 60 becomes 50, still above the largest pingPace_ of 10.
        hailPace_ = v > 50 ? 50 : v;
        return 0;
    }
    case kRegMode:
        SetMode(value32(mode_));
        return 0;
    case kRegBroadcast:
        broadcastMode_ = value32(broadcastMode_) ? 1 : 0;
        return 0;
    case kRegDuration:
        discoveryDuration_ = MergeRegister(discoveryDuration_, offset, buffer, length);
        return 0;
    case kRegAction:
    case kRegDeviceKey:
    case kRegGroupKey:
    case kRegGroupMask:
    case kRegScheduledEnable:
    case kRegScheduledTime:
    case kRegDestination: {
        bool send = false;
        const uint32_t r = action_.Write(start - kRegAction, offset, buffer, length, &send);
        if (send)
            SendActionCommand();
        return r;
    }
    case kRegTimeout: {
        const uint32_t v = value32(updateTimeout_);
        if (v == 0 || v > 5000)
            return MapCode(GC_ERR_INVALID_VALUE);
        updateTimeout_ = v;
        timeoutSet_ = true;
        return 0;
    }
    case kRegForceIp:
        if (!s)
            return MapCode(GC_ERR_INVALID_PARAMETER);
        // Only 1 sends the command; other values are accepted and do nothing.
        return value32(0) == 1 ? MapCode(ForceIpSelected()) : 0;
    case kRegForceAddress:
    case kRegForceMask:
    case kRegForceGateway: {
        if (!s)
            return MapCode(GC_ERR_INVALID_PARAMETER);
        uint32_t* field = start == kRegForceAddress ? &s->forceIp.ipAddress
                          : start == kRegForceMask  ? &s->forceIp.subnetMask
                                                    : &s->forceIp.gateway;
        const uint32_t v = value32(*field);
        const bool ok = start == kRegForceMask ? IsContiguousMask(v) : v != 0xFFFFFFFF;
        if (!ok)
            return MapCode(GC_ERR_INVALID_PARAMETER);
        *field = v;
        return 0;
    }
    default:
        break;
    }
    for (const llk::cRegistery::tRange& r : kRanges)
        if (r.start == start)
            return MapCode(GC_ERR_ACCESS_DENIED);
    return MapCode(GC_ERR_ACCESS_DENIED);
}

int32_t cInterfaceAgent::ForceIpSelected()
{
    tDeviceEntry* selected = SelectedEntry();
    if (!selected)
        return GC_ERR_INVALID_PARAMETER;
    tDeviceEntry& s = *selected;
    // A new Force IP abandons an unanswered earlier one. Its id is one no
    // other Force IP in flight has (the probe counters of cameras probed
    // together agree, so theirs would not do).
    s.forceIp.state = tForceIpRequest::kIdle;
    NextRequestId(forceIpId_);
    // Each entry has at most one id in flight, so as many steps as there are entries are enough to
    // reach a free one. This entry was set idle above, so its own abandoned id does not count as
    // taken.
    for (size_t tries = table_.size(); tries > 0 && ForceIpInFlight(forceIpId_); --tries)
        NextRequestId(forceIpId_);
    s.forceIp.SetRequestId(forceIpId_);
    uint8_t out[kGvcpMaxDatagram];
    const size_t size = BuildForceIpCommand(out, s.forceIp);
    const int32_t r = Send(control_.get(), localBroadcast_, out, size);
    if (r != 0)
        return r;
    // With address 0 no answer is awaited and the state is idle again at once. A failed send
    // leaves it idle too, by the assignment further up.
    s.forceIp.state = s.forceIp.ipAddress != 0 ? tForceIpRequest::kBusy : tForceIpRequest::kIdle;
    s.forceIpSentAt = Now();
    return 0;
}

bool cInterfaceAgent::ForceIpInFlight(uint16_t id) const
{
    for (const tDeviceEntry& e : table_)
        if (e.forceIp.state == tForceIpRequest::kBusy && e.forceIp.requestId == id)
            return true;
    return false;
}

// Runs on each pulse, so a timeout shows only at the next one. The times here are in seconds,
// while Expire takes milliseconds.
void cInterfaceAgent::ExpireForceIp()
{
    const double now = Now();
    for (tDeviceEntry& e : table_)
        e.forceIp.Expire((now - e.forceIpSentAt) * 1000.0);
}

void cInterfaceAgent::SendActionCommand()
{
    uint8_t out[kGvcpMaxDatagram];
    // Build fills out and gives its size; if that is 0, Send refuses and nothing goes out. The
    // outcome is not passed on, so the register write that led here returns the result of
    // action_.Write alone.
    Send(control_.get(), action_.Destination(), out, action_.Build(out));
}

} // namespace gige
