/*
 * Runs one camera's device module: opens and releases access, reads and writes registers, lists
 * description URLs and the data stream, and passes events and resends on. Work for the camera goes
 * to cDeviceAgent through Perform or AgentRequest, which refuse while the agent is not running, so
 * StartAgent comes before an Open that needs registers. Register accesses meet in Remote, which
 * uses the wire for a reachable device and the remote_ map otherwise. Values seen on the wire are
 * kept in details_, where later steps look up capabilities. accessMutex_ covers the access mode,
 * detailsMutex_ the register values, mutex_ the URL table and IP block.
 */
#include "Device.h"

#include "EventMailbox.h"
#include "FileUrl.h"
#include "Global.h"
#include "InfoCopy.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace gige {

using llk::gige::cActivity;
using llk::gige::cRequest;

namespace {

#include "DeviceDescription.inc"

// GVCP capability: multiple registers in one READREG or WRITEREG.
constexpr uint32_t kCapConcatenation = 0x00000001;

// The same address stands as a literal in kLocalRanges and as a case in ReadRange; the three must
// change together.
constexpr uint64_t kDescriptionAddress = 0x388;
// The last byte of the array is left out of the length served.
constexpr uint64_t kDescriptionLength = sizeof(DeviceDescription) - 1;

// Each start address is also a case label in ReadRange, so a row added here needs a case there, or
// reading it ends in GC_ERR_ACCESS_DENIED.
const llk::cRegistery::tRange kLocalRanges[] = {
    {0x000, 256},
    {0x100, 64},
    {0x140, 64},
    {0x180, 256},
    {0x280, 4},
    {0x288, 256},
    {0x388, kDescriptionLength},
};

// The camera's IP-configuration registers served from the vendor block, and
// the stretches between them, at their remote addresses + 0xF0000000.
constexpr uint32_t kIpRegisters[] = {0x0010, 0x0014, 0x0024, 0x0034, 0x0044, 0x064C, 0x065C, 0x066C, 0x10008};
// Offsets of those registers in the 40-byte block (the 0x10008 trigger has none).
constexpr int kIpBlockOffset[] = {8, 12, 16, 20, 24, 28, 32, 36, -1};

// Builds a gapless table from kIpRegisters, which must be in ascending order. The first register,
// 0x0010, gives the stretch {0xF0000000, 16} and then {0xF0000010, 4}; 0x0014 follows directly and
// adds no stretch; 0x0024 adds {0xF0000018, 12} before its own 4 bytes.
std::vector<llk::cRegistery::tRange> RemoteRanges()
{
    std::vector<llk::cRegistery::tRange> r;
    uint64_t at = 0;
    for (uint32_t a : kIpRegisters) {
        if (a > at)
            r.push_back({0xF0000000u + at, a - at});
        r.push_back({0xF0000000u + uint64_t(a), 4});
        at = uint64_t(a) + 4;
    }
    return r;
}
const std::vector<llk::cRegistery::tRange>& RemoteRangeTable()
{
    // Built on first use and then shared by the devices; the language makes this initialization
    // thread-safe.
    static const std::vector<llk::cRegistery::tRange> table = RemoteRanges();
    return table;
}

// True when the camera takes the entry as it is: whole aligned words, or a
// read of more than a word from an aligned address (the command asks for the
// padded length and only the bytes asked for are copied). Entries the wire
// refuses anyway (empty, without buffer, beyond 32 bits) count as whole too.
bool IsWholeWords(const PORT_REGISTER_STACK_ENTRY& e, bool write)
{
    if (e.Size == 0 || !e.pBuffer || e.Address > UINT32_MAX)
        return true;
    // At address 0x100 a 6-byte read passes, while a 6-byte write and a 2-byte read do not and go
    // through RemoteByWords.
    return e.Address % 4 == 0 && (e.Size % 4 == 0 || (!write && e.Size > 4));
}

// Copies an image from the position asked, at most the bytes left.
void CopyOut(const void* image, uint64_t imageSize, uint64_t offset, void* buffer, uint64_t length)
{
    // An offset at or past the end copies nothing, and the buffer keeps what it held.
    if (offset < imageSize)
        std::memcpy(buffer, static_cast<const uint8_t*>(image) + offset,
                    size_t(std::min(length, imageSize - offset)));
}

int32_t CopyBool(bool value, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (type)
        *type = INFO_DATATYPE_BOOL8;
    // A null buffer asks for type and size only, as in CopyText and CopyNumber.
    if (buffer) {
        if (*size < 1)
            return GC_ERR_INVALID_PARAMETER;
        *static_cast<bool8_t*>(buffer) = value ? 1 : 0;
    }
    *size = 1;
    return 0;
}

// The length counts the terminating zero, so "GEV" needs 4 bytes. The caller picks the code for a
// buffer that is too small, because the ID and device queries answer GC_ERR_BUFFER_TOO_SMALL where
// the port queries answer GC_ERR_INVALID_PARAMETER. In both cases *size then holds the length
// needed.
int32_t CopyText(const std::string& text, INFO_DATATYPE* type, void* buffer, size_t* size, int32_t tooSmall)
{
    if (type)
        *type = INFO_DATATYPE_STRING;
    const size_t need = text.size() + 1;
    if (buffer) {
        if (*size < need) {
            *size = need;
            return tooSmall;
        }
        std::memcpy(buffer, text.c_str(), need);
    }
    *size = need;
    return 0;
}

template <class T>
int32_t CopyNumber(T value, INFO_DATATYPE valueType, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    if (type)
        *type = valueType;
    if (buffer) {
        if (*size < sizeof value) {
            *size = sizeof value;
            return GC_ERR_INVALID_PARAMETER;
        }
        std::memcpy(buffer, &value, sizeof value);
    }
    *size = sizeof value;
    return 0;
}

} // namespace

// ---- Life cycle ---------------------------------------------------------------------

cDevice::cDevice() = default;

cDevice* cDevice::New(uint32_t localAddress, const tDiscoveredDevice& device, int32_t* code)
{
    uint32_t result = 0;
    // Make hands back only the object or null, so the code from Setup is kept in a variable
    // outside the lambda.
    cDevice* d = llk::tFactory::Make<cDevice>([&](cDevice* object) {
        result = object->Setup(localAddress, device);
        return result;
    });
    // A null object with result still 0 means that creation failed without an error from Setup; it
    // is reported as 2.
    if (code)
        *code = d ? 0 : int32_t(result ? result : 2);
    return d;
}

