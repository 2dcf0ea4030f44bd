/*
 * Maps number keys or names to retained objects, or in text mode keeps a set of strings ordered by
 * their own text. Each entry is one node that sits in a search tree for lookup and in a doubly
 * linked list for insertion order, which index access follows. Removed nodes go to a spare list
 * that Insert draws from before it allocates. Tree, list, spares and cursor live in mState and
 * must change together. Values are let go last, because their destructors may call back into the
 * map.
 */
#include "llk/ObjectMap.h"

#include "KeyText.h"
#include "SearchTree.h"
#include "llk/Crc32.h"
#include "llk/Memory.h"
#include "llk/String.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace llk {

struct cObjectMap::tNode
{
    tNode* parent;
    tNode* left;
    tNode* right;
    tNode* link;
    tNode* previous; // insertion order
    tNode* next;
    // The CRC-32 of the name for a named entry, and 0 in text mode.
    uint64_t key;
    // Holds one reference while the node is in use; null on a spare.
    pObject* value;
    // Its text is null for an entry set by number, which is how the two kinds are told apart.
    tKeyText name;
};

struct cObjectMap::tState
{
    tSearchTree<tNode> tree;
    tNode* first = nullptr;
    tNode* last = nullptr;
    tNode* spare = nullptr; // singly linked through next
    uint32_t spareCount = 0;
    // The node ObjectAt gave last. cursorIndex means something only while this is set. Insert can
    // leave both alone, as it appends at the end, but a removal must reset the cursor.
    tNode* cursor = nullptr;
    uint32_t cursorIndex = 0;
    uint32_t reserve = 0;
};

namespace {

// Valid in text mode only, where AddString is the way in and every value is a cString. The tree
// order is read from this text, so a string must not change its text while the map holds it.
const char* StringText(const pObject* value)
{
    return static_cast<const cString*>(value)->Text();
}

} // namespace

cObjectMap* cObjectMap::New(uint32_t reserve, eMapMode mode, float balanceFactor)
{
    return tFactory::Make<cObjectMap>(
        [&](cObjectMap* map) { return map->InitWithMode(reserve, mode, balanceFactor); });
}

uint32_t cObjectMap::InitWithMode(uint32_t reserve, eMapMode mode, float balanceFactor)
{
    mState = new (std::nothrow) tState;
    if (!mState)
        return kNoMemory;
    mMode = mode;
    // NaN needs its own test, as it fails both comparisons and would pass unclamped. NaN and 1.5
    // become 1, and -0.2 becomes 0.
    if (std::isnan(balanceFactor) || balanceFactor >= 1.0f)
        balanceFactor = 1.0f;
    else if (balanceFactor < 0.0f)
        balanceFactor = 0.0f;
    mState->tree.SetBalanceFactor(balanceFactor);
    mState->reserve = reserve;
    for (uint32_t i = 0; i < reserve; ++i) {
        tNode* node = static_cast<tNode*>(Allocate(sizeof(tNode), true));
        if (!node)
            return kNoMemory;
        node->next = mState->spare;
        mState->spare = node;
        ++mState->spareCount;
    }
    return kOK;
}

cObjectMap::~cObjectMap()
{
    // There is no state when set-up could not allocate it.
    if (!mState)
        return;
    RemoveAll();
    while (tNode* node = mState->spare) {
        mState->spare = node->next;
        // Free takes back only the raw block, so the name's storage has to be released first.
        node->name.Release();
        Free(node, 0);
    }
    delete mState;
    mState = nullptr;
}

// Starts from whichever of first, last or cursor is close, so that a loop over rising indexes
// moves one link per call. With 100 entries and the cursor at 40, index 45 takes 5 steps on from
// the cursor, index 10 takes 10 from the front, and index 95 takes 4 back from the end.
pObject* cObjectMap::ObjectAt(uint32_t index, uint64_t* key)
{
    if (index >= mCount)
        return nullptr;
    tState& s = *mState;
    const uint32_t last = mCount - 1;
    tNode* node;
    if (index == 0) {
        node = s.first;
    } else if (index == last) {
        node = s.last;
    } else if (s.cursor && index == s.cursorIndex) {
        node = s.cursor;
    } else if (s.cursor && index > s.cursorIndex && index - s.cursorIndex <= last - index) {
        node = s.cursor;
        for (uint32_t i = s.cursorIndex; i < index; ++i)
            node = node->next;
    } else if (s.cursor && index < s.cursorIndex && s.cursorIndex - index < index) {
        node = s.cursor;
        for (uint32_t i = s.cursorIndex; i > index; --i)
            node = node->previous;
    } else if (index <= last - index) {
        node = s.first;
        for (uint32_t i = 0; i < index; ++i)
            node = node->next;
    } else {
        node = s.last;
        for (uint32_t i = last; i > index; --i)
            node = node->previous;
    }
    s.cursor = node;
    s.cursorIndex = index;
    if (key)
        *key = node->key;
    return node->value;
}

