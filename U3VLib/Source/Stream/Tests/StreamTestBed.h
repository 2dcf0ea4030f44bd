// A stream channel over a fake control device and a fake streaming
// endpoint, with an application buffer queue and error queue, and the device
// side that sends leader, payload and trailer transfers.
#ifndef U3VLIB_STREAM_TESTS_STREAMTESTBED_H
#define U3VLIB_STREAM_TESTS_STREAMTESTBED_H

#include "FakeControlDevice.h"
#include "FakeEndpointHandler.h"
#include "KPX/System/BasicAllocator.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "Stream/StreamChannel.h"
#include "U3V/ControlChannel.h"
#include "U3V/TechnologyRegisters.h"
#include <boost/make_shared.hpp>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace StreamTest {

using KPX::System::SharedMutexGuard;
using KPX::TransportLayer::Base::BasicBufferQueue;
using KPX::U3VLib::StreamChannel;

// Mono8: 8 bits per pixel.
constexpr uint32_t kMono8 = 0x01080001;

// An endpoint fixed to the inbound direction, since the bed only receives on it. Tests play the
// device by calling Deliver on it, and the stream channel reads from the same object.
class StreamEndpoint : public U3VTest::FakeEndpointHandler
{
public:
    // The base takes the packet size before the transfer size, the reverse of this constructor.
    // Both are int32_t, so a mix-up would still compile.
    StreamEndpoint(int32_t maxTransferSize, int32_t transferCount, int32_t maxPacketSize = 1024)
        : FakeEndpointHandler(KPX::U3VLib::kDirectionIn, maxPacketSize, maxTransferSize, transferCount)
    {
    }
    boost::shared_ptr<KPX::System::Allocator> GetAllocator() const override
    {
        return boost::make_shared<KPX::System::BasicAllocator>();
    }
};

// Values for one leader transfer. leaderSize changes only the number written into the leader;
// LeaderBytes builds 52 bytes whatever it says.
struct Leader
{
    uint64_t blockId = 0;
    uint16_t payloadType = 1;
    uint32_t sizeX = 0;
    uint32_t sizeY = 1;
    uint32_t pixelFormat = kMono8;
    uint16_t leaderSize = 52;
    uint32_t magic = 0x4C563355;
};

// Values for one trailer transfer. Unlike leaderSize, trailerSize also sets how many bytes are
// sent, up to 36.
struct Trailer
{
    uint64_t blockId = 0;
    uint16_t status = 0;
    uint64_t validPayloadSize = 0;
    uint32_t sizeY = 1;
    uint16_t trailerSize = 32;
};

