// gik::cNotification: what the node map hands to nodes along the dependency graph.
//
// Kind 1: a change that invalidates dependents; kind 2: a register write whose value is the
// written address, and its length the number of bytes written (0 when not known). The value (or
// null) is retained. Immutable once made.
#pragma once

#include "GikObject.h"

#include <cstdint>

namespace gik {

class cValue;

class cNotification : public pObject
{
public:
    enum : int32_t { kChange = 1, kRegisterWrite = 2 };

    // Autoreleased; null when memory runs out.
    static cNotification* New(int32_t kind, cValue* value, uint64_t length = 0);

    uint32_t Init() override { return kNotSupported; }
    uint32_t ClassCode() const override { return kClassNotification; }
    const char* ClassName() const override { return "cNotification"; }
    ~cNotification() override;

    int32_t GetKind() const { return mKind; }
    // Borrowed; null when the notification carries no value.
    cValue* GetValue() const { return mValue; }
    uint64_t GetLength() const { return mLength; }

private:
    int32_t mKind = 0;
    cValue* mValue = nullptr;
    uint64_t mLength = 0;
};

} // namespace gik
