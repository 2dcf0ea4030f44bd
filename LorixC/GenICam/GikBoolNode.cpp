/*
 * Maps a boolean or a command onto the value behind mValue: writing sends one of the configured
 * values there, and reading compares what is there with the on-value or the command value. Load
 * takes the links from the XML element, Finalize resolves them, and only then can the nodes be
 * read or written. Accesses run under a depth guard, since a link can lead to further nodes, and a
 * successful write ends with Propagate. A failing step hands its result code straight to the
 * caller.
 */
#include "GikBoolNode.h"

#include "GikDepthGuard.h"
#include "GikRuntime.h"
#include "GikValue.h"

#include <initializer_list>

namespace gik {

cBoolNode* cBoolNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cBoolNode* node = new cBoolNode;
    return FinishNew(node, node->Load(runtime, element));
}

cBoolNode::~cBoolNode()
{
    ReleaseLink(&mOnValue);
    ReleaseLink(&mOffValue);
}

uint32_t cBoolNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    // Each row names a link, its constant and pointer tags, and the value it gets when neither tag
    // is present. With the defaults 1 and 0, an element that has only pValue reads as true at 1
    // and writes 1 or 0.
    struct
    {
        tNodeLink* link;
        const char* constTag;
        const char* pointerTag;
        cValue* absent;
    } const pairs[] = {
        {&mValue, "Value", "pValue", cValue::NewBool(false)},
        {&mOnValue, "OnValue", "pOnValue", cValue::NewInt64(1)},
        {&mOffValue, "OffValue", "pOffValue", cValue::NewInt64(0)},
    };
    uint32_t result = pNode::Load(runtime, element);
    for (const auto& pair : pairs) {
        bool found = false;
        if (result == kOK)
            result = LoadLinkPair(this, runtime, element, pair.link, pair.constTag, pair.pointerTag,
                                  eConstant::Int64, &found);
        if (result == kOK && !found)
            result = SetLinkValue(pair.link, pair.absent);
    }
    return result;
}

// Links can name nodes that stand later in the description, so they are resolved here and not in
// Load.
uint32_t cBoolNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    for (tNodeLink* link : {&mOnValue, &mOffValue, &mValue}) {
        if (result == kOK)
            result = ResolveLink(link, runtime, true);
    }
    return result;
}

uint32_t cBoolNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    // Ends a chain of links that runs too deep, such as one leading back to this node, with
    // kNoResult instead of using up the stack.
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    if (!IsReadable(runtime))
        return kNotAccessible;
    cValue* current = nullptr;
    cValue* on = nullptr;
    cValue* off = nullptr;
    uint32_t result = ReadLink(this, &mValue, runtime, &current);
    if (result == kOK)
        result = ReadLink(this, &mOnValue, runtime, &on);
    // The off-value takes no part in the comparison, yet it must be readable or the whole read
    // fails. With on 1 and off 0, a value of 5 reads as false.
    if (result == kOK)
        result = ReadLink(this, &mOffValue, runtime, &off);
    if (result != kOK)
        return result;
    *value = cValue::NewBool(current != nullptr && on != nullptr && cValue::Equals(current, on));
    return *value != nullptr ? kOK : kNoMemory;
}

uint32_t cBoolNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    cValue* chosen = nullptr;
    // A null value counts as false and writes the off-value.
    const bool on = value != nullptr && value->GetBool();
    uint32_t result = ReadLink(this, on ? &mOnValue : &mOffValue, runtime, &chosen);
    if (result != kOK)
        return result;
    if (chosen == nullptr)
        return kEmptyLink;
    if (result = WriteLink(this, &mValue, runtime, chosen); result != kOK)
        return result;
    // Reached only after the write succeeded. It passes on the value written, not the boolean:
    // with an on-value of 3, setting true propagates 3.
    return runtime->Propagate(1, chosen, requester, this);
}

cCommandNode* cCommandNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cCommandNode* node = new cCommandNode;
    return FinishNew(node, node->Load(runtime, element));
}

cCommandNode::~cCommandNode()
{
    ReleaseLink(&mCommandValue);
}

uint32_t cCommandNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = pNode::Load(runtime, element);
    bool found = false;
    if (result == kOK)
        result = LoadLinkPair(this, runtime, element, &mValue, "Value", "pValue", eConstant::Int64, &found);
    // Value and pValue are optional for a command; without them the link holds the constant false.
    if (result == kOK && !found)
        result = SetLinkValue(&mValue, cValue::NewBool(false));
    if (result == kOK)
        result = LoadLinkPair(this, runtime, element, &mCommandValue, "CommandValue", "pCommandValue",
                              eConstant::Int64, &found);
    if (result == kOK && !found)
        result = kUnknownNode;
    return result;
}

uint32_t cCommandNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    if (result == kOK)
        result = ResolveLink(&mValue, runtime, true);
    if (result == kOK)
        result = ResolveLink(&mCommandValue, runtime, true);
    return result;
}

uint32_t cCommandNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    cValue* command = nullptr;
    // The command value is read through its link each time, so with pCommandValue it follows the
    // node it points to.
    uint32_t result = ReadLink(this, &mCommandValue, runtime, &command);
    if (result != kOK)
        return result;
    if (command == nullptr)
        return kNoResult;
    if ((result = WriteLink(this, &mValue, runtime, command)) != kOK)
        return result;
    return runtime->Propagate(1, command, requester, this);
}

uint32_t cCommandNode::IsDone(cRuntime* runtime, bool* done)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *done = false;
    if (!IsReadable(runtime))
        return kNotAccessible;
    cValue* command = nullptr;
    uint32_t result = ReadLink(this, &mCommandValue, runtime, &command);
    if (result != kOK)
        return result;
    // The device clears the command on its own; a cached copy would never show it.
    pNode* terminal = GetTerminal();
    // Must come before the read of mValue below, which could otherwise return the cached command.
    // When this node is its own terminal there is nothing behind it to invalidate.
    if (terminal != this && (result = terminal->Invalidate(runtime)) != kOK)
        return result;
    cValue* current = nullptr;
    if ((result = ReadLink(this, &mValue, runtime, &current)) != kOK)
        return result;
    // Without a command value there is nothing to compare with, so this is an error, whereas an
    // empty current value counts as done. With a command value of 1, a register still at 1 means
    // running, and one back at 0 means done.
    if (command == nullptr)
        return kNoResult;
    *done = current == nullptr || !cValue::Equals(current, command);
    return kOK;
}

} // namespace gik
