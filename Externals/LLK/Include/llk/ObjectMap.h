// llk::cObjectMap: objects under keys in a search tree (rebuilt in parts when it grows too deep,
// balance factor in [0, 1]; 0 and 1 switch that off) and at the same time in insertion order,
// so that the map can be walked by index.
//
// Key mode: keys are unsigned 64-bit numbers (an object's address via KeyOf, or a number) or
// names. A name is keyed by its CRC-32 (llk::Crc32) and its text is kept and compared as well,
// so two names with one CRC-32 are two entries. Number-key operations on a name's entry match
// it by its CRC-32 alone. Text mode: the values are llk::cString objects ordered by their
// characters (AddString, FindByName, RemoveByName, RemoveObject).
//
// Ownership: the map retains every value and releases it on replacement, on removal with the
// release flag, on RemoveAll and on destruction; a removal without the flag hands the map's
// reference to the caller. New returns the map autoreleased.
// Thread safety: none; an owner sharing a map between threads guards it with its own mutex.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cString;

enum class eMapMode : uint8_t { Key, Text };

// The number key of an object's address.
inline uint64_t KeyOf(const void* pointer)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

class cObjectMap : public pObject
{
    friend struct tFactory;

public:
    // `reserve` nodes made at once and, when not 0, the most spare nodes kept after removals.
    static cObjectMap* New(uint32_t reserve, eMapMode mode, float balanceFactor);

    uint32_t Init() override { return kNotSupported; }
    uint32_t InitWithMode(uint32_t reserve, eMapMode mode, float balanceFactor);
    ~cObjectMap() override;
    uint32_t ClassCode() const override { return kClassObjectMap; }
    const char* ClassName() const override { return "cObjectMap"; }

    uint32_t Count() const { return mCount; }
    eMapMode Mode() const { return mMode; }
    // The value at the index in insertion order (and its key); null, key untouched, beyond.
    pObject* ObjectAt(uint32_t index, uint64_t* key = nullptr);

    bool ContainsKey(uint64_t key) const;
    pObject* FindByKey(uint64_t key) const;
    // Replaces (retaining the new, releasing the old, keeping the entry's place) or appends.
    // 0, or 2 when no node can be had or the object is null.
    uint32_t SetByKey(uint64_t key, pObject* object);
    uint32_t SetByName(const char* name, pObject* object);
    // Text mode: the string is its own key; an entry of equal text gets the new string.
    uint32_t AddString(cString* string);

    bool ContainsName(const char* name) const;
    pObject* FindByName(const char* name) const;
    bool RemoveByKey(uint64_t key, bool release);
    bool RemoveByName(const char* name, bool release);
    // Removes every entry holding the object; true when at least one was removed.
    bool RemoveObject(pObject* object, bool release);
    // The key of the first entry (insertion order) holding the object.
    bool FindKeyOf(const pObject* object, uint64_t* key) const;
    void RemoveAll();
    // Rebuilds the whole tree; returns the size.
    uint32_t Rebalance();
    void Swap(cObjectMap* other);

protected:
    cObjectMap() = default;

private:
    struct tNode;
    struct tState;

    tNode* FindKeyNode(uint64_t key) const;
    tNode* FindNameNode(const char* name) const;
    tNode* TakeNode();
    uint32_t Insert(uint64_t key, const char* name, pObject* object);
    void Replace(tNode* node, pObject* object);
    void RemoveNode(tNode* node, bool release);
    void Recycle(tNode* node);

    tState* mState = nullptr;
    eMapMode mMode = eMapMode::Key;
    uint32_t mCount = 0;
};

} // namespace llk