uint32_t cDevice::Setup(uint32_t localAddress, const tDiscoveredDevice& device)
{
    localAddress_ = localAddress;
    device_ = device;
    // The ID is used as a C string from here on, so its last byte is forced to zero whatever the
    // discovery delivered.
    device_.deviceId[sizeof device_.deviceId - 1] = 0;
    // 1 is the closed state: Open insists on it and ReleaseAccess restores it.
    access_ = 1;
    // The agent receives the address of controlPort_, a member of this object, so it must be
    // stopped before the object goes away.
    agent_ =
        static_cast<cDeviceAgent*>(llk::Retained(cDeviceAgent::Create(localAddress, device_, &controlPort_)));
    if (agent_)
        agent_->SetControlState(control_);
    local_ = static_cast<llk::cRegistery*>(llk::Retained(
        llk::cRegistery::New(kLocalRanges, uint32_t(sizeof kLocalRanges / sizeof kLocalRanges[0]), this)));
    if (!agent_ || !local_)
        return 2;
    // A device that cannot be reached directly gets a register map; Remote uses it in place of the
    // wire.
    if (!device_.reachable) {
        const auto& table = RemoteRangeTable();
        remote_ = static_cast<llk::cRegistery*>(
            llk::Retained(llk::cRegistery::New(table.data(), uint32_t(table.size()), this)));
        if (!remote_)
            return 2;
    }
    char id[64];
    // Gives "<deviceId>-Stream-000". CheckStreamID takes this form apart at fixed offsets, so the
    // two must change together.
    std::snprintf(id, sizeof id, "%s-%s-%03u", device_.deviceId, "Stream", 0u);
    streamId_ = id;
    userName_ = std::make_shared<UserDefinedName>(device_.payload.userDefinedName);
    OwnPortTexts texts;
    texts.id = std::string(device_.deviceId) + "-DevicePort";
    texts.model = "Hosted";
    texts.module = "TLDevice";
    texts.portName = "DevicePort";
    own_ = std::make_unique<OwnPort>(texts, kDescriptionAddress, kDescriptionLength);
    return 0;
}

cDevice::~cDevice()
{
    // The agent's thread ends before the objects it may use are released. After a Setup that
    // failed halfway some of them are null.
    StopAgent();
    for (llk::pObject* o : std::initializer_list<llk::pObject*>{agent_, local_, remote_})
        if (o)
            o->Release();
}

void cDevice::Dispose()
{
    // Release may destroy the object, so nothing may touch it afterwards.
    StopAgent();
    Release();
}

int32_t cDevice::StartAgent()
{
    if (uint32_t r = agent_->Start())
        return int32_t(r);
    // Start alone is not enough: success is reported only once the agent has confirmed that it
    // came up.
    return agent_->WaitStarted(10000) == 0 ? 0 : GC_ERR_ERROR;
}

void cDevice::StopAgent()
{
    // Dispose and the destructor both come here, so a repeated call must do no harm; the join is
    // made only when the stop request was accepted.
    if (agent_ && agent_->RequestStop() == 0)
        agent_->Join(0);
}

bool cDevice::AgentRunning()
{
    return agent_ && agent_->IsAlive();
}

std::string cDevice::DisplayName() const
{
    // The name comes from userName_, which follows register writes, and not from the discovery
    // payload, which would still show the old one.
    const UserDefinedName::Field name = userName_->Get();
    return MakeDisplayName(&device_.payload, name.data(), name.size(), device_.deviceId);
}

int32_t cDevice::AccessMode()
{
    std::lock_guard<std::mutex> lock(accessMutex_);
    return access_;
}

DeviceDetails cDevice::Details()
{
    // Callers get a copy and can look through it without holding the lock.
    std::lock_guard<std::mutex> lock(detailsMutex_);
    return details_;
}

// Carries one command through the agent. fill puts the inputs into an activity, agent_->Perform
// hands it over, and read takes the outputs out before the activity is reset and given back. Both
// callbacks run on the calling thread and may be empty. The result is the activity's "error"
// value, or GC_ERR_NOT_AVAILABLE when the agent did not carry it out.
int32_t cDevice::Perform(int32_t tag, int32_t subTag, uint8_t priority,
                         const std::function<void(cActivity*)>& fill,
                         const std::function<void(cActivity*)>& read)
{
    if (!AgentRunning())
        return GC_ERR_NOT_AVAILABLE;
    cGlobal* global = cGlobal::Shared();
    auto* a = global ? static_cast<cActivity*>(global->Take("cActivity")) : nullptr;
    // Without the global object, or with nothing to take from it, a fresh activity serves instead.
    if (!a)
        a = cActivity::New(tag);
    if (!a)
        return 2;
    a->code = tag;
    a->third = subTag;
    // The field is set before the agent sees the activity, so a value from an earlier use cannot
    // pass for this call's result.
    if (!a->SetInt32("error", 0))
        return 3;
    if (fill)
        fill(a);
    const int32_t r = agent_->Perform(a, priority, 0);
    int32_t error = 0;
    a->GetInt32("error", &error);
    // The outputs must be read here: Reset comes next, and afterwards the activity may serve
    // another call.
    if (read)
        read(a);
    a->Reset();
    if (global)
        global->Give("cActivity", a);
    return r != 0 ? GC_ERR_NOT_AVAILABLE : error;
}

// data is passed on as a bare pointer, and callers hand in arguments from their own stack. The
// request's result is returned only when the agent accepted the request.
int32_t cDevice::AgentRequest(int32_t tag, int32_t subTag, uint8_t priority, void* data, llk::pObject* object)
{
    if (!AgentRunning())
        return GC_ERR_NOT_AVAILABLE;
    cRequest* r = cRequest::NewWithTags(tag, subTag);
    if (!r)
        return 2;
    r->SetData(data);
    if (object)
        r->SetObject(object);
    if (agent_->Request(r, priority, 0) != 0)
        return GC_ERR_NOT_AVAILABLE;
    return int32_t(r->Result());
}

int32_t cDevice::ReadOne(uint32_t address, uint32_t* value)
{
    uint8_t raw[4] = {};
    PORT_REGISTER_STACK_ENTRY e{address, raw, 4};
    size_t count = 1;
    const int32_t r = ReadRemote(&e, &count);
    // Success without a served entry is turned into an error, and *value stays untouched. After a
    // failed read *value gets whatever is in raw, which is 0 unless bytes had arrived.
    if (r == 0 && count != 1)
        return GC_ERR_ERROR;
    *value = ReadBE32(raw);
    return r;
}

int32_t cDevice::WriteOne(uint32_t address, uint32_t value)
{
    uint8_t raw[4];
    // Register values are big-endian on the wire, whatever the host's byte order.
    WriteBE32(raw, value);
    PORT_REGISTER_STACK_ENTRY e{address, raw, 4};
    size_t count = 1;
    return WriteRemote(&e, &count);
}

