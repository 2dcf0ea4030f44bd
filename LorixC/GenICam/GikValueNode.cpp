/*
 * Loads constant-or-pointer links from a description and answers a node's access, caching and
 * polling questions through its value link. LoadLinkPair stores either a constant made by
 * ReadConstant or the name of another node. The queries that recurse into the linked node open a
 * cDepthGuard first, so a chain that is too deep gets a fixed answer instead of more recursion.
 * Several of them go on through the Ask helpers, which remember each node's answer for the length
 * of a walk.
 */
#include "GikValueNode.h"

#include "GikDepthGuard.h"
#include "GikValue.h"
#include "GikWalk.h"
#include "GikXml.h"

#include <llk/String.h>
#include <tinyxml.h>

namespace gik {

// A missing text is valid for Text, where it becomes an empty string, but gives null for the
// number kinds. Text and Number share NewFromText and differ only in its flag.
cValue* ReadConstant(const char* text, eConstant kind)
{
    if (text == nullptr)
        return kind == eConstant::Text ? cValue::NewFromText("", false) : nullptr;
    switch (kind) {
    case eConstant::Int64: {
        int64_t number = 0;
        return llk::cString::ParseInt64(text, &number) ? cValue::NewInt64(number) : nullptr;
    }
    case eConstant::UInt64: {
        uint64_t number = 0;
        return llk::cString::ParseUInt64(text, &number) ? cValue::NewUInt64(number) : nullptr;
    }
    case eConstant::Double: {
        double number = 0.0;
        return llk::cString::ParseDouble(text, &number) ? cValue::NewFloat(number) : nullptr;
    }
    case eConstant::Text:
        return cValue::NewFromText(text, false);
    case eConstant::Number:
        return cValue::NewFromText(text, true);
    }
    return nullptr;
}

// The search order decides what which means: constTag is position 0 and pointerTag position 1. An
// absent pair also returns kOK, so found is what tells a caller that nothing was loaded.
uint32_t LoadLinkPair(pNode* node, cRuntime* runtime, TiXmlElement* element, tNodeLink* link,
                      const char* constTag, const char* pointerTag, eConstant kind, bool* found)
{
    uint32_t which = 0;
    TiXmlElement* child = XmlFindChildElement(element, &which, constTag, pointerTag, nullptr);
    if (found != nullptr)
        *found = child != nullptr;
    if (child == nullptr)
        return kOK;
    const char* text = XmlElementText(child);
    if (which == 1)
        return node->SetLinkName(link, runtime, text != nullptr ? text : "");
    cValue* value = ReadConstant(text, kind);
    if (value == nullptr) {
        runtime->NoteCause("%s '%s' does not read as a number of its kind", constTag,
                           text != nullptr ? text : "");
        return kBadConstant;
    }
    return node->SetLinkValue(link, value);
}

pValueNode::~pValueNode()
{
    ReleaseLink(&mValue);
}

// When the chain is too deep the node names itself as the terminal, so that exit still hands back
// a node and not null.
pNode* pValueNode::GetTerminal()
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return this;
    return mValue.node != nullptr ? mValue.node->GetTerminal() : this;
}

bool pValueNode::IsImplemented(cRuntime* runtime)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return false;
    // Going through AskImplemented keeps one answer per node within a walk, so a linked node
    // shared by many paths is not worked out again for each path.
    return pNode::IsImplemented(runtime) && (mValue.node == nullptr || AskImplemented(mValue.node, runtime));
}

bool pValueNode::IsReadable(cRuntime* runtime)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return false;
    return pNode::IsReadable(runtime) && (mValue.node == nullptr || mValue.node->IsReadable(runtime));
}

bool pValueNode::IsWritable(cRuntime* runtime)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return false;
    return pNode::IsWritable(runtime) && (mValue.node == nullptr || mValue.node->IsWritable(runtime));
}

uint32_t pValueNode::GetAccessMode()
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return 0;
    uint32_t own = pNode::GetAccessMode();
    // Only bits set in both masks survive: an own mode of 3 over a linked mode of 1 gives 1.
    return mValue.node != nullptr ? own & mValue.node->GetAccessMode() : own;
}

bool pValueNode::IsNoCache()
{
    cDepthGuard guard;
    // Too deep a chain counts as uncached, the same answer AskNoCache falls back to for a loop.
    if (guard.Exceeded())
        return true;
    // A linked node's answer replaces the own one and is not combined with it; pNode::IsNoCache
    // counts only for a constant value.
    return mValue.node != nullptr ? AskNoCache(mValue.node) : pNode::IsNoCache();
}

bool pValueNode::IsWriteAround()
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return false;
    return mValue.node != nullptr ? mValue.node->IsWriteAround() : pNode::IsWriteAround();
}

bool pValueNode::HasInvalidator()
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return false;
    return pNode::HasInvalidator() || (mValue.node != nullptr && AskInvalidator(mValue.node));
}

uint64_t pValueNode::GetPollingTime()
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return 0;
    uint64_t own = pNode::GetPollingTime();
    // An own polling time wins even over a shorter linked one: own 500 over linked 100 gives 500,
    // while own 0 gives 100.
    return own != 0 || mValue.node == nullptr ? own : AskPollingTime(mValue.node);
}

void pValueNode::SetReferenced(bool flag)
{
    // The flag travels on to the linked node only when MarkReferenced answers true.
    if (MarkReferenced(flag))
        MarkLinked(mValue.node, flag);
}

void pValueNode::CollectionSources(bool affected, llk::cObjectList** own, pNode** shared)
{
    // The base call comes first because shared is set afterwards, to null when the value is a
    // constant.
    pNode::CollectionSources(affected, own, shared);
    *shared = mValue.node;
}

} // namespace gik
