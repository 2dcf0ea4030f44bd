// Reading of formula number literals (private to the scanner). Reentrant.
#pragma once

#include <cstdint>

union GIKYYSTYPE;

namespace gik {

// A literal's value: int64 when it fits, else uint64 for integer texts up to 64 bits, a double
// for float texts; bad means the literal has no 64-bit value.
struct tNumberLiteral
{
    enum : int32_t { kInt64, kUInt64, kFloat, kBad } type;
    int64_t i;
    uint64_t u;
    double d;
};

// Hexadecimal digits (after "0x"): up to 16 significant digits.
tNumberLiteral ReadHexLiteral(const char* digits);
// Decimal digits: up to 18446744073709551615.
tNumberLiteral ReadDecimalLiteral(const char* digits);
// Digits with a point and/or a signed exponent: a double computed digit by digit.
tNumberLiteral ReadFloatLiteral(const char* text);
// Digits, e, digits: the double value truncated toward zero to an int64 (saturating).
tNumberLiteral ReadExponentLiteral(const char* text);

// Turns a literal into the scanner's token: a number token holding a new constant tree, or the
// bad-number token that no grammar rule accepts.
int ScanNumber(const tNumberLiteral& literal, GIKYYSTYPE* value);

} // namespace gik
