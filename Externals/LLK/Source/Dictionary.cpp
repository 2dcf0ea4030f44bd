/*
 * Maps text keys to typed values: numbers, copied byte blocks, raw pointers and retained objects.
 * Entries are ordered in a search tree by the key's checksum and text, and are also chained in a
 * list that RemoveAll walks. Setters go through SetWord and Place, which find or create the entry;
 * getters go through Typed, which demands the stored type. Removed entries move to a free list for
 * reuse and are given back to memory only by the destructor. cMessage adds a type and an
 * identifier to such a dictionary.
 */
#include "llk/Dictionary.h"

#include "KeyText.h"
#include "SearchTree.h"
#include "WordBits.h"
#include "llk/Crc32.h"
#include "llk/Memory.h"

#include <cmath>
#include <cstring>
#include <new>

namespace llk {

// One key with its value. While in use, an entry is linked into both the tree and the entry list.
// The value is held in word, and type decides whether word owns something: a block for kData, a
// reference for kObject, nothing for the others.
struct cDictionary::tEntry
{
    tEntry* parent;
    tEntry* left;
    tEntry* right;
    tEntry* link;
    tEntry* previous; // entry list, newest first; the free list uses next only
    tEntry* next;
    uint32_t type;
    uint64_t key;
    uint64_t size;
    uint64_t word; // number bits, block pointer, raw pointer or object pointer
    tKeyText name;
};

// Everything the dictionary owns. count covers the entries in the list from first, not those
// waiting on the free list.
struct cDictionary::tState
{
    tSearchTree<tEntry> tree;
    tEntry* first = nullptr;
    uint32_t count = 0;
    tEntry* free = nullptr;
};

namespace {

// An entry's word as the getter's output type: integers keep their low bits.
template <class Out> Out FromWord(uint64_t word)
{
    return static_cast<Out>(word);
}
template <> bool FromWord<bool>(uint64_t word)
{
    // Only the low byte is tested, which is enough for the 0 or 1 that SetBool stores.
    return static_cast<uint8_t>(word) != 0;
}
template <> double FromWord<double>(uint64_t word)
{
    return ValueOf<double>(word);
}
template <> float FromWord<float>(uint64_t word)
{
    // Floats are stored as doubles, so the word has to be read as a double before it is narrowed.
    return static_cast<float>(ValueOf<double>(word));
}
template <> void* FromWord<void*>(uint64_t word)
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(word));
}
template <> pObject* FromWord<pObject*>(uint64_t word)
{
    return reinterpret_cast<pObject*>(static_cast<uintptr_t>(word));
}

} // namespace

cDictionary* cDictionary::New(uint32_t preallocated, float alpha)
{
    return tFactory::Make<cDictionary>(
        [&](cDictionary* d) { return d->InitWithEntries(preallocated, alpha); });
}

uint32_t cDictionary::InitWithEntries(uint32_t preallocated, float alpha)
{
    mState = new (std::nothrow) tState;
    if (!mState)
        return kNoMemory;
    // The factor is brought into 0 to 1. NaN needs its own test because it compares false with
    // both limits and would pass through.
    if (std::isnan(alpha) || alpha >= 1.0f)
        alpha = 1.0f;
    else if (alpha < 0.0f)
        alpha = 0.0f;
    mState->tree.SetBalanceFactor(alpha);
    for (uint32_t i = 0; i < preallocated; ++i) {
        tEntry* entry = static_cast<tEntry*>(Allocate(sizeof(tEntry), true));
        // Entries made so far are already on the free list, where the destructor finds them.
        if (!entry)
            return kNoMemory;
        entry->next = mState->free;
        mState->free = entry;
    }
    return kOK;
}

cDictionary::~cDictionary()
{
    // mState is null when InitWithEntries could not allocate it.
    if (!mState)
        return;
    // Puts the entries on the free list, so the loop below frees used and spare ones alike.
    RemoveAll();
    while (tEntry* entry = mState->free) {
        mState->free = entry->next;
        // Discard and RemoveAll leave the name in place, so its storage is released here.
        entry->name.Release();
        Free(entry, 0);
    }
    delete mState;
    mState = nullptr;
}

