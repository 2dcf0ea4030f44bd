/*
 * Keeps the host's network adapters as a GigE Vision system and serves them through request
 * messages and a register map. Scans update known_, where an adapter keeps its entry after it has
 * left; Publish copies the entries that have a MAC into published_, the list that counts, indexes,
 * info queries and the selector refer to. A pulse scan therefore raises an event but leaves
 * published_ alone until a publish request or a write to the update register. Register access
 * arrives in ServeStack, and ReadRange and WriteRange handle one range at a time. Writes can also
 * broadcast Force IP and action commands through the adapters in known_.
 */
#include "SystemAgent.h"

#include "AgentCall.h"
#include "InfoCopy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <gige/GvcpDiscovery.h>
#include <llk/Console.h>
#include <llk/Memory.h>
#include <llk/NetInterfaces.h>

namespace gige {

namespace {

// The agent's registers: offsets from 0xF0000000 and sizes.
enum SystemRegister : uint64_t {
    kRegUpdateList = 0x000,
    kRegCount = 0x004,
    kRegSelector = 0x008,
    kRegInterfaceId = 0x00C,
    kRegInterfaceMac = 0x10C,
    kRegInterfaceIp = 0x114,
    kRegInterfaceMask = 0x118,
    // Declared by the description, not served: answers as an invalid address.
    kRegUnserved = 0x11C,
    kRegAction = 0x134,
    kRegDeviceKey = 0x138,
    kRegGroupKey = 0x13C,
    kRegGroupMask = 0x140,
    kRegScheduledEnable = 0x144,
    kRegScheduledTime = 0x148,
    kRegDestination = 0x150,
    kRegForceIp = 0x154,
    kRegForceMac = 0x158,
    kRegForceAddress = 0x160,
    kRegForceMask = 0x164,
    kRegForceGateway = 0x168,
};

// The ranges follow each other without a gap: the unserved block starts at 0x11C and its 0x18
// bytes end at 0x134, where kRegAction begins. ReadRange and WriteRange switch on the start of a
// range, so a new entry needs a case in both, or it answers 21.
const llk::cRegistery::tRange kRanges[] = {
    {kRegUpdateList, 4},      {kRegCount, 4},         {kRegSelector, 4},      {kRegInterfaceId, 256},
    {kRegInterfaceMac, 8},    {kRegInterfaceIp, 4},   {kRegInterfaceMask, 4}, {kRegUnserved, 0x18},
    {kRegAction, 4},          {kRegDeviceKey, 4},     {kRegGroupKey, 4},      {kRegGroupMask, 4},
    {kRegScheduledEnable, 4}, {kRegScheduledTime, 8}, {kRegDestination, 4},   {kRegForceIp, 4},
    {kRegForceMac, 8},        {kRegForceAddress, 4},  {kRegForceMask, 4},     {kRegForceGateway, 4},
};

// Uses the steady clock because the value serves to measure elapsed time; a change of the wall
// clock must not expire a Force IP request early or keep it open.
uint64_t NowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// A register value after a write of `length` bytes at `offset`.
} // namespace

cSystemAgent::cSystemAgent()
    : events_(1000, llk::gige::cDescriptor::RecordSize({4}), 4, false), forceIpPorts_(this)
{
}

cSystemAgent* cSystemAgent::New()
{
    return llk::tFactory::Make<cSystemAgent>();
}

cSystemAgent::~cSystemAgent()
{
    forceIpPorts_.CloseAll();
}

// A failure of the base class is passed on before the register map is built; 2 means that the map
// could not be created.
uint32_t cSystemAgent::Init()
{
    if (uint32_t r = pAgent::Init())
        return r;
    registers_ = llk::gige::Ref<llk::cRegistery>::Share(
        llk::cRegistery::New(kRanges, uint32_t(sizeof kRanges / sizeof kRanges[0]), this));
    return registers_ ? 0 : 2;
}

int32_t cSystemAgent::OnStart()
{
    const int32_t r = pAgent::OnStart();
    SetPulsePeriod(1000);
    // Scanning here lets the first Publish find adapters without waiting for a pulse. The return
    // value is dropped, so this scan posts no event.
    ScanAdapters();
    return r;
}

// Brings known_ up to date and returns whether this scan changed it. listChanged_ gathers the
// changes of several scans and stays set until Publish clears it, so a change seen by a pulse is
// not lost when the scan just before Publish finds nothing new.
bool cSystemAgent::ScanAdapters()
{
    bool changed = false;
    for (cAdapter& a : known_) {
        if (a.HasMac() && !llk::HasMac(a.mac)) {
            // The entry stays with a zeroed MAC instead of being erased. When an adapter of that
            // name shows up again, the search by name below finds the entry and fills in the new
            // MAC.
            std::memset(a.mac, 0, sizeof a.mac);
            changed = true;
        }
    }
    const uint8_t count = llk::InterfaceCount();
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t mac[6];
        char* name = nullptr;
        if (llk::MacForIndex(mac, i) != 0 || !llk::HasMac(mac) || llk::NameForMac(&name, mac) != 0 || !name)
            continue;
        const std::string text = name;
        llk::Free(name, 0);
        auto it =
            std::find_if(known_.begin(), known_.end(), [&](const cAdapter& a) { return a.name == text; });
        if (it == known_.end()) {
            cAdapter a{text, {}};
            std::memcpy(a.mac, mac, 6);
            known_.push_back(a);
            changed = true;
        } else if (std::memcmp(it->mac, mac, 6) != 0) {
            std::memcpy(it->mac, mac, 6);
            changed = true;
        }
    }
    if (changed)
        listChanged_ = true;
    return changed;
}

