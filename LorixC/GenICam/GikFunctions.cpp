/*
 * Looks up and evaluates the built-in functions of the formula language. FindFunction turns a name
 * into an index, and EvaluateFunction takes that index with the evaluated arguments. Null is the
 * one failure signal, for a bad argument as for a result that is no finite number. A function that
 * changes nothing may return its argument object itself, so callers must not treat the result as a
 * new object.
 */
#include "GikOperators.h"
#include "GikValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace gik {

namespace {

// The order must match kNames, because the position of a name there is the function's value here.
enum eFunction : int32_t {
    kSgn,
    kNeg,
    kAbs,
    kSqrt,
    kTrunc,
    kFloor,
    kCeil,
    kRound,
    kSin,
    kCos,
    kTan,
    kAsin,
    kAcos,
    kAtan,
    kExp,
    kLn,
    kLg,
    kFunctionCount
};

const char* const kNames[kFunctionCount] = {"SGN",  "NEG",   "ABS", "SQRT", "TRUNC", "FLOOR",
                                            "CEIL", "ROUND", "SIN", "COS",  "TAN",   "ASIN",
                                            "ACOS", "ATAN",  "EXP", "LN",   "LG"};

bool IsInteger(int32_t type)
{
    return type == cValue::kInt64 || type == cValue::kUInt64;
}

cValue* Finite(double result)
{
    // Turns NaN and infinity into failure: ASIN(2) and LN(0) give null instead of a number.
    return std::isfinite(result) ? cValue::NewFloat(result) : nullptr;
}

// TRUNC, FLOOR and CEIL: integers pass unchanged, doubles are rounded.
cValue* Rounded(cValue* v, int32_t type, double (*round)(double))
{
    if (IsInteger(type))
        return v;
    if (type == cValue::kFloat)
        return cValue::NewFloat(round(v->GetFloat()));
    return nullptr;
}

// Cuts v toward zero to n decimal places.
cValue* RoundTo(cValue* v, int32_t type, const cValue* places)
{
    if (IsInteger(type))
        return v;
    if (type != cValue::kFloat)
        return nullptr;
    // NaN has no integer value to convert, so it is refused before the cast below.
    if (places->Type() == cValue::kFloat && std::isnan(places->GetFloat()))
        return nullptr;
    int32_t n = static_cast<int32_t>(static_cast<uint32_t>(places->GetUInt64()));
    double x = v->GetFloat();
    double integral = 0.0;
    // Only the fraction is scaled, which keeps a large integral part exact. For -2.718 and 2
    // places, -0.718 becomes -71.8, is cut to -71, and -0.71 + -2 gives -2.71.
    double fraction = std::modf(x, &integral);
    double scale = std::pow(10.0, n);
    return cValue::NewFloat(std::trunc(fraction * scale) / scale + integral);
}

} // namespace

int32_t FindFunction(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int32_t i = 0; i < kFunctionCount; ++i) {
        // The comparison is case-sensitive, so names have to arrive in upper case.
        if (std::strcmp(name, kNames[i]) == 0)
            return i;
    }
    return -1;
}

cValue* EvaluateFunction(int32_t function, uint32_t count, cValue* const* arguments)
{
    if (function < 0 || function >= kFunctionCount || count == 0)
        return nullptr;
    // All arguments are checked, including those the function does not read.
    for (uint32_t i = 0; i < count; ++i) {
        if (arguments[i] == nullptr || arguments[i]->IsString())
            return nullptr;
    }
    cValue* v = arguments[0];
    // The empty value reads as int64 0.
    int32_t type = v->Type() == cValue::kByte ? cValue::kUInt64 : v->Type();
    bool numeric = IsInteger(type) || type == cValue::kFloat;
    switch (function) {
    case kSgn:
        if (type == cValue::kUInt64)
            return cValue::NewUInt64(1);
        if (type == cValue::kInt64)
            return cValue::NewInt64(v->GetInt64() < 0 ? -1 : 1);
        if (type == cValue::kFloat) {
            double d = v->GetFloat();
            return cValue::NewFloat(d < 0.0 ? -1.0 : (d > 0.0 ? 1.0 : 0.0));
        }
        return nullptr;
    case kNeg:
        if (type == cValue::kBool)
            return cValue::NewBool(!v->GetBool());
        if (type == cValue::kFloat)
            return cValue::NewFloat(-v->GetFloat());
        // Negating in unsigned arithmetic avoids signed overflow: the smallest int64 wraps round
        // to itself.
        return cValue::NewInt64(static_cast<int64_t>(0 - static_cast<uint64_t>(v->GetInt64())));
    case kAbs:
        if (type == cValue::kUInt64)
            return v;
        if (type == cValue::kInt64) {
            int64_t i = v->GetInt64();
            // The smallest int64 has no positive counterpart and is returned unchanged.
            return i < 0 && i != std::numeric_limits<int64_t>::min() ? cValue::NewInt64(-i) : v;
        }
        if (type == cValue::kFloat)
            return std::isnan(v->GetFloat()) ? v : cValue::NewFloat(std::fabs(v->GetFloat()));
        return nullptr;
    case kSqrt:
        // Written as a negated test so that NaN, which fails every comparison, is refused too.
        if (!numeric || !(v->GetFloat() > 0.0))
            return nullptr;
        return cValue::NewFloat(std::sqrt(v->GetFloat()));
    case kTrunc:
        return Rounded(v, type, std::trunc);
    case kFloor:
        return Rounded(v, type, std::floor);
    case kCeil:
        return Rounded(v, type, std::ceil);
    case kRound:
        return count == 2 ? RoundTo(v, type, arguments[1]) : nullptr;
    case kSin:
        // The trigonometric functions take whatever GetFloat can read, a Boolean included, while
        // EXP, LN and LG insist on a numeric type.
        return Finite(std::sin(v->GetFloat()));
    case kCos:
        return Finite(std::cos(v->GetFloat()));
    case kTan:
        return Finite(std::tan(v->GetFloat()));
    case kAsin:
        return Finite(std::asin(v->GetFloat()));
    case kAcos:
        return Finite(std::acos(v->GetFloat()));
    case kAtan:
        return Finite(std::atan(v->GetFloat()));
    case kExp:
        return numeric ? Finite(std::exp(v->GetFloat())) : nullptr;
    case kLn:
        return numeric ? Finite(std::log(v->GetFloat())) : nullptr;
    case kLg:
        return numeric ? Finite(std::log10(v->GetFloat())) : nullptr;
    default:
        return nullptr;
    }
}

} // namespace gik
