// What every module's own port shares: the "local:" URL of its embedded
// description, URL_INFO and PORT_INFO answers, the split of stacked accesses
// between the module's own register map (addresses below 0xF0000000, read on
// the caller's thread) and its agent's registers (from 0xF0000000, served on
// the agent thread through requests 16 and 17), and posting one request to an
// agent with a request object of cGlobal's "cRequest" pool.
#pragma once

#include "Agent.h"

#include <GenTL.h>
#include <cstdint>
#include <llk/Registery.h>
#include <string>

namespace gige {

constexpr uint64_t kAgentRegisterBase = 0xF0000000;

// Request tags shared by the system and interface agents.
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

struct OwnPortDescription
{
    const char* portName;
    const char* version;
    uint64_t address;
    size_t length;
    int32_t schemaMinor; // URL_INFO_SCHEMA_VER_MINOR
};

// "local:<port>_<version>.xml;<address>;<length>".
std::string OwnPortURL(const OwnPortDescription& d);
int32_t GetOwnPortURL(const OwnPortDescription& d, char* buffer, size_t* size);
int32_t GetOwnPortURLInfo(const OwnPortDescription& d, uint32_t index, URL_INFO_CMD command,
                          INFO_DATATYPE* type, void* buffer, size_t* size);

struct OwnPortTexts
{
    const char* id;
    const char* vendor;
    const char* model;
    const char* tlType;
    const char* module;
    const char* version;
    const char* portName;
};
// PORT_INFO 0..12; above: unknownCommand.
int32_t GetOwnPortInfo(const OwnPortTexts& t, PORT_INFO_CMD command, INFO_DATATYPE* type, void* buffer,
                       size_t* size, int32_t unknownCommand);

// Parameters of requests 16 and 17.
struct StackParams
{
    PORT_REGISTER_STACK_ENTRY* entries;
    size_t count;
};

// Posts one request and waits without a time limit: the request's result,
// GC_ERR_NOT_AVAILABLE when the agent does not run, 2 without a request object.
int32_t CallAgent(llk::gige::pAgent* agent, int32_t tag, int32_t subTag, void* data, uint8_t priority = 255);

// Module side of the own port's stacked accesses.
int32_t ReadOwnPortStacked(llk::cRegistery* own, llk::gige::pAgent* agent, PORT_REGISTER_STACK_ENTRY* entries,
                           size_t* count);
int32_t WriteOwnPortStacked(llk::gige::pAgent* agent, PORT_REGISTER_STACK_ENTRY* entries, size_t* count);
// Agent side of requests 16 and 17 over the agent's register map (offsets
// from 0xF0000000). Writes below 0xF0000000 answer belowBase.
int32_t ServeStack(llk::cRegistery* agentMap, StackParams* p, bool write, int32_t belowBase);

// A register map delegate result: GenTL codes travel as unsigned values.
inline uint32_t MapCode(int32_t code)
{
    return uint32_t(code);
}

// Copies the bytes of a register value from an offset on, as many as asked
// and available.
void CopyRegister(const void* value, size_t valueSize, uint64_t offset, void* buffer, uint64_t length);

} // namespace gige