uint32_t cDictionary::Count() const
{
    return mState->count;
}

cDictionary::tEntry* cDictionary::Find(const char* key) const
{
    if (!key)
        key = "";
    // The checksum has to be made the same way as entry->key in Place, or existing keys would not
    // be found. The text goes along to tell apart keys with equal checksums.
    const uint64_t crc = Crc32Text(key);
    return mState->tree.Find(
        [crc, key](const tEntry* e) { return CompareKeys(crc, key, e->key, e->name.Text()); });
}

cDictionary::tEntry* cDictionary::Typed(const char* key, uint32_t type) const
{
    tEntry* entry = Find(key);
    return entry && entry->type == type ? entry : nullptr;
}

// Leaves *value untouched when the key is absent or holds another type. Signed and unsigned
// numbers are different types: a value from SetUInt32 is not readable through GetInt32.
template <class Out> bool cDictionary::Read(const char* key, uint32_t type, Out* value) const
{
    tEntry* e = Typed(key, type);
    if (!e || !value)
        return false;
    *value = FromWord<Out>(e->word);
    return true;
}

bool cDictionary::GetBool(const char* key, bool* value) const
{
    return Read(key, kBool, value);
}

bool cDictionary::GetInt64(const char* key, int64_t* value) const
{
    return Read(key, kInt64, value);
}

bool cDictionary::GetInt32(const char* key, int32_t* value) const
{
    // All signed integers are stored as kInt64 and cut to the low 32 bits here: 0x100000005 reads
    // as 5.
    return Read(key, kInt64, value);
}

bool cDictionary::GetUInt64(const char* key, unsigned long* value) const
{
    return Read(key, kUInt64, value);
}

bool cDictionary::GetUInt64(const char* key, unsigned long long* value) const
{
    return Read(key, kUInt64, value);
}

bool cDictionary::GetUInt32(const char* key, uint32_t* value) const
{
    return Read(key, kUInt64, value);
}

bool cDictionary::GetUInt16(const char* key, uint16_t* value) const
{
    return Read(key, kUInt64, value);
}

bool cDictionary::GetDouble(const char* key, double* value) const
{
    return Read(key, kDouble, value);
}

bool cDictionary::GetFloat(const char* key, float* value) const
{
    return Read(key, kDouble, value);
}

bool cDictionary::GetPointer(const char* key, void** value) const
{
    return Read(key, kPointer, value);
}

// Hands out the pointer without retaining it, so a caller that needs the object beyond the life of
// the entry has to retain it.
bool cDictionary::GetObject(const char* key, pObject** value) const
{
    return Read(key, kObject, value);
}

bool cDictionary::GetData(const char* key, void* buffer, uint64_t length) const
{
    tEntry* e = Typed(key, kData);
    if (!e || (!buffer && length != 0))
        return false;
    // A short buffer is no failure: with 10 bytes stored and a length of 4, four bytes are copied
    // and the result is true. GetInfo tells the full size.
    const uint64_t count = e->size < length ? e->size : length;
    if (count)
        std::memcpy(buffer, reinterpret_cast<const void*>(static_cast<uintptr_t>(e->word)),
                    static_cast<std::size_t>(count));
    return true;
}

bool cDictionary::GetInfo(const char* key, uint32_t* type, uint64_t* size) const
{
    tEntry* e = Find(key);
    if (!e)
        return false;
    if (type)
        *type = e->type;
    if (size)
        *size = e->size;
    return true;
}

bool cDictionary::Contains(const char* key) const
{
    return Find(key) != nullptr;
}

// Numbers and raw pointers own nothing and need no work here.
void cDictionary::DropValue(uint32_t type, uint64_t word)
{
    if (type == kData)
        Free(reinterpret_cast<void*>(static_cast<uintptr_t>(word)), 0);
    else if (type == kObject)
        reinterpret_cast<pObject*>(static_cast<uintptr_t>(word))->Release();
}

