/*
 * Implements the module interface shared by modules that own an agent. Port texts and URLs are
 * answered from OwnPortOf on the caller's thread, while stacked register access and events go
 * through AgentOf as blocking requests. Single reads and writes are turned into stacked ones, so
 * both take the same path. Start must have succeeded before the agent can answer, and Stop must
 * come before the module is released.
 */
#include "AgentModule.h"

#include "EventSlots.h"

namespace gige {

int32_t cAgentModule::Start()
{
    if (uint32_t r = AgentOf()->Start())
        return int32_t(r);
    // Waiting without a limit means that requests sent after Start returns find a thread that has
    // been through OnStart.
    return AgentOf()->WaitStarted(0);
}

void cAgentModule::Stop()
{
    // RequestStop gives 11 when the thread is not running, and then there is nothing to join; a
    // repeated Stop is therefore harmless.
    if (AgentOf()->RequestStop() == 0)
        AgentOf()->Join(0);
}

void cAgentModule::Dispose()
{
    // The agent thread has to be gone first, because Release may drop the last reference to the
    // module.
    Stop();
    Release();
}

int32_t cAgentModule::GetPortInfo(int32_t, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                                  size_t* size)
{
    return OwnPortOf().GetPortInfo(command, type, buffer, size, GC_ERR_BUFFER_TOO_SMALL, UnknownPortInfo());
}

int32_t cAgentModule::GetPortURL(int32_t, char* buffer, size_t* size)
{
    return OwnPortOf().GetPortURL(buffer, size);
}

int32_t cAgentModule::GetNumPortURLs(int32_t, uint32_t* count)
{
    return OwnPortOf().GetNumPortURLs(count);
}

int32_t cAgentModule::GetPortURLInfo(int32_t, uint32_t index, URL_INFO_CMD command, INFO_DATATYPE* type,
                                     void* buffer, size_t* size)
{
    return OwnPortOf().GetPortURLInfo(index, command, type, buffer, size);
}

int32_t cAgentModule::ReadPort(int32_t selector, uint64_t address, void* buffer, size_t* size)
{
    // The lambda calls the virtual ReadPortStacked, so a subclass that overrides it changes single
    // reads too.
    return SingleAccess(
        [&](PORT_REGISTER_STACK_ENTRY* e, size_t* n) { return ReadPortStacked(selector, e, n); }, address,
        buffer, size);
}

int32_t cAgentModule::WritePort(int32_t selector, uint64_t address, const void* buffer, size_t* size)
{
    // The cast is needed because a stack entry holds a plain void pointer for reads and writes
    // alike.
    return SingleAccess(
        [&](PORT_REGISTER_STACK_ENTRY* e, size_t* n) { return WritePortStacked(selector, e, n); }, address,
        const_cast<void*>(buffer), size);
}

int32_t cAgentModule::ReadPortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    return ReadModulePortStacked(registers_.get(), AgentOf(), entries, count);
}

int32_t cAgentModule::WritePortStacked(int32_t, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    return WriteModulePortStacked(AgentOf(), entries, count);
}

int32_t cAgentModule::RegisterEvent(EVENT_TYPE type, llk::gige::cDescriptorMailbox* mailbox, EventRecord*)
{
    // The event type travels as the sub-tag and the mailbox as the request's data.
    return CallAgent(AgentOf(), kReqRegisterEvent, type, mailbox);
}

int32_t cAgentModule::UnregisterEvent(EVENT_TYPE type)
{
    return CallAgent(AgentOf(), kReqUnregisterEvent, type, nullptr);
}

int32_t cAgentModule::GetEventInfo(EVENT_TYPE type, EVENT_INFO_CMD command, INFO_DATATYPE* infoType,
                                   void* buffer, size_t* size)
{
    // The agent thread fills the caller's buffers through these pointers; p can live on the stack
    // because CallAgent blocks.
    EventInfoParams p{command, infoType, buffer, size};
    return CallAgent(AgentOf(), kReqEventInfo, type, &p, 240);
}

uint32_t cAgentModule::WriteRange(uint64_t, uint64_t, const void*, uint64_t)
{
    // The negative GenTL code is passed on as its unsigned bit pattern, whatever the range.
    return MapCode(GC_ERR_ACCESS_DENIED);
}

} // namespace gige
