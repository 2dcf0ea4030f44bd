#include "llk/Memory.h"

#include <cstdlib>
#include <cstring>

namespace llk {

void* Allocate(std::size_t size, bool zero)
{
    // malloc(0) may legally return null; hand out a minimal block so that null means "no memory".
    if (size == 0)
        size = 1;
    return zero ? std::calloc(1, size) : std::malloc(size);
}

void Free(void* block, std::size_t count)
{
    if (!block)
        return;
    if (count != 0) {
        // A volatile pointer keeps the clearing of dead memory from being optimised away.
        volatile unsigned char* bytes = static_cast<volatile unsigned char*>(block);
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = 0;
    }
    std::free(block);
}

void Zero(void* buffer, std::size_t length)
{
    if (buffer && length)
        std::memset(buffer, 0, length);
}

void Copy(void* destination, const void* source, std::size_t length)
{
    if (destination && source && length)
        std::memmove(destination, source, length);
}

void* Reallocate(void* block, std::size_t newSize, std::size_t oldSize)
{
    if (!block)
        return Allocate(newSize, true);
    if (newSize == 0)
        newSize = 1;
    void* grown = std::realloc(block, newSize);
    if (!grown)
        return nullptr;
    if (oldSize != 0 && oldSize < newSize)
        std::memset(static_cast<unsigned char*>(grown) + oldSize, 0, newSize - oldSize);
    return grown;
}

} // namespace llk
