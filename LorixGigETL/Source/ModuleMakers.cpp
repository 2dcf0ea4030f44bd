#include "ModuleMakers.h"

#include "Device.h"
#include "InterfaceModule.h"
#include "SystemModule.h"

#include <llk/NetInterfaces.h>

namespace gige {

namespace {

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
    m.device = [](pModule* parent, const char* id, int32_t* accessStatus, int32_t* code) -> pModule* {
        auto* iface = dynamic_cast<cInterface*>(parent);
        if (!iface)
            return NotBuilt(code);
        tDiscoveredDevice record{};
        int32_t found = iface->GetDeviceDetails(id, &record, true);
        if (found != 0)
            found = iface->GetDeviceDetails(id, &record, false);
        if (found != 0)
            found = iface->FindDeviceByAddress(id, &record);
        if (found != 0) {
            *code = found;
            return nullptr;
        }
        *accessStatus = record.accessStatus;
        char adapter[128] = {};
        size_t size = sizeof adapter;
        uint32_t address = 0;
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
            [iface, deviceId](bool open, int32_t access) {
                iface->SetDeviceOpenState(deviceId.c_str(), open, access);
            },
            [iface, deviceId] {
                uint8_t present = 1, reachable = 1;
                return iface->GetDeviceState(deviceId.c_str(), &present, &reachable) == 0 && !present &&
                       !reachable;
            });
        return llk::Retained(device);
    };
    m.stream = [](pModule*, const char*, llk::cXMLBundle*, uint32_t, int32_t* code) {
        return NotBuilt(code);
    };
    m.buffer = [](pModule*, void*, size_t, void*, bool, int32_t* code) { return NotBuilt(code); };
    return m;
}

} // namespace

ModuleMakers& Makers()
{
    static ModuleMakers makers = MakeDefaults();
    return makers;
}

} // namespace gige