// Rebuilds published_ from known_ if a scan has changed something since the last call. The
// optional flag reports that state as it was on entry, before it is cleared.
int32_t cSystemAgent::Publish(bool8_t* changed)
{
    if (changed)
        *changed = listChanged_;
    if (!listChanged_)
        return 0;
    // The selection names an adapter, not a place in the list: it follows its
    // adapter, and selects nothing once that has left (its index would name
    // another adapter) until the selector is written again.
    const cAdapter* selected = Selected();
    // The name is copied because clear() destroys the adapter that selected points to. From there
    // on the pointer only tells whether there was a selection.
    const std::string selectedName = selected ? selected->name : std::string();
    published_.clear();
    for (const cAdapter& a : known_) {
        if (!a.HasMac())
            continue;
        // With A, B, C published and C selected, the selector is 2. If B leaves, C is now at place
        // 1 and the selector becomes 1. If C leaves, the selector stays 2, which is past the end
        // of A, B, and the check after the loop marks the selection as gone.
        if (selected && a.name == selectedName)
            selector_ = uint32_t(published_.size());
        published_.push_back(a);
    }
    if (selected && (selector_ >= published_.size() || published_[selector_].name != selectedName))
        selectionGone_ = true;
    else if (selector_ >= published_.size())
        selector_ = 0;
    listChanged_ = false;
    return 0;
}

void cSystemAgent::PostListChanged()
{
    llk::gige::cDescriptor* d = events_.StartVendorEvent(1, 4);
    if (d && d->AddUInt32(1000, INFO_DATATYPE_UINT32, uint32_t(known_.size())))
        events_.PostVendorEvent(d);
}

void cSystemAgent::OnPulse()
{
    // Only known_ changes here. Indexes that a client has already read stay valid until it asks
    // for an update.
    if (ScanAdapters())
        PostListChanged();
    // An unanswered Force IP has failed after its time limit.
    if (forceIp_.Expire(double(NowMs() - forceIpSentMs_)))
        forceIpPorts_.CloseAll();
}

void cSystemAgent::OnData(int32_t tag)
{
    forceIpPorts_.TakeAck(tag, forceIp_);
}

