/*
 * Maps a table of address ranges onto a delegate that does the actual reading and writing. Read
 * and Write both go through Transfer, which checks the request against the map, finds the first
 * range and cuts the request into one delegate call per range touched. The table must be in
 * ascending order, because Transfer takes the map's bounds from its first and last entries and
 * walks it forward.
 */
#include "llk/Registery.h"

namespace llk {

namespace {

bool Overlap(const cRegistery::tRange& a, const cRegistery::tRange& b)
{
    if (a.length == 0 || b.length == 0)
        return false;
    // Compares distances, not end addresses, which could overflow. With a at 100 and length 50, b
    // at 149 gives 49 < 50 and overlaps, while b at 150 does not.
    return a.start <= b.start ? b.start - a.start < a.length : a.start - b.start < b.length;
}

} // namespace

cRegistery* cRegistery::New(const tRange* ranges, uint32_t count, pDelegate* delegate)
{
    return tFactory::Make<cRegistery>(
        [&](cRegistery* registry) { return registry->InitWithRanges(ranges, count, delegate); });
}

uint32_t cRegistery::InitWithRanges(const tRange* ranges, uint32_t count, pDelegate* delegate)
{
    if (!ranges || count == 0 || !delegate)
        return kNoMemory;
    // An address in two ranges would be served by whichever comes first.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            if (Overlap(ranges[i], ranges[j]))
                return kInvalidArgument;
    // The table is kept by pointer, not copied, so it must outlive the registry.
    mRanges = ranges;
    mCount = count;
    mDelegate = delegate;
    return kOK;
}

bool cRegistery::FindRange(uint64_t address, uint32_t* index) const
{
    for (uint32_t i = 0; i < mCount; ++i)
        if (address >= mRanges[i].start && address - mRanges[i].start < mRanges[i].length) {
            *index = i;
            return true;
        }
    *index = mCount;
    return false;
}

template <typename Buffer, typename Call>
uint32_t cRegistery::Transfer(uint64_t address, Buffer buffer, bool bufferRequired, uint64_t* length,
                              Call call)
{
    if (!length)
        return kInvalidArgument;
    // From here *length reports progress: it grows only after a piece succeeds, so on an error it
    // tells how much was transferred before it.
    const uint64_t requested = *length;
    *length = 0;
    // The table may have changed since New: take its bounds now.
    const uint64_t lowest = mRanges[0].start;
    const uint64_t end = mRanges[mCount - 1].start + mRanges[mCount - 1].length;
    if (address < lowest || address >= end)
        return kOutsideMap;
    if (!buffer && bufferRequired)
        return kInvalidArgument;
    // All or nothing at the end of the map: a short transfer would pass for success.
    if (requested > end - address)
        return kOutsideMap;
    uint32_t index = 0;
    if (!FindRange(address, &index))
        return kInvalidArgument;

    uint64_t done = 0;
    uint32_t result = kOK;
    for (; done < requested && index < mCount && result == kOK; ++index) {
        const tRange& range = mRanges[index];
        // A gap between ranges leaves the rest of the request in no range.
        if (address < range.start || address - range.start >= range.length)
            return kInvalidArgument;
        const uint64_t offset = address - range.start;
        const uint64_t left = requested - done;
        // With ranges at 1000 (length 100) and 1100 (length 50), 80 bytes from 1060 become 40 at
        // offset 60 of the first, then 40 at offset 0 of the second.
        const uint64_t piece = left < range.length - offset ? left : range.length - offset;
        result = call(range.start, offset, buffer ? buffer + done : buffer, piece);
        if (result == kOK) {
            done += piece;
            *length = done;
            address += piece;
        }
    }
    return result;
}

uint32_t cRegistery::Read(uint64_t address, void* buffer, uint64_t* length)
{
    return Transfer(address, static_cast<uint8_t*>(buffer), false, length,
                    [this](uint64_t start, uint64_t offset, uint8_t* at, uint64_t piece) {
                        // A null buffer turns Read into a check of the map: the length is counted
                        // but the delegate is not called.
                        return at ? mDelegate->ReadRange(start, offset, at, piece) : kOK;
                    });
}

uint32_t cRegistery::Write(uint64_t address, const void* buffer, uint64_t* length)
{
    return Transfer(address, static_cast<const uint8_t*>(buffer), true, length,
                    [this](uint64_t start, uint64_t offset, const uint8_t* at, uint64_t piece) {
                        return mDelegate->WriteRange(start, offset, at, piece);
                    });
}

} // namespace llk