// The entry of the key, or a new one linked in (type and value still to be filled); null when
// memory runs out.
cDictionary::tEntry* cDictionary::Place(const char* key, bool* created)
{
    if (!key)
        key = "";
    if (tEntry* entry = Find(key)) {
        *created = false;
        return entry;
    }
    tState& s = *mState;
    tEntry* entry = s.free;
    if (entry)
        s.free = entry->next;
    else if (!(entry = static_cast<tEntry*>(Allocate(sizeof(tEntry), true))))
        return nullptr;
    // Nothing is linked yet, so on failure it is enough to put the entry on the free list.
    if (!entry->name.Set(key, std::strlen(key))) {
        entry->next = s.free;
        s.free = entry;
        return nullptr;
    }
    entry->key = Crc32Text(key);
    // A harmless type until the caller fills in the value, since DropValue does nothing for kBool.
    entry->type = kBool;
    entry->size = 0;
    entry->word = 0;
    entry->previous = nullptr;
    entry->next = s.first;
    if (s.first)
        s.first->previous = entry;
    s.first = entry;
    ++s.count;
    // Comes after key and name are set, because the comparison reads both.
    s.tree.Insert(entry, [](const tEntry* a, const tEntry* b) {
        return CompareKeys(a->key, a->name.Text(), b->key, b->name.Text());
    });
    *created = true;
    return entry;
}

bool cDictionary::SetWord(const char* key, uint32_t type, uint64_t size, uint64_t word, pObject* object)
{
    bool created = false;
    tEntry* entry = Place(key, &created);
    if (!entry)
        return false;
    // Retained before the old value is released: when the same object is set again, its count goes
    // from 1 to 2 and back to 1 and does not touch 0. A failed Place returns earlier, with no
    // reference taken.
    if (object)
        object->Retain();
    const uint32_t oldType = entry->type;
    const uint64_t oldWord = entry->word;
    entry->type = type;
    entry->size = size;
    entry->word = word;
    // The old value goes last: an object's destructor may use this dictionary.
    if (!created)
        DropValue(oldType, oldWord);
    return true;
}

bool cDictionary::SetBool(const char* key, bool value)
{
    return SetWord(key, kBool, 1, value ? 1 : 0, nullptr);
}

bool cDictionary::SetInt32(const char* key, int32_t value)
{
    // Widened with its sign, so -1 also reads as -1 through GetInt64. The recorded size is 8,
    // whatever the width of the argument.
    return SetWord(key, kInt64, 8, WordOf<int64_t>(value), nullptr);
}

bool cDictionary::SetInt64(const char* key, int64_t value)
{
    return SetWord(key, kInt64, 8, WordOf(value), nullptr);
}

bool cDictionary::SetUInt16(const char* key, uint16_t value)
{
    return SetWord(key, kUInt64, 8, value, nullptr);
}

bool cDictionary::SetUInt32(const char* key, uint32_t value)
{
    return SetWord(key, kUInt64, 8, value, nullptr);
}

bool cDictionary::SetUInt64(const char* key, uint64_t value)
{
    return SetWord(key, kUInt64, 8, value, nullptr);
}

bool cDictionary::SetFloat(const char* key, float value)
{
    return SetWord(key, kDouble, 8, WordOf(static_cast<double>(value)), nullptr);
}

bool cDictionary::SetDouble(const char* key, double value)
{
    return SetWord(key, kDouble, 8, WordOf(value), nullptr);
}

bool cDictionary::SetPointer(const char* key, void* value)
{
    // The dictionary does not own the target; replacing or removing the entry leaves it alone.
    return SetWord(key, kPointer, 8, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value)), nullptr);
}

bool cDictionary::SetObject(const char* key, pObject* object)
{
    // Null is refused because DropValue calls Release on a stored object without a test.
    if (!object)
        return false;
    return SetWord(key, kObject, 8, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)), object);
}