// Returns a pointer into published_, which the next rebuild in Publish invalidates, so it must not
// be kept. Null means that the selected adapter has left or that the list is empty.
const cAdapter* cSystemAgent::Selected() const
{
    return !selectionGone_ && selector_ < published_.size() ? &published_[selector_] : nullptr;
}

// Gives the name at an index of published_. The size counts the terminating zero: "eth0" needs 5.
// A null buffer only asks for the size, and a buffer that is too small gets the needed size along
// with the error. An index past the end returns 15 and leaves the size untouched.
int32_t cSystemAgent::InterfaceId(InterfaceIdParams* p) const
{
    if (p->index >= published_.size())
        return 15;
    const std::string& name = published_[p->index].name;
    if (!p->buffer) {
        *p->size = name.size() + 1;
        return 0;
    }
    if (*p->size < name.size() + 1) {
        *p->size = name.size() + 1;
        return GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(p->buffer, name.c_str(), name.size() + 1);
    *p->size = name.size() + 1;
    return 0;
}

// Looks the adapter up by its published name; a null or unknown id returns 5. The type is written
// before the size check, so a caller whose buffer is too small learns both the type and the needed
// size.
int32_t cSystemAgent::InterfaceInfo(InterfaceInfoParams* p) const
{
    auto it = std::find_if(published_.begin(), published_.end(),
                           [&](const cAdapter& a) { return p->id && a.name == p->id; });
    if (it == published_.end())
        return 5;
    const char* text = nullptr;
    switch (int32_t(p->command)) {
    case INTERFACE_INFO_ID:
    case INTERFACE_INFO_DISPLAYNAME:
        text = it->name.c_str();
        break;
    case INTERFACE_INFO_TLTYPE:
        text = "GEV";
        break;
    default:
        *p->size = 0;
        return 8;
    }
    const size_t needed = std::strlen(text) + 1;
    if (p->type)
        *p->type = INFO_DATATYPE_STRING;
    if (p->buffer && *p->size < needed) {
        *p->size = needed;
        return 18;
    }
    return CopyInfoText(text, p->type, p->buffer, p->size);
}

int32_t cSystemAgent::ServeStack(StackParams* p, bool write)
{
    if (!p || !p->entries || p->count == 0)
        return 12;
    // The whole stack is handed over first, and the loop below then looks for writes to module
    // registers. One such entry of non-zero size makes the result access denied, whatever
    // ServeAgentEntries returned, while p->served keeps the count it reported.
    int32_t result = ServeAgentEntries(p->entries, p->count, write, registers_.get(), &p->served);
    // The module's own registers below 0xF0000000 are read-only.
    for (size_t i = 0; write && i < p->count; ++i)
        if (p->entries[i].Size != 0 && p->entries[i].Address < kModuleRegisters)
            result = GC_ERR_ACCESS_DENIED;
    return result;
}

bool cSystemAgent::OnRequest(llk::cRequest* request)
{
    // 12 is the answer for whatever sets no other result: an unknown tag, an unknown query or a
    // query without data. The outcome travels in the request, as the function returns true in each
    // case.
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
        if (!data)
            break;
        if (request->SubTag() == 10)
            result = InterfaceId(static_cast<InterfaceIdParams*>(data));
        else if (request->SubTag() == 11)
            result = InterfaceInfo(static_cast<InterfaceInfoParams*>(data));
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
    default:
        llk::LogTrace("SystemAgent - received unknown request (0x%x)", unsigned(request->Tag()));
        break;
    }
    request->SetResult(uint32_t(result));
    return true;
}

