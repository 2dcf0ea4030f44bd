// A first-in first-out queue of stream buffers linked through their own link
// field; a buffer is in at most one queue. Bound to the stream agent's thread
// (no lock). The queue holds no references: the announced pile keeps the
// buffers alive while they are queued.
#pragma once

#include <llk/Object.h>

#include <cstddef>

namespace gige {

class cStreamBuffer;

class cStreamBufferQueue : public llk::pObject
{
public:
    cStreamBufferQueue() = default;
    uint32_t ClassCode() const override { return 4106; }
    const char* ClassName() const override { return "cStreamBufferQueue"; }

    // False when the buffer is already in a queue.
    bool Append(cStreamBuffer* buffer);
    // The first buffer, unlinked; null when empty.
    cStreamBuffer* TakeFirst();
    cStreamBuffer* First() const { return first_; }
    bool Contains(const cStreamBuffer* buffer) const;
    // Unlinks every buffer without touching its facts.
    void UnlinkAll();
    size_t Count() const { return count_; }

private:
    cStreamBuffer* first_ = nullptr;
    cStreamBuffer* last_ = nullptr;
    size_t count_ = 0;
};

} // namespace gige
