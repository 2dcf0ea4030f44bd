/*
 * Links buffers through their own next field, so queuing allocates nothing, and marks each with
 * queued so that a second Append, to this or another queue, is refused.
 */
#include "StreamBufferQueue.h"

#include "StreamBuffer.h"

namespace gige {

bool cStreamBufferQueue::Append(cStreamBuffer* buffer)
{
    if (!buffer || buffer->queued)
        return false;
    buffer->next = nullptr;
    buffer->queued = true;
    if (last_)
        last_->next = buffer;
    else
        first_ = buffer;
    last_ = buffer;
    ++count_;
    return true;
}

cStreamBuffer* cStreamBufferQueue::TakeFirst()
{
    cStreamBuffer* buffer = first_;
    if (!buffer)
        return nullptr;
    first_ = buffer->next;
    // Append takes a null last_ for an empty queue, so both ends must clear together.
    if (!first_)
        last_ = nullptr;
    buffer->next = nullptr;
    buffer->queued = false;
    --count_;
    return buffer;
}

bool cStreamBufferQueue::Contains(const cStreamBuffer* buffer) const
{
    for (const cStreamBuffer* b = first_; b; b = b->next)
        if (b == buffer)
            return true;
    return false;
}

void cStreamBufferQueue::UnlinkAll()
{
    while (TakeFirst()) {
    }
}

} // namespace gige
