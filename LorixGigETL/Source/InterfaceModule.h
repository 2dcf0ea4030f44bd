// cInterface: the GenTL interface module of one network adapter, named by
// the adapter. Its own port serves the ID texts and the embedded description
// below 0xF0000000 on the caller's thread; the device table, discovery and
// the registers from 0xF0000000 live in its agent (InterfaceAgent.h), reached
// through requests. Operations answer GenTL or internal codes.
#pragma once

#include "AgentModule.h"
#include "DiscoveredDevice.h"
#include "InterfaceAgent.h"

#include <llk/Registery.h>
#include <memory>
#include <string>

namespace llk {
class cXMLBundle;
}

namespace gige {

class cInterface : public cAgentModule
{
public:
    // Autoreleased; null with the reason in *code: 5 when no adapter has the
    // name, 2 when the agent or the register map cannot be made.
    static cInterface* New(const char* adapterName, uint32_t modeWord, llk::cXMLBundle* settings,
                           int32_t* code = nullptr);
    uint32_t ClassCode() const override { return 4101; }
    const char* ClassName() const override { return "cInterface"; }

    int32_t UpdateDeviceList(bool8_t* changed);
    int32_t GetNumDevices(uint32_t* count);
    int32_t GetDeviceID(uint32_t index, char* buffer, size_t* size);
    int32_t GetDeviceInfo(const char* id, DEVICE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                          size_t* size);
    // Listed-only with a record: for a device that has answered discovery but
    // no probe yet, waits (at most its reply window) for the first answer.
    int32_t GetDeviceDetails(const char* id, tDiscoveredDevice* record, bool listedOnly);
    // The ID read as a dotted address; the agent probes it (at most two pulses).
    int32_t FindDeviceByAddress(const char* id, tDiscoveredDevice* record);
    // Opening hands over the device module's user-defined name, which the
    // agent then keeps current with the device's discovery answers, and its
    // control state, by which the agent lists a camera whose control is lost
    // as missing.
    int32_t SetDeviceOpenState(const char* id, bool open, int32_t access, SharedUserDefinedName name = nullptr,
                               SharedControlState control = nullptr);
    int32_t GetDeviceState(const char* id, uint8_t* present, uint8_t* reachable);
    int32_t GetInfo(INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer, size_t* size);

    // pModule.
    int32_t CompareID(const char* id) override;
    int32_t GetID(char* buffer, size_t* size) override;
    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override;

    const OwnPort& Port() const { return *port_; }
    cInterfaceAgent* Agent() const { return agent_.get(); }
    const std::string& ID() const { return id_; }

protected:
    friend struct llk::tFactory;
    cInterface() = default;
    uint32_t Init() override { return 8; }
    const OwnPort& OwnPortOf() const override { return *port_; }
    llk::gige::pAgent* AgentOf() const override { return agent_.get(); }
    int32_t UnknownPortInfo() const override { return GC_ERR_INVALID_ID; }

private:
    std::string id_;
    std::unique_ptr<OwnPort> port_;
    llk::gige::Ref<cInterfaceAgent> agent_;
};

} // namespace gige