int32_t cDevice::WriteCcp(uint32_t value)
{
    return Perform(
        kActWriteCcp, 0, 255, [&](cActivity* a) { a->SetUInt32("auth", value); }, nullptr);
}

// Works in stages: check that the device is closed, read the capability registers, take control,
// set up the message channel where supported, then configure the channel. Configuration access
// skips all register traffic, and read-only access stops after the reads. A step that returns an
// error leaves access_ at 1.
int32_t cDevice::Open(int32_t m)
{
    {
        // The lock covers only this check and the later store, so AccessMode does not have to wait
        // for the camera's answers.
        std::lock_guard<std::mutex> lock(accessMutex_);
        if (access_ != 1)
            return GC_ERR_RESOURCE_IN_USE;
    }
    auto setAccess = [&](int32_t value) {
        std::lock_guard<std::mutex> lock(accessMutex_);
        access_ = value;
    };
    if (m == kAccessConfiguration) {
        setAccess(m);
        return 0;
    }
    uint32_t value = 0;
    // These three must be readable. value itself is not used: each read passes through Taken,
    // which stores what it saw in details_.
    for (uint32_t a :
         {DeviceDetails::kVersion, DeviceDetails::kGvcpCapability, DeviceDetails::kGvspCapability})
        if (int32_t r = ReadOne(a, &value))
            return r;
    // These may fail: a register that could not be read shows up later as a cell that is not
    // present.
    for (uint32_t a :
         {DeviceDetails::kGvcpConfiguration, DeviceDetails::kGvspConfiguration,
          DeviceDetails::kGvcpConfiguration, DeviceDetails::kMessageSourcePort, DeviceDetails::kManifest})
        ReadOne(a, &value);
    if (m == DEVICE_ACCESS_READONLY) {
        setAccess(m);
        return 0;
    }
    // Control access writes 2, and the other modes that get this far write 1.
    if (int32_t r = WriteCcp(m == DEVICE_ACCESS_CONTROL ? 2 : 1))
        return r;
    // The copy is taken after the reads above, since they are what fills it.
    const DeviceDetails d = Details();
    const DeviceDetails::Cell gvcp = d.Get(DeviceDetails::kGvcpCapability);
    if (gvcp.present && (gvcp.value & 0x00000008)) {
        const uint32_t source = d.Get(DeviceDetails::kMessageSourcePort).value & 0xFFFF;
        const int32_t r = Perform(
            kActMessageChannel, 0, 255,
            [&](cActivity* a) {
                a->SetBool("enable", true);
                a->SetUInt32("srcport", source);
            },
            nullptr);
        if (r)
            return r;
    }
    // The result is ignored, so a camera that refuses this write can still be opened.
    Perform(kActWriteHeartbeatTimeout, 0, 255, nullptr, nullptr);
    ConfigureChannel();
    // The mode becomes visible only after the steps that can fail, and the agent starts watching
    // control last.
    setAccess(m);
    agent_->WatchControl(true);
    return 0;
}

int32_t cDevice::OpenAccess(int32_t access)
{
    const int32_t r = Open(access);
    // The callback hears of an opening only when it succeeded.
    if (r == 0 && openState_)
        openState_(true, access);
    return r;
}

int32_t cDevice::Shutdown(void**, void**)
{
    // Read before the release, because ReleaseAccess sets the mode back to 1 and the callback is
    // to hear which access ended.
    const int32_t access = AccessMode();
    const int32_t r = ReleaseAccess();
    if (r == 0 && openState_)
        openState_(false, access);
    return r;
}

// Switches on options that the camera announces, using the values Open has put into details_. It
// returns nothing and ignores failed writes, so a refused option does not stop Open.
void cDevice::ConfigureChannel()
{
    const DeviceDetails d = Details();
    const DeviceDetails::Cell capability = d.Get(DeviceDetails::kGvcpCapability);
    if (!capability.present)
        return;
    const DeviceDetails::Cell configuration = d.Get(DeviceDetails::kGvcpConfiguration);
    if (configuration.present) {
        // Starts from the value read, so bits already set survive: configuration 0x1 with
        // capability 0x00400020 is written as 0x1 | 0x2 | 0x4 = 0x7.
        uint32_t v = configuration.value;
        if (capability.value & 0x00000020)
            v |= 0x00000002;
        if (capability.value & 0x00400000)
            v |= 0x00000004;
        WriteOne(DeviceDetails::kGvcpConfiguration, v);
        if (capability.value & 0x00000020)
            Perform(kActReadPendingTimeout, 0, 255, nullptr, nullptr);
    }
    const DeviceDetails::Cell gvsp = d.Get(DeviceDetails::kGvspCapability);
    const DeviceDetails::Cell gvspConfiguration = d.Get(DeviceDetails::kGvspConfiguration);
    // The extra bit needs all of these together: both registers present, stream class 1 or 3, and
    // block ID mode 1.
    const uint32_t streamClass = d.StreamClass();
    if (gvsp.present && gvspConfiguration.present && (streamClass == 1 || streamClass == 3) &&
        d.BlockIdMode() == 1)
        WriteOne(DeviceDetails::kGvspConfiguration, gvspConfiguration.value | 0x40000000);
}

int32_t cDevice::ReleaseAccess()
{
    // The interface's listing lags the camera: one back from a reboot is
    // listed missing while the agent has taken it again. A release that gets
    // no answer costs its time-out.
    const int32_t m = AccessMode();
    // A release is no loss of control, and nothing is taken back during it.
    if (agent_)
        agent_->LetGo();
    // Only modes that wrote the control register when opening clear it. Closed (1), read-only (2)
    // and configuration access never took control. The result is ignored, so a camera that is gone
    // can still be closed.
    if (m != 1 && m != 2 && m != kAccessConfiguration)
        WriteCcp(0);
    std::lock_guard<std::mutex> lock(accessMutex_);
    access_ = 1;
    return 0;
}

// ---- Stacked accesses -----------------------------------------------------------------

int32_t cDevice::ReadRemote(PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    return Remote(entries, count, false);
}

int32_t cDevice::WriteRemote(PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    return Remote(entries, count, true);
}