// Copies with memcpy because some fields sit at offsets unaligned for their type, such as a
// uint64_t at 20. Nothing checks the range: offset + sizeof(T) must lie within bytes. Callers name
// T explicitly so that the field width does not depend on the argument's type.
template <typename T> void Put(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

inline std::vector<uint8_t> LeaderBytes(const Leader& leader)
{
    // Bytes that no Put covers, such as 4-5, 16-17 and 40-51, stay zero.
    std::vector<uint8_t> bytes(52, 0);
    Put<uint32_t>(bytes, 0, leader.magic);
    Put<uint16_t>(bytes, 6, leader.leaderSize);
    Put<uint64_t>(bytes, 8, leader.blockId);
    Put<uint16_t>(bytes, 18, leader.payloadType);
    Put<uint64_t>(bytes, 20, 0x1122334455667788ull);
    Put<uint32_t>(bytes, 28, leader.pixelFormat);
    Put<uint32_t>(bytes, 32, leader.sizeX);
    Put<uint32_t>(bytes, 36, leader.sizeY);
    return bytes;
}

inline std::vector<uint8_t> TrailerBytes(const Trailer& trailer)
{
    // Built at the full 36 bytes so that each Put is in range even when a shorter trailer is asked
    // for; the cut comes last.
    std::vector<uint8_t> bytes(36, 0);
    Put<uint32_t>(bytes, 0, 0x54563355);
    Put<uint16_t>(bytes, 6, trailer.trailerSize);
    Put<uint64_t>(bytes, 8, trailer.blockId);
    Put<uint16_t>(bytes, 16, trailer.status);
    Put<uint64_t>(bytes, 20, trailer.validPayloadSize);
    Put<uint32_t>(bytes, 28, trailer.sizeY);
    // With 32, bytes 32-35 are dropped and sizeY at 28-31 survives; with 28, sizeY is lost too.
    // With 50, the message stays at 36 bytes while its size field says 50.
    bytes.resize(trailer.trailerSize > 36 ? 36 : trailer.trailerSize);
    return bytes;
}

class StreamTestBed
{
public:
    static const BasicBufferQueue::InfoIds& EngineInfos()
    {
        static const BasicBufferQueue::InfoIds ids = {3, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 30,
                                                      1000, 1002};
        return ids;
    }

    // Alignment 8 (exponent 3) unless given, leader 52 and trailer 32 bytes required.
    StreamTestBed(uint64_t requiredPayload, int32_t maxTransferSize = 262144, int32_t transferCount = 16,
                  int32_t maxPacketSize = 1024, uint32_t alignmentExponent = 3)
        : stream(boost::make_shared<StreamEndpoint>(maxTransferSize, transferCount, maxPacketSize)),
          queue(boost::make_shared<BasicBufferQueue>("U3V", EngineInfos())),
          errors(boost::make_shared<StreamChannel::ErrorQueue>())
    {
        // The registers are filled before either channel is created, so that values read during
        // creation are already in place.
        const uint64_t sirm = U3VTest::kSIRMAddress;
        // The exponent goes in the top byte: 3 gives 0x03000000, meaning 2^3 = 8 byte alignment.
        fake.device->WriteUInt32(sirm + KPX::U3VLib::SIRM::kInfo, alignmentExponent << 24);
        fake.device->WriteUInt64(sirm + KPX::U3VLib::SIRM::kRequiredPayloadSize, requiredPayload);
        fake.device->WriteUInt32(sirm + KPX::U3VLib::SIRM::kRequiredLeaderSize, 52);
        fake.device->WriteUInt32(sirm + KPX::U3VLib::SIRM::kRequiredTrailerSize, 32);
        control = KPX::U3VLib::ControlChannel::Create(fake.in, fake.out, 50, 1000, false);
        channel = StreamChannel::Create(control, stream);
    }

    ~StreamTestBed()
    {
        // The channel goes first, while the endpoint and buffer memory still exist. Left to member
        // destruction, memory, declared after channel, would be freed before it.
        channel.reset();
        stream->Drain();
    }

    uint32_t Sirm(uint64_t offset) const { return fake.device->ReadUInt32(U3VTest::kSIRMAddress + offset); }

    // Announced and queued; the memory lives as long as the bed. The memory
    // holds `guardBytes` more than the buffer announced, so that a test can
    // see writes past the buffer's end.
    boost::shared_ptr<KPX::TransportLayer::Base::Buffer> AddBuffer(size_t size, uint8_t fill = 0xEE,
                                                                   size_t guardBytes = 0)
    {
        // Entries are never removed before the bed is destroyed, so the pointer handed to the
        // queue stays valid. With size 100 and guardBytes 16, 116 bytes get the fill value but
        // only 100 are announced.
        memory.emplace_back(new std::vector<uint8_t>(size + guardBytes, fill));
        SharedMutexGuard guard(queue->GetMutex());
        auto buffer = queue->AnnounceBuffer(memory.back()->data(), size, nullptr);
        queue->QueueBuffer(buffer);
        buffers.push_back(buffer);
        return buffer;
    }

    // The block count comes first in StartStreaming but third here.
    void Start(uint64_t numberToAcquire, bool driverBuffers, uint32_t blocks = 4, int32_t mode = 1)
    {
        channel->StartStreaming(blocks, numberToAcquire, queue, errors, mode, 0, driverBuffers);
    }

    // Sends one message per plan transfer; payloadLengths lists the bytes
    // sent in each payload transfer.
    void SendBlock(const Leader& leader, const std::vector<uint8_t>& payload,
                   const std::vector<size_t>& payloadLengths, const Trailer& trailer)
    {
        stream->Deliver(LeaderBytes(leader));
        size_t offset = 0;
        for (size_t length : payloadLengths) {
            // Starts zeroed, so lengths running past the payload still send full transfers: 10
            // bytes with lengths {8, 8} send 8 bytes, then the last 2 followed by six zeros.
            // Lengths that add up to less leave the rest unsent.
            std::vector<uint8_t> piece(length, 0);
            for (size_t i = 0; i < length && offset + i < payload.size(); ++i)
                piece[i] = payload[offset + i];
            stream->Deliver(piece);
            offset += length;
        }
        stream->Deliver(TrailerBytes(trailer));
    }

    // A full image block of payload.size() bytes cut as the plan cuts it.
    void SendImage(uint64_t blockId, const std::vector<uint8_t>& payload, const std::vector<size_t>& payloadLengths)
    {
        // Describes the payload as a single line: sizeY stays 1 and Mono8 takes one byte per
        // pixel, so 1000 bytes become 1000 x 1. The trailer's valid size comes from the payload,
        // not from the sum of payloadLengths.
        Leader leader;
        leader.blockId = blockId;
        leader.sizeX = uint32_t(payload.size());
        Trailer trailer;
        trailer.blockId = blockId;
        trailer.validPayloadSize = payload.size();
        SendBlock(leader, payload, payloadLengths, trailer);
    }

    size_t Output()
    {
        SharedMutexGuard guard(queue->GetMutex());
        return queue->GetNumAwaitDelivery();
    }

    size_t Queued()
    {
        SharedMutexGuard guard(queue->GetMutex());
        return queue->GetNumQueued();
    }

    // index counts AddBuffer calls from 0; at() throws if it is out of range. On false, value is
    // left untouched.
    template <class InfoType, class Value> bool Info(size_t index, BUFFER_INFO_CMD command, Value& value)
    {
        SharedMutexGuard guard(queue->GetMutex());
        // The cast yields null both for a missing info and for one of another type.
        const auto info = boost::dynamic_pointer_cast<const InfoType>(queue->GetBufferInfo(buffers.at(index), command));
        if (!info)
            return false;
        value = info->GetValue();
        return true;
    }

    // Throws when the info is absent, so that a missing value cannot pass for 0 bytes filled.
    size_t SizeFilled(size_t index)
    {
        size_t value = 0;
        if (!Info<KPX::TransportLayer::Base::SizeTInfo>(index, BUFFER_INFO_SIZE_FILLED, value))
            throw std::runtime_error("no filled size");
        return value;
    }

    bool Incomplete(size_t index)
    {
        bool value = false;
        if (!Info<KPX::TransportLayer::Base::Bool8Info>(index, BUFFER_INFO_IS_INCOMPLETE, value))
            throw std::runtime_error("no incomplete flag");
        return value;
    }

    int32_t ResultCode(size_t index)
    {
        // Returned when the buffer has no result code of this type; a missing code does not throw
        // here, unlike in SizeFilled.
        int32_t value = 1;
        SharedMutexGuard guard(queue->GetMutex());
        const auto info = boost::dynamic_pointer_cast<const KPX::TransportLayer::Base::Int32Info>(
            queue->GetBufferInfo(buffers.at(index), BUFFER_INFO_CMD(StreamChannel::kInfoResultCode)));
        if (info)
            value = info->GetValue();
        return value;
    }

    // Empties the queue, so a second call returns only errors added since. The lock is held
    // throughout, keeping the IsEmpty check and the read together.
    std::vector<KPX::TransportLayer::Base::ErrorData> Errors()
    {
        std::vector<KPX::TransportLayer::Base::ErrorData> records;
        SharedMutexGuard guard(errors->GetMutex());
        while (!errors->IsEmpty()) {
            KPX::TransportLayer::Base::ErrorData record;
            // Set anew for each record because GetData receives it by pointer.
            size_t size = sizeof(record);
            errors->GetData(&record, &size);
            records.push_back(record);
        }
        return records;
    }

    // Declared first, so it is constructed before and destroyed after the channels that use it.
    U3VTest::FakeControlDevice fake;
    boost::shared_ptr<StreamEndpoint> stream;
    boost::shared_ptr<KPX::U3VLib::ControlChannel> control;
    boost::shared_ptr<BasicBufferQueue> queue;
    boost::shared_ptr<StreamChannel::ErrorQueue> errors;
    boost::shared_ptr<StreamChannel> channel;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> memory;
    std::vector<boost::shared_ptr<KPX::TransportLayer::Base::Buffer>> buffers;
};

// Repeatable test data in which a misplaced piece shows. i * 7 alone would repeat every 256 bytes;
// i >> 8 shifts each further run by one. With seed 1, index 0 gives 1, index 1 gives 8 and index
// 256 gives 2. The sequence repeats after 65536 bytes.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + seed + (i >> 8));
    return bytes;
}

} // namespace StreamTest

#endif