bool cDictionary::SetData(const char* key, const void* bytes, uint64_t length)
{
    if ((!bytes && length != 0) || length > SIZE_MAX / 2)
        return false;
    tEntry* existing = Find(key);
    // An entry that already holds data keeps its block, which is resized only when the length
    // differs. An entry of another type takes the path below, where SetWord drops its old value.
    if (existing && existing->type == kData) {
        void* block = reinterpret_cast<void*>(static_cast<uintptr_t>(existing->word));
        if (existing->size != length) {
            block = Reallocate(block, static_cast<std::size_t>(length), 0);
            if (!block)
                return false;
            existing->word = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block));
            existing->size = length;
        }
        if (length)
            std::memmove(block, bytes, static_cast<std::size_t>(length));
        return true;
    }
    void* block = Allocate(static_cast<std::size_t>(length), false);
    if (!block)
        return false;
    if (length)
        std::memcpy(block, bytes, static_cast<std::size_t>(length));
    // On success the entry owns the block; on failure it still belongs to this method and has to
    // be freed.
    if (!SetWord(key, kData, length, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(block)), nullptr)) {
        Free(block, 0);
        return false;
    }
    return true;
}

// Unlinks the entry from tree and list and puts it on the free list; the caller drops the value.
void cDictionary::Discard(tEntry* entry)
{
    tState& s = *mState;
    // Done while the entry's key and name are still those it was inserted with.
    s.tree.Remove(entry);
    if (entry->previous)
        entry->previous->next = entry->next;
    else
        s.first = entry->next;
    if (entry->next)
        entry->next->previous = entry->previous;
    --s.count;
    entry->type = kBool;
    entry->word = 0;
    entry->size = 0;
    entry->previous = nullptr;
    entry->next = s.free;
    s.free = entry;
}

bool cDictionary::Remove(const char* key)
{
    tEntry* entry = Find(key);
    if (!entry)
        return false;
    // Saved first, because Discard resets both fields.
    const uint32_t type = entry->type;
    const uint64_t word = entry->word;
    Discard(entry);
    // Comes last, when the dictionary is consistent again, as the release may run a destructor
    // that uses it.
    DropValue(type, word);
    return true;
}

void cDictionary::RemoveAll()
{
    tState& s = *mState;
    // Detach first: releasing objects may run destructors that use this dictionary.
    tEntry* entry = s.first;
    s.first = nullptr;
    s.count = 0;
    s.tree.Clear();
    s.tree.RebuildAll(); // the highest count follows the (now empty) count
    while (entry) {
        // Has to be read now: entry->next is about to become the free list link, and a destructor
        // run by DropValue may already reuse this entry.
        tEntry* next = entry->next;
        const uint32_t type = entry->type;
        const uint64_t word = entry->word;
        entry->type = kBool;
        entry->word = 0;
        entry->size = 0;
        entry->previous = nullptr;
        entry->next = s.free;
        s.free = entry;
        DropValue(type, word);
        entry = next;
    }
}

// Rebuilds the tree only; entries, values and the order of the list stay as they are.
void cDictionary::Rebalance()
{
    mState->tree.RebuildAll();
}

cMessage* cMessage::New(uint32_t preallocated, float alpha)
{
    return tFactory::Make<cMessage>([&](cMessage* m) { return m->InitWithEntries(preallocated, alpha); });
}

cMessage* cMessage::NewWithType(int32_t type, int32_t identifier, uint32_t preallocated, float alpha)
{
    return tFactory::Make<cMessage>([&](cMessage* m) {
        // Both fields are set before the entries are made, and InitWithEntries does not touch
        // them.
        m->mType = type;
        m->mIdentifier = identifier;
        return m->InitWithEntries(preallocated, alpha);
    });
}

uint32_t cMessage::Init()
{
    // Without arguments a message starts with no spare entries and a balance factor of 0.
    return InitWithEntries(0, 0.0f);
}

void cMessage::Clear()
{
    mType = 0;
    mIdentifier = 0;
    // The entries stay on the free list, so a message that is filled again can reuse them.
    RemoveAll();
}

} // namespace llk
