/*
 * Computes one unary or binary operator over operands that are already evaluated. A binary
 * operator first turns away null and string operands, then reduces the two operand types to one
 * working type, and at last a branch for shifts, powers, doubles or integers makes the result.
 * Null means that the operation has no value, as for 1 / 0. Nothing is kept between calls, so no
 * order of calls is needed.
 */
#include "GikOperators.h"

#include "GikExpression.h"
#include "GikValue.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace gik {

namespace {

// The byte type never arises in the engine; read it as unsigned.
int32_t TypeOf(const cValue* value)
{
    return value->Type() == cValue::kByte ? cValue::kUInt64 : value->Type();
}

bool IsNaN(const cValue* value)
{
    return value->Type() == cValue::kFloat && value->HasNumber() && std::isnan(value->GetFloat());
}

// Float outranks int64, int64 outranks uint64, and bool comes last; a shift takes the type of its
// left operand alone. Two bools work as kBool, except that a sum or remainder goes to uint64: true
// + true is 2. The choice shows in the result: 3 - 5 is -2 when either side is int64, but wraps to
// 2^64 - 2 when both are uint64.
int32_t WorkingType(int32_t code, int32_t left, int32_t right)
{
    if (code == cBinOpExpression::kShiftLeft || code == cBinOpExpression::kShiftRight)
        return left;
    if (left == cValue::kFloat || right == cValue::kFloat)
        return cValue::kFloat;
    if (left == cValue::kInt64 || right == cValue::kInt64)
        return cValue::kInt64;
    if (code == cBinOpExpression::kRemainder || left == cValue::kUInt64 || right == cValue::kUInt64)
        return cValue::kUInt64;
    return code == cBinOpExpression::kAdd ? cValue::kUInt64 : cValue::kBool;
}

cValue* Shift(int32_t code, int32_t type, const cValue* left, const cValue* right)
{
    if (right->Sign() < 1 || IsNaN(right))
        return nullptr;
    // The count is taken modulo 64 because C++ leaves a shift by 64 or more bits undefined: a
    // count of 65 shifts by 1, and a count of 64 leaves the value as it is.
    unsigned count = static_cast<unsigned>(right->GetUInt64() % 64);
    bool toLeft = code == cBinOpExpression::kShiftLeft;
    if (type == cValue::kUInt64) {
        uint64_t x = left->GetUInt64();
        return cValue::NewUInt64(toLeft ? x << count : x >> count);
    }
    if (IsNaN(left))
        return nullptr;
    int64_t x = left->GetInt64();
    if (toLeft)
        return cValue::NewInt64(static_cast<int64_t>(static_cast<uint64_t>(x) << count));
    // Arithmetic right shift written out so that it does not rest on the compiler's choice.
    uint64_t shifted = static_cast<uint64_t>(x) >> count;
    // The sign bits that the unsigned shift filled with zeros are set again: for x = -8 and count
    // 1 the top bit is put back and the result is -4.
    if (x < 0 && count > 0)
        shifted |= ~(~uint64_t(0) >> count);
    return cValue::NewInt64(static_cast<int64_t>(shifted));
}

cValue* Power(int32_t type, const cValue* left, const cValue* right)
{
    double exponent = right->GetFloat();
    // The negated test also turns away a NaN exponent, which a plain exponent <= 0.0 would let
    // through.
    if (!(exponent > 0.0))
        return nullptr;
    if (type == cValue::kFloat) {
        double result = std::pow(left->GetFloat(), exponent);
        return std::isfinite(result) ? cValue::NewFloat(result) : nullptr;
    }
    if (type == cValue::kUInt64) {
        double result = std::pow(static_cast<double>(left->GetUInt64()), exponent);
        // The range is checked before the cast, since converting a double that the target type
        // cannot hold is undefined. The result comes through a double, so above 2^53 low digits
        // can be lost: 3^40 is odd, but the value returned is a multiple of 2048.
        if (!std::isfinite(result) || result >= kTwo64)
            return nullptr;
        return cValue::NewUInt64(static_cast<uint64_t>(result));
    }
    double result = std::pow(static_cast<double>(left->GetInt64()), exponent);
    // Out of the int64 range (or NaN, as for a negative base and a fractional exponent): no value.
    if (!(result < kTwo63 && result >= -kTwo63))
        return nullptr;
    return cValue::NewInt64(static_cast<int64_t>(result));
}

cValue* MakeInteger(int64_t value)
{
    return cValue::NewInt64(value);
}

cValue* MakeInteger(uint64_t value)
{
    return cValue::NewUInt64(value);
}

// The comparisons shared by every working type; null for any other operator.
template <class T> cValue* Compare(int32_t code, T a, T b)
{
    switch (code) {
    case cBinOpExpression::kGreater:
        return cValue::NewBool(a > b);
    case cBinOpExpression::kLessEqual:
        return cValue::NewBool(a <= b);
    case cBinOpExpression::kGreaterEqual:
        return cValue::NewBool(a >= b);
    case cBinOpExpression::kLess:
        return cValue::NewBool(a < b);
    case cBinOpExpression::kEqual:
        return cValue::NewBool(a == b);
    case cBinOpExpression::kNotEqual:
        return cValue::NewBool(a != b);
    default:
        return nullptr;
    }
}

// Integer arithmetic in int64 or uint64: sums, differences and products wrap; a quotient that
// has no value of the type (a zero divisor, the signed minimum by -1) is null.
template <class T> cValue* IntegerOp(int32_t code, T a, T b)
{
    using U = std::make_unsigned_t<T>;
    // The signed minimum divided by -1 would be 2^63, one more than int64 holds, and C++ leaves
    // both / and % undefined for that pair. The remainder is mathematically 0, so it is returned
    // without being computed.
    bool overflows = std::is_signed_v<T> && a == std::numeric_limits<T>::min() && b == T(-1);
    switch (code) {
    case cBinOpExpression::kAdd:
        return MakeInteger(static_cast<T>(static_cast<U>(a) + static_cast<U>(b)));
    case cBinOpExpression::kSubtract:
        return MakeInteger(static_cast<T>(static_cast<U>(a) - static_cast<U>(b)));
    case cBinOpExpression::kMultiply:
        return MakeInteger(static_cast<T>(static_cast<U>(a) * static_cast<U>(b)));
    case cBinOpExpression::kDivide:
        return b == 0 || overflows ? nullptr : MakeInteger(static_cast<T>(a / b));
    case cBinOpExpression::kRemainder:
        if (b == 0)
            return nullptr;
        return MakeInteger(overflows ? T(0) : static_cast<T>(a % b));
    case cBinOpExpression::kBitAnd:
        return MakeInteger(static_cast<T>(a & b));
    case cBinOpExpression::kBitOr:
        return MakeInteger(static_cast<T>(a | b));
    case cBinOpExpression::kBitXor:
        return MakeInteger(static_cast<T>(a ^ b));
    default:
        return Compare(code, a, b);
    }
}

cValue* FloatOp(int32_t code, const cValue* left, const cValue* right)
{
    double a = left->GetFloat();
    double b = right->GetFloat();
    switch (code) {
    case cBinOpExpression::kAdd:
        return cValue::NewFloat(a + b);
    case cBinOpExpression::kSubtract:
        return cValue::NewFloat(a - b);
    case cBinOpExpression::kMultiply:
        return cValue::NewFloat(a * b);
    case cBinOpExpression::kDivide:
        return b == 0.0 ? nullptr : cValue::NewFloat(a / b);
    case cBinOpExpression::kRemainder:
        return b == 0.0 ? nullptr : cValue::NewFloat(std::fmod(a, b));
    case cBinOpExpression::kBitAnd:
    case cBinOpExpression::kBitOr:
    case cBinOpExpression::kBitXor:
        // Bitwise operators on doubles work on the int64 readings; a NaN has none.
        if (IsNaN(left) || IsNaN(right))
            return nullptr;
        return IntegerOp(code, left->GetInt64(), right->GetInt64());
    case cBinOpExpression::kEqual:
        // Equality allows an absolute difference of 1e-6, so 0.1 + 0.2 equals 0.3; the ordering
        // comparisons fall to Compare and have no tolerance.
        return cValue::NewBool(std::fabs(a - b) <= 1e-6);
    case cBinOpExpression::kNotEqual:
        return cValue::NewBool(std::fabs(a - b) > 1e-6);
    default:
        return Compare(code, a, b);
    }
}

} // namespace