// Serves one range of kRanges: start names the register and offset is the position inside it, so a
// register can be read in parts. The interface registers describe the selected adapter and fail
// with an invalid parameter when there is none.
uint32_t cSystemAgent::ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length)
{
    if (!buffer)
        return 12;
    const cAdapter* selected = Selected();
    auto copy32 = [&](uint32_t v) { CopyRegister(&v, 4, offset, buffer, length); };
    switch (start) {
    case kRegUpdateList:
        copy32(0);
        return 0;
    case kRegCount:
        copy32(uint32_t(published_.size()));
        return 0;
    case kRegSelector:
        copy32(selector_);
        return 0;
    case kRegInterfaceId:
        if (!selected)
            return MapCode(GC_ERR_INVALID_PARAMETER);
        CopyRegister(selected->name.c_str(), std::min<size_t>(selected->name.size() + 1, 256), offset, buffer,
                     length);
        return 0;
    case kRegInterfaceMac: {
        if (!selected)
            return MapCode(GC_ERR_INVALID_PARAMETER);
        // The MAC fills the last six of eight bytes: 00:11:22:33:44:55 reads as 00 00 00 11 22 33
        // 44 55.
        uint8_t image[8] = {0, 0};
        std::memcpy(image + 2, selected->mac, 6);
        CopyRegister(image, 8, offset, buffer, length);
        return 0;
    }
    case kRegInterfaceIp:
    case kRegInterfaceMask: {
        if (!selected)
            return MapCode(GC_ERR_INVALID_PARAMETER);
        uint32_t address = 0, mask = 0;
        if (llk::AddressAndMaskForMac(&address, &mask, selected->mac) != 0)
            address = mask = 0;
        copy32(htonl(start == kRegInterfaceIp ? address : mask));
        return 0;
    }
    case kRegAction:
    case kRegDeviceKey:
    case kRegGroupKey:
    case kRegGroupMask:
    case kRegScheduledEnable:
    case kRegScheduledTime:
    case kRegDestination:
        // action_ takes offsets relative to kRegAction: the scheduled time at 0x148 becomes 0x14.
        // Moving one of these registers changes what action_ is asked for.
        return action_.Read(start - kRegAction, offset, buffer, length);
    case kRegForceIp: {
        uint32_t state = 0;
        if (!forceIp_.ReadState(&state))
            return MapCode(GC_ERR_TIMEOUT);
        copy32(state);
        return 0;
    }
    case kRegForceMac:
        CopyRegister(forceIpMacImage_, 8, offset, buffer, length);
        return 0;
    case kRegForceAddress:
        CopyRegister(&forceIp_.ipAddress, 4, offset, buffer, length);
        return 0;
    case kRegForceMask:
        CopyRegister(&forceIp_.subnetMask, 4, offset, buffer, length);
        return 0;
    case kRegForceGateway:
        CopyRegister(&forceIp_.gateway, 4, offset, buffer, length);
        return 0;
    default:
        return 21;
    }
}

// Partial writes are merged with the current value first, and the checks apply to the merged
// result. A rejected selector or MAC image leaves the stored one as it was.
uint32_t cSystemAgent::WriteRange(uint64_t start, uint64_t offset, const void* buffer, uint64_t length)
{
    if (!buffer)
        return 12;
    switch (start) {
    case kRegUpdateList:
        // The written value is ignored; the write itself is the command. The scan's result is not
        // needed, since Publish goes by listChanged_, which an earlier pulse may have set.
        ScanAdapters();
        return MapCode(Publish(nullptr));
    case kRegSelector: {
        const uint32_t v = MergeRegister(selector_, offset, buffer, length);
        if (v >= published_.size())
            return MapCode(GC_ERR_INVALID_PARAMETER);
        selector_ = v;
        // Any accepted write counts as a new choice, even one that repeats the old index, and ends
        // the state in which nothing is selected.
        selectionGone_ = false;
        return 0;
    }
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
    case kRegForceIp:
        return MapCode(ForceIp());
    case kRegForceMac: {
        uint64_t image;
        std::memcpy(&image, forceIpMacImage_, 8);
        image = MergeRegister(image, offset, buffer, length);
        if (!forceIp_.SetMac(image))
            return MapCode(GC_ERR_INVALID_PARAMETER);
        std::memcpy(forceIpMacImage_, &image, 8);
        return 0;
    }
    case kRegForceAddress:
        return forceIp_.SetIpAddress(MergeRegister(forceIp_.ipAddress, offset, buffer, length))
                   ? 0
                   : MapCode(GC_ERR_INVALID_PARAMETER);
    case kRegForceMask:
        return forceIp_.SetSubnetMask(MergeRegister(forceIp_.subnetMask, offset, buffer, length))
                   ? 0
                   : MapCode(GC_ERR_INVALID_PARAMETER);
    case kRegForceGateway:
        forceIp_.SetGateway(MergeRegister(forceIp_.gateway, offset, buffer, length));
        return 0;
    case kRegCount:
    case kRegInterfaceId:
    case kRegInterfaceMac:
    case kRegInterfaceIp:
    case kRegInterfaceMask:
        return MapCode(GC_ERR_ACCESS_DENIED);
    default:
        return 21;
    }
}

