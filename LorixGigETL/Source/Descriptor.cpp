/*
 * Builds, checks and reads records of keyed items in one contiguous buffer. An owned descriptor is
 * filled by AddData, which appends at used_, grows the buffer when needed and then refreshes the
 * length field, so the bytes form a complete record after each append. A wrapped one borrows the
 * caller's bytes once Wrap has checked them, and the readers share FindItem, which walks from item
 * to item by the stored sizes.
 */
#include "Descriptor.h"

#include <cstdlib>
#include <cstring>

namespace llk::gige {

namespace {

uint32_t ReadU32(const uint8_t* p)
{
    // Copying byte by byte allows an unaligned p, and the words keep the host's byte order.
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void WriteU32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

} // namespace

uint32_t cDescriptor::SizeFor(uint32_t items, uint64_t dataBytes)
{
    const uint64_t size = dataBytes + uint64_t(items) * 16 + kHeader;
    // Padding is not counted: two items with 12 data bytes give 12 + 32 + 12 = 56. dataBytes is
    // tested on its own too, since a huge value could wrap the 64-bit sum.
    return size > 0xFFFFFFFFull || dataBytes > 0xFFFFFFFFull ? 0 : uint32_t(size);
}

uint32_t cDescriptor::RecordSize(std::initializer_list<uint64_t> dataLengths)
{
    uint64_t size = kHeader;
    for (const uint64_t length : dataLengths) {
        if (length > 0xFFFFFFFFull)
            return 0;
        // Each item is 16 bytes of head plus padded data: length 5 gives (5 + 19) & ~3 = 24.
        size += (length + 19) & ~uint64_t(3);
    }
    return size > 0xFFFFFFFFull ? 0 : uint32_t(size);
}

cDescriptor* cDescriptor::New(uint32_t items, uint64_t dataBytes)
{
    return llk::tFactory::Make<cDescriptor>([&](cDescriptor* d) {
        const uint32_t size = SizeFor(items, dataBytes);
        if (size == 0)
            return llk::kNoMemory;
        // Set before the buffer exists, so the destructor frees it however the creation ends.
        d->owns_ = true;
        if (!d->Grow(size))
            return llk::kNoMemory;
        d->Reset();
        return llk::kOK;
    });
}

cDescriptor::~cDescriptor()
{
    if (owns_)
        std::free(buffer_);
}

bool cDescriptor::Grow(uint32_t capacity)
{
    // A failed realloc leaves the old buffer valid, so buffer_ and capacity_ change only after
    // success.
    auto* grown = static_cast<uint8_t*>(std::realloc(buffer_, capacity ? capacity : 1));
    if (!grown)
        return false;
    buffer_ = grown;
    capacity_ = capacity;
    return true;
}

void cDescriptor::SetLengthField()
{
    WriteU32(buffer_ + 8, used_);
}

void cDescriptor::Reset()
{
    if (!owns_)
        return;
    WriteU32(buffer_, kMagic1);
    WriteU32(buffer_ + 4, kMagic2);
    used_ = kHeader;
    SetLengthField();
}

int32_t cDescriptor::Reserve(uint32_t items, uint64_t dataBytes)
{
    if (!owns_)
        return 11;
    uint32_t size = SizeFor(items, dataBytes);
    if (size == 0)
        return 2;
    // The buffer may shrink, but never below the bytes in use.
    if (size < used_)
        size = used_;
    return Grow(size) ? 0 : 2;
}

int32_t cDescriptor::Wrap(const void* buffer, size_t size)
{
    if (owns_)
        return 11;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (!bytes || size < kHeader || size > 0xFFFFFFFFu)
        return 11;
    if (ReadU32(bytes) != kMagic1 || ReadU32(bytes + 4) != kMagic2 || ReadU32(bytes + 8) != size)
        return 11;
    // Every item must lie inside the length, so that reading never leaves
    // the caller's buffer and an item size of 0 cannot stall the walk.
    for (uint64_t offset = kHeader; offset < size;) {
        if (size - offset < 16)
            return 11;
        const uint32_t dataLength = ReadU32(bytes + offset + 8);
        const uint32_t itemSize = ReadU32(bytes + offset + 12);
        if (itemSize < 16 || itemSize % 4 != 0 || itemSize > size - offset || dataLength > itemSize - 16)
            return 11;
        offset += itemSize;
    }
    // The const is cast away only for storage: the methods that write or grow the buffer first
    // check owns_, which stays false here.
    buffer_ = const_cast<uint8_t*>(bytes);
    used_ = uint32_t(size);
    capacity_ = uint32_t(size);
    return 0;
}

bool cDescriptor::AddData(int32_t key, int32_t type, const void* bytes, uint32_t length)
{
    // A length above this limit would wrap in ItemSize, and the next check keeps used_ from
    // wrapping.
    if (!owns_ || length > 0xFFFFFFFFu - 19u)
        return false;
    const uint32_t itemSize = ItemSize(length);
    if (itemSize > 0xFFFFFFFFu - used_)
        return false;
    if (used_ + itemSize > capacity_ && !Grow(used_ + itemSize))
        return false;
    uint8_t* item = buffer_ + used_;
    WriteU32(item, uint32_t(key));
    WriteU32(item + 4, uint32_t(type));
    WriteU32(item + 8, length);
    WriteU32(item + 12, itemSize);
    if (length)
        std::memcpy(item + 16, bytes, length);
    // The padding is zeroed so that no old heap bytes leave with the record; length 5 gives a
    // 24-byte item with 3 padding bytes.
    std::memset(item + 16 + length, 0, itemSize - 16 - length);
    used_ += itemSize;
    SetLengthField();
    return true;
}

const uint8_t* cDescriptor::FindItem(int32_t key) const
{
    // Owned descriptors are built here and wrapped ones were checked by Wrap,
    // so every item size is sound.
    for (uint32_t offset = kHeader; buffer_ && offset + 16 <= used_;) {
        const uint8_t* item = buffer_ + offset;
        if (int32_t(ReadU32(item)) == key)
            return item;
        offset += ReadU32(item + 12);
    }
    return nullptr;
}

bool cDescriptor::ItemInfo(int32_t key, int32_t* type, uint32_t* length) const
{
    const uint8_t* item = FindItem(key);
    if (!item)
        return false;
    if (type)
        *type = int32_t(ReadU32(item + 4));
    if (length)
        *length = ReadU32(item + 8);
    return true;
}

bool cDescriptor::GetData(int32_t key, void* destination, size_t* size) const
{
    const uint8_t* item = FindItem(key);
    if (!item)
        return false;
    const uint32_t length = ReadU32(item + 8);
    // A buffer that is too small leaves *size unchanged; ItemInfo tells the length needed.
    if (*size < length)
        return false;
    if (length)
        std::memcpy(destination, item + 16, length);
    *size = length;
    return true;
}

void cDescriptor::CopyTo(void* destination) const
{
    // The destination must have room for Length() bytes.
    std::memcpy(destination, buffer_, used_);
}

} // namespace llk::gige
