// gik::cValue: every value the engine moves around (node values, link constants, formula
// literals, variables and results, notification payloads).
//
// A value is a bool, a signed or unsigned 64-bit integer, a double, a text (llk::cString,
// shared, not copied) or empty (type int64 without number; every numeric read gives 0).
// Readers never fail: they saturate or give the neutral result. A value has no lock of its own:
// many threads may read one value; whoever changes it must own it exclusively.
#pragma once

#include "GikObject.h"

#include <cstdint>

namespace llk {
class cString;
}

namespace gik {

// 2^63 and 2^64 as doubles: the bounds a double must stay under to convert to an integer.
inline constexpr double kTwo63 = 9223372036854775808.0;
inline constexpr double kTwo64 = 18446744073709551616.0;

class cValue : public pObject
{
public:
    enum : int32_t { kBool = 0, kByte = 1, kInt64 = 2, kUInt64 = 3, kFloat = 4, kString = 5 };

    // Constructors: autoreleased, null when memory runs out.
    static cValue* New(); // empty
    static cValue* NewBool(bool flag);
    static cValue* NewInt64(int64_t value);
    static cValue* NewUInt64(uint64_t value);
    static cValue* NewFloat(double value);
    // Holds the given string (retained, not copied); null for a null string.
    static cValue* NewWithString(llk::cString* text);
    // Filled by Parse; null when parsing fails.
    static cValue* NewFromText(const char* text, bool numbersWanted);

    // A new value of the same type with a copy of the number or text; the caller owns it
    // (not autoreleased) and releases it. Null when memory runs out.
    cValue* Copy() const;

    uint32_t ClassCode() const override { return kClassValue; }
    const char* ClassName() const override { return "cValue"; }
    ~cValue() override;

    // Each releases a text, sets the number and type; false when memory runs out.
    bool SetBool(bool flag);
    bool SetInt64(int64_t value);
    bool SetUInt64(uint64_t value);
    bool SetFloat(double value);

    int32_t Type() const { return mType; }
    bool HasNumber() const { return mHasNumber; }
    bool IsString() const { return mText != nullptr; }
    bool IsEmpty() const { return !mHasNumber && mText == nullptr; }

    bool GetBool() const;
    // A NaN double reads as 0.
    int64_t GetInt64() const;
    uint64_t GetUInt64() const;
    double GetFloat() const;
    // 1 for uint64; -1 or 1 for int64 and double (0 and NaN count as positive); 0 otherwise.
    int Sign() const;

    // The characters of the text and true; false when the value holds no text.
    bool GetString(const char** text) const;
    // The text object (borrowed) or null.
    llk::cString* GetStringObject() const { return mText; }

    static bool Equals(const cValue* a, const cValue* b);

    // Fills an empty value from a text: a float text becomes a double, an integer text (decimal,
    // or hexadecimal after "0x") an int64, anything else (or numbers not wanted) a string holding
    // a copy. 0, or 2 when memory runs out.
    static uint32_t Parse(cValue* value, const char* text, bool numbersWanted);

private:
    void SetNumber(int32_t type);

    int32_t mType = kInt64;
    bool mHasNumber = false;
    union {
        bool b;
        int64_t i;
        uint64_t u;
        double d;
    } mNumber = {};
    llk::cString* mText = nullptr;
};

} // namespace gik
