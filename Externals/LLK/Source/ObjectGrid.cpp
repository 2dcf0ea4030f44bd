/*
 * Keeps objects under two coordinates, a row and an entry, each given by a name or a number. It is
 * a map of maps: mRows holds one cObjectMap per row, made by the first store into that row and
 * dropped when Drop takes its last entry. The add and remove methods turn their arguments into
 * addresses for Store and Drop, which keep mCount equal to the entries of all rows together.
 * Lookups find the row first and then ask its map.
 */
#include "llk/ObjectGrid.h"

#include "llk/ObjectMap.h"

namespace llk {

// A row or an entry is addressed by a name (non-null) or else by a number key.
struct cObjectGrid::tRowAddress
{
    // Wins over the key when set. Callers that mean a name turn null into "", since null here
    // selects the key.
    const char* name;
    uint64_t key;
};

struct cObjectGrid::tEntryAddress
{
    const char* name;
    uint64_t key;
};

namespace {

template <class Address> pObject* Lookup(const cObjectMap* map, const Address& at)
{
    return at.name ? map->FindByName(at.name) : map->FindByKey(at.key);
}

template <class Address> uint32_t Put(cObjectMap* map, const Address& at, pObject* object)
{
    return at.name ? map->SetByName(at.name, object) : map->SetByKey(at.key, object);
}

// With release false the map leaves its reference on the object, and the caller has to let go of
// it.
template <class Address> bool Take(cObjectMap* map, const Address& at, bool release)
{
    return at.name ? map->RemoveByName(at.name, release) : map->RemoveByKey(at.key, release);
}

} // namespace

cObjectGrid* cObjectGrid::New(uint32_t rowsReserve, uint32_t rowReserve)
{
    return tFactory::Make<cObjectGrid>(
        [&](cObjectGrid* grid) { return grid->InitWithReserves(rowsReserve, rowReserve); });
}

uint32_t cObjectGrid::InitWithReserves(uint32_t rowsReserve, uint32_t rowReserve)
{
    // Store sizes later rows with this. With 0 a row makes no nodes ahead and keeps its spares
    // without a bound.
    mRowReserve = rowReserve;
    mRows = Retained(cObjectMap::New(rowsReserve, eMapMode::Key, 0.0f));
    return mRows ? kOK : kNoMemory;
}

cObjectGrid::~cObjectGrid()
{
    ReleaseField(mRows);
}

// The cast holds because Store puts nothing but cObjectMap objects into mRows. A row asked for by
// number may be a named one whose CRC-32 is that number, as the map's key lookup falls back to it.
cObjectMap* cObjectGrid::FindRow(const tRowAddress& row) const
{
    return static_cast<cObjectMap*>(Lookup(mRows, row));
}

uint32_t cObjectGrid::Store(const tRowAddress& row, const tEntryAddress& entry, pObject* object)
{
    if (!object)
        return kNoMemory;
    cObjectMap* map = FindRow(row);
    const bool made = !map;
    if (made) {
        map = cObjectMap::New(mRowReserve, eMapMode::Key, 0.0f);
        if (!map || Put(mRows, row, map) != kOK)
            return kNoMemory;
    }
    const uint32_t before = map->Count();
    const uint32_t result = Put(map, entry, object);
    if (result != kOK) {
        // Undoes the row made above; left empty, it would still make HasRow answer true.
        if (made)
            Take(mRows, row, true);
        return result;
    }
    // Adds 1 for a new entry and 0 for a replaced one: a row going from 3 to 4 entries adds 1, a
    // row staying at 3 adds nothing.
    mCount += map->Count() - before;
    return kOK;
}

bool cObjectGrid::Drop(const tRowAddress& row, const tEntryAddress& entry, bool release)
{
    cObjectMap* map = FindRow(row);
    if (!map || !Take(map, entry, release))
        return false;
    --mCount;
    // The row is released whatever the caller chose, since `release` concerns the entry's object.
    // `map` may be gone after this.
    if (map->Count() == 0)
        Take(mRows, row, true);
    return true;
}

uint32_t cObjectGrid::Add(const char* rowName, uint64_t entryKey, pObject* object)
{
    return Store({rowName ? rowName : "", 0}, {nullptr, entryKey}, object);
}

uint32_t cObjectGrid::AddByName(const char* rowName, const char* entryName, pObject* object)
{
    return Store({rowName ? rowName : "", 0}, {entryName ? entryName : "", 0}, object);
}

uint32_t cObjectGrid::AddByKey(uint64_t rowKey, uint64_t entryKey, pObject* object)
{
    return Store({nullptr, rowKey}, {nullptr, entryKey}, object);
}

bool cObjectGrid::Remove(const char* rowName, uint64_t entryKey, bool release)
{
    return Drop({rowName ? rowName : "", 0}, {nullptr, entryKey}, release);
}

bool cObjectGrid::RemoveByName(const char* rowName, const char* entryName, bool release)
{
    return Drop({rowName ? rowName : "", 0}, {entryName ? entryName : "", 0}, release);
}

bool cObjectGrid::RemoveByKey(uint64_t rowKey, uint64_t entryKey, bool release)
{
    return Drop({nullptr, rowKey}, {nullptr, entryKey}, release);
}

pObject* cObjectGrid::FindByName(const char* rowName, const char* entryName) const
{
    cObjectMap* row = FindRow({rowName ? rowName : "", 0});
    // A null entry name needs no change here, as the map's own name lookup reads it as "".
    return row ? row->FindByName(entryName) : nullptr;
}

pObject* cObjectGrid::FindInRow(const char* rowName, uint64_t entryKey) const
{
    cObjectMap* row = FindRow({rowName ? rowName : "", 0});
    return row ? row->FindByKey(entryKey) : nullptr;
}

pObject* cObjectGrid::FindByKey(uint64_t rowKey, uint64_t entryKey) const
{
    cObjectMap* row = FindRow({nullptr, rowKey});
    return row ? row->FindByKey(entryKey) : nullptr;
}

pObject* cObjectGrid::RowObjectAt(const char* rowName, uint32_t index, uint64_t* entryKey) const
{
    cObjectMap* row = FindRow({rowName ? rowName : "", 0});
    return row ? row->ObjectAt(index, entryKey) : nullptr;
}

pObject* cObjectGrid::RowObjectAtKey(uint64_t rowKey, uint32_t index, uint64_t* entryKey) const
{
    cObjectMap* row = FindRow({nullptr, rowKey});
    return row ? row->ObjectAt(index, entryKey) : nullptr;
}

uint32_t cObjectGrid::RowCount(const char* rowName) const
{
    cObjectMap* row = FindRow({rowName ? rowName : "", 0});
    return row ? row->Count() : 0;
}

uint32_t cObjectGrid::RowCountByKey(uint64_t rowKey) const
{
    cObjectMap* row = FindRow({nullptr, rowKey});
    return row ? row->Count() : 0;
}

bool cObjectGrid::HasRow(const char* rowName) const
{
    return FindRow({rowName ? rowName : "", 0}) != nullptr;
}

bool cObjectGrid::HasRowKey(uint64_t rowKey) const
{
    return FindRow({nullptr, rowKey}) != nullptr;
}

bool cObjectGrid::Contains(const char* rowName, uint64_t entryKey) const
{
    // Null can stand for absence because Store refuses null objects.
    return FindInRow(rowName, entryKey) != nullptr;
}

bool cObjectGrid::ContainsKey(uint64_t rowKey, uint64_t entryKey) const
{
    return FindByKey(rowKey, entryKey) != nullptr;
}

bool cObjectGrid::ContainsName(const char* rowName, const char* entryName) const
{
    return FindByName(rowName, entryName) != nullptr;
}

// Counts through the rows in the order they were made, and within a row in the order of its
// entries. With rows of 2 and 3 entries, index 3 passes the first row, becomes 1 and gives the
// second entry of the second row.
pObject* cObjectGrid::ObjectAt(uint32_t index, uint64_t* rowKey, uint64_t* entryKey) const
{
    if (index >= mCount)
        return nullptr;
    for (uint32_t r = 0; r < mRows->Count(); ++r) {
        uint64_t key = 0;
        cObjectMap* row = static_cast<cObjectMap*>(mRows->ObjectAt(r, &key));
        if (index < row->Count()) {
            if (rowKey)
                *rowKey = key;
            return row->ObjectAt(index, entryKey);
        }
        index -= row->Count();
    }
    return nullptr;
}

// Compares by identity and gives the first match in row order; both keys stay untouched when there
// is none.
bool cObjectGrid::FindKeysOf(const pObject* object, uint64_t* rowKey, uint64_t* entryKey) const
{
    for (uint32_t r = 0; r < mRows->Count(); ++r) {
        uint64_t key = 0;
        cObjectMap* row = static_cast<cObjectMap*>(mRows->ObjectAt(r, &key));
        if (row->FindKeyOf(object, entryKey)) {
            if (rowKey)
                *rowKey = key;
            return true;
        }
    }
    return false;
}

void cObjectGrid::RemoveAll()
{
    // Emptying each row first lets its objects go even if something else still holds the row map.
    for (uint32_t r = 0; r < mRows->Count(); ++r)
        static_cast<cObjectMap*>(mRows->ObjectAt(r))->RemoveAll();
    mRows->RemoveAll();
    mCount = 0;
}

} // namespace llk
