// llk::cDictionary: a small typed key/value store, and llk::cMessage: a dictionary with a
// message type and an identifier (events travel from listeners to actors as messages).
//
// Keys are texts, ordered by their CRC-32 (llk::Crc32); the text is kept and compared too, so
// two keys with one CRC-32 are two entries. Values: boolean, signed or unsigned integer,
// double, a copied byte block (owned), a raw pointer (not owned) or an object (retained).
// Lookups answer true and write their output only when the key exists with the expected type.
// Stores answer false when memory runs out; an entry of the same key is overwritten whatever
// its old type. Removed entries wait on a free list for reuse.
//
// Ownership: New functions return autoreleased objects; GetObject does not retain for the
// caller. Thread safety: none; a dictionary belongs to one thread at a time.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cDictionary : public pObject
{
    friend struct tFactory;

public:
    enum eType : uint32_t {
        kBool = 0,
        kInt64 = 2,
        kUInt64 = 3,
        kDouble = 4,
        kData = 5,
        kPointer = 6,
        kObject = 7
    };

    // `preallocated` empty entries on the free list; alpha is the balance factor, clamped to
    // [0, 1] (0 and 1 switch rebalancing off).
    static cDictionary* New(uint32_t preallocated, float alpha);

    uint32_t Init() override { return kNotSupported; }
    uint32_t InitWithEntries(uint32_t preallocated, float alpha);
    ~cDictionary() override;
    uint32_t ClassCode() const override { return kClassDictionary; }
    const char* ClassName() const override { return "cDictionary"; }

    uint32_t Count() const;

    bool GetBool(const char* key, bool* value) const;
    bool GetInt64(const char* key, int64_t* value) const;
    bool GetInt32(const char* key, int32_t* value) const;             // low 32 bits of type 2
    bool GetUInt64(const char* key, unsigned long* value) const;      // type 3
    bool GetUInt64(const char* key, unsigned long long* value) const; // type 3
    bool GetUInt32(const char* key, uint32_t* value) const;           // low 32 bits of type 3
    bool GetUInt16(const char* key, uint16_t* value) const;           // low 16 bits of type 3
    bool GetDouble(const char* key, double* value) const;
    bool GetFloat(const char* key, float* value) const; // type 4, converted
    bool GetPointer(const char* key, void** value) const;
    bool GetObject(const char* key, pObject** value) const;
    // Copies the smaller of the entry's size and the buffer length.
    bool GetData(const char* key, void* buffer, uint64_t length) const;
    bool GetInfo(const char* key, uint32_t* type, uint64_t* size) const;
    bool Contains(const char* key) const;

    bool SetBool(const char* key, bool value);
    bool SetInt32(const char* key, int32_t value); // sign-extended, type 2
    bool SetInt64(const char* key, int64_t value);
    bool SetUInt16(const char* key, uint16_t value); // zero-extended, type 3
    bool SetUInt32(const char* key, uint32_t value);
    bool SetUInt64(const char* key, uint64_t value);
    bool SetFloat(const char* key, float value); // widened, type 4
    bool SetDouble(const char* key, double value);
    bool SetPointer(const char* key, void* value);
    // Retained; a null object is refused.
    bool SetObject(const char* key, pObject* object);
    // A copy of the bytes.
    bool SetData(const char* key, const void* bytes, uint64_t length);

    // True when an entry was removed (its block freed or object released).
    bool Remove(const char* key);
    void RemoveAll();
    void Rebalance();

protected:
    cDictionary() = default;

private:
    struct tEntry;
    struct tState;

    tEntry* Find(const char* key) const;
    tEntry* Typed(const char* key, uint32_t type) const;
    template <class Out> bool Read(const char* key, uint32_t type, Out* value) const;
    tEntry* Place(const char* key, bool* created);
    void Discard(tEntry* entry);
    bool SetWord(const char* key, uint32_t type, uint64_t size, uint64_t word, pObject* object);
    static void DropValue(uint32_t type, uint64_t word);

    tState* mState = nullptr;
};

class cMessage : public cDictionary
{
    friend struct tFactory;

public:
    static cMessage* New(uint32_t preallocated, float alpha);
    static cMessage* NewWithType(int32_t type, int32_t identifier, uint32_t preallocated, float alpha);

    uint32_t Init() override; // no preallocated entries, alpha 0
    uint32_t ClassCode() const override { return kClassMessage; }
    const char* ClassName() const override { return "cMessage"; }

    int32_t Type() const { return mType; }
    void SetType(int32_t type) { mType = type; }
    int32_t Identifier() const { return mIdentifier; }
    void SetIdentifier(int32_t identifier) { mIdentifier = identifier; }
    // Type and identifier 0, every entry removed.
    void Clear();

protected:
    cMessage() = default;

private:
    int32_t mType = 0;
    int32_t mIdentifier = 0;
};

} // namespace llk
