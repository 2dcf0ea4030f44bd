// cRegistery: a flat register address space cut into a table of ranges; every read
// or write is split at range borders and handed to a delegate, range by range.
//
// Ownership: the range table belongs to the caller and is not copied (it may be
// changed in place before the registry is used); the delegate is borrowed and must
// outlive the registry. New returns an autoreleased registry.
// Threads: no lock; the delegate is called on the caller's thread.
// Codes: 0; 21 when the transfer does not lie wholly inside the map; 12 for a
// missing buffer or length, or an address in no range; otherwise the delegate's
// first non-zero result.
#pragma once

#include "llk/Object.h"

#include <cstdint>

namespace llk {

class cRegistery : public pObject
{
public:
    struct tRange
    {
        uint64_t start;
        uint64_t length;
    };

    class pDelegate
    {
    public:
        virtual uint32_t WriteRange(uint64_t rangeStart, uint64_t offset, const void* buffer,
                                    uint64_t length) = 0;
        virtual uint32_t ReadRange(uint64_t rangeStart, uint64_t offset, void* buffer, uint64_t length) = 0;
        virtual ~pDelegate() = default;
    };

    // Null when the table is empty, two of its ranges overlap, there is no
    // delegate or memory runs out. Ranges may leave gaps between them.
    static cRegistery* New(const tRange* ranges, uint32_t count, pDelegate* delegate);

    // On return the length holds the bytes transferred. A transfer that would run
    // past the end of the map transfers nothing and gives 21. A read with a null
    // buffer calls no delegate and counts every byte as read.
    uint32_t Read(uint64_t address, void* buffer, uint64_t* length);
    uint32_t Write(uint64_t address, const void* buffer, uint64_t* length);

    // True with the index of the range holding the address; otherwise false with the
    // number of ranges.
    bool FindRange(uint64_t address, uint32_t* index) const;

    uint32_t Init() override { return kNotSupported; }
    uint32_t ClassCode() const override { return kClassRegistery; }
    const char* ClassName() const override { return "cRegistery"; }

protected:
    cRegistery() = default;

private:
    friend struct tFactory;

    uint32_t InitWithRanges(const tRange* ranges, uint32_t count, pDelegate* delegate);
    template <typename Buffer, typename Call>
    uint32_t Transfer(uint64_t address, Buffer buffer, bool bufferRequired, uint64_t* length, Call call);

    const tRange* mRanges = nullptr;
    uint32_t mCount = 0;
    pDelegate* mDelegate = nullptr;
};

} // namespace llk
