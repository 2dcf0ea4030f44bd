// Heap implementation of Allocator.
#pragma once

#include "KPX/System/Allocator.h"
#include "KPX/System/Buffer.h"

namespace KPX {
namespace System {

// Stateless and thread-safe.
class BasicAllocator : public virtual Allocator
{
public:
    // Memory from new char[size], not initialised. "Invalid size passed." for 0;
    // std::bad_alloc when there is no memory.
    boost::shared_ptr<Buffer> Allocate(std::uint64_t size) override;

    class BasicBuffer : public virtual Buffer
    {
    public:
        // Takes ownership of data (freed with delete[]).
        BasicBuffer(char* data, std::uint64_t size);
        ~BasicBuffer() override;

        BasicBuffer(const BasicBuffer&) = delete;
        BasicBuffer& operator=(const BasicBuffer&) = delete;

        void* GetData() const override;
        std::uint64_t GetSize() const override;

    private:
        char* m_pData;
        std::uint64_t m_nSize;
    };
};

} // namespace System
} // namespace KPX
