// lrx::CameraInfoList: the library's list of known cameras, in the order they were found. An entry
// is a camera record plus a listed mark: set for a camera that a device listing reported (the
// next refresh drops it and lists it anew if it is still there), clear for a camera this library
// has open (refreshes keep it and only overwrite its record).
//
// The texts the records point to are interned in the library context. Threads: every operation
// holds the list's mutex for its whole run and hands out copies.
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace lrx {

class CameraInfoList
{
public:
    // The first entry whose extended identifier is the id, else the first whose camera
    // identifier is; false when there is none.
    bool FindById(const char* id, LrxCameraInfo* copy);
    // Only the extended identifier is compared.
    bool FindByIdLocked(const char* id, LrxCameraInfo* copy);
    // 7 without camera or extended identifier; overwrites the entry of the same extended
    // identifier (its mark unchanged) or appends one with the listed mark set; 2 no memory.
    int32_t Update(const LrxCameraInfo& record);
    // As Update, and the entry's listed mark is cleared.
    int32_t UpdateOpened(const LrxCameraInfo& record);
    // Clears the handles and sets the listed mark of the entry: 0, or 5 when there is none.
    int32_t MarkClosed(const char* extendedId);
    void RemoveStale();
    // Copies the first min(count, length) records when an array is given; answers the count.
    uint32_t CopyOut(LrxCameraInfo* records, uint32_t length);
    void Clear();
    uint32_t Count();

private:
    struct tEntry
    {
        LrxCameraInfo record;
        bool listed;
    };
    int32_t Store(const LrxCameraInfo& record, bool opened);
    tEntry* FindExtended(const char* id);

    std::mutex mMutex; // protects: mEntries
    std::vector<tEntry> mEntries;
};

// The library's one list.
CameraInfoList& Cameras();

} // namespace lrx