// Keeps the local picture in step with the camera after a wire access. The first whole entries
// took effect completely, and part counts the bytes of the next one that did: with whole 2 and
// part 4, an 8-byte third entry is scanned as 4 bytes.
void cDevice::Taken(const PORT_REGISTER_STACK_ENTRY* entries, size_t whole, uint64_t part, bool write)
{
    PORT_REGISTER_STACK_ENTRY partial{};
    if (part) {
        partial = entries[whole];
        partial.Size = std::min<uint64_t>(partial.Size, part);
    }
    {
        // The lock ends with this block; the name updates below run without it.
        std::lock_guard<std::mutex> lock(detailsMutex_);
        details_.Scan(entries, whole);
        if (part)
            details_.Scan(&partial, 1);
    }
    // Reads fill details_ but leave the user-defined name alone.
    if (!write)
        return;
    for (size_t i = 0; i < whole; ++i)
        userName_->Written(entries[i].Address, entries[i].pBuffer, entries[i].Size);
    if (part)
        userName_->Written(partial.Address, partial.pBuffer, partial.Size);
}

// Serves a list of entries and sets *count to the number served. The map path tries every entry
// and returns the last error, while the wire path stops at the first entry that fails. On the map
// path *count therefore does not tell which entries failed.
int32_t cDevice::Remote(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, bool write)
{
    if (!device_.reachable) {
        size_t done = 0;
        int32_t result = 0;
        for (size_t i = 0; i < *count; ++i) {
            uint64_t length = entries[i].Size;
            // The entry holds the camera's own address; the map keeps it shifted up by this base.
            const uint64_t address = entries[i].Address + kRemoteRegisters;
            int32_t r = CheckStackEntry(entries[i]);
            if (r == 0)
                r = int32_t(write ? remote_->Write(address, entries[i].pBuffer, &length)
                                  : remote_->Read(address, entries[i].pBuffer, &length));
            if (r != 0) {
                result = r;
                // A failed entry does not end the loop, so the ones after it still take effect.
                continue;
            }
            if (write)
                userName_->Written(entries[i].Address, entries[i].pBuffer, entries[i].Size);
            ++done;
        }
        *count = done;
        return result;
    }
    // Runs of whole-word entries go to the camera as they are; every other
    // entry goes by the words around it.
    size_t done = 0;
    while (done < *count) {
        size_t run = 0;
        // Collects the longest run that can travel together. Writes of 4 bytes at 0x100, 4 at
        // 0x104, 2 at 0x109 and 4 at 0x200 become a run of two, one entry by words, and a run of
        // one.
        while (done + run < *count && IsWholeWords(entries[done + run], write))
            ++run;
        if (run == 0) {
            if (int32_t r = RemoteByWords(entries[done], write)) {
                *count = done;
                return r;
            }
            ++done;
            continue;
        }
        size_t served = run;
        const int32_t r = RemoteOnWire(entries + done, &served, write);
        done += served;
        // A run served only in part ends the call even when r is 0; the caller sees that from the
        // smaller *count.
        if (r != 0 || served < run) {
            *count = done;
            return r;
        }
    }
    *count = done;
    return 0;
}

// Widens an entry to the aligned words around it. Two bytes at 0x109 become the word from 0x108 to
// 0x10C, with the wanted bytes at position 1. A read copies them out; a write puts them into the
// words just read and sends these back.
int32_t cDevice::RemoteByWords(const PORT_REGISTER_STACK_ENTRY& entry, bool write)
{
    if (!entry.pBuffer)
        return GC_ERR_INVALID_PARAMETER;
    // The last byte must lie within 32 bits: at 0xFFFFFFFE a size of 2 passes and 3 is refused.
    // Address fits 32 bits here, since IsWholeWords keeps larger ones on the other path, so the
    // subtraction cannot wrap.
    if (entry.Size > uint64_t(UINT32_MAX) + 1 - entry.Address)
        return GC_ERR_INVALID_ADDRESS;
    const uint64_t first = entry.Address & ~uint64_t(3);
    const uint64_t end = (entry.Address + entry.Size + 3) & ~uint64_t(3);
    std::vector<uint8_t> words(size_t(end - first));
    PORT_REGISTER_STACK_ENTRY whole{first, words.data(), words.size()};
    size_t one = 1;
    // The read is needed for a write too: the neighbouring bytes in the first and last word have
    // to go back unchanged.
    if (int32_t r = RemoteOnWire(&whole, &one, false))
        return r;
    const size_t at = size_t(entry.Address - first);
    if (!write) {
        std::memcpy(entry.pBuffer, words.data() + at, entry.Size);
        return 0;
    }
    std::memcpy(words.data() + at, entry.pBuffer, entry.Size);
    // The read used one as its output, so the count is set anew before the write.
    one = 1;
    whole.Size = words.size();
    return RemoteOnWire(&whole, &one, true);
}

int32_t cDevice::RemoteOnWire(PORT_REGISTER_STACK_ENTRY* entries, size_t* count, bool write)
{
    // A device without concatenation takes one register per READREG/WRITEREG.
    const DeviceDetails::Cell capability = Details().Get(DeviceDetails::kGvcpCapability);
    // A capability that was never read counts as concatenation present, so the first reads, made
    // before Open has the register, go out without "single".
    const bool single = capability.present && (capability.value & kCapConcatenation) == 0;
    uint64_t done = 0, taken = 0, part = 0;
    const int32_t r = Perform(
        write ? kActWriteStack : kActReadStack, 0, write ? 240 : 127,
        [&](cActivity* a) {
            // The agent works on the caller's array itself; the entries are not copied here.
            a->SetPointer("stack", entries);
            a->SetUInt64("count", *count);
            if (single)
                a->SetBool("single", true);
        },
        [&](cActivity* a) {
            a->GetUInt64("count", &done);
            a->GetUInt64("taken", &taken);
            a->GetUInt64("part", &part);
        });
    // The number asked for is kept, because *count is overwritten next and the later checks need
    // both.
    const size_t given = *count;
    *count = size_t(std::min<uint64_t>(done, given));
    // Only what the device took counts: a refused entry counts as done but
    // changed nothing.
    taken = std::min<uint64_t>(taken, *count);
    // part belongs to the entry after the taken ones. When all were taken there is none, and
    // entries[taken] would lie past the array.
    Taken(entries, size_t(taken), taken < given ? part : 0, write);
    return r;
}

int32_t cDevice::ReadPortStacked(int32_t selector, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    // Selector 1 addresses the camera's registers; other values mean this module's own port.
    if (selector == 1)
        return ReadRemote(entries, count);
    const AgentEntries agent = [&](PORT_REGISTER_STACK_ENTRY* e, size_t n, size_t* served) {
        // args lives on this stack and carries the served count back, which is passed on whatever
        // the result is.
        tStackArgs args{e, n};
        const int32_t r = AgentRequest(kDevReqReadOwn, 0, 255, &args, nullptr);
        *served = args.count;
        return r;
    };
    // Without a running agent a null goes in place of the callback, while local_ is handed over in
    // both cases.
    return ReadOwnPortStacked(entries, count, local_, AgentRunning() ? &agent : nullptr);
}

