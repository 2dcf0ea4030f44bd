// A fixed number of equal-sized receive buffers, zero-filled when allocated,
// into which a port reads a burst of datagrams. Not thread-safe: owned by one
// agent thread.
#pragma once

#include <cstdint>
#include <llk/Object.h>
#include <vector>

namespace llk::gige {

class cBufferRing : public llk::pObject
{
public:
    uint32_t ClassCode() const override { return 5; }
    const char* ClassName() const override { return "cBufferRing"; }

    // Autoreleased with count empty slots, or null.
    static cBufferRing* New(uint16_t count);
    // Frees the old buffers and allocates count new ones of bytes each: 0, or
    // 2 when one cannot be allocated (the slots from there on stay empty).
    int32_t SetBufferSize(uint64_t bytes);
    // The buffer at index; null at or past the count or when not allocated.
    uint8_t* BufferAt(uint32_t index) const { return index < buffers_.size() ? buffers_[index] : nullptr; }
    uint16_t Count() const { return uint16_t(buffers_.size()); }
    uint64_t BufferSize() const { return size_; }

    uint32_t Init() override { return llk::kNotSupported; }
    ~cBufferRing() override;

protected:
    friend struct llk::tFactory;
    cBufferRing() = default;

private:
    void FreeAll();
    std::vector<uint8_t*> buffers_;
    uint64_t size_ = 0;
};

} // namespace llk::gige
