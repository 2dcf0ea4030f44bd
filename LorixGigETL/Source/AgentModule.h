// cAgentModule: what the system and interface modules share. Their own port
// (texts, the local URL, the module map below 0xF0000000 read on the caller's
// thread) and their agent (registers from 0xF0000000 and event slots, reached
// through requests); the module map is read-only. Subclasses make the agent
// and the map in their set-up and answer the port's texts.
#pragma once

#include "AgentCall.h"
#include "Module.h"

#include <llk/Registery.h>

namespace gige {

class cAgentModule : public llk::pObject, public pModule, public llk::cRegistery::pDelegate
{
public:
    // Starts the agent thread and waits until it runs.
    int32_t Start();
    // Asks the agent thread to stop and joins it.
    void Stop();
    // Stops the agent and gives up the producer's reference.
    void Dispose() override;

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
    uint32_t WriteRange(uint64_t, uint64_t, const void*, uint64_t) override;

protected:
    virtual const OwnPort& OwnPortOf() const = 0;
    virtual llk::gige::pAgent* AgentOf() const = 0;
    // PORT_INFO commands above 12.
    virtual int32_t UnknownPortInfo() const { return GC_ERR_NOT_IMPLEMENTED; }

    llk::gige::Ref<llk::cRegistery> registers_;
};

} // namespace gige
