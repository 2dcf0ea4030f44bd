// Formula nodes: gik::cSwissKnifeNode (SwissKnife, IntSwissKnife), a read-only value computed by
// one formula over named variables, and gik::cConverterNode (Converter, IntConverter), a two-way
// mapping between the user's value and the node of pValue (FormulaFrom sees it as TO,
// FormulaTo sees the user's value as FROM).
//
// The Int kinds compute in integers (a double result is truncated toward zero), the others in
// doubles (every variable and result becomes a double). Cached value and bounds are dropped by
// every change of a node the formula reads.
#pragma once

#include "GikValueNode.h"

#include <vector>

namespace gik {

class cVariables;
class pExpression;

struct tFormulaVariable
{
    llk::cString* name; // interned, retained
    tNodeLink link;     // a constant (Variable) or a node (pVariable)
};

// The variables of a formula node and the set they are evaluated in.
class cFormulaInputs
{
public:
    enum class eRead { Value, Minimum, Maximum };

    ~cFormulaInputs();
    // All Variable children, then all pVariable children; room for extra more names in the set.
    uint32_t Load(pNode* owner, cRuntime* runtime, TiXmlElement* element, uint32_t extra);
    uint32_t Resolve(pNode* owner, cRuntime* runtime);
    // Reads every variable (its value, or the bound of its node's range) into the set. A
    // constant variable gives its value as either bound.
    uint32_t Fill(pNode* owner, cRuntime* runtime, bool floating, eRead what);
    // A value of the node's number kind (retained, the caller owns it); null out of memory.
    static cValue* ToKind(const cValue* value, bool floating);
    cVariables* Set() const { return mSet; }
    bool AnyNoCache() const;
    bool AllImplemented(cRuntime* runtime) const;
    bool AnyInvalidator() const;
    uint64_t SmallestPollingTime() const;
    void Mark(bool flag) const;

private:
    std::vector<tFormulaVariable> mVariables;
    cVariables* mSet = nullptr;
};

// A formula node's cached value and bounds (retained, owned).
struct tFormulaCache
{
    cValue* value = nullptr;
    cValue* minimum = nullptr;
    cValue* maximum = nullptr;
    void Drop();
    // Hands out the cached value when the node and the runtime allow caching (true); otherwise
    // drops it.
    bool Take(pNode* node, cRuntime* runtime, cValue** out);
};

class cSwissKnifeNode : public pNode
{
public:
    static cSwissKnifeNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cSwissKnifeNode() override;

    uint32_t ClassCode() const override { return 0x10000215; }
    const char* ClassName() const override { return "cSwissKnifeNode"; }
    // True for SwissKnife, false for IntSwissKnife.
    bool IsFloating() const { return mFloating; }
    // 2 when the formula does not parse; 104 for a variable constant that is no number.
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t Finalize(cRuntime* runtime) override;
    // 7 when a variable cannot be read or the formula gives no number.
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override { return kNotAccessible; }
    // The formula over the variables' minima and maxima; the bounds are swapped when reversed.
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override;
    bool IsWritable(cRuntime* runtime) override { return false; }
    bool IsWriteAround() override { return false; }
    uint32_t GetAccessMode() override { return pNode::GetAccessMode() & kFlagRead; }
    bool IsNoCache() override { return mInputs.AnyNoCache(); }
    bool IsImplemented(cRuntime* runtime) override;
    bool HasInvalidator() override { return pNode::HasInvalidator() || mInputs.AnyInvalidator(); }
    uint64_t GetPollingTime() override;
    void SetReferenced(bool flag) override;
    void OnNotify(cRuntime* runtime, cNotification* notification) override;

protected:
    // A formula's collections are empty.
    void CollectionSources(bool affected, llk::cObjectList** own, pNode** shared) override
    {
        *own = nullptr;
        *shared = nullptr;
    }

private:
    pExpression* mFormula = nullptr;
    cFormulaInputs mInputs;
    tFormulaCache mCache;
    bool mFloating = false;
};

class cConverterNode : public pValueNode
{
public:
    static cConverterNode* New(cRuntime* runtime, TiXmlElement* element);
    ~cConverterNode() override;

    uint32_t ClassCode() const override { return 0x10000214; }
    const char* ClassName() const override { return "cConverterNode"; }
    // True for Converter, false for IntConverter.
    bool IsFloating() const { return mFloating; }
    uint32_t Load(cRuntime* runtime, TiXmlElement* element) override;
    uint32_t Finalize(cRuntime* runtime) override;
    // FormulaFrom over the pValue node's value; 7 when it gives no number (or is missing).
    uint32_t GetValue(cRuntime* runtime, cValue** value, pNode* requester) override;
    // FormulaTo over the given value (checked against the range when no node asks); 7 when it
    // gives no number (or is missing), 5 without pValue.
    uint32_t SetValue(cRuntime* runtime, cValue* value, pNode* requester) override;
    uint32_t GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum) override;
    bool IsNoCache() override;
    uint64_t GetPollingTime() override;
    void SetReferenced(bool flag) override;
    void OnNotify(cRuntime* runtime, cNotification* notification) override;

private:
    // Fills the variables and evaluates the formula with one extra variable; the result in the
    // node's number kind (owned), or null.
    cValue* Evaluate(cRuntime* runtime, const pExpression* formula, const char* name, cValue* value,
                     uint32_t* result);

    pExpression* mFormulaFrom = nullptr;
    pExpression* mFormulaTo = nullptr;
    cFormulaInputs mInputs;
    tFormulaCache mCache;
    bool mFloating = false;
};

} // namespace gik
