// Semantics of the formula operators and functions over evaluated operands (private to the
// engine). Every function is reentrant: results are the operand itself where the tables say so
// (borrowed), otherwise new autoreleased values; null for every impossible case.
#pragma once

#include <cstdint>

namespace gik {

class cValue;

cValue* EvaluateUnary(int32_t code, cValue* operand);
cValue* EvaluateBinary(int32_t code, cValue* left, cValue* right);

// The function table: index of a name (upper case only), or -1 when it names no function.
int32_t FindFunction(const char* name);
// Applies function index to count evaluated, non-null arguments.
cValue* EvaluateFunction(int32_t function, uint32_t count, cValue* const* arguments);

} // namespace gik
