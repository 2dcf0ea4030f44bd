// gik::cStringNode: the String element; a constant text or the text of the node of pValue.
#pragma once

#include "GikValueNode.h"

namespace gik {

class cStringNode : public pValueNode
{
public:
    static cStringNode* New(cRuntime* runtime, TiXmlElement* element);

    uint32_t ClassCode() const override { return 0x10000213; }
    const char* ClassName() const override { return "cStringNode"; }
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t Finalize(cRuntime* runtime) override;
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // Writes the value as given (no type check) and tells the dependents.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override
    {
        return kNoSuchOperation;
    }
};

} // namespace gik