int32_t cDevice::WritePortStacked(int32_t selector, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    if (selector == 1)
        return WriteRemote(entries, count);
    const AgentEntries agent = [&](PORT_REGISTER_STACK_ENTRY* e, size_t n, size_t* served) {
        tStackArgs args{e, n};
        const int32_t r = AgentRequest(kDevReqWriteOwn, 0, 235, &args, nullptr);
        *served = args.count;
        return r;
    };
    return WriteOwnPortStacked(entries, count, AgentRunning() ? &agent : nullptr);
}

int32_t cDevice::ReadPort(int32_t selector, uint64_t address, void* buffer, size_t* size)
{
    // A single access is a stack of one entry, so it follows the same path and rules as the
    // stacked form.
    return SingleAccess(
        [&](PORT_REGISTER_STACK_ENTRY* e, size_t* n) { return ReadPortStacked(selector, e, n); }, address,
        buffer, size);
}

int32_t cDevice::WritePort(int32_t selector, uint64_t address, const void* buffer, size_t* size)
{
    // The entry type has one non-const buffer pointer for both directions, hence the cast.
    return SingleAccess(
        [&](PORT_REGISTER_STACK_ENTRY* e, size_t* n) { return WritePortStacked(selector, e, n); }, address,
        const_cast<void*>(buffer), size);
}

// ---- Events ----------------------------------------------------------------------------

int32_t cDevice::RegisterEvent(EVENT_TYPE type, llk::gige::cDescriptorMailbox* mailbox, EventRecord*)
{
    // The event type travels as the request's sub-tag and the mailbox as its object.
    return AgentRequest(kDevReqRegisterEvent, type, 255, nullptr, static_cast<llk::pObject*>(mailbox));
}

int32_t cDevice::UnregisterEvent(EVENT_TYPE type)
{
    return AgentRequest(kDevReqUnregisterEvent, type, 255, nullptr, nullptr);
}

int32_t cDevice::GetEventInfo(EVENT_TYPE type, EVENT_INFO_CMD command, INFO_DATATYPE* infoType, void* buffer,
                              size_t* size)
{
    // args points at the caller's own output variables, so the answer is written straight into
    // them.
    tEventInfoArgs args{command, infoType, buffer, size};
    return AgentRequest(kDevReqEventInfo, type, 240, &args, nullptr);
}

namespace {

// Shared by both RequestResend forms, so that the agent finds the same fields whichever way the
// command came.
void FillResend(cActivity* a, uint64_t blockId, uint32_t firstPacket, uint32_t lastPacket, bool extended)
{
    a->SetUInt64("block", blockId);
    a->SetUInt32("from", firstPacket);
    a->SetUInt32("last", lastPacket);
    a->SetBool("extId", extended);
}

} // namespace

int32_t cDevice::RequestResend(int32_t flag, uint64_t blockId, uint32_t firstPacket, uint32_t lastPacket)
{
    if (flag != 0)
        return GC_ERR_INVALID_PARAMETER;
    const bool extended = ExtendedIds();
    // Unlike the form without a return value, this one goes through Perform and gives the caller a
    // result.
    return Perform(
        kActPacketResend, 0, 255,
        [&](cActivity* a) { FillResend(a, blockId, firstPacket, lastPacket, extended); }, nullptr);
}

int32_t cDevice::ReadRegisters(const uint32_t* addresses, uint32_t* values, size_t count)
{
    // Each register is an access of its own. The first failure ends the loop, and the values
    // before it are already filled in.
    for (size_t i = 0; i < count; ++i)
        if (int32_t r = ReadOne(addresses[i], &values[i]))
            return r;
    return 0;
}

int32_t cDevice::WriteRegisters(const uint32_t* addresses, const uint32_t* values, size_t count)
{
    // Stops at the first failure; registers written before it keep their new values.
    for (size_t i = 0; i < count; ++i)
        if (int32_t r = WriteOne(addresses[i], values[i]))
            return r;
    return 0;
}

bool cDevice::ExtendedIds()
{
    return Details().BlockIdMode() == 2;
}

void cDevice::RequestResend(uint64_t blockId, uint32_t firstPacketId, uint32_t lastPacketId)
{
    // The stream's thread goes on at once: the command has no answer, and
    // waiting would hold the stream behind whatever the control channel is
    // busy with. An idle channel takes it from this thread; otherwise the
    // device agent sends it after what is in flight, woken at SendResends.
    if (!AgentRunning())
        return;
    const bool extended = ExtendedIds();
    if (agent_->SendResendIfIdle(blockId, firstPacketId, lastPacketId, extended))
        return;
    cActivity* a = cActivity::New(kActPacketResend);
    // Perform is bypassed here, so the "error" field it would have set is set by hand.
    if (!a || !a->SetInt32("error", 0))
        return;
    FillResend(a, blockId, firstPacketId, lastPacketId, extended);
    // The flag notes that a command is queued, so several resends can share one wake-up.
    if (agent_->Post(a, false, 255) == 0)
        resendsHeld_.store(true, std::memory_order_relaxed);
}

void cDevice::SendResends()
{
    // The exchange reads and clears the flag in one step; a call with no resend queued does not
    // wake the agent.
    if (resendsHeld_.exchange(false, std::memory_order_relaxed) && agent_)
        agent_->Wake();
}

void cDevice::SetRetryEnable(bool enable)
{
    uint8_t value = enable ? 1 : 0;
    AgentRequest(kDevReqRetryEnable, 0, 0, &value, nullptr);
}

// ---- Identity and information ------------------------------------------------------------

std::string cDevice::Field(const char* field, size_t size) const
{
    // A field of the discovery payload may fill its whole size without a terminating zero: a
    // 32-character model name has none, and strnlen stops at the size.
    return std::string(field, strnlen(field, size));
}

int32_t cDevice::CompareID(const char* id)
{
    return id && std::strcmp(id, device_.deviceId) == 0 ? 0 : GC_ERR_INVALID_ID;
}

int32_t cDevice::GetID(char* buffer, size_t* size)
{
    return CopyText(device_.deviceId, nullptr, buffer, size, GC_ERR_BUFFER_TOO_SMALL);
}

