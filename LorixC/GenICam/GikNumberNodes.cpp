/*
 * Implements number nodes whose value, bounds and step are each a link to a constant or to another
 * node. Load fills the links, Finalize turns the names among them into nodes, and only then can
 * reads and writes follow them. A write passes the depth guard, the access check and the range
 * check before it goes through the value link, and dependents are told last. Integer and float
 * nodes share all of this except how they judge a new value: integers must also lie on the step
 * grid, floats may be moved onto a bound.
 */
#include "GikNumberNodes.h"

#include "GikDepthGuard.h"
#include "GikRuntime.h"
#include "GikValue.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>

namespace gik {

// Releases just the links this class declares; mValue is inherited and is not touched here.
pNumberNode::~pNumberNode()
{
    ReleaseLink(&mMinimum);
    ReleaseLink(&mMaximum);
    ReleaseLink(&mIncrement);
}

// The value link has to be loaded first, because whether it names a node decides what happens to
// missing bounds. An element with no value and no bounds becomes the constant 0 with the full
// range of its type. One with pValue and only Max keeps an empty minimum, which GetRange later
// fills from the linked node.
uint32_t pNumberNode::LoadNumber(cRuntime* runtime, TiXmlElement* element, bool floating)
{
    uint32_t result = pNode::Load(runtime, element);
    if (result != kOK)
        return result;
    const eConstant kind = floating ? eConstant::Double : eConstant::Int64;
    bool found = false;
    if ((result = LoadLinkPair(this, runtime, element, &mValue, "Value", "pValue", kind, &found)) != kOK)
        return result;
    if (!found)
        result = SetLinkValue(&mValue, floating ? cValue::NewFloat(0.0) : cValue::NewInt64(0));
    if (result != kOK)
        return result;
    // A value held by another node takes that node's bounds where the element gives none.
    const bool constant = mValue.name == nullptr;
    if ((result = LoadLinkPair(this, runtime, element, &mMaximum, "Max", "pMax", kind, &found)) != kOK)
        return result;
    if (!found && constant)
        result = SetLinkValue(&mMaximum, floating ? cValue::NewFloat(DBL_MAX)
                                                  : cValue::NewInt64(std::numeric_limits<int64_t>::max()));
    if (result != kOK)
        return result;
    if ((result = LoadLinkPair(this, runtime, element, &mMinimum, "Min", "pMin", kind, &found)) != kOK)
        return result;
    if (!found && constant)
        result = SetLinkValue(&mMinimum, floating ? cValue::NewFloat(-DBL_MAX)
                                                  : cValue::NewInt64(std::numeric_limits<int64_t>::min()));
    if (result != kOK)
        return result;
    if ((result = LoadLinkPair(this, runtime, element, &mIncrement, "Inc", "pInc", kind, &found)) != kOK)
        return result;
    // A step of 0 (or no number) makes no grid: the node loads as one without a step rather than
    // costing the camera its whole description. A negative step is a step.
    if (mIncrement.constant != nullptr &&
        (floating ? !(mIncrement.constant->GetFloat() != 0.0) : mIncrement.constant->GetInt64() == 0))
        ReleaseLink(&mIncrement);
    return kOK;
}

// The base class goes first, and the first failure stops further resolving and is the code
// returned. Until this has run, a link given by name has no node, so GetRange would not see the
// linked node's bounds.
uint32_t pNumberNode::Finalize(cRuntime* runtime)
{
    uint32_t result = pNode::Finalize(runtime);
    for (tNodeLink* link : {&mValue, &mMinimum, &mMaximum, &mIncrement}) {
        if (result == kOK)
            result = ResolveLink(link, runtime, true);
    }
    return result;
}

uint32_t pNumberNode::GetValue(cRuntime* runtime, cValue** value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *value = nullptr;
    // The output is already null at this point, so an unreadable node hands back no stale value
    // along with the error.
    if (!IsReadable(runtime))
        return kNotAccessible;
    return ReadLink(requester, &mValue, runtime, value);
}

// An own bound replaces the linked one and does not narrow it: with an own maximum of 100 over a
// linked range of 0 to 255 the result is 0 to 100, and with an own maximum of 300 it is 0 to 300.
// The linked node may forward in turn, which is why the depth guard is needed.
uint32_t pNumberNode::GetRange(cRuntime* runtime, cValue** minimum, cValue** maximum)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    *minimum = nullptr;
    *maximum = nullptr;
    pNode* linked = mValue.node;
    const bool ownMinimum = mMinimum.node != nullptr || mMinimum.constant != nullptr;
    const bool ownMaximum = mMaximum.node != nullptr || mMaximum.constant != nullptr;
    // With both own bounds present the linked node is not asked, so a failure of its GetRange
    // cannot matter. Without a linked node, an empty bound comes back as null, meaning no limit.
    if (linked == nullptr || (ownMinimum && ownMaximum)) {
        uint32_t result = ReadLink(this, &mMinimum, runtime, minimum);
        return result == kOK ? ReadLink(this, &mMaximum, runtime, maximum) : result;
    }
    // Collected in locals so that a failure halfway leaves both outputs null, not one bound of a
    // pair.
    cValue* linkedMinimum = nullptr;
    cValue* linkedMaximum = nullptr;
    uint32_t result = linked->GetRange(runtime, &linkedMinimum, &linkedMaximum);
    if (result != kOK)
        return result;
    if (ownMinimum && (result = ReadLink(this, &mMinimum, runtime, &linkedMinimum)) != kOK)
        return result;
    if (ownMaximum && (result = ReadLink(this, &mMaximum, runtime, &linkedMaximum)) != kOK)
        return result;
    *minimum = linkedMinimum;
    *maximum = linkedMaximum;
    return kOK;
}

