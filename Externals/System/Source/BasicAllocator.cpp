/*
 * Hands out heap memory as shared buffers: Allocate makes a char array and gives it to a
 * BasicBuffer, which frees it when the last shared pointer goes.
 */
#include "KPX/System/BasicAllocator.h"

#include "FixedText.h"

namespace KPX {
namespace System {

boost::shared_ptr<Buffer> BasicAllocator::Allocate(std::uint64_t size)
{
    // Zero is refused, so a buffer has at least one byte; its contents start uninitialised.
    if (size == 0)
        KPX_SYSTEM_FAIL("Invalid size passed.");
    char* data = new char[size];
    try {
        return boost::shared_ptr<Buffer>(new BasicBuffer(data, size));
    } catch (...) {
        delete[] data;
        throw;
    }
}

BasicAllocator::BasicBuffer::BasicBuffer(char* data, std::uint64_t size)
    : m_pData(data)
    , m_nSize(size)
{
}

BasicAllocator::BasicBuffer::~BasicBuffer()
{
    delete[] m_pData;
}

void* BasicAllocator::BasicBuffer::GetData() const
{
    return m_pData;
}

std::uint64_t BasicAllocator::BasicBuffer::GetSize() const
{
    return m_nSize;
}

} // namespace System
} // namespace KPX
