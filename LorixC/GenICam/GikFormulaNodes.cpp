/*
 * Computes node values from formula texts over named variables, one way for read-only nodes and
 * both ways for converters. Load reads constants, link names and formulas from the XML, and
 * Finalize turns the names into nodes, so it has to run before the first read. A read tries the
 * cache, fills the node's variable set through the links, evaluates the tree and converts the
 * result to the node's number kind. That one set is refilled for each evaluation, so nothing may
 * rely on its contents afterwards. Change notifications empty the cache, and depth guards end
 * recursion between nodes that refer to each other.
 */
#include "GikFormulaNodes.h"

#include "GikDepthGuard.h"
#include "GikExpression.h"
#include "GikNotification.h"
#include "GikNumberNodes.h"
#include "GikRuntime.h"
#include "GikValue.h"
#include "GikVariables.h"
#include "GikWalk.h"
#include "GikXml.h"

#include <cfloat>
#include <limits>
#include <llk/String.h>
#include <string_view>
#include <tinyxml.h>

namespace gik {

namespace {

// A Variable constant: a float text as a double, anything else as a signed integer.
cValue* ReadVariableConstant(const char* text)
{
    // The text decides the type, not the node: a float text gives a double even under an Int kind,
    // and Fill then puts it into the set as a double. A null text takes the integer path.
    if (text != nullptr && llk::cString::IsFloat(text))
        return ReadConstant(text, eConstant::Double);
    return ReadConstant(text, eConstant::Int64);
}

// The parsed formula of a child element; absent or empty: null and 0; 2 when it does not parse.
uint32_t LoadFormula(cRuntime* runtime, TiXmlElement* element, const char* tag, pExpression** formula)
{
    *formula = nullptr;
    TiXmlElement* child = element->FirstChildElement(tag);
    const char* text = child != nullptr ? XmlElementText(child) : nullptr;
    // A missing formula is no load error. The node is created, and reading it later gives
    // kNoResult.
    if (text == nullptr || *text == '\0')
        return kOK;
    *formula = runtime->GetFormula(text);
    // The tree belongs to the runtime's formula cache and is not released by the nodes here. A
    // null tree is reported as kNoMemory whatever the cause.
    return *formula != nullptr ? kOK : kNoMemory;
}

bool Below(const cValue* a, const cValue* b, bool floating)
{
    // Integers are compared as integers because a double holds them exactly only up to 2^53; two
    // large neighbouring bounds could otherwise look equal.
    return floating ? a->GetFloat() < b->GetFloat() : a->GetInt64() < b->GetInt64();
}

// Hands out both bounds in ascending order and keeps them.
void KeepBounds(tFormulaCache* cache, cValue* first, cValue* second, bool floating, cValue** minimum,
                cValue** maximum)
{
    // A falling formula gives its bounds in reverse: 10 - TO over 0 to 4 yields 10 and 6, which
    // are kept as 6 and 10.
    if (Below(second, first, floating))
        std::swap(first, second);
    // The cache takes over the caller's references to both bounds. The pointers handed out are
    // borrowed from it and are good only until the bounds are dropped or replaced.
    ReleaseSlot(cache->minimum);
    ReleaseSlot(cache->maximum);
    cache->minimum = first;
    cache->maximum = second;
    *minimum = first;
    *maximum = second;
}

} // namespace

cFormulaInputs::~cFormulaInputs()
{
    // This also runs after a Load that stopped halfway, when later entries still have a null name
    // and an unset link.
    for (tFormulaVariable& variable : mVariables) {
        ReleaseSlot(variable.name);
        pNode::ReleaseLink(&variable.link);
    }
    ReleaseSlot(mSet);
}

uint32_t cFormulaInputs::Load(pNode* owner, cRuntime* runtime, TiXmlElement* element, uint32_t extra)
{
    const uint32_t constants = XmlCountChildElements(element, "Variable");
    const uint32_t pointers = XmlCountChildElements(element, "pVariable");
    // With nothing to hold, mSet stays null. cSwissKnifeNode therefore tests Set() before filling,
    // while cConverterNode asks for two extra names and has a set whenever its Load succeeded.
    if (constants + pointers + extra == 0)
        return kOK;
    if ((mSet = Retained(cVariables::New(constants + pointers + extra))) == nullptr)
        return kNoMemory;
    mVariables.assign(constants + pointers, tFormulaVariable{});
    // Each variable element is the next sibling of its kind after the one before.
    TiXmlElement* child = nullptr;
    for (uint32_t i = 0; i < constants + pointers; ++i) {
        const bool constant = i < constants;
        // The search starts afresh at the first element of each kind. With two Variable and one
        // pVariable, index 0 finds the first Variable, 1 its next sibling, and 2 starts again at
        // the first pVariable.
        child = i == 0 || i == constants ? element->FirstChildElement(constant ? "Variable" : "pVariable")
                                         : child->NextSiblingElement(constant ? "Variable" : "pVariable");
        tFormulaVariable& variable = mVariables[i];
        if ((variable.name = runtime->Intern(child->Attribute("Name"), true)) == nullptr)
            return kNoMemory;
        const char* text = XmlElementText(child);
        if (!constant) {
            // Just the name is stored here, since the node it refers to may not be loaded yet;
            // Resolve looks it up later.
            uint32_t result = owner->SetLinkName(&variable.link, runtime, text != nullptr ? text : "");
            if (result != kOK)
                return result;
            continue;
        }
        cValue* value = ReadVariableConstant(text);
        if (value == nullptr)
            return kBadConstant;
        uint32_t result = owner->SetLinkValue(&variable.link, value);
        if (result != kOK)
            return result;
    }
    return kOK;
}

// Has to run after the nodes are loaded and before any reading: until then link.node is null, and
// Fill and the queries below take such a variable for a constant.
uint32_t cFormulaInputs::Resolve(pNode* owner, cRuntime* runtime)
{
    for (tFormulaVariable& variable : mVariables) {
        uint32_t result = owner->ResolveLink(&variable.link, runtime, true);
        if (result != kOK)
            return result;
    }
    return kOK;
}

// Each branch returns an object separate from the argument, so the result can be cached while the
// variable or tree node it came from changes or goes away.
cValue* cFormulaInputs::ToKind(const cValue* value, bool floating)
{
    if (floating)
        return Retained(cValue::NewFloat(value->GetFloat()));
    if (value->Type() == cValue::kFloat)
        return Retained(cValue::NewInt64(value->GetInt64()));
    // Types other than double are copied as they are, so an unsigned result stays unsigned in an
    // Int kind.
    return value->Copy();
}

// Stops at the first variable that fails, leaving a mix of new and old values in the set; callers
// must not evaluate after an error.
uint32_t cFormulaInputs::Fill(pNode* owner, cRuntime* runtime, bool floating, eRead what)
{
    for (tFormulaVariable& variable : mVariables) {
        cValue* value = nullptr;
        uint32_t result;
        if (what == eRead::Value || variable.link.node == nullptr) {
            result = owner->ReadLink(owner, &variable.link, runtime, &value);
        } else {
            cValue* minimum = nullptr;
            cValue* maximum = nullptr;
            // A variable whose node has no range makes the whole fill fail, and with it the range
            // of the formula node.
            result = variable.link.node->GetRange(runtime, &minimum, &maximum);
            value = what == eRead::Minimum ? minimum : maximum;
        }
        if (result != kOK)
            return result;
        if (value == nullptr)
            return kNoResult;
        // For the floating kinds an integer 7 enters the set as 7.0. The Int kinds take the value
        // unchanged, and ToKind truncates just the final result.
        if (floating && value->Type() != cValue::kFloat &&
            (value = cValue::NewFloat(value->GetFloat())) == nullptr)
            return kNoMemory;
        if ((result = mSet->Set(variable.name->Text(), value)) != kOK)
            return result;
    }
    return kOK;
}

bool cFormulaInputs::AnyNoCache() const
{
    // Variables can lead back to the asking node, so each of these queries carries a guard. Past
    // the limit the answer is the cautious one, here that nothing may be cached.
    cDepthGuard guard;
    if (guard.Exceeded())
        return true;
    for (const tFormulaVariable& variable : mVariables) {
        if (variable.link.node != nullptr && AskNoCache(variable.link.node))
            return true;
    }
    return false;
}

bool cFormulaInputs::AllImplemented(cRuntime* runtime) const
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return false;
    for (const tFormulaVariable& variable : mVariables) {
        if (variable.link.node != nullptr && !AskImplemented(variable.link.node, runtime))
            return false;
    }
    return true;
}