// kNegate is the one code tested; any other is taken as the not operator, logical for bools and
// doubles, bitwise for integers. A bool is inverted even by kNegate, since its branch comes first.
// The complement of 5 is int64 -6, also for a uint64 operand.
cValue* EvaluateUnary(int32_t code, cValue* operand)
{
    if (operand == nullptr || !operand->HasNumber())
        return nullptr;
    int32_t type = TypeOf(operand);
    if (type == cValue::kBool)
        return cValue::NewBool(!operand->GetBool());
    if (code == cUnaOpExpression::kNegate) {
        if (type == cValue::kFloat)
            return cValue::NewFloat(-operand->GetFloat());
        // Subtracting in uint64 wraps, so the int64 minimum negates to itself instead of
        // overflowing.
        return cValue::NewInt64(static_cast<int64_t>(0 - static_cast<uint64_t>(operand->GetInt64())));
    }
    if (type == cValue::kFloat)
        return cValue::NewBool(!operand->GetBool());
    return cValue::NewInt64(~operand->GetInt64());
}

cValue* EvaluateBinary(int32_t code, cValue* left, cValue* right)
{
    if (left == nullptr || right == nullptr || left->IsString() || right->IsString())
        return nullptr;
    int32_t type = WorkingType(code, TypeOf(left), TypeOf(right));
    switch (code) {
    case cBinOpExpression::kShiftLeft:
    case cBinOpExpression::kShiftRight:
        return Shift(code, type, left, right);
    case cBinOpExpression::kPower:
        return Power(type, left, right);
    case cBinOpExpression::kAnd:
        return cValue::NewBool(left->GetBool() && right->GetBool());
    case cBinOpExpression::kOr:
        return cValue::NewBool(left->GetBool() || right->GetBool());
    default:
        break;
    }
    if (type == cValue::kFloat)
        return FloatOp(code, left, right);
    if (type == cValue::kUInt64)
        return IntegerOp(code, left->GetUInt64(), right->GetUInt64());
    // A kBool working type ends here too, so false - true is int64 -1.
    return IntegerOp(code, left->GetInt64(), right->GetInt64());
}

} // namespace gik
