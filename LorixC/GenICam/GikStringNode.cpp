/*
 * Serves a text whose content sits behind a single link, mValue, which holds either a constant or
 * another node. Load fills the link, Finalize resolves it, and reads and writes go through it once
 * the access check has passed.
 */
#include "GikStringNode.h"

#include "GikDepthGuard.h"
#include "GikRuntime.h"
#include "GikValue.h"

namespace gik {

cStringNode* cStringNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cStringNode* node = new cStringNode;
    return FinishNew(node, node->Load(runtime, element));
}

uint32_t cStringNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = pNode::Load(runtime, element);
    bool found = false;
    if (result == kOK)
        result = LoadLinkPair(this, runtime, element, &mValue, "Value", "pValue", eConstant::Text, &found);
    // With neither Value nor pValue present the link gets a constant made here, so a successful
    // load does not leave mValue unset.
    if (result == kOK && !found)
        result = SetLinkValue(&mValue, cValue::NewFromText("", false));
    return result;
}

uint32_t cStringNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    return result == kOK ? ResolveLink(&mValue, runtime, true) : result;
}

uint32_t cStringNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    // This exit comes before the result is cleared, so *value still holds whatever the caller put
    // there.
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    if (!IsReadable(runtime))
        return kNotAccessible;
    return ReadLink(requester, &mValue, runtime, value);
}

uint32_t cStringNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    uint32_t result = WriteLink(this, &mValue, runtime, value);
    return result == kOK ? runtime->Propagate(1, value, requester, this) : result;
}

} // namespace gik
