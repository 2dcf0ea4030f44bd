// llk::cObjectGrid: a two-level map. Rows are addressed by a name (keyed by its CRC-32, the
// text kept and compared) or by a number key; inside a row, entries likewise. A row is created
// by the first store into it and removed (released) when its last entry goes.
//
// Ownership: the grid retains its entries; removals release them only with the release flag
// (else the caller takes over the grid's reference). New returns the grid autoreleased.
// Thread safety: none; owners guard it with their own mutex.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cObjectMap;

class cObjectGrid : public pObject
{
    friend struct tFactory;

public:
    // `rowReserve`: the node reserve of each row created later.
    static cObjectGrid* New(uint32_t rowsReserve, uint32_t rowReserve);

    uint32_t Init() override { return kNotSupported; }
    uint32_t InitWithReserves(uint32_t rowsReserve, uint32_t rowReserve);
    ~cObjectGrid() override;
    uint32_t ClassCode() const override { return kClassObjectGrid; }
    const char* ClassName() const override { return "cObjectGrid"; }

    // Stores: 2 for a null object or no memory, else 0.
    uint32_t Add(const char* rowName, uint64_t entryKey, pObject* object);
    uint32_t AddByName(const char* rowName, const char* entryName, pObject* object);
    uint32_t AddByKey(uint64_t rowKey, uint64_t entryKey, pObject* object);

    // Removals: true when removed; a row left empty is removed.
    bool Remove(const char* rowName, uint64_t entryKey, bool release);
    bool RemoveByName(const char* rowName, const char* entryName, bool release);
    bool RemoveByKey(uint64_t rowKey, uint64_t entryKey, bool release);

    pObject* FindByName(const char* rowName, const char* entryName) const;
    pObject* FindInRow(const char* rowName, uint64_t entryKey) const;
    pObject* FindByKey(uint64_t rowKey, uint64_t entryKey) const;
    // The row's object at an index (insertion order) and its entry key.
    pObject* RowObjectAt(const char* rowName, uint32_t index, uint64_t* entryKey) const;
    pObject* RowObjectAtKey(uint64_t rowKey, uint32_t index, uint64_t* entryKey) const;
    uint32_t RowCount(const char* rowName) const;
    uint32_t RowCountByKey(uint64_t rowKey) const;
    bool HasRow(const char* rowName) const;
    bool HasRowKey(uint64_t rowKey) const;
    bool Contains(const char* rowName, uint64_t entryKey) const;
    bool ContainsKey(uint64_t rowKey, uint64_t entryKey) const;
    bool ContainsName(const char* rowName, const char* entryName) const;
    // Entries of all rows.
    uint32_t Count() const { return mCount; }
    // The object at an overall index: rows in insertion order, each row's entries in order.
    pObject* ObjectAt(uint32_t index, uint64_t* rowKey, uint64_t* entryKey) const;
    // Both keys of the first entry (rows in order) holding the object.
    bool FindKeysOf(const pObject* object, uint64_t* rowKey, uint64_t* entryKey) const;
    void RemoveAll();

protected:
    cObjectGrid() = default;

private:
    struct tRowAddress;
    struct tEntryAddress;

    cObjectMap* FindRow(const tRowAddress& row) const;
    uint32_t Store(const tRowAddress& row, const tEntryAddress& entry, pObject* object);
    bool Drop(const tRowAddress& row, const tEntryAddress& entry, bool release);

    cObjectMap* mRows = nullptr;
    uint32_t mRowReserve = 0;
    uint32_t mCount = 0;
};

} // namespace llk
