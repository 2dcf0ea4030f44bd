// gik::pValueNode: the base of every node that keeps a value link (Integer, Float, String,
// Boolean, Command, Enumeration, converters). With a linked value node the node's access,
// caching, polling and collection answers combine its own with those of that node; with a
// constant value only its own count. Checks are evaluated from the left: the linked node is
// not asked when the own answer is already false.
//
// Also the loader of a constant/pointer link pair shared by all node kinds.
#pragma once

#include "GikNode.h"

#include <cstdint>

namespace gik {

// How the constant form of a link pair reads.
enum class eConstant { Int64, UInt64, Double, Text, Number };

// Reads the pair constTag/pointerTag of the element into the link: the constant (which wins
// when both are present) read as kind, or the node named by the pointer element. found (when
// given) tells whether either element was present; nothing is changed when neither is. 104 when
// the constant does not read, 2 out of memory.
uint32_t LoadLinkPair(pNode* node, cRuntime* runtime, TiXmlElement* element, tNodeLink* link,
                      const char* constTag, const char* pointerTag, eConstant kind, bool* found);
// A constant of the kind made from a text; null when it does not read (or memory runs out).
cValue* ReadConstant(const char* text, eConstant kind);

class pValueNode : public pNode
{
public:
    ~pValueNode() override;

    pNode* GetTerminal() override;
    bool IsImplemented(cRuntime* runtime) override;
    bool IsReadable(cRuntime* runtime) override;
    bool IsWritable(cRuntime* runtime) override;
    uint32_t GetAccessMode() override;
    bool IsNoCache() override;
    bool IsWriteAround() override;
    bool HasInvalidator() override;
    uint64_t GetPollingTime() override;
    void SetReferenced(bool flag) override;

    // The node named by the value link once resolved, else null (constant value).
    pNode* LinkedNode() const { return mValue.node; }

protected:
    // The value node's collections follow the node's own.
    void CollectionSources(bool affected, llk::cObjectList** own, pNode** shared) override;

    tNodeLink mValue = {};
};

} // namespace gik
