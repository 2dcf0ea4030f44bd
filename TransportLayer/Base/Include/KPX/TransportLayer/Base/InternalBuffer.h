// One announced buffer of a BasicBufferQueue: the GenTL buffer module.
#pragma once

#include "KPX/System/Buffer.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/TransportLayer/Base/BasicBufferQueue.h"
#include "KPX/TransportLayer/Base/BasicModule.h"

#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Callers hold the buffer's own mutex (after the queue's). A buffer is
// available while its base is set; Reset and Revoke clear it, so a revoked
// buffer someone still holds answers "Buffer is not available." (-1006) and
// never hands out freed memory.
class BasicBufferQueue::InternalBuffer : public BasicModule<KPX::Tools::BasicLockable<BasicBuffer>>
{
public:
    using Buffer::GetInfo;

    // 0 delivered pool, 1 queued (input queue or used pool), 2 being filled,
    // 3 output queue.
    enum State { kDelivered = 0, kQueued = 1, kAcquiring = 2, kOutput = 3 };

    // Consumer memory: "No data passed." and "Invalid size passed." (-1009),
    // also for a range that runs past the end of the address space.
    InternalBuffer(const BasicBufferQueue* owner, const std::string& tlType, const InfoIds& supportedInfos,
                   void* base, std::size_t size, void* userPointer);
    // Producer memory of size bytes from allocator.
    InternalBuffer(const BasicBufferQueue* owner, const std::string& tlType, const InfoIds& supportedInfos,
                   const boost::shared_ptr<KPX::System::Allocator>& allocator, std::size_t size, void* userPointer);
    // Producer memory held by block.
    InternalBuffer(const BasicBufferQueue* owner, const std::string& tlType, const InfoIds& supportedInfos,
                   const boost::shared_ptr<KPX::System::Buffer>& block, void* userPointer);

    // The facts of a fill, only while being filled; ids outside the supported
    // set are refused. The map is shared, not copied.
    void SetInfos(const boost::shared_ptr<InfoMap>& infos, bool incomplete, bool imagePresent) override;
    boost::shared_ptr<const Info> GetInfo(BUFFER_INFO_CMD command) override;
    void* GetBase() override;
    std::size_t GetSize() override;
    void* GetUserPointer() override;

    bool IsAvailable() const;
    // Leaving the delivered pool clears the new-data flag.
    void SetState(std::int32_t state);
    void MarkDelivered();
    // Only in the delivered pool ("Buffer is not in the delivered pool.",
    // -1005): drops the memory and makes the buffer unavailable.
    void Reset();
    // As Reset, after writing the consumer memory's base (null for producer
    // memory) and the user pointer to the outputs that are not null.
    void Revoke(void** base, void** userPointer);
    std::int32_t GetState() const;
    bool IsOwnedBy(const BasicBufferQueue* queue) const;

private:
    void Init(const BasicBufferQueue* owner);
    void RefuseUnavailable() const;
    // The vendor block 1001: every fact of the buffer and a validity mask.
    boost::shared_ptr<const Info> BuildInfoBlock() const;

    const BasicBufferQueue* m_owner;
    const std::string m_tlType;
    const InfoIds m_supportedInfos;
    // protects (with the buffer's mutex): every field below.
    std::int32_t m_state;
    boost::shared_ptr<KPX::System::Buffer> m_holder;
    void* m_base;
    std::size_t m_size;
    void* m_userPointer;
    bool m_newData;
    bool m_incomplete;
    bool m_imagePresent;
    boost::shared_ptr<InfoMap> m_infos;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
