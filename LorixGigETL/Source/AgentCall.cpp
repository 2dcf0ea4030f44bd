/*
 * Carries a call from any thread to a module's agent as a tagged request and brings back its
 * result. CallAgent does the round trip; EntriesThrough wraps it as a callable that the stacked
 * port accesses use for registers living in the agent. Parameters stay on the caller's stack,
 * which works because the caller blocks until the agent is done with them.
 */
#include "AgentCall.h"

#include "Global.h"

#include <cstring>

namespace gige {

int32_t CallAgent(llk::gige::pAgent* agent, int32_t tag, int32_t subTag, void* data, uint8_t priority)
{
    // The wait below has no time limit, so only a running agent is asked.
    if (!agent || !agent->IsAlive())
        return GC_ERR_NOT_AVAILABLE;
    cGlobal* global = cGlobal::Shared();
    auto* request = global ? static_cast<llk::cRequest*>(global->Take("cRequest")) : nullptr;
    if (!request)
        request = llk::cRequest::New();
    if (!request)
        return 2;
    auto held = llk::gige::Ref<llk::cRequest>::Share(request);
    request->InitWithTags(tag, subTag);
    request->SetData(data);
    const int32_t wait = agent->Request(request, priority, 0);
    // A nonzero wait means the agent did not finish the request, so that code replaces the
    // request's own result. It is read before Reset, and Give comes last because another thread
    // may take the request from the pool right after.
    const int32_t result = wait == 0 ? int32_t(request->Result()) : wait;
    request->Reset();
    if (global)
        global->Give("cRequest", request);
    return result;
}

namespace {

AgentEntries EntriesThrough(llk::gige::pAgent* agent, int32_t tag)
{
    // Agent and tag are captured by value, as the callable outlives this function. The served
    // count starts at 0 and is passed on even when the call fails.
    return [agent, tag](PORT_REGISTER_STACK_ENTRY* entries, size_t count, size_t* served) {
        StackParams p{entries, count, 0};
        const int32_t r = CallAgent(agent, tag, 0, &p);
        *served = p.served;
        return r;
    };
}

} // namespace

int32_t ReadModulePortStacked(llk::cRegistery* own, llk::gige::pAgent* agent,
                              PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    const AgentEntries through = EntriesThrough(agent, kReqReadStack);
    // Without a running agent a null is passed instead of the callable.
    return ReadOwnPortStacked(entries, count, own, agent && agent->IsAlive() ? &through : nullptr);
}

int32_t WriteModulePortStacked(llk::gige::pAgent* agent, PORT_REGISTER_STACK_ENTRY* entries, size_t* count)
{
    const AgentEntries through = EntriesThrough(agent, kReqWriteStack);
    return WriteOwnPortStacked(entries, count, agent && agent->IsAlive() ? &through : nullptr);
}

void CopyRegister(const void* value, size_t valueSize, uint64_t offset, void* buffer, uint64_t length)
{
    if (offset >= valueSize || !buffer)
        return;
    // The subtraction cannot wrap, since offset is below valueSize here. For an 8-byte value,
    // offset 4 and length 8 copy 4 bytes; the rest of the buffer is left as it was.
    const uint64_t n = length < valueSize - offset ? length : valueSize - offset;
    std::memcpy(buffer, static_cast<const uint8_t*>(value) + offset, size_t(n));
}

} // namespace gige
