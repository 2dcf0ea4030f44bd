/*
 * Ties a port node to the pPort object entered in the runtime under the node's name and passes
 * device access through it. Finalize has to run before any access, since an unbound node is
 * neither implemented, readable nor writable. A successful write goes on to notify the nodes that
 * depend on this one.
 */
#include "GikPort.h"

#include "GikRuntime.h"

namespace gik {

cPortNode* cPortNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cPortNode* node = new cPortNode;
    return FinishNew(node, node->Load(runtime, element));
}

cPortNode::~cPortNode()
{
    ReleaseSlot(mPort);
}

uint32_t cPortNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    return pNode::Load(runtime, element);
}

uint32_t cPortNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    if (result != kOK)
        return result;
    // Any object may be entered as a port; only port objects bind.
    auto* port = dynamic_cast<pPort*>(runtime->GetPort(NameText() != nullptr ? NameText() : ""));
    // A failed cast gives null, which also drops a port bound by an earlier Finalize.
    AssignSlot(mPort, port);
    return kOK;
}

bool cPortNode::IsImplemented(cRuntime* runtime)
{
    return mPort != nullptr && pNode::IsImplemented(runtime);
}

bool cPortNode::IsReadable(cRuntime* runtime)
{
    return mPort != nullptr && mPort->IsReadable() && pNode::IsReadable(runtime);
}

bool cPortNode::IsWritable(cRuntime* runtime)
{
    return mPort != nullptr && mPort->IsWritable() && pNode::IsWritable(runtime);
}

uint32_t cPortNode::Read(cRuntime* runtime, uint64_t address, uint64_t length, void* buffer,
                         uint64_t* transferred)
{
    if (!IsReadable(runtime))
        return kNotAccessible;
    // IsReadable is false without a bound port, so mPort is not null here.
    return mPort->Read(address, length, buffer, transferred);
}

uint32_t cPortNode::Write(cRuntime* runtime, uint64_t address, uint64_t length, const void* buffer,
                          uint64_t* transferred)
{
    if (!IsWritable(runtime))
        return kNotAccessible;
    uint32_t result = mPort->Write(address, length, buffer, transferred);
    if (result != kOK)
        return result;
    return runtime->Propagate(1, nullptr, nullptr, this);
}

} // namespace gik
