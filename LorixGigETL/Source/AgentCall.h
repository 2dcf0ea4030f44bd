// Posting work to a module's agent from the caller's thread: one request
// with a request object of cGlobal's "cRequest" pool, waited for without a
// time limit; and the request tags the system and interface agents share.
#pragma once

#include "Agent.h"
#include "OwnPort.h"

#include <GenTL.h>
#include <cstdint>

namespace gige {

enum AgentRequestTag : int32_t {
    kReqPublish = 10,
    kReqCount = 11,
    kReqQuery = 12,
    kReqRegisterEvent = 13,
    kReqUnregisterEvent = 14,
    kReqEventInfo = 15,
    kReqReadStack = 16,
    kReqWriteStack = 17,
};

// Parameters of requests 16 and 17.
struct StackParams
{
    PORT_REGISTER_STACK_ENTRY* entries;
    size_t count;
    size_t served;
};

// The request's result; GC_ERR_NOT_AVAILABLE when the agent does not run,
// 2 without a request object.
int32_t CallAgent(llk::gige::pAgent* agent, int32_t tag, int32_t subTag, void* data, uint8_t priority = 255);

// The stacked accesses of a module's own port whose registers from
// 0xF0000000 live in the agent (requests 16 and 17).
int32_t ReadModulePortStacked(llk::cRegistery* own, llk::gige::pAgent* agent,
                              PORT_REGISTER_STACK_ENTRY* entries, size_t* count);
int32_t WriteModulePortStacked(llk::gige::pAgent* agent, PORT_REGISTER_STACK_ENTRY* entries, size_t* count);

// A register map delegate result: GenTL codes travel as unsigned values.
inline uint32_t MapCode(int32_t code)
{
    return uint32_t(code);
}

// Copies the bytes of a register value from an offset on, as many as asked
// and available.
void CopyRegister(const void* value, size_t valueSize, uint64_t offset, void* buffer, uint64_t length);

} // namespace gige
