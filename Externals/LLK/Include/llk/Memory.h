// Heap helpers of the runtime kit. All blocks come from the C library's allocator, so a block
// from llk::Allocate may be given to free() and a heap copy handed out by the kit (for example
// by llk::GetEnvironment) may be given to llk::Free. Reentrant; no shared state.
#pragma once

#include <cstddef>

namespace llk {

// A block of `size` bytes, zero-filled when `zero` is set; null when memory runs out.
void* Allocate(std::size_t size, bool zero);
// Clears the first `count` bytes (when count is not 0) and frees the block; null is accepted.
void Free(void* block, std::size_t count);
// Clears `length` bytes; null is accepted.
void Zero(void* buffer, std::size_t length);
// Copies `length` bytes only when both pointers are non-null.
void Copy(void* destination, const void* source, std::size_t length);
// Null block: a zero-filled block of newSize. oldSize 0 or above newSize: a plain reallocation.
// Otherwise the bytes from oldSize up to newSize are cleared. Null when memory runs out (the
// old block is then left as it was).
void* Reallocate(void* block, std::size_t newSize, std::size_t oldSize);

} // namespace llk
