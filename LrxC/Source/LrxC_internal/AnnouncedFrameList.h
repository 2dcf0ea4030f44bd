// lrx::AnnouncedFrameList: the frame records announced to any stream of the library and the
// buffer addresses they carry, so that neither a record nor a buffer is announced twice, also
// across two streams. One instance for the process.
//
// Threads: any; every operation takes the list's mutex. Codes are internal: 0, 2 no memory,
// 5 not listed (or address listed already), 12 no frame or no buffer, 17 announced already.
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace lrx {

class AnnouncedFrameList
{
public:
    static AnnouncedFrameList& Instance();

    // Lists the record and, when it carries one, its buffer address.
    int32_t Announce(const LrxFrame* frame);
    // Lists the buffer address that the producer allocated for a listed record.
    int32_t RecordBuffer(const LrxFrame* frame);
    // Takes the record and its buffer address off the list.
    int32_t Revoke(const LrxFrame* frame);

private:
    AnnouncedFrameList();

    std::mutex mMutex; // protects: mFrames, mBuffers
    std::vector<const LrxFrame*> mFrames;
    std::vector<const void*> mBuffers;
};

} // namespace lrx