bool cFormulaInputs::AnyInvalidator() const
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return false;
    for (const tFormulaVariable& variable : mVariables) {
        if (variable.link.node != nullptr && AskInvalidator(variable.link.node))
            return true;
    }
    return false;
}

uint64_t cFormulaInputs::SmallestPollingTime() const
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return 0;
    // Zero stands for no polling and must not win the comparison: times of 0, 500 and 200 give
    // 200.
    uint64_t smallest = 0;
    for (const tFormulaVariable& variable : mVariables) {
        uint64_t time = variable.link.node != nullptr ? AskPollingTime(variable.link.node) : 0;
        if (time != 0 && (smallest == 0 || time < smallest))
            smallest = time;
    }
    return smallest;
}

void cFormulaInputs::Mark(bool flag) const
{
    for (const tFormulaVariable& variable : mVariables)
        pNode::MarkLinked(variable.link.node, flag);
}

// A null slot means not cached to Take and to both GetRange methods, so value and bounds are
// computed anew after this.
void tFormulaCache::Drop()
{
    ReleaseSlot(value);
    ReleaseSlot(minimum);
    ReleaseSlot(maximum);
}

bool tFormulaCache::Take(pNode* node, cRuntime* runtime, cValue** out)
{
    if (value == nullptr)
        return false;
    // The node's and the runtime's caching settings are asked on each read and govern the value
    // alone; cached bounds stay until a change drops them. The value handed out remains owned by
    // the cache.
    if (!node->IsNoCache() && runtime->IsCachingEnabled()) {
        *out = value;
        return true;
    }
    ReleaseSlot(value);
    return false;
}

