// The image stream of one opened USB3 Vision device: the transfer plan
// written to the SIRM, the data blocks that receive leader, payload and
// trailer, and the acquisition states between start and stop. Only image,
// chunk and image-with-chunks payloads are taken: a leader of another payload
// type (JPEG, H.264, multi-zone, multi-part, GenDC...) aborts the acquisition.
#ifndef U3VLIB_STREAM_STREAMCHANNEL_H
#define U3VLIB_STREAM_STREAMCHANNEL_H

#include "KPX/System/Condition.h"
#include "KPX/System/Lockable.h"
#include "KPX/System/Mutex.h"
#include "KPX/System/Object.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/BasicLockable.h"
#include "KPX/Tools/TrackableObject.h"
#include "KPX/TransportLayer/Base/BasicBuffer.h"
#include "KPX/TransportLayer/Base/BasicBufferQueue.h"
#include "KPX/TransportLayer/Base/BasicEventQueue.h"
#include "KPX/TransportLayer/Base/EventData.h"
#include "U3V/TransferResult.h"
#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <limits>
#include <list>
#include <vector>

namespace KPX {
namespace System {
class Allocator;
class Buffer;
} // namespace System
namespace U3VLib {

// A block count without limit: the stream runs until it is stopped.
constexpr uint64_t kUnlimitedBlocks = std::numeric_limits<uint64_t>::max();

class ControlChannel;
class EndpointHandler;

// Lock order: buffer queue, state mutex, control channel. Completions run on
// the streaming endpoint's completion thread; OnBufferQueued on any thread
// that queues buffers. GetMutex is the lockable base's mutex, never taken by
// the channel itself.
class StreamChannel : public KPX::Tools::TrackableObject<KPX::Tools::BasicLockable<KPX::System::Lockable>>
{
public:
    typedef KPX::TransportLayer::Base::BasicBufferQueue BufferQueue;
    typedef KPX::TransportLayer::Base::BasicEventQueue<KPX::TransportLayer::Base::ErrorData> ErrorQueue;
    typedef KPX::TransportLayer::Base::BasicBuffer::InfoMap InfoMap;

    enum State : int32_t {
        Idle = 0,
        Running = 1,
        Stopping = 2,
        Cancelling = 3,
        Draining = 4,
        Aborted = 5,
        Finished = 6
    };

    class TransferDescriptor
    {
    public:
        enum Type : int32_t { Leader = 0, Payload = 1, FinalTransfer1 = 2, FinalTransfer2 = 3, Trailer = 4 };
        // "Invalid size passed." (-1009) for size 0.
        TransferDescriptor(int32_t type, uint64_t offset, uint64_t size);
        int32_t type;
        uint64_t offset;
        uint64_t size;
    };

    class DataBlock : public virtual KPX::System::Object
    {
    public:
        DataBlock(uint64_t leaderSize, uint64_t trailerSize, const boost::shared_ptr<KPX::System::Allocator>& allocator);
        // Driver-buffer mode: the block's own payload memory.
        void AllocatePayload(uint64_t payloadSize, const boost::shared_ptr<KPX::System::Allocator>& allocator);
        // Direct mode: room for final transfer 2 when it is not 0.
        void AllocateFinalTransfer2(uint64_t size, const boost::shared_ptr<KPX::System::Allocator>& allocator);
        // Reusable again; the allocated memory stays.
        void Reset();

        bool ownsPayloadArray;
        boost::shared_ptr<KPX::System::Buffer> payloadArray;
        boost::shared_ptr<KPX::System::Buffer> leaderData;
        uint8_t* payloadBase;
        uint64_t payloadCapacity;
        boost::shared_ptr<KPX::System::Buffer> finalTransfer2Data;
        boost::shared_ptr<KPX::System::Buffer> trailerData;
        uint64_t submittedTransfers;
        uint64_t completedTransfers;
        uint64_t dataEnd;
        bool truncated;
        boost::shared_ptr<InfoMap> infos;
        bool leaderReceived;
        bool trailerReceived;
        uint64_t expectedImageSize;
        bool imagePresent;
        bool started;
        uint64_t skippedBlockIds;
        boost::shared_ptr<KPX::TransportLayer::Base::BasicBuffer> applicationBuffer;
        // Kept from the leader and trailer for the completion of the block.
        uint64_t leaderBlockId;
        uint16_t payloadType;
        uint16_t trailerStatus;
        uint64_t validPayloadSize;
    };

    static boost::shared_ptr<StreamChannel> Create(const boost::shared_ptr<ControlChannel>& controlChannel,
                                                   const boost::shared_ptr<EndpointHandler>& endpointHandler);
    ~StreamChannel() override;

    // Payload size modes: 1 the device's payload size, 2 the manual size,
    // anything else the smallest buffer.
    void StartStreaming(uint32_t driverBuffersCount, uint64_t numberToAcquire,
                        const boost::shared_ptr<BufferQueue>& bufferQueue,
                        const boost::shared_ptr<ErrorQueue>& errorQueue, int32_t payloadSizeMode,
                        uint64_t manualPayloadSize, bool driverBuffers);
    // True when the channel was not idle and is now.
    bool StopStreaming(const boost::posix_time::ptime& deadline);
    bool IsStreaming();
    uint64_t GetPayloadSize();
    uint64_t GetRequiredPayloadSize();
    uint64_t GetPayloadSizeAlignment();
    uint64_t GetLostBlockCount();
    // The streaming endpoint's memory allocator, for buffers the stream fills
    // directly; empty when the endpoint has none.
    boost::shared_ptr<KPX::System::Allocator> GetAllocator() const;

