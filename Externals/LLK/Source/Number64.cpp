/*
 * Provides two small value objects: a number that keeps a 64-bit word with a type tag, and a
 * holder for a bare pointer. The Init functions give a new number its value and write the whole
 * word, whereas SetBool and SetByte on an existing one change a single byte. Get functions check
 * the tag and never convert; the Value functions read the word whatever the tag says.
 */
#include "llk/Number64.h"

#include "WordBits.h"

#include <cstring>

namespace llk {

cNumber64* cNumber64::New()
{
    return tFactory::Make<cNumber64>();
}

cNumber64* cNumber64::NewBool(bool value)
{
    return tFactory::Make<cNumber64>([&](cNumber64* n) { return n->InitBool(value); });
}

cNumber64* cNumber64::NewByte(uint8_t value)
{
    return tFactory::Make<cNumber64>([&](cNumber64* n) { return n->InitByte(value); });
}

cNumber64* cNumber64::NewInt64(int64_t value)
{
    return tFactory::Make<cNumber64>([&](cNumber64* n) { return n->InitInt64(value); });
}

cNumber64* cNumber64::NewUInt64(uint64_t value)
{
    return tFactory::Make<cNumber64>([&](cNumber64* n) { return n->InitUInt64(value); });
}

cNumber64* cNumber64::NewDouble(double value)
{
    return tFactory::Make<cNumber64>([&](cNumber64* n) { return n->InitDouble(value); });
}

// Null for a tag above kDouble. The whole word is copied, including bytes that a bool or byte does
// not use.
cNumber64* cNumber64::Copy() const
{
    if (mType > kDouble)
        return nullptr;
    return tFactory::MakeOwned<cNumber64>([&](cNumber64* n) {
        n->mType = mType;
        n->mWord = mWord;
        return kOK;
    });
}

void cNumber64::SetWord(uint32_t type, uint64_t word)
{
    mType = type;
    mWord = word;
}

void cNumber64::SetBool(bool value)
{
    // Only the first byte of the word is written.
    mType = kBool;
    reinterpret_cast<unsigned char*>(&mWord)[0] = value ? 1 : 0;
}

// The other seven bytes keep their old content: on a little-endian machine 0x1122334455667788
// becomes 0x1122334455667705 after SetByte(5). ByteValue reads only the first byte, so it still
// returns 5.
void cNumber64::SetByte(uint8_t value)
{
    mType = kByte;
    reinterpret_cast<unsigned char*>(&mWord)[0] = value;
}

void cNumber64::SetInt64(int64_t value)
{
    SetWord(kInt64, WordOf(value));
}

void cNumber64::SetUInt64(uint64_t value)
{
    SetWord(kUInt64, value);
}

void cNumber64::SetDouble(double value)
{
    SetWord(kDouble, WordOf(value));
}

uint32_t cNumber64::InitBool(bool value)
{
    // A new boolean clears the whole word first.
    SetWord(kBool, value ? 1 : 0);
    return kOK;
}

uint32_t cNumber64::InitByte(uint8_t value)
{
    // Clears the upper bytes too. The value lands in the low-order byte, which is the first in
    // memory, where ByteValue looks, on a little-endian machine.
    SetWord(kByte, value);
    return kOK;
}

uint32_t cNumber64::InitInt64(int64_t value)
{
    SetInt64(value);
    return kOK;
}

uint32_t cNumber64::InitUInt64(uint64_t value)
{
    SetUInt64(value);
    return kOK;
}

uint32_t cNumber64::InitDouble(double value)
{
    SetDouble(value);
    return kOK;
}

// On a type mismatch or a null pointer it returns false and writes nothing, as do the other Get
// functions.
bool cNumber64::GetBool(bool* value) const
{
    if (mType != kBool || !value)
        return false;
    *value = BoolValue();
    return true;
}

bool cNumber64::GetByte(uint8_t* value) const
{
    if (mType != kByte || !value)
        return false;
    *value = ByteValue();
    return true;
}

bool cNumber64::GetInt64(int64_t* value) const
{
    if (mType != kInt64 || !value)
        return false;
    *value = Int64Value();
    return true;
}

bool cNumber64::GetUInt64(uint64_t* value) const
{
    if (mType != kUInt64 || !value)
        return false;
    *value = mWord;
    return true;
}

bool cNumber64::GetDouble(double* value) const
{
    if (mType != kDouble || !value)
        return false;
    *value = DoubleValue();
    return true;
}

// Tests the first byte only, so leftovers in the rest of the word cannot make a false value true.
bool cNumber64::BoolValue() const
{
    return reinterpret_cast<const unsigned char*>(&mWord)[0] != 0;
}

uint8_t cNumber64::ByteValue() const
{
    return reinterpret_cast<const unsigned char*>(&mWord)[0];
}

int64_t cNumber64::Int64Value() const
{
    return ValueOf<int64_t>(mWord);
}

uint64_t cNumber64::UInt64Value() const
{
    return mWord;
}

// Meaningful only after a double was stored; for another type the bits are not converted.
double cNumber64::DoubleValue() const
{
    return ValueOf<double>(mWord);
}

cPointer* cPointer::New(void* pointer)
{
    return tFactory::Make<cPointer>([&](cPointer* p) { return p->InitPointer(pointer); });
}

cPointer* cPointer::NewEmpty()
{
    return tFactory::Make<cPointer>();
}

// The copy holds the same address; what it points to is not duplicated.
cPointer* cPointer::Copy() const
{
    return tFactory::MakeOwned<cPointer>([&](cPointer* p) { return p->InitPointer(mPointer); });
}

// Gives the pointer both ways, so a caller content with the return value may pass null.
void* cPointer::GetPointer(void** pointer) const
{
    if (pointer)
        *pointer = mPointer;
    return mPointer;
}

// Stores the address alone and takes no reference, so the target's lifetime remains the caller's
// concern.
uint32_t cPointer::InitPointer(void* pointer)
{
    mPointer = pointer;
    return kOK;
}

} // namespace llk
