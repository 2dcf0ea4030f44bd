/*
 * Turns the digits of a formula literal into a typed number and then into a parser token. Each
 * reader takes text the scanner has already matched, so none of them reports a stray character.
 * The integer readers share one rule for choosing signed or unsigned, and ScanNumber wraps the
 * outcome in a constant tree.
 */
#include "GikNumberLiteral.h"

#include "GikExpression.h"
#include "GikFormulaParser.h"
#include "GikValue.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace gik {

namespace {

// 10^n by repeated multiplication; stops once the power has run to infinity.
double PowerOfTen(double n)
{
    double power = 1.0;
    for (double k = 0.0; k < n && std::isfinite(power); k += 1.0)
        power *= 10.0;
    return power;
}

// Prefers the signed type: 9223372036854775807 stays int64, while one more becomes uint64 instead
// of turning negative.
tNumberLiteral Integer(uint64_t value)
{
    tNumberLiteral literal = {};
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        literal.type = tNumberLiteral::kInt64;
        literal.i = static_cast<int64_t>(value);
    } else {
        literal.type = tNumberLiteral::kUInt64;
        literal.u = value;
    }
    return literal;
}

tNumberLiteral Bad()
{
    tNumberLiteral literal = {};
    literal.type = tNumberLiteral::kBad;
    return literal;
}

// Expects a hexadecimal digit; anything outside 0-9 and a-f is treated as an upper-case letter.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

} // namespace

tNumberLiteral ReadHexLiteral(const char* digits)
{
    // Leading zeros must not count toward the 16 digits that fill 64 bits; the last character is
    // kept, so "000" still reads as 0.
    while (*digits == '0' && digits[1] != '\0')
        ++digits;
    if (std::strlen(digits) > 16)
        return Bad();
    uint64_t value = 0;
    for (; *digits != '\0'; ++digits)
        value = (value << 4) | static_cast<uint64_t>(HexDigit(*digits));
    return Integer(value);
}

tNumberLiteral ReadDecimalLiteral(const char* digits)
{
    constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
    uint64_t value = 0;
    for (; *digits != '\0'; ++digits) {
        uint64_t digit = static_cast<uint64_t>(*digits - '0');
        // Tests before multiplying, so the sum cannot wrap: for 18446744073709551616 the last
        // digit 6 lowers the limit to 1844674407370955160, one less than the value so far, and the
        // literal is bad.
        if (value > (kMax - digit) / 10)
            return Bad();
        value = value * 10 + digit;
    }
    return Integer(value);
}

// For "12.5e-1" the digits give 12, the fraction adds 5 / 10, and the exponent divides 12.5 by 10,
// giving 1.25.
tNumberLiteral ReadFloatLiteral(const char* text)
{
    double value = 0.0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10.0 + (*p - '0');
    if (*p == '.') {
        double scale = 1.0;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            scale *= 10.0;
            value += (*p - '0') / scale;
        }
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        double exponent = 0.0;
        for (; *p >= '0' && *p <= '9'; ++p) {
            if (exponent < 1e6) // far beyond the range of a double: the result is 0 or infinite
                exponent = exponent * 10.0 + (*p - '0');
        }
        // Zero stays zero: 0 times an exponent that ran to infinity would be NaN.
        if (value != 0.0) {
            double power = PowerOfTen(exponent);
            value = negative ? value / power : value * power;
        }
    }
    tNumberLiteral literal = {};
    literal.type = tNumberLiteral::kFloat;
    literal.d = value;
    return literal;
}

tNumberLiteral ReadExponentLiteral(const char* text)
{
    double value = ReadFloatLiteral(text).d;
    tNumberLiteral literal = {};
    literal.type = tNumberLiteral::kInt64;
    // Must come before the cast, because converting a double outside the int64 range is undefined;
    // "1e3" gives 1000 and "1e19" gives the int64 maximum.
    if (value >= kTwo63)
        literal.i = std::numeric_limits<int64_t>::max();
    else
        literal.i = static_cast<int64_t>(value);
    return literal;
}

int ScanNumber(const tNumberLiteral& literal, GIKYYSTYPE* value)
{
    switch (literal.type) {
    case tNumberLiteral::kInt64:
        value->tree = cValueExpression::NewInt64(literal.i);
        return NUMBER;
    case tNumberLiteral::kUInt64:
        value->tree = cValueExpression::NewUInt64(literal.u);
        return NUMBER;
    case tNumberLiteral::kFloat:
        value->tree = cValueExpression::NewFloat(literal.d);
        return NUMBER;
    default:
        // The tree is left unset here, so it must not be read for this token.
        return BAD_NUMBER;
    }
}

} // namespace gik