int32_t cDevice::GetInfo(DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size)
{
    const tDiscoveryAck& p = device_.payload;
    switch (command) {
    case DEVICE_INFO_ID:
        return CopyText(device_.deviceId, type, buffer, size, GC_ERR_BUFFER_TOO_SMALL);
    case DEVICE_INFO_VENDOR:
        return CopyText(Field(p.manufacturer, 32), type, buffer, size, GC_ERR_BUFFER_TOO_SMALL);
    case DEVICE_INFO_MODEL:
        return CopyText(Field(p.model, 32), type, buffer, size, GC_ERR_BUFFER_TOO_SMALL);
    case DEVICE_INFO_TLTYPE:
        return CopyText("GEV", type, buffer, size, GC_ERR_BUFFER_TOO_SMALL);
    case DEVICE_INFO_DISPLAYNAME: {
        const std::string name = DisplayName();
        // A camera without a display name is reported as an error and not as an empty text.
        if (name.empty())
            return GC_ERR_INVALID_VALUE;
        return CopyText(name, type, buffer, size, GC_ERR_BUFFER_TOO_SMALL);
    }
    case DEVICE_INFO_ACCESS_STATUS: {
        const int32_t m = AccessMode();
        // A closed device (mode 1) reports 3 just like an open one; the actual mode is found under
        // 0xF0000002.
        const int32_t status = (m >= 1 && m <= 4) || m == kAccessConfiguration ? 3 : 0;
        // CopyNumber answers a short buffer with GC_ERR_INVALID_PARAMETER; it is mapped here to
        // the code the other device queries use.
        return CopyNumber<int32_t>(status, INFO_DATATYPE_INT32, type, buffer, size) == 0
                   ? 0
                   : GC_ERR_BUFFER_TOO_SMALL;
    }
    case DEVICE_INFO_SERIAL_NUMBER:
    case 1000:
        return CopyText(Field(p.serialNumber, 16), type, buffer, size, GC_ERR_BUFFER_TOO_SMALL);
    case int32_t(0xF0000001):
        return CopyNumber<uint32_t>(localAddress_, INFO_DATATYPE_UINT32, type, buffer, size) == 0
                   ? 0
                   : GC_ERR_BUFFER_TOO_SMALL;
    case int32_t(0xF0000002):
        return CopyNumber<int32_t>(AccessMode(), INFO_DATATYPE_INT32, type, buffer, size) == 0
                   ? 0
                   : GC_ERR_BUFFER_TOO_SMALL;
    default:
        return GC_ERR_NOT_IMPLEMENTED;
    }
}

int32_t cDevice::GetPortInfo(int32_t selector, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                             size_t* size)
{
    if (selector != 1)
        return own_->GetPortInfo(command, type, buffer, size, GC_ERR_INVALID_PARAMETER, GC_ERR_INVALID_ID);
    const int32_t m = AccessMode();
    switch (command) {
    case PORT_INFO_ID:
        return CopyText(std::string(device_.deviceId) + "-Device", type, buffer, size,
                        GC_ERR_INVALID_PARAMETER);
    case PORT_INFO_VENDOR:
        return CopyText("Norvane", type, buffer, size, GC_ERR_INVALID_PARAMETER);
    case PORT_INFO_MODEL:
        return CopyText("Hosted", type, buffer, size, GC_ERR_INVALID_PARAMETER);
    case PORT_INFO_TLTYPE:
        return CopyText("GEV", type, buffer, size, GC_ERR_INVALID_PARAMETER);
    case PORT_INFO_MODULE:
        return CopyText("Device", type, buffer, size, GC_ERR_INVALID_PARAMETER);
    case PORT_INFO_LITTLE_ENDIAN:
        return CopyBool(false, type, buffer, size);
    case PORT_INFO_BIG_ENDIAN:
        return CopyBool(true, type, buffer, size);
    case PORT_INFO_ACCESS_READ:
        // Reading needs mode 2 or higher and writing 3 or higher, so a closed device offers
        // neither and a read-only one just the first.
        return CopyBool(m >= 2, type, buffer, size);
    case PORT_INFO_ACCESS_WRITE:
        return CopyBool(m >= 3, type, buffer, size);
    case PORT_INFO_ACCESS_NA:
    case PORT_INFO_ACCESS_NI:
        return CopyBool(false, type, buffer, size);
    case PORT_INFO_VERSION:
        return CopyText("1.9.2", type, buffer, size, GC_ERR_INVALID_PARAMETER);
    case PORT_INFO_PORTNAME:
        return CopyText("Device", type, buffer, size, GC_ERR_INVALID_PARAMETER);
    default:
        return GC_ERR_NOT_IMPLEMENTED;
    }
}

// ---- Description URLs ------------------------------------------------------------------------

int32_t cDevice::LoadUrlText(size_t index)
{
    if (index >= urls_.size())
        return GC_ERR_INVALID_PARAMETER;
    UrlEntry& e = urls_[index];
    // A text is fetched once. A failed read leaves loaded false, so the next call tries again.
    if (e.loaded)
        return 0;
    // At most 512 bytes are read into 513 zeroed ones, so the text stays terminated even when the
    // camera fills all 512.
    char text[513] = {};
    PORT_REGISTER_STACK_ENTRY entry{e.address, text, 512};
    size_t count = 1;
    if (int32_t r = ReadRemote(&entry, &count))
        return r;
    if (count != 1)
        return GC_ERR_ERROR;
    e.text.assign(text, strnlen(text, 512));
    e.loaded = true;
    return 0;
}

// Fills urls_ once; callers hold mutex_. The manifest table is used when the capability bit is set
// and its count is plausible. Otherwise a single entry at 0x0200 stands in, which means the table
// is never empty after this call.
int32_t cDevice::LoadUrlTable()
{
    if (urlsLoaded_)
        return 0;
    const DeviceDetails d = Details();
    const DeviceDetails::Cell capability = d.Get(DeviceDetails::kGvcpCapability);
    if (capability.present && (capability.value & 0x04000000)) {
        uint8_t manifest[512] = {};
        PORT_REGISTER_STACK_ENTRY entry{0x9000, manifest, sizeof manifest};
        size_t count = 1;
        const bool read = ReadRemote(&entry, &count) == 0 && count == 1;
        // manifest starts zeroed, so a read that delivered nothing gives a count of 0 and leads to
        // the fallback.
        const uint32_t n = ReadBE32(manifest) & 0x3F;
        // 62 entries fill the 512 bytes; a larger count would read past them.
        if (read && n >= 1 && n <= 62) {
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t* p = manifest + 8 + 8 * i;
                // Five 6-bit fields are packed from the low end. 0x01040002 gives file version
                // 2.0.0 (bits 0, 6 and 12) and schema version 1.1 (bits 18 and 24).
                const uint32_t w = ReadBE32(p);
                UrlEntry u;
                u.fileMajor = w & 0x3F;
                u.fileMinor = (w >> 6) & 0x3F;
                u.fileSubminor = (w >> 12) & 0x3F;
                u.schemaMajor = (w >> 18) & 0x3F;
                u.schemaMinor = (w >> 24) & 0x3F;
                u.address = ReadBE32(p + 4);
                urls_.push_back(u);
            }
            urlsLoaded_ = true;
            return 0;
        }
    }
    UrlEntry u;
    u.schemaMajor = 1;
    u.address = 0x0200;
    urls_.assign(1, u);
    // Set before the text is read: the table stays valid when that fails, and LoadUrlText retries
    // the text by itself later.
    urlsLoaded_ = true;
    if (LoadUrlText(0) == 0) {
        // "..._<major>.<minor>.xml" gives the file version.
        const std::string& t = urls_[0].text;
        // The last underscore counts, so a name may contain others: "My_Cam_2.5.xml" gives 2 and
        // 5. If the pattern does not match, both numbers keep their defaults.
        const size_t underscore = t.rfind('_');
        unsigned major = 0, minor = 0;
        if (underscore != std::string::npos &&
            std::sscanf(t.c_str() + underscore + 1, "%u.%u", &major, &minor) == 2) {
            urls_[0].fileMajor = major;
            urls_[0].fileMinor = minor;
        }
    }
    return 0;
}

