// gik::cBoolNode (Boolean) and gik::cCommandNode (Command): nodes that map true/false or the
// running of a command onto the integer behind their value link.
#pragma once

#include "GikValueNode.h"

namespace gik {

class cBoolNode : public pValueNode
{
public:
    static cBoolNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cBoolNode() override;

    uint32_t ClassCode() const override { return 0x10000210; }
    const char* ClassName() const override { return "cBoolNode"; }
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t Finalize(cRuntime* runtime) override;
    // A new bool: true when the value equals the on-value.
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // Writes the on-value or the off-value.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override
    {
        return kNoSuchOperation;
    }

private:
    tNodeLink mOnValue = {};
    tNodeLink mOffValue = {};
};

class cCommandNode : public pValueNode
{
public:
    static cCommandNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cCommandNode() override;

    uint32_t ClassCode() const override { return 0x10000211; }
    const char* ClassName() const override { return "cCommandNode"; }
    // CommandValue or pCommandValue is required (102).
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t Finalize(cRuntime* runtime) override;
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override { return kNotAccessible; }
    // Writes the command value; the given value is ignored.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override
    {
        return kNoSuchOperation;
    }

    uint32_t Execute(cRuntime* runtime) { return SetValue(runtime, nullptr, nullptr); }
    // done: the value no longer equals the command value. The value is read from the device,
    // past any cached copy. 106 when not readable, 7 without command value.
    uint32_t IsDone(cRuntime* runtime, bool* done);

private:
    tNodeLink mCommandValue = {};
};

} // namespace gik