cSwissKnifeNode* cSwissKnifeNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cSwissKnifeNode* node = new cSwissKnifeNode;
    return FinishNew(node, node->Load(runtime, element));
}

cSwissKnifeNode::~cSwissKnifeNode()
{
    mCache.Drop();
}

uint32_t cSwissKnifeNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = pNode::Load(runtime, element);
    if (result != kOK)
        return result;
    // The exact tag sets the number kind, so IntSwissKnife leaves this false.
    mFloating = std::string_view(element->Value()) == "SwissKnife";
    if ((result = mInputs.Load(this, runtime, element, 0)) != kOK)
        return result;
    return LoadFormula(runtime, element, "Formula", &mFormula);
}

uint32_t cSwissKnifeNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    return result == kOK ? mInputs.Resolve(this, runtime) : result;
}

// A formula is of no use without its inputs, so one variable node that is not implemented hides
// this node as well.
bool cSwissKnifeNode::IsImplemented(cRuntime* runtime)
{
    return pNode::IsImplemented(runtime) && mInputs.AllImplemented(runtime);
}

uint64_t cSwissKnifeNode::GetPollingTime()
{
    uint64_t own = pNode::GetPollingTime();
    // The node's own time wins. Without one, the fastest variable sets the pace: variables polled
    // at 1000 and 250 give 250.
    return own != 0 ? own : mInputs.SmallestPollingTime();
}

void cSwissKnifeNode::SetReferenced(bool flag)
{
    MarkReferenced(flag);
}

void cSwissKnifeNode::OnNotify(cRuntime* runtime, cNotification* notification)
{
    if (notification->GetKind() == cNotification::kChange)
        mCache.Drop();
}

uint32_t cSwissKnifeNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    // The circle check in cRuntime::Finalize follows value links, not pVariable links, so a
    // formula that reads itself through its variables is stopped here.
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    // Tested before the cache, so a cached value is not handed out while the node is unreadable.
    if (!IsReadable(runtime))
        return kNotAccessible;
    if (mCache.Take(this, runtime, value))
        return kOK;
    if (mFormula == nullptr || (mInputs.Set() != nullptr &&
                                mInputs.Fill(this, runtime, mFloating, cFormulaInputs::eRead::Value) != kOK))
        return kNoResult;
    cValue* result = mFormula->Evaluate(mInputs.Set());
    if (result == nullptr || !result->HasNumber())
        return kNoResult;
    // Stored even when caching is off, because the cache is what keeps the returned object alive;
    // the next Take then drops it.
    if ((mCache.value = cFormulaInputs::ToKind(result, mFloating)) == nullptr)
        return kNoMemory;
    *value = mCache.value;
    return kOK;
}

