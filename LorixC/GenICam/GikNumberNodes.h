// gik::cIntegerNode and gik::cFloatNode: the Integer and Float elements. The value is a constant
// or forwarded to the node of pValue; writes are checked against the range (and, for integers,
// the increment grid) before they reach it.
#pragma once

#include "GikValueNode.h"

namespace gik {

// Values closer than this to a float bound count as the bound.
constexpr double kFloatTolerance = 1.11e-16;

class pNumberNode : public pValueNode
{
public:
    ~pNumberNode() override;

    uint32_t Finalize(cRuntime* runtime) override;
    // 106 when not readable; the value as the constant or linked node gives it.
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // Own bounds first, the linked node's where the own are empty.
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override;
    // Null and 0 without an increment.
    uint32_t GetIncrement(cRuntime* runtime, cValue** increment) override;

protected:
    // Reads value, maximum, minimum and increment; a constant increment of 0 is left out (no step).
    uint32_t LoadNumber(cRuntime* runtime, TiXmlElement* element, bool floating);
    // Writes the value through the link and tells the dependents (requester skipped).
    uint32_t WriteAndPropagate(cRuntime* runtime, cValue* value, pNode* requester);

    tNodeLink mMinimum = {};
    tNodeLink mMaximum = {};
    tNodeLink mIncrement = {};
};

class cIntegerNode : public pNumberNode
{
public:
    static cIntegerNode* New(cRuntime* runtime, TiXmlElement* element);

    uint32_t ClassCode() const override { return 0x1000020E; }
    const char* ClassName() const override { return "cIntegerNode"; }
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    // 15 outside the range or off the increment grid (also for an increment node reading 0 or
    // less); nothing is then written.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
};

class cFloatNode : public pNumberNode
{
public:
    static cFloatNode* New(cRuntime* runtime, TiXmlElement* element);

    uint32_t ClassCode() const override { return 0x1000020F; }
    const char* ClassName() const override { return "cFloatNode"; }
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    // A value outside the range by less than kFloatTolerance writes the bound; further out 15.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
};

// Chooses what a float write stores: the value itself inside [minimum, maximum] (or NaN), the
// bound it lies within kFloatTolerance of, else null (out of range). Null bounds do not limit.
cValue* ClampFloat(cValue* value, cValue* minimum, cValue* maximum);

} // namespace gik