    // Puts one info into map, replacing an earlier one of that id.
    static void SetBufferInfoUInt64(boost::shared_ptr<InfoMap> map, int32_t id, uint64_t value);
    static void SetBufferInfoSizeT(boost::shared_ptr<InfoMap> map, int32_t id, uint64_t value);
    // The block's result code under the custom id 1002.
    static void SetBufferInfoInt32(boost::shared_ptr<InfoMap> map, int32_t value);
    // Under BUFFER_INFO_CONTAINS_CHUNKDATA.
    static void SetBufferInfoBool8(boost::shared_ptr<InfoMap> map, bool value);

    // Custom buffer info ids.
    static constexpr int32_t kInfoExpectedImageSize = 1000;
    static constexpr int32_t kInfoResultCode = 1002;

private:
    StreamChannel();

    void SetState(int32_t state);
    static uint64_t AlignSize(uint64_t value, uint64_t alignment, bool roundUp, bool keepZero);
    // Waits on the blocks returned condition until the busy list is empty;
    // at the deadline (when given) the stream is cancelled first.
    void WaitForBusyBlocks(KPX::System::Mutex& stateMutex, const boost::posix_time::ptime* deadline);
    void DisconnectQueue(KPX::System::SharedMutexGuard& stateGuard);

    // Block assembly; the locked ones expect the queue lock and the state mutex.
    void QueueDataBlocks();
    // Takes the first buffer of the input queue into the used pool with its
    // size and memory; null when none is queued. A buffer that cannot take
    // the payload goes back to the input queue, and the failure is raised.
    boost::shared_ptr<KPX::TransportLayer::Base::BasicBuffer> TakeInputBuffer(uint64_t& size, uint8_t*& base);
    // Puts a buffer of the used pool back at the front of the input queue,
    // unfilled, while a failure is being handled.
    void ReturnBuffer(const boost::shared_ptr<KPX::TransportLayer::Base::BasicBuffer>& buffer);
    // Gives the first free block its buffer (direct mode; false when none is
    // queued), makes it busy and submits its first transfers.
    bool StartBlock(const boost::shared_ptr<DataBlock>& block);
    // Undoes StartBlock for a block none of whose transfers was accepted: the
    // block goes back to the front of the free list, its buffer to the input
    // queue.
    void ReturnUnstartedBlock(const boost::shared_ptr<DataBlock>& block);
    void SubmitTransfers(const boost::shared_ptr<DataBlock>& block);
    void OnTransferComplete(const boost::shared_ptr<DataBlock>& block, uint64_t index, TransferResult result,
                            int32_t length);
    void CompleteBlock(const boost::shared_ptr<DataBlock>& block);
    void OnBufferQueued();
    void DeliverCompletedBlocks();
    void FinishWhenIdle();
    void Abort(const KPX::TransportLayer::Base::ErrorData& error);
    // The error record of the exception being handled.
    static KPX::TransportLayer::Base::ErrorData CurrentError();
    // Locks the queue of the running acquisition, then the state mutex; false
    // when there is none.
    bool LockQueueAndState(KPX::System::SharedMutexGuard& queueGuard, KPX::System::SharedMutexGuard& stateGuard);
    static uint8_t* GetBufferBase(const boost::shared_ptr<KPX::TransportLayer::Base::BasicBuffer>& buffer);
    static uint64_t GetBufferSize(const boost::shared_ptr<KPX::TransportLayer::Base::BasicBuffer>& buffer);

    // Leader and trailer.
    void HandleLeader(DataBlock& block, uint64_t length);
    void HandleTrailer(DataBlock& block, uint64_t length);
    void CheckBlockId(DataBlock& block, uint64_t blockId, const char* message);

    uint32_t m_streamInterfaceIndex;
    boost::shared_ptr<ControlChannel> m_controlChannel;
    boost::shared_ptr<EndpointHandler> m_endpointHandler;
    // protects (with m_stateMutex): every field below.
    boost::shared_ptr<KPX::System::Mutex> m_stateMutex;
    boost::shared_ptr<BufferQueue> m_bufferQueue;
    boost::shared_ptr<ErrorQueue> m_errorQueue;
    uint64_t m_lostBlockCount;
    uint64_t m_remainingBlocks;
    uint64_t m_payloadSize;
    std::vector<TransferDescriptor> m_transferPlan;
    boost::signals2::connection m_queueConnection;
    KPX::System::Condition m_stateCondition;
    KPX::System::Condition m_blocksReturnedCondition;
    int32_t m_state;
    uint64_t m_nextBlockId;
    std::list<boost::shared_ptr<DataBlock>> m_freeBlocks;
    std::list<boost::shared_ptr<DataBlock>> m_busyBlocks;
    std::list<boost::shared_ptr<DataBlock>> m_completedBlocks;
    uint64_t m_freeTransferSlots;
    uint64_t m_outstandingTransfers;
    bool m_driverBuffers;
};

} // namespace U3VLib
} // namespace KPX

#endif
