// lrx::AnnouncedFrameList: the frame records announced to any stream of the library and the
// buffer addresses they carry, so that neither a record nor a buffer is announced twice, also
// across two streams. One instance for the process.
//
// The list keeps the buffer address each record was announced with: revoking never reads the
// application's record, which may be gone by the time its stream closes.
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
    // Takes the record and the buffer address it was listed with off the list.
    int32_t Revoke(const LrxFrame* frame);

private:
    struct tEntry
    {
        const LrxFrame* frame;
        const void* buffer; // none for a record announced without a buffer, until recorded
    };
    using tEntries = std::vector<tEntry>;

    AnnouncedFrameList();
    // Both need mMutex.
    tEntries::iterator FindFrame(const LrxFrame* frame);
    bool BufferListed(const void* buffer) const;

    std::mutex mMutex; // protects: mFrames
    tEntries mFrames;
};

} // namespace lrx
