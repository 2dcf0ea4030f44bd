/*
 * Fills the table of makers that turns a parent module and an ID or a memory block into a started
 * child module. The makers that use their parent cast it to the concrete class first; each then
 * creates the object, starts or announces it, and undoes that on failure, so that a null answer
 * comes with *code set. The device and buffer hooks hold raw pointers to the parent, which relies
 * on the closing order: buffers before their stream, devices before their interface.
 */
#include "ModuleMakers.h"

#include "Device.h"
#include "HandleRecords.h"
#include "InterfaceModule.h"
#include "Producer.h"
#include "Stream.h"
#include "StreamBuffer.h"
#include "SystemModule.h"

#include <llk/NetInterfaces.h>

namespace gige {

namespace {

// Whether an announced buffer of any stream holds the caller's memory; under
// the global lock.
bool AnnouncedMemory(const void* memory)
{
    Producer& p = Producer::Get();
    for (uint32_t i = 0; auto* r = static_cast<ModuleRecord*>(p.modules->RecordAt(i)); ++i) {
        // The role is tested before the cast, and a record without a stream buffer behind it is
        // passed over. A match is an equal start address.
        auto* buffer = r->role == kRoleBuffer ? dynamic_cast<cStreamBuffer*>(r->module) : nullptr;
        if (buffer && buffer->Base() == memory)
            return true;
    }
    return false;
}

// A module class not part of this build.
pModule* NotBuilt(int32_t* code)
{
    *code = GC_ERR_NOT_IMPLEMENTED;
    return nullptr;
}

ModuleMakers MakeDefaults()
{
    ModuleMakers m;
    m.system = [](int32_t* code) -> pModule* {
        cSystem* system = cSystem::New();
        if (!system) {
            *code = GC_ERR_ERROR;
            return nullptr;
        }
        // A failed start is undone with Stop, and its own code goes to the caller unchanged.
        if (int32_t r = system->Start()) {
            system->Stop();
            *code = r;
            return nullptr;
        }
        return llk::Retained(system);
    };
    m.interface = [](pModule*, const char* id, uint32_t modeWord, llk::cXMLBundle* settings,
                     int32_t* code) -> pModule* {
        int32_t failure = 0;
        cInterface* iface = cInterface::New(id, modeWord, settings, &failure);
        // Failure 5 from New is the one answered as an unknown ID; other failures become
        // GC_ERR_ERROR. A failed start below answers GC_ERR_INVALID_ID whatever its own code was.
        if (!iface) {
            *code = failure == 5 ? GC_ERR_INVALID_ID : GC_ERR_ERROR;
            return nullptr;
        }
        if (iface->Start() != 0) {
            iface->Stop();
            *code = GC_ERR_INVALID_ID;
            return nullptr;
        }
        return llk::Retained(iface);
    };
    m.find = [](pModule* parent, const char* id, tDiscoveredDevice* record) -> int32_t {
        auto* iface = dynamic_cast<cInterface*>(parent);
        if (!iface)
            return GC_ERR_NOT_IMPLEMENTED;
        // Three lookups, each tried only when the one before it failed: details with the flag set,
        // details with it clear, then the search by address. The code of the last one tried is the
        // answer.
        int32_t found = iface->GetDeviceDetails(id, record, true);
        if (found != 0)
            found = iface->GetDeviceDetails(id, record, false);
        if (found != 0)
            found = iface->FindDeviceByAddress(id, record);
        return found;
    };
    m.device = [](pModule* parent, const tDiscoveredDevice& record, int32_t* code) -> pModule* {
        auto* iface = dynamic_cast<cInterface*>(parent);
        if (!iface)
            return NotBuilt(code);
        char adapter[128] = {};
        size_t size = sizeof adapter;
        uint32_t address = 0;
        // The interface's ID doubles as the adapter name from which the local address for the
        // device is looked up.
        if (iface->GetID(adapter, &size) != 0 || llk::AddressForName(&address, adapter) != 0) {
            *code = GC_ERR_ERROR;
            return nullptr;
        }
        cDevice* device = cDevice::New(address, record);
        if (!device || device->StartAgent() != 0) {
            if (device)
                device->StopAgent();
            *code = GC_ERR_ERROR;
            return nullptr;
        }
        const std::string deviceId = record.deviceId;
        // The interface outlives its devices: they are closed before it.
        device->SetInterfaceHooks(
            [iface, deviceId, name = device->UserName(), control = device->Control()](bool open, int32_t access) {
                // Name and control are read once, when the device is made. A close passes null for
                // both, so that the interface is not left with pointers into a device about to go.
                iface->SetDeviceOpenState(deviceId.c_str(), open, access, open ? name : nullptr,
                                          open ? control : nullptr);
            },
            [iface, deviceId] {
                // Both start at 1 and the query must succeed, so a failed lookup reads as not
                // gone. A device with present 0 but reachable 1 is not gone either.
                uint8_t present = 1, reachable = 1;
                return iface->GetDeviceState(deviceId.c_str(), &present, &reachable) == 0 && !present &&
                       !reachable;
            });
        return llk::Retained(device);
    };
    m.stream = [](pModule* parent, const char* id, llk::cXMLBundle* settings, uint32_t modeWord,
                  int32_t* code) -> pModule* {
        auto* device = dynamic_cast<cDevice*>(parent);
        if (!device)
            return NotBuilt(code);
        // Checked first, so that a wrong ID creates no stream.
        if (int32_t r = device->CheckStreamID(id)) {
            *code = r;
            return nullptr;
        }
        uint32_t local = 0;
        int32_t access = 0;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        size_t size = sizeof local;
        // The size goes in and out of GetInfo, so it is set back to the room available before the
        // second query.
        if (device->GetInfo(DEVICE_INFO_CMD(0xF0000001), &type, &local, &size) != 0 ||
            (size = sizeof access, device->GetInfo(DEVICE_INFO_CMD(0xF0000002), &type, &access, &size)) !=
                0) {
            *code = GC_ERR_ERROR;
            return nullptr;
        }
        cStream* stream = cStream::New(id, device, local, access, settings, int32_t(modeWord), nullptr);
        if (!stream || stream->StartAgent() != 0) {
            if (stream)
                stream->Dispose();
            *code = GC_ERR_ERROR;
            return nullptr;
        }
        return stream;
    };
    m.buffer = [](pModule* parent, uint64_t handle, void* memory, size_t size, void* userPointer, bool queue,
                  int32_t* code) -> pModule* {
        auto* stream = dynamic_cast<cStream*>(parent);
        if (!stream)
            return NotBuilt(code);
        if (!queue) {
            uint8_t grabbing = 0;
            size_t length = sizeof grabbing;
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            // Only a successful query that reports grabbing refuses; when the query itself fails,
            // the announcement goes on.
            if (stream->GetInfo(STREAM_INFO_IS_GRABBING, &type, &grabbing, &length) == 0 && grabbing) {
                *code = GC_ERR_BUSY;
                return nullptr;
            }
        }
        // The global lock, held by the caller, keeps the records unchanged between this search and
        // the announcement. Null memory has nothing to collide with and skips it.
        if (memory && AnnouncedMemory(memory)) {
            *code = GC_ERR_RESOURCE_IN_USE;
            return nullptr;
        }
        cStreamBuffer* buffer = memory ? cStreamBuffer::NewAround(memory, size, userPointer)
                                       : cStreamBuffer::NewAllocated(size, userPointer);
        if (!buffer) {
            *code = GC_ERR_ERROR;
            return nullptr;
        }
        // The handle and the leave hook are set before the announcement, because the stream may
        // use the buffer as soon as it has it.
        buffer->SetHandle(handle);
        // The stream outlives its buffers: they are revoked before it closes.
        buffer->SetLeave([stream](cStreamBuffer* b) { return stream->Revoke(b); });
        if (int32_t r = queue ? stream->AnnounceAndQueue(buffer) : stream->Announce(buffer)) {
            buffer->Release();
            *code = r;
            return nullptr;
        }
        return buffer;
    };
    return m;
}

} // namespace

ModuleMakers& Makers()
{
    // Built once, on the first call, even when several threads make it together. The table is
    // handed out by reference, so a maker assigned to it serves later opens.
    static ModuleMakers makers = MakeDefaults();
    return makers;
}

} // namespace gige
