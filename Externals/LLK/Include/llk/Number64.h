// llk::cNumber64: a tagged 64-bit number object (boolean, byte, signed, unsigned or double in
// one value word), and llk::cPointer: a wrapped raw pointer that is not owned.
//
// Ownership: New functions return autoreleased objects; Copy returns an object whose one
// reference the caller owns. Thread safety: none.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cNumber64 : public pObject
{
    friend struct tFactory;

public:
    enum eType : uint32_t { kBool = 0, kByte = 1, kInt64 = 2, kUInt64 = 3, kDouble = 4 };

    static cNumber64* New(); // unsigned 0
    static cNumber64* NewBool(bool value);
    static cNumber64* NewByte(uint8_t value);
    static cNumber64* NewInt64(int64_t value);
    static cNumber64* NewUInt64(uint64_t value);
    static cNumber64* NewDouble(double value);
    // Same type and value; caller-owned. Null for a type above 4.
    cNumber64* Copy() const;

    uint32_t ClassCode() const override { return kClassNumber64; }
    const char* ClassName() const override { return "cNumber64"; }
    uint32_t Type() const { return mType; }

    // Set type and value (bool and byte write only the word's first byte).
    void SetBool(bool value);
    void SetByte(uint8_t value);
    void SetInt64(int64_t value);
    void SetUInt64(uint64_t value);
    void SetDouble(double value);
    // The same as set-up steps, answering 0.
    uint32_t InitBool(bool value);
    uint32_t InitByte(uint8_t value);
    uint32_t InitInt64(int64_t value);
    uint32_t InitUInt64(uint64_t value);
    uint32_t InitDouble(double value);

    // True and the value when the type matches; nothing written otherwise.
    bool GetBool(bool* value) const;
    bool GetByte(uint8_t* value) const;
    bool GetInt64(int64_t* value) const;
    bool GetUInt64(uint64_t* value) const;
    bool GetDouble(double* value) const;

    // The stored word read as the asked kind, without conversion.
    bool BoolValue() const;
    uint8_t ByteValue() const;
    int64_t Int64Value() const;
    uint64_t UInt64Value() const;
    double DoubleValue() const;

protected:
    cNumber64() = default;

private:
    void SetWord(uint32_t type, uint64_t word);

    uint32_t mType = kUInt64;
    uint64_t mWord = 0;
};

class cPointer : public pObject
{
    friend struct tFactory;

public:
    static cPointer* New(void* pointer);
    static cPointer* NewEmpty();
    // Caller-owned wrapper of the same pointer.
    cPointer* Copy() const;

    uint32_t ClassCode() const override { return kClassPointer; }
    const char* ClassName() const override { return "cPointer"; }
    void* Pointer() const { return mPointer; }
    // The pointer, also written out when `pointer` is not null.
    void* GetPointer(void** pointer) const;
    void SetPointer(void* pointer) { mPointer = pointer; }
    // Set-up step form, answering 0.
    uint32_t InitPointer(void* pointer);

protected:
    cPointer() = default;

private:
    void* mPointer = nullptr;
};

} // namespace llk