uint32_t cSwissKnifeNode::GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *minimum = nullptr;
    *maximum = nullptr;
    if (mCache.minimum != nullptr && mCache.maximum != nullptr) {
        *minimum = mCache.minimum;
        *maximum = mCache.maximum;
        return kOK;
    }
    if (mFormula == nullptr)
        return kNoResult;
    cValue* bounds[2] = {};
    // The formula is evaluated at two points, once with all variables at their minimum and once
    // with all at their maximum. For 100 - X with X from 0 to 10 this gives 100 and 90, which
    // KeepBounds turns round.
    const cFormulaInputs::eRead passes[2] = {cFormulaInputs::eRead::Minimum, cFormulaInputs::eRead::Maximum};
    for (int i = 0; i < 2; ++i) {
        if (mInputs.Set() != nullptr && mInputs.Fill(this, runtime, mFloating, passes[i]) != kOK)
            break;
        cValue* result = mFormula->Evaluate(mInputs.Set());
        if (result == nullptr || !result->HasNumber() ||
            (bounds[i] = cFormulaInputs::ToKind(result, mFloating)) == nullptr)
            break;
    }
    // After a break one bound may exist without the other; it is released here, as bounds are
    // cached only in pairs.
    if (bounds[0] == nullptr || bounds[1] == nullptr) {
        ReleaseSlot(bounds[0]);
        ReleaseSlot(bounds[1]);
        return kNoResult;
    }
    KeepBounds(&mCache, bounds[0], bounds[1], mFloating, minimum, maximum);
    return kOK;
}

cConverterNode* cConverterNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cConverterNode* node = new cConverterNode;
    return FinishNew(node, node->Load(runtime, element));
}

cConverterNode::~cConverterNode()
{
    mCache.Drop();
}

uint32_t cConverterNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    uint32_t result = pNode::Load(runtime, element);
    // The two extra names are TO and FROM, which Evaluate puts into the same set as the variables.
    if (result == kOK)
        result = mInputs.Load(this, runtime, element, 2);
    if (result != kOK)
        return result;
    mFloating = std::string_view(element->Value()) == "Converter";
    if ((result = LoadFormula(runtime, element, "FormulaFrom", &mFormulaFrom)) != kOK ||
        (result = LoadFormula(runtime, element, "FormulaTo", &mFormulaTo)) != kOK)
        return result;
    if (TiXmlElement* value = element->FirstChildElement("pValue")) {
        const char* text = XmlElementText(value);
        result = SetLinkName(&mValue, runtime, text != nullptr ? text : "");
    }
    return result;
}

uint32_t cConverterNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    if (result == kOK)
        result = ResolveLink(&mValue, runtime, true);
    return result == kOK ? mInputs.Resolve(this, runtime) : result;
}

bool cConverterNode::IsNoCache()
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return true;
    if (mValue.node == nullptr)
        return pNode::IsNoCache();
    // The result depends on the pValue node and on the variables alike, so one source that forbids
    // caching is enough.
    return AskNoCache(mValue.node) || mInputs.AnyNoCache();
}

uint64_t cConverterNode::GetPollingTime()
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return 0;
    uint64_t own = pNode::GetPollingTime();
    // The order is own time, then the pValue node, then the variables. Without a pValue node the
    // variables are not asked.
    if (own != 0 || mValue.node == nullptr)
        return own;
    uint64_t linked = AskPollingTime(mValue.node);
    return linked != 0 ? linked : mInputs.SmallestPollingTime();
}

void cConverterNode::SetReferenced(bool flag)
{
    pValueNode::SetReferenced(flag);
}

void cConverterNode::OnNotify(cRuntime* runtime, cNotification* notification)
{
    if (notification->GetKind() == cNotification::kChange)
        mCache.Drop();
}

cValue* cConverterNode::Evaluate(cRuntime* runtime, const pExpression* formula, const char* name,
                                 cValue* value, uint32_t* result)
{
    *result = kNoResult;
    if (formula == nullptr)
        return nullptr;
    // The variables go in first and the input last, under TO or FROM. Set() is not null here
    // because Load reserved room for both names.
    if ((*result = mInputs.Fill(this, runtime, mFloating, cFormulaInputs::eRead::Value)) != kOK)
        return nullptr;
    cValue* input = cFormulaInputs::ToKind(value, mFloating);
    *result = input != nullptr ? mInputs.Set()->Set(name, input) : kNoMemory;
    // The set has to hold its own reference from here on, since the formula reads the input after
    // this one is given up.
    ReleaseSlot(input);
    if (*result != kOK)
        return nullptr;
    cValue* output = formula->Evaluate(mInputs.Set());
    if (output == nullptr || !output->HasNumber()) {
        *result = kNoResult;
        return nullptr;
    }
    cValue* kind = cFormulaInputs::ToKind(output, mFloating);
    *result = kind != nullptr ? kOK : kNoMemory;
    return kind;
}

