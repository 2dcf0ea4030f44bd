// Event data descriptors: self-describing byte records of keyed, typed items,
// the bytes EventGetData hands out and EventGetDataInfo parses.
//
//   offset 0: 0x0000600D, 4: 0x0000F00D, 8: total length (12 when empty)
//   items:   key, type, data length, item size (data length + 16 rounded up
//            to a multiple of 4), then the data and padding.
//
// An owned descriptor (New) grows its buffer; a wrapped one (Wrap over a
// caller's bytes, checked item by item) is read-only and never frees them.
// Not thread-safe: one holder at a time (builder, mailbox queue, taker).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <llk/Object.h>

namespace llk::gige {

class cDescriptor : public llk::pObject
{
public:
    uint32_t ClassCode() const override { return 8; }
    const char* ClassName() const override { return "cDescriptor"; }

    static constexpr uint32_t kMagic1 = 0x0000600D;
    static constexpr uint32_t kMagic2 = 0x0000F00D;
    static constexpr uint32_t kHeader = 12;

    // Bytes of a descriptor holding that many items and data bytes; 0 when
    // that does not fit 32 bits.
    static uint32_t SizeFor(uint32_t items, uint64_t dataBytes);
    // Item size for a data length (data + 16, rounded up to 4).
    static uint32_t ItemSize(uint32_t dataLength) { return (dataLength + 19u) & ~3u; }
    // Bytes of a descriptor whose items carry data of these lengths, each
    // item padded: the record as a taker receives it. 0 when that does not
    // fit 32 bits.
    static uint32_t RecordSize(std::initializer_list<uint64_t> dataLengths);

    // An owned, empty descriptor (autoreleased); null when memory runs out.
    static cDescriptor* New(uint32_t items, uint64_t dataBytes);

    // Usable on the stack for reading a caller's buffer.
    cDescriptor() = default;
    ~cDescriptor() override;

    // 0; 11 when the buffer is shorter than the header, carries other magic
    // words, a length field other than size, or an item that is shorter than
    // 16 bytes, not a multiple of 4, or reaches past the length.
    int32_t Wrap(const void* buffer, size_t size);
    // 0 or 2: the capacity becomes SizeFor(items, dataBytes), or the used
    // length when that is larger.
    int32_t Reserve(uint32_t items, uint64_t dataBytes);
    void Reset();

    bool AddData(int32_t key, int32_t type, const void* bytes, uint32_t length);
    bool AddUInt32(int32_t key, int32_t type, uint32_t value) { return AddData(key, type, &value, 4); }
    bool AddUInt64(int32_t key, int32_t type, uint64_t value) { return AddData(key, type, &value, 8); }

    // The first item of the key: its type and data length.
    bool ItemInfo(int32_t key, int32_t* type, uint32_t* length) const;
    // Copies the first item of the key when *size is at least its length and
    // sets *size to the length; false when missing or too small.
    bool GetData(int32_t key, void* destination, size_t* size) const;

    uint32_t Length() const { return used_; }
    const uint8_t* Bytes() const { return buffer_; }
    void CopyTo(void* destination) const;

private:
    const uint8_t* FindItem(int32_t key) const;
    bool Grow(uint32_t capacity);
    void SetLengthField();

    uint8_t* buffer_ = nullptr;
    uint32_t used_ = 0;
    uint32_t capacity_ = 0;
    bool owns_ = false;
};

} // namespace llk::gige