// An entry with this number key: the one without a name when there is one, else a named entry
// with this CRC-32.
cObjectMap::tNode* cObjectMap::FindKeyNode(uint64_t key) const
{
    if (mMode != eMapMode::Key)
        return nullptr;
    tNode* named = nullptr;
    tNode* node = mState->tree.Root();
    while (node) {
        if (key < node->key) {
            node = node->left;
        } else if (key > node->key) {
            node = node->right;
        } else if (!node->name.Text()) {
            return node;
        } else {
            // Remembered while the search goes on to the left for an unnamed entry. If there is
            // none, the result is the first named entry of this key in tree order.
            named = node;
            node = node->left; // a number key orders before every name of its CRC
        }
    }
    return named;
}

cObjectMap::tNode* cObjectMap::FindNameNode(const char* name) const
{
    if (!name)
        name = "";
    if (mMode == eMapMode::Text)
        return mState->tree.Find(
            [name](const tNode* node) { return std::strcmp(name, StringText(node->value)); });
    // The CRC-32 orders first and the name settles equal ones, so two names with the same CRC-32
    // remain separate entries.
    const uint64_t key = Crc32Text(name);
    return mState->tree.Find(
        [key, name](const tNode* node) { return CompareKeys(key, name, node->key, node->name.Text()); });
}

bool cObjectMap::ContainsKey(uint64_t key) const
{
    return FindKeyNode(key) != nullptr;
}

pObject* cObjectMap::FindByKey(uint64_t key) const
{
    tNode* node = FindKeyNode(key);
    return node ? node->value : nullptr;
}

bool cObjectMap::ContainsName(const char* name) const
{
    return FindNameNode(name) != nullptr;
}

pObject* cObjectMap::FindByName(const char* name) const
{
    tNode* node = FindNameNode(name);
    return node ? node->value : nullptr;
}

void cObjectMap::Replace(tNode* node, pObject* object)
{
    pObject* old = node->value;
    // Retained before the old value is released: if both are the same object with a count of 1,
    // the other order would destroy it. The entry keeps its key, name and place in the order.
    node->value = object->Retain();
    old->Release();
}

cObjectMap::tNode* cObjectMap::TakeNode()
{
    tState& s = *mState;
    if (tNode* node = s.spare) {
        s.spare = node->next;
        --s.spareCount;
        return node;
    }
    return static_cast<tNode*>(Allocate(sizeof(tNode), true));
}

uint32_t cObjectMap::Insert(uint64_t key, const char* name, pObject* object)
{
    tState& s = *mState;
    tNode* node = TakeNode();
    if (!node)
        return kNoMemory;
    // A spare may still carry the name of its last entry. An entry set by number must clear it, or
    // the lookups would take it for a named one.
    bool named = true;
    if (name)
        named = node->name.Set(name, std::strlen(name));
    else
        node->name.Clear();
    if (!named) {
        // Back to the spares, as the node is not yet part of the map and would otherwise be lost.
        node->next = s.spare;
        s.spare = node;
        ++s.spareCount;
        return kNoMemory;
    }
    node->key = key;
    node->value = object->Retain();
    node->next = nullptr;
    node->previous = s.last;
    if (s.last)
        s.last->next = node;
    else
        s.first = node;
    s.last = node;
    ++mCount;
    // The comparisons read the node's value, key and name, so these must be set before the node
    // enters the tree.
    if (mMode == eMapMode::Text) {
        s.tree.Insert(node, [](const tNode* a, const tNode* b) {
            return std::strcmp(StringText(a->value), StringText(b->value));
        });
    } else {
        s.tree.Insert(node, [](const tNode* a, const tNode* b) {
            return CompareKeys(a->key, a->name.Text(), b->key, b->name.Text());
        });
    }
    return kOK;
}

