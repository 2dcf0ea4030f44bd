/*
 * Compiled only when LLK_LRXC_VARIANT is defined. Provides a number object that keeps a 32-bit
 * pattern together with a tag for its type. The New functions create an object and then set its
 * value, while the Get functions hand the value back only if the tag matches.
 */
#include "llk/Number32.h"

#ifdef LLK_LRXC_VARIANT

#include <cstring>

namespace llk {

namespace {

// The setter runs only on an object that was really created; a failed creation returns null.
template <typename Setter> cNumber32* Made(Setter set)
{
    cNumber32* number = cNumber32::New();
    if (number)
        set(number);
    return number;
}

// Copies the representation without converting: 1.0f becomes 0x3F800000, not 1.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

cNumber32* cNumber32::New()
{
    return tFactory::Make<cNumber32>([](cNumber32*) { return kOK; });
}

cNumber32* cNumber32::NewBool(bool value)
{
    return Made([&](cNumber32* n) { n->SetBool(value); });
}

cNumber32* cNumber32::NewByte(uint8_t value)
{
    return Made([&](cNumber32* n) { n->SetByte(value); });
}

cNumber32* cNumber32::NewInt32(int32_t value)
{
    return Made([&](cNumber32* n) { n->SetInt32(value); });
}

cNumber32* cNumber32::NewUInt32(uint32_t value)
{
    return Made([&](cNumber32* n) { n->SetUInt32(value); });
}

cNumber32* cNumber32::NewFloat(float value)
{
    return Made([&](cNumber32* n) { n->SetFloat(value); });
}

// Returns null for a null source or a tag above kFloat. Tag and raw bits are copied as they are,
// whatever the type.
cNumber32* cNumber32::NewCopy(const cNumber32* source)
{
    if (!source || source->mType > kFloat)
        return nullptr;
    return tFactory::MakeOwned<cNumber32>([&](cNumber32* n) {
        n->Set(source->mType, source->mBits);
        return kOK;
    });
}

void cNumber32::SetFloat(float value)
{
    Set(kFloat, FloatBits(value));
}

// Does not look at the tag; GetFloat is the checked way.
float cNumber32::FloatValue() const
{
    float value;
    std::memcpy(&value, &mBits, sizeof value);
    return value;
}

// Getters never convert: GetUInt32 on a number set as kInt32 returns false and leaves the output
// untouched, even if the value would fit.
#define LLK_NUMBER32_GETTER(Name, Kind, Type, Read)                                                          \
    bool cNumber32::Name(Type* value) const                                                                  \
    {                                                                                                        \
        if (mType != Kind || !value)                                                                         \
            return false;                                                                                    \
        *value = Read();                                                                                     \
        return true;                                                                                         \
    }

LLK_NUMBER32_GETTER(GetBool, kBool, bool, BoolValue)
LLK_NUMBER32_GETTER(GetByte, kByte, uint8_t, ByteValue)
LLK_NUMBER32_GETTER(GetInt32, kInt32, int32_t, Int32Value)
LLK_NUMBER32_GETTER(GetUInt32, kUInt32, uint32_t, UInt32Value)
LLK_NUMBER32_GETTER(GetFloat, kFloat, float, FloatValue)

#undef LLK_NUMBER32_GETTER

} // namespace llk

#endif