// Unlike GetRange, this does not fall back to the linked node: a step that only the linked node
// has is not reported here.
uint32_t pNumberNode::GetIncrement(cRuntime* runtime, cValue** increment)
{
    return ReadLink(this, &mIncrement, runtime, increment);
}

// The write comes first so that dependents told of the change can already read the new value, and
// a failed write notifies nobody. An error from Propagate is returned although the value has by
// then been written.
uint32_t pNumberNode::WriteAndPropagate(cRuntime* runtime, cValue* value, pNode* requester)
{
    uint32_t result = WriteLink(this, &mValue, runtime, value);
    if (result != kOK)
        return result;
    return runtime->Propagate(1, value, requester, this);
}

cIntegerNode* cIntegerNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cIntegerNode* node = new cIntegerNode;
    return FinishNew(node, node->Load(runtime, element));
}

uint32_t cIntegerNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    return LoadNumber(runtime, element, false);
}

// All checks run before WriteAndPropagate, so a refused value changes nothing and sends no
// notification. The value object itself is passed on, not the int64 taken from it for checking.
uint32_t cIntegerNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    if (value == nullptr)
        return kEmptyLink;
    const int64_t v = value->GetInt64();
    cValue* minimum = nullptr;
    cValue* maximum = nullptr;
    cValue* increment = nullptr;
    uint32_t result = GetRange(runtime, &minimum, &maximum);
    if (result == kOK)
        result = GetIncrement(runtime, &increment);
    if (result != kOK)
        return result;
    // An unsigned value above the signed range saturates in GetInt64 and must not pass as the
    // maximum.
    if (value->Type() == cValue::kUInt64 &&
        value->GetUInt64() > uint64_t(std::numeric_limits<int64_t>::max()))
        return kOutOfRange;
    // The minimum is also the origin of the step grid; without one, the grid starts at the lowest
    // int64.
    const int64_t low = minimum != nullptr ? minimum->GetInt64() : std::numeric_limits<int64_t>::min();
    if (v < low || (maximum != nullptr && v > maximum->GetInt64()))
        return kOutOfRange;
    if (increment != nullptr) {
        const int64_t step = increment->GetInt64();
        // A step node that reads 0 makes no grid a value could be on.
        if (step == 0)
            return kOutOfRange;
        // v >= low, so the distance fits an unsigned 64-bit number exactly; it is on the grid when
        // its remainder by the step is 0, whatever the step's sign.
        const uint64_t size = step < 0 ? 0 - uint64_t(step) : uint64_t(step);
        // With a minimum of -10 and a step of 4, the value 2 lies 12 away and passes, while 3 lies
        // 13 away, leaves 1 and is refused. Subtracting as unsigned avoids signed overflow when
        // the two lie far apart.
        if ((uint64_t(v) - uint64_t(low)) % size != 0)
            return kOutOfRange;
    }
    return WriteAndPropagate(runtime, value, requester);
}

cFloatNode* cFloatNode::New(cRuntime* runtime, TiXmlElement* element)
{
    cFloatNode* node = new cFloatNode;
    return FinishNew(node, node->Load(runtime, element));
}

uint32_t cFloatNode::Load(cRuntime* runtime, TiXmlElement* element)
{
    return LoadNumber(runtime, element, true);
}

// Returns one of its arguments and makes no new value, so ownership does not change. NaN fails
// both comparisons and is returned as it is. With a minimum of 0, -1e-16 gives the minimum itself,
// while -0.001 gives null.
cValue* ClampFloat(cValue* value, cValue* minimum, cValue* maximum)
{
    const double v = value->GetFloat();
    const bool below = minimum != nullptr && v < minimum->GetFloat();
    const bool above = maximum != nullptr && v > maximum->GetFloat();
    if (!below && !above)
        return value;
    if (minimum != nullptr && std::fabs(v - minimum->GetFloat()) < kFloatTolerance)
        return minimum;
    if (maximum != nullptr && std::fabs(v - maximum->GetFloat()) < kFloatTolerance)
        return maximum;
    return nullptr;
}

// Follows the integer write but has no step check: an increment on a float node is reported by
// GetIncrement and not enforced here.
uint32_t cFloatNode::SetValue(cRuntime* runtime, cValue* value, pNode* requester)
{
    cDepthGuard guard;
    if (guard.Exceeded())
        return kNoResult;
    if (!IsWritable(runtime))
        return kNotAccessible;
    if (value == nullptr)
        return kEmptyLink;
    cValue* minimum = nullptr;
    cValue* maximum = nullptr;
    uint32_t result = GetRange(runtime, &minimum, &maximum);
    if (result != kOK)
        return result;
    cValue* chosen = ClampFloat(value, minimum, maximum);
    if (chosen == nullptr)
        return kOutOfRange;
    // Passes the chosen value on, so when a bound was substituted both the link and the dependents
    // receive the bound, not the caller's number.
    return WriteAndPropagate(runtime, chosen, requester);
}

} // namespace gik