int32_t cDevice::GetNumPortURLs(int32_t selector, uint32_t* count)
{
    if (selector != 1)
        return own_->GetNumPortURLs(count);
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = LoadUrlTable())
        return r;
    *count = uint32_t(urls_.size());
    return 0;
}

int32_t cDevice::GetPortURL(int32_t selector, char* buffer, size_t* size)
{
    if (selector != 1)
        return own_->GetPortURL(buffer, size);
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = LoadUrlTable())
        return r;
    // Each text ends with a zero, and one more zero closes the list: "a" and "bc" take 2 + 3 + 1 =
    // 6 bytes.
    std::string all;
    for (size_t i = 0; i < urls_.size(); ++i) {
        LoadUrlText(i); // an unreadable text lists as empty
        all += urls_[i].text;
        all.push_back('\0');
    }
    all.push_back('\0');
    if (buffer) {
        if (*size < all.size()) {
            *size = all.size();
            return GC_ERR_INVALID_PARAMETER;
        }
        std::memcpy(buffer, all.data(), all.size());
    }
    *size = all.size();
    return 0;
}

int32_t cDevice::GetPortURLInfo(int32_t selector, uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type,
                                void* buffer, size_t* size)
{
    if (selector != 1)
        return own_->GetPortURLInfo(index, command, type, buffer, size);
    std::lock_guard<std::mutex> lock(mutex_);
    if (int32_t r = LoadUrlTable())
        return r;
    if (index >= urls_.size())
        return GC_ERR_INVALID_INDEX;
    const UrlEntry& u = urls_[index];
    // Only commands that look into the text load it; the version queries answer from the table
    // alone. The reference u stays valid meanwhile, because LoadUrlText changes an entry but never
    // the size of urls_.
    auto text = [&]() -> const std::string* {
        return LoadUrlText(index) == 0 ? &urls_[index].text : nullptr;
    };
    auto number = [&](int32_t v) { return CopyNumber<int32_t>(v, INFO_DATATYPE_INT32, type, buffer, size); };
    switch (command) {
    case URL_INFO_URL: {
        const std::string* t = text();
        return t ? CopyText(*t, type, buffer, size, GC_ERR_INVALID_PARAMETER) : GC_ERR_NOT_AVAILABLE;
    }
    case URL_INFO_SCHEMA_VER_MAJOR:
        return number(int32_t(u.schemaMajor));
    case URL_INFO_SCHEMA_VER_MINOR:
        return number(int32_t(u.schemaMinor));
    case URL_INFO_FILE_VER_MAJOR:
        return number(int32_t(u.fileMajor));
    case URL_INFO_FILE_VER_MINOR:
        return number(int32_t(u.fileMinor));
    case URL_INFO_FILE_VER_SUBMINOR:
        return number(int32_t(u.fileSubminor));
    case URL_INFO_FILENAME: {
        const std::string* t = text();
        if (!t)
            return GC_ERR_NOT_AVAILABLE;
        // The length is tested first, and the scheme is compared without regard to case.
        if (t->size() >= 5 && strncasecmp(t->c_str(), "file:", 5) == 0) {
            // A standard file URL names a path on this machine.
            std::string path;
            if (!gentl::FileUrlPath(*t, &path))
                return GC_ERR_NOT_AVAILABLE;
            return CopyText(path, type, buffer, size, GC_ERR_INVALID_PARAMETER);
        }
        // The name runs from the last colon before the extension to the extension's end, with
        // ".zip" looked for before ".xml". In "Local:Cam.xml;8000;1F4" the extension starts at 9
        // and the colon is at 5, so 7 characters from position 6 give "Cam.xml".
        size_t end = t->find(".zip");
        end = end == std::string::npos ? t->find(".xml") : end;
        const size_t colon = end == std::string::npos ? std::string::npos : t->rfind(':', end);
        if (colon == std::string::npos)
            return GC_ERR_NOT_AVAILABLE;
        return CopyText(t->substr(colon + 1, end + 4 - colon - 1), type, buffer, size,
                        GC_ERR_INVALID_PARAMETER);
    }
    case 1001:
    case 1002: {
        const std::string* t = text();
        const size_t semicolon = t ? t->find(';') : std::string::npos;
        if (semicolon == std::string::npos)
            return GC_ERR_NOT_AVAILABLE;
        unsigned long long address = 0, length = 0;
        // Both numbers are hexadecimal without a prefix: "Local:Cam.xml;8000;1F4" gives address
        // 0x8000 and length 500. The address query is content with the first number, while the
        // length query needs both.
        if (std::sscanf(t->c_str() + semicolon + 1, "%llX;%llX", &address, &length) <
            (command == 1001 ? 1 : 2))
            return GC_ERR_NOT_AVAILABLE;
        return command == 1001 ? CopyNumber<uint64_t>(address, INFO_DATATYPE_UINT64, type, buffer, size)
                               : CopyNumber<size_t>(size_t(length), INFO_DATATYPE_SIZET, type, buffer, size);
    }
    case 1003: {
        const std::string* t = text();
        if (!t)
            return GC_ERR_NOT_AVAILABLE;
        // True means that ".xml" does not occur in the text; the search is case-sensitive.
        return CopyBool(t->find(".xml") == std::string::npos, type, buffer, size);
    }
    default:
        return GC_ERR_INVALID_ID;
    }
}

// ---- Stream enumeration ------------------------------------------------------------------------

int32_t cDevice::GetNumDataStreams(uint32_t* count)
{
    *count = 1;
    return 0;
}

