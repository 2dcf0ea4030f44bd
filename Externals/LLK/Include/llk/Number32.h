// llk::cNumber32: a typed 32-bit value (bool, byte, signed, unsigned, float), only in LrxC's
// build of the kit.
//
// Ownership: the New functions answer autoreleased numbers (none without memory); NewCopy
// answers one the caller owns. Threads: none; one owner at a time.
#pragma once

#ifdef LLK_LRXC_VARIANT

#include "llk/Object.h"

#include <cstdint>

namespace llk {

constexpr uint32_t kClassNumber32 = 20;

class cNumber32 : public pObject
{
    friend struct tFactory;

public:
    enum eType : uint32_t { kBool = 0, kByte = 1, kInt32 = 2, kUInt32 = 3, kFloat = 4 };

    static cNumber32* New();
    static cNumber32* NewBool(bool value);
    static cNumber32* NewByte(uint8_t value);
    static cNumber32* NewInt32(int32_t value);
    static cNumber32* NewUInt32(uint32_t value);
    static cNumber32* NewFloat(float value);
    // Owned by the caller; none for a source of an unknown type.
    static cNumber32* NewCopy(const cNumber32* source);

    uint32_t ClassCode() const override { return kClassNumber32; }
    const char* ClassName() const override { return "cNumber32"; }

    uint32_t Type() const { return mType; }
    void SetBool(bool value) { Set(kBool, value ? 1u : 0u); }
    void SetByte(uint8_t value) { Set(kByte, value); }
    void SetInt32(int32_t value) { Set(kInt32, static_cast<uint32_t>(value)); }
    void SetUInt32(uint32_t value) { Set(kUInt32, value); }
    void SetFloat(float value);

    // True and the value when the number is of that type; the output is untouched otherwise.
    bool GetBool(bool* value) const;
    bool GetByte(uint8_t* value) const;
    bool GetInt32(int32_t* value) const;
    bool GetUInt32(uint32_t* value) const;
    bool GetFloat(float* value) const;

    // The bits read as that type, whatever the number's type.
    bool BoolValue() const { return mBits != 0; }
    uint8_t ByteValue() const { return static_cast<uint8_t>(mBits); }
    int32_t Int32Value() const { return static_cast<int32_t>(mBits); }
    uint32_t UInt32Value() const { return mBits; }
    float FloatValue() const;

protected:
    cNumber32() = default;

private:
    void Set(uint32_t type, uint32_t bits)
    {
        mType = type;
        mBits = bits;
    }

    uint32_t mType = kUInt32;
    uint32_t mBits = 0;
};

} // namespace llk

#endif