// Broadcasts the stored Force IP request through each known adapter that has a MAC. If SetMac
// rejects the stored MAC, it returns before an earlier request is touched; otherwise that request
// is dropped with its ports.
int32_t cSystemAgent::ForceIp()
{
    if (!forceIp_.SetMac(forceIp_.mac))
        return GC_ERR_INVALID_PARAMETER;
    forceIpPorts_.CloseAll();
    forceIp_.state = tForceIpRequest::kIdle;
    uint16_t id = forceIp_.requestId;
    NextRequestId(id);
    // The new id has to be set before the datagram is built from forceIp_.
    forceIp_.SetRequestId(id);
    uint8_t datagram[kGvcpMaxDatagram];
    const size_t size = BuildForceIpCommand(datagram, forceIp_);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    // The result is 0 when the command left through at least one adapter,
    // else the first adapter's failure (0 without adapters).
    int32_t firstFailure = 0;
    bool sent = false;
    // With an address of 0 no acknowledge is awaited: the ports are opened outside forceIpPorts_
    // and the state stays idle after sending.
    const bool awaitAck = forceIp_.ipAddress != 0;
    for (const cAdapter& a : known_) {
        if (!a.HasMac())
            continue;
        uint32_t address = 0;
        int32_t r = int32_t(llk::AddressForMac(&address, a.mac));
        llk::gige::cUDPPort* port = nullptr;
        if (r == 0)
            port = awaitAck ? forceIpPorts_.Open(address) : llk::gige::cUDPPort::New(0, address, 0, false);
        if (!port) {
            r = r ? r : GC_ERR_RESOURCE_EXHAUSTED;
        } else {
            size_t done = 0;
            r = port->Send(to, datagram, size, &done);
        }
        if (r == 0)
            sent = true;
        else if (firstFailure == 0)
            firstFailure = r;
    }
    if (sent && awaitAck) {
        forceIp_.state = tForceIpRequest::kBusy;
        // OnPulse measures the time limit from here, after the last adapter was tried. It checks
        // once per pulse, so the request can expire up to a pulse late.
        forceIpSentMs_ = NowMs();
    }
    return sent ? 0 : firstFailure;
}

// Sends one and the same datagram through each adapter that has a MAC and an address. An adapter
// that fails is passed over and nothing is reported, so the register write that triggered the
// command returns only the result of action_.Write.
void cSystemAgent::SendActionCommand()
{
    uint8_t datagram[kGvcpMaxDatagram];
    const size_t size = action_.Build(datagram);
    const sockaddr_in to = action_.Destination();
    for (const cAdapter& a : known_) {
        uint32_t address = 0;
        if (!a.HasMac() || llk::AddressForMac(&address, a.mac) != 0)
            continue;
        if (llk::gige::cUDPPort* port = llk::gige::cUDPPort::New(0, address, 0, false)) {
            size_t done = 0;
            port->Send(to, datagram, size, &done);
        }
    }
}

} // namespace gige
