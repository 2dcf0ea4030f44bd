// cSystem: the transport-layer module seen by the entry layer. Its own port
// serves fixed texts and the embedded description below 0xF0000000 on the
// caller's thread; everything that changes lives in its agent (SystemAgent.h)
// and is reached through requests. Operations answer GenTL or internal codes.
#pragma once

#include "AgentCall.h"
#include "Module.h"
#include "SystemAgent.h"

#include <llk/Registery.h>

namespace gige {

class cSystem : public llk::pObject, public pModule, public llk::cRegistery::pDelegate
{
public:
    // Autoreleased, with its agent and register map; null when either cannot be made.
    static cSystem* New();
    uint32_t ClassCode() const override { return 4109; }
    const char* ClassName() const override { return "cSystem"; }

    // Starts the agent thread and waits until it runs.
    int32_t Start();
    // Asks the agent thread to stop and joins it.
    void Stop();
    // Stops the agent and gives up the producer's reference.
    void Dispose() override;

    int32_t UpdateInterfaceList(bool8_t* changed);
    int32_t GetNumInterfaces(uint32_t* count);
    int32_t GetInterfaceID(uint32_t index, char* buffer, size_t* size);
    int32_t GetInterfaceInfo(const char* id, INTERFACE_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                             size_t* size);

    // pModule (CompareID keeps the default).
    int32_t GetID(char* buffer, size_t* size) override;
    int32_t GetPortInfo(int32_t, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                        size_t* size) override;
    int32_t GetPortURL(int32_t, char* buffer, size_t* size) override;
    int32_t GetNumPortURLs(int32_t, uint32_t* count) override;
    int32_t GetPortURLInfo(int32_t, uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                           size_t* size) override;
    int32_t ReadPort(int32_t, uint64_t address, void* buffer, size_t* size) override;
    int32_t WritePort(int32_t, uint64_t address, const void* buffer, size_t* size) override;
    int32_t ReadPortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count) override;
    int32_t WritePortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count) override;
    int32_t RegisterEvent(EVENT_TYPE type, llk::gige::cDescriptorMailbox* mailbox, EventRecord*) override;
    int32_t UnregisterEvent(EVENT_TYPE type) override;
    int32_t GetEventInfo(EVENT_TYPE type, EVENT_INFO_CMD command, INFO_DATATYPE* infoType, void* buffer,
                         size_t* size) override;

    uint32_t ReadRange(uint64_t start, uint64_t offset, void* buffer, uint64_t length) override;
    uint32_t WriteRange(uint64_t, uint64_t, const void*, uint64_t) override;

    static const OwnPort& Port();
    cSystemAgent* Agent() const { return agent_.get(); }

protected:
    friend struct llk::tFactory;
    cSystem() = default;
    uint32_t Init() override;

private:
    llk::gige::Ref<cSystemAgent> agent_;
    llk::gige::Ref<llk::cRegistery> registers_;
};

// Single accesses of every own port: one stacked entry.
int32_t ReadOne(pModule& module, int32_t selector, uint64_t address, void* buffer, size_t* size);
int32_t WriteOne(pModule& module, int32_t selector, uint64_t address, const void* buffer, size_t* size);

} // namespace gige
