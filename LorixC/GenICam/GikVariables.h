// gik::cVariables: the named values a formula is evaluated against.
//
// Names are case-sensitive and keyed by their CRC-32 (the text is compared on a key match).
// Not thread-safe: one owner fills and evaluates with it.
#pragma once

#include "GikObject.h"

#include <cstdint>

namespace llk {
class cObjectMap;
}

namespace gik {

class cValue;

class cVariables : public pObject
{
public:
    // Room for capacity variables; autoreleased, null when memory runs out.
    static cVariables* New(uint32_t capacity);

    uint32_t Init() override { return kNotSupported; }
    uint32_t ClassCode() const override { return kClassVariables; }
    const char* ClassName() const override { return "cVariables"; }
    ~cVariables() override;

    // Stores the value (retained) under the name, replacing an older one; 0, or 2 when memory
    // runs out or the value is null.
    uint32_t Set(const char* name, cValue* value);
    // The stored value (borrowed) or null.
    cValue* Find(const char* name) const;

private:
    llk::cObjectMap* mMap = nullptr;
};

} // namespace gik