uint32_t cConverterNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    if (!IsReadable(runtime))
        return kNotAccessible;
    if (mCache.Take(this, runtime, value))
        return kOK;
    cValue* source = nullptr;
    uint32_t result = ReadLink(this, &mValue, runtime, &source);
    if (result != kOK)
        return result;
    if (source == nullptr)
        return kNoResult;
    cValue* converted = Evaluate(runtime, mFormulaFrom, "TO", source, &result);
    if (converted == nullptr)
        return result;
    // Evaluate already returned an owned object, so the cache takes it over without retaining it
    // again.
    mCache.value = converted;
    *value = converted;
    return kOK;
}

uint32_t cConverterNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    if (value == nullptr)
        return kEmptyLink;
    // The caller's value may be another node's own object: work on a copy of our kind.
    cValue* wanted = cFormulaInputs::ToKind(value, mFloating);
    if (wanted == nullptr)
        return kNoMemory;
    // From here the autorelease pool owns the copy, so the early returns below need no release.
    wanted->Autorelease();
    // A null requester means the write comes from outside the node map. Writes passed on by
    // another node skip the range check.
    if (requester == nullptr) {
        cValue* minimum = nullptr;
        cValue* maximum = nullptr;
        uint32_t result = GetRange(runtime, &minimum, &maximum);
        if (result != kOK)
            return result;
        if (mFloating) {
            // Doubles go through ClampFloat, which may replace the value or refuse it with null;
            // integers outside the bounds are refused outright, such as 101 for a range of 0 to
            // 100.
            if ((wanted = ClampFloat(wanted, minimum, maximum)) == nullptr)
                return kOutOfRange;
        } else if (wanted->GetInt64() < minimum->GetInt64() || wanted->GetInt64() > maximum->GetInt64()) {
            return kOutOfRange;
        }
    }
    uint32_t result = kOK;
    cValue* target = Evaluate(runtime, mFormulaTo, "FROM", wanted, &result);
    if (target == nullptr)
        return result;
    target->Autorelease();
    if ((result = WriteLink(this, &mValue, runtime, target)) != kOK)
        return result;
    // The cache is set after the write succeeded, since a change notice arriving during the write
    // would drop it in OnNotify. It holds the user's number, not the converted one: with FormulaTo
    // as FROM * 4, writing 5 sends 20 to pValue and caches 5.
    AssignSlot(mCache.value, wanted);
    runtime->Propagate(cNotification::kChange, mCache.value, requester, this);
    // Released only after Propagate, which still needs the value. The next read then goes back to
    // the source.
    if (IsWriteAround())
        ReleaseSlot(mCache.value);
    return kOK;
}

uint32_t cConverterNode::GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *minimum = nullptr;
    *maximum = nullptr;
    if (mCache.minimum != nullptr && mCache.maximum != nullptr) {
        *minimum = mCache.minimum;
        *maximum = mCache.maximum;
        return kOK;
    }
    cValue* low = nullptr;
    cValue* high = nullptr;
    uint32_t result = kOK;
    if (mValue.node != nullptr) {
        // A source without a range (a string, a Boolean) leaves the converter without one.
        if (mValue.node->GetRange(runtime, &low, &high) != kOK)
            return kNoResult;
    } else if (mFloating) {
        // Without pValue the whole span of the number kind goes through FormulaFrom. The lower end
        // is -DBL_MAX, as DBL_MIN is the smallest positive normal double.
        low = cValue::NewFloat(-DBL_MAX);
        high = cValue::NewFloat(DBL_MAX);
    } else {
        low = cValue::NewInt64(std::numeric_limits<int64_t>::min());
        high = cValue::NewInt64(std::numeric_limits<int64_t>::max());
    }
    if (low == nullptr || high == nullptr)
        return kNoResult;
    // The user's range is the source's range seen through FormulaFrom: a source of 0 to 255 with
    // TO - 100 gives -100 to 155.
    cValue* first = Evaluate(runtime, mFormulaFrom, "TO", low, &result);
    cValue* second = first != nullptr ? Evaluate(runtime, mFormulaFrom, "TO", high, &result) : nullptr;
    if (first == nullptr || second == nullptr) {
        // The second bound is computed only after the first succeeded, so the first is the one
        // object that can be left over.
        ReleaseSlot(first);
        return kNoResult;
    }
    KeepBounds(&mCache, first, second, mFloating, minimum, maximum);
    return kOK;
}

} // namespace gik
