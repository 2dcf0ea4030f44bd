// Handle table: invents unique 64-bit keys from a counter and keeps a small
// fixed-size record under each (over a cRecordMap). A key is a caller's base
// (its handle kind shifted into the top byte) plus the counter value; the
// counter runs once through [first, last] and, after it wrapped, skips values
// still bound under the same base.
//
// Not thread-safe: the producer calls it under its global lock.
#pragma once

#include "RecordMap.h"

#include <cstdint>
#include <memory>

namespace llk::gige {

class cRecordBinder
{
public:
    // Null when memory runs out. The first preallocated records need no
    // allocation; freed ones go back to a pool of the same size.
    static std::unique_ptr<cRecordBinder> New(uint64_t recordLength, uint32_t preallocated, uint64_t firstKey,
                                              uint64_t lastKey);

    // 0 with a new key and a zero-filled record under it; 12 when the base
    // lies inside the key range, 9 when every counter value is bound under
    // this base, 2 when no memory is left. On failure key is not written.
    int32_t Bind(uint64_t* key, uint64_t base);
    void* Find(uint64_t key) { return map_->FindByKey(key, false); }
    // 1 removed, 0 not bound.
    int Unbind(uint64_t key) { return map_->RemoveByKey(key); }
    uint32_t Count() const { return map_->Count(); }
    // Entry at index in binding order (oldest first); null at or past Count().
    void* RecordAt(uint32_t index, uint64_t* key = nullptr) { return map_->RecordAt(index, key); }

    const cRecordMap& Map() const { return *map_; }

private:
    cRecordBinder() = default;
    std::unique_ptr<cRecordMap> map_;
    uint64_t first_ = 0;
    uint64_t last_ = 0;
    uint64_t next_ = 0;
    bool wrapped_ = false;
};

} // namespace llk::gige
