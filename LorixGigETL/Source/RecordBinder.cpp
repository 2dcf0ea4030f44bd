/*
 * Makes keys from a caller's base and a running counter that all bases share, with the records
 * held in a cRecordMap. Bind moves the counter on only after the record exists, so a value whose
 * allocation failed is tried again.
 */
#include "RecordBinder.h"

#include <new>

namespace llk::gige {

std::unique_ptr<cRecordBinder> cRecordBinder::New(uint64_t recordLength, uint32_t preallocated,
                                                  uint64_t firstKey, uint64_t lastKey)
{
    std::unique_ptr<cRecordBinder> binder(new (std::nothrow) cRecordBinder);
    if (!binder)
        return nullptr;
    binder->map_ = cRecordMap::New(recordLength, preallocated, 0.8f);
    if (!binder->map_)
        return nullptr;
    binder->first_ = firstKey;
    binder->last_ = lastKey;
    binder->next_ = firstKey;
    return binder;
}

int32_t cRecordBinder::Bind(uint64_t* key, uint64_t base)
{
    if (base != 0 && first_ <= base && base <= last_)
        return 12;
    if (wrapped_) {
        const uint64_t start = next_;
        // With a range of 1 to 3, next_ at 3, and 3 and 1 still bound, this stops at 2.
        while (map_->Contains(base + next_)) {
            next_ = next_ == last_ ? first_ : next_ + 1;
            if (next_ == start)
                return 9;
        }
    }
    if (!map_->FindByKey(base + next_, true))
        return 2;
    *key = base + next_;
    if (next_ == last_) {
        next_ = first_;
        wrapped_ = true;
    } else {
        ++next_;
    }
    return 0;
}

} // namespace llk::gige