uint32_t cObjectMap::SetByKey(uint64_t key, pObject* object)
{
    if (!object || mMode != eMapMode::Key)
        return kNoMemory;
    // May find a named entry with this CRC-32; its value is then replaced and no unnamed entry is
    // made.
    if (tNode* node = FindKeyNode(key)) {
        Replace(node, object);
        return kOK;
    }
    return Insert(key, nullptr, object);
}

uint32_t cObjectMap::SetByName(const char* name, pObject* object)
{
    if (!object || mMode != eMapMode::Key)
        return kNoMemory;
    if (!name)
        name = "";
    if (tNode* node = FindNameNode(name)) {
        Replace(node, object);
        return kOK;
    }
    return Insert(Crc32Text(name), name, object);
}

// A string equal to one already held takes its place, so each text occurs once.
uint32_t cObjectMap::AddString(cString* string)
{
    if (!string || mMode != eMapMode::Text)
        return kNoMemory;
    if (tNode* node = FindNameNode(string->Text())) {
        Replace(node, string);
        return kOK;
    }
    return Insert(0, nullptr, string);
}

// Detaches the node from tree and order, recycles it, and lets go of the value last: its
// destructor may use this map.
void cObjectMap::RemoveNode(tNode* node, bool release)
{
    tState& s = *mState;
    pObject* value = node->value;
    node->value = nullptr;
    s.tree.Remove(node);
    if (node->previous)
        node->previous->next = node->next;
    else
        s.first = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        s.last = node->previous;
    --mCount;
    // Every index behind the removed node has moved down by one, so the cursor may no longer match
    // its index.
    s.cursor = nullptr;
    Recycle(node);
    if (release)
        value->Release();
}

// Keeps the node as a spare, or frees it when `reserve` spares are kept already.
void cObjectMap::Recycle(tNode* node)
{
    tState& s = *mState;
    // A reserve of 0 sets no bound. With a reserve of 2, adding five entries and removing them
    // keeps two nodes and frees three.
    if (s.reserve != 0 && s.spareCount >= s.reserve) {
        node->name.Release();
        Free(node, 0);
        return;
    }
    node->previous = nullptr;
    node->next = s.spare;
    s.spare = node;
    ++s.spareCount;
}

bool cObjectMap::RemoveByKey(uint64_t key, bool release)
{
    tNode* node = FindKeyNode(key);
    if (!node)
        return false;
    RemoveNode(node, release);
    return true;
}

bool cObjectMap::RemoveByName(const char* name, bool release)
{
    tNode* node = FindNameNode(name);
    if (!node)
        return false;
    RemoveNode(node, release);
    return true;
}

// Removes every entry that holds the object, whatever its key. With release false one reference
// per removed entry is left to the caller.
bool cObjectMap::RemoveObject(pObject* object, bool release)
{
    if (!object)
        return false;
    bool removed = false;
    // Held across the walk, so that no destructor runs (and changes the map) until it ends.
    object->Retain();
    for (tNode* node = mState->first; node;) {
        // Read before the removal, which relinks or frees the node.
        tNode* next = node->next;
        if (node->value == object) {
            RemoveNode(node, release);
            removed = true;
        }
        node = next;
    }
    object->Release();
    return removed;
}

// Walks in insertion order, so the oldest entry wins. This is linear, as the tree is not ordered
// by object.
bool cObjectMap::FindKeyOf(const pObject* object, uint64_t* key) const
{
    for (const tNode* node = mState->first; node; node = node->next) {
        if (node->value == object) {
            if (key)
                *key = node->key;
            return true;
        }
    }
    return false;
}

void cObjectMap::RemoveAll()
{
    tState& s = *mState;
    // Detach everything first: releasing may run destructors that use this map.
    tNode* node = s.first;
    s.first = s.last = nullptr;
    s.tree.Clear();
    mCount = 0;
    s.cursor = nullptr;
    while (node) {
        // Recycle overwrites or frees the node, so the link and the value are taken out first.
        tNode* next = node->next;
        pObject* value = node->value;
        node->value = nullptr;
        Recycle(node);
        value->Release();
        node = next;
    }
}

uint32_t cObjectMap::Rebalance()
{
    mState->tree.RebuildAll();
    return mState->tree.Size();
}

void cObjectMap::Swap(cObjectMap* other)
{
    if (!other || other == this)
        return;
    // The references move with the state, so nothing is retained or released. The reserve and the
    // cursor live in the state and go along; the mode and the count are separate fields and must
    // be exchanged too.
    std::swap(mState, other->mState);
    std::swap(mMode, other->mMode);
    std::swap(mCount, other->mCount);
}

} // namespace llk