int32_t cDevice::GetDataStreamID(uint32_t index, char* buffer, size_t* size)
{
    if (index != 0)
        return GC_ERR_INVALID_INDEX;
    return CopyText(streamId_, nullptr, buffer, size, GC_ERR_BUFFER_TOO_SMALL);
}

int32_t cDevice::CheckStreamID(const char* id)
{
    const size_t idLength = std::strlen(device_.deviceId);
    // Equal total lengths are checked first, so the fixed offsets below stay inside id.
    if (!id || std::strlen(id) != streamId_.size() || std::strncmp(id, device_.deviceId, idLength) != 0 ||
        std::strncmp(id + idLength + 1, "Stream", 6) != 0)
        return GC_ERR_INVALID_ID;
    // Starts at a value that is refused, so only a parsed 0 can pass. The digits begin 8
    // characters after the device ID, behind "-Stream-".
    unsigned number = 1;
    if (std::sscanf(id + idLength + 8, "%3u", &number) != 1 || number != 0)
        return GC_ERR_INVALID_ID;
    return 0;
}

int32_t cDevice::GetDataStreamInfo(const char* id, STREAM_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                                   size_t* size)
{
    if (CheckStreamID(id) != 0)
        return GC_ERR_INVALID_ID;
    switch (command) {
    case STREAM_INFO_ID:
        return CopyText(streamId_, type, buffer, size, GC_ERR_INVALID_PARAMETER);
    case STREAM_INFO_TLTYPE:
        return CopyText("GEV", type, buffer, size, GC_ERR_INVALID_PARAMETER);
    case STREAM_INFO_BUF_ANNOUNCE_MIN:
        return CopyNumber<size_t>(1, INFO_DATATYPE_SIZET, type, buffer, size);
    case STREAM_INFO_BUF_ALIGNMENT:
        return CopyNumber<size_t>(4, INFO_DATATYPE_SIZET, type, buffer, size);
    default:
        return GC_ERR_NOT_IMPLEMENTED;
    }
}

// ---- Local and remote register maps ------------------------------------------------------------

int32_t cDevice::LoadIpConfig()
{
    // A flag of its own: a MAC whose high word is 0 is a valid MAC.
    if (ipConfigLoaded_)
        return 0;
    const int32_t r = Perform(
        kActIpConfig, 10, 255, [&](cActivity* a) { a->SetPointer("buffr", ipConfig_.bytes); }, nullptr);
    // A failed read leaves the flag false, so the next access asks the camera again. Callers hold
    // mutex_, which covers both the flag and the block.
    ipConfigLoaded_ = r == 0;
    return r;
}

// Supplies the bytes behind a register map: rangeStart picks the source, and offset and length
// pick the part of it. Addresses below 0xF0000000 are this module's own texts and description;
// those above are the camera's IP registers.
uint32_t cDevice::ReadRange(uint64_t rangeStart, uint64_t offset, void* buffer, uint64_t length)
{
    auto text = [&](const std::string& t, size_t cap) {
        // cap includes the terminating zero: a cap of 33 lets 32 characters through, and the zero
        // is copied from c_str() as the last byte.
        const std::string s = t.substr(0, std::min(t.size(), cap - 1));
        CopyOut(s.c_str(), s.size() + 1, offset, buffer, length);
        return 0u;
    };
    const tDiscoveryAck& p = device_.payload;
    switch (rangeStart) {
    case 0x000:
        return text(device_.deviceId, 256);
    case 0x100:
        return text(Field(p.manufacturer, 32), 33);
    case 0x140:
        return text(Field(p.model, 32), 33);
    case 0x180: {
        const std::string name = DisplayName();
        // A missing name is reported as 4, and the buffer stays untouched.
        return name.empty() ? 4u : text(name, 256);
    }
    case 0x280: {
        const uint32_t one = 1;
        CopyOut(&one, 4, offset, buffer, length);
        return 0;
    }
    case 0x288:
        return text(streamId_, 256);
    case 0x388:
        CopyOut(DeviceDescription, kDescriptionLength, offset, buffer, length);
        return 0;
    default:
        break;
    }
    // The remote map of a device reached by broadcast.
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = 0; i < sizeof kIpRegisters / sizeof kIpRegisters[0]; ++i) {
        // Only the start of a listed register with a place in the block matches. The stretches
        // between registers and the trigger at 0x10008 fall through to GC_ERR_ACCESS_DENIED.
        if (rangeStart != 0xF0000000u + uint64_t(kIpRegisters[i]) || kIpBlockOffset[i] < 0)
            continue;
        if (int32_t r = LoadIpConfig())
            return uint32_t(r);
        // 0xF000064C, for example, is entry 5 and comes from bytes 28 to 31 of the block.
        CopyOut(ipConfig_.bytes + kIpBlockOffset[i], 4, offset, buffer, length);
        return 0;
    }
    return uint32_t(GC_ERR_ACCESS_DENIED);
}

// Collects changes in the local IP block and sends them together. Writes to the four address
// registers only alter ipConfig_, and a write to 0x10008 hands the whole block to the agent; the
// value written there is not looked at.
uint32_t cDevice::WriteRange(uint64_t rangeStart, uint64_t offset, const void* buffer, uint64_t length)
{
    // The module's own ranges are read-only on this path.
    if (rangeStart < 0xF0000000u)
        return uint32_t(GC_ERR_ACCESS_DENIED);
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t remote = uint32_t(rangeStart - 0xF0000000u);
    if (remote == 0x10008) {
        if (int32_t r = LoadIpConfig())
            return uint32_t(r);
        return uint32_t(Perform(
            kActIpConfig, 11, 255, [&](cActivity* a) { a->SetPointer("buffr", ipConfig_.bytes); }, nullptr));
    }
    int blockOffset = -1;
    // Fewer registers are writable than readable, and each offset must match its place in
    // kIpBlockOffset.
    switch (remote) {
    case 0x0014:
        blockOffset = 12;
        break;
    case 0x064C:
        blockOffset = 28;
        break;
    case 0x065C:
        blockOffset = 32;
        break;
    case 0x066C:
        blockOffset = 36;
        break;
    default:
        return uint32_t(GC_ERR_ACCESS_DENIED);
    }
    // The block is loaded before it is changed: a later load would overwrite the new bytes, and
    // the fields not written must go back with the camera's own values.
    if (int32_t r = LoadIpConfig())
        return uint32_t(r);
    // The copy stays within the register's 4 bytes: offset 2 with length 4 changes just the last
    // two.
    if (offset < 4)
        std::memcpy(ipConfig_.bytes + blockOffset + offset, buffer,
                    size_t(std::min<uint64_t>(length, 4 - offset)));
    return 0;
}

} // namespace gige
