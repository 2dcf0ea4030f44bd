// Frames end to end: the stream channel on libusb endpoint handlers of the
// simulated camera behind umockdev.
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "Stream/StreamChannel.h"
#include "U3V/ControlChannel.h"
#include "UsbCameraTestBed.h"

#include <boost/make_shared.hpp>
#include <chrono>
#include <thread>

namespace U3VTest {
namespace {

using KPX::System::SharedMutexGuard;
using KPX::TransportLayer::Base::BasicBufferQueue;
using KPX::U3VLib::StreamChannel;

// Runs three frames through the real stream channel into three announced buffers, then checks
// size, frame ID and one pixel of each. The helpers that must not fail use ASSERT, since later
// lines index and dereference what they produced.
TEST_F(UsbCameraTest, StreamChannelDeliversTheCamerasFrames)
{
    ASSERT_NO_FATAL_FAILURE(OpenCamera());
    const auto streaming = device->ClaimInterface(2, 0);
    const auto control = KPX::U3VLib::ControlChannel::Create(Handler(controlIn, 1, 1024),
                                                             Handler(controlOut, 1, 262144), 50, 1000, false);
    const auto channel = StreamChannel::Create(control, Handler(streaming->GetEndpoint(u3vsim::kStreamEndpoint), 8,
                                                                262144));
    // One 64 by 48 frame at one byte per pixel: 3072 bytes, which is also the size of each buffer
    // below.
    const uint64_t payload = channel->GetRequiredPayloadSize();
    ASSERT_EQ(payload, 64u * 48u);

    const auto queue = boost::make_shared<BasicBufferQueue>(
        "U3V", BasicBufferQueue::InfoIds{3, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 30, 1000, 1002});
    const auto errors = boost::make_shared<StreamChannel::ErrorQueue>();
    std::vector<std::vector<uint8_t>> memory(3, std::vector<uint8_t>(payload));
    std::vector<boost::shared_ptr<KPX::TransportLayer::Base::Buffer>> buffers;
    {
        // The queue is changed under its own mutex. The scope ends before streaming starts, so the
        // channel finds the mutex free when it needs it.
        SharedMutexGuard guard(queue->GetMutex());
        for (auto& block : memory) {
            buffers.push_back(queue->AnnounceBuffer(block.data(), block.size(), nullptr));
            queue->QueueBuffer(buffers.back());
        }
    }
    channel->StartStreaming(4, 3, queue, errors, 0, 0, false);
    // The camera starts only after the channel is streaming, so the first frame is not missed; the
    // ID check below counts from 0.
    control->WriteUInt32(u3vsim::reg::kAcquisitionStart, 1);

    size_t delivered = 0;
    // Polls for at most 500 times 10 ms, about 5 seconds. The guard is taken after the sleep and
    // dropped each round, leaving the queue free for deliveries in between.
    for (int i = 0; i < 500 && delivered < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        SharedMutexGuard guard(queue->GetMutex());
        delivered = queue->GetNumAwaitDelivery();
    }
    ASSERT_EQ(delivered, 3u);
    EXPECT_FALSE(channel->IsStreaming());
    SharedMutexGuard guard(queue->GetMutex());
    for (size_t i = 0; i < 3; ++i) {
        const auto filled = boost::dynamic_pointer_cast<const KPX::TransportLayer::Base::SizeTInfo>(
            queue->GetBufferInfo(buffers[i], BUFFER_INFO_SIZE_FILLED));
        const auto frameId = boost::dynamic_pointer_cast<const KPX::TransportLayer::Base::UInt64Info>(
            queue->GetBufferInfo(buffers[i], BUFFER_INFO_FRAMEID));
        // A cast to the wrong info type yields null, so this must stop the test before the values
        // are read.
        ASSERT_TRUE(filled && frameId);
        EXPECT_EQ(filled->GetValue(), payload);
        EXPECT_EQ(frameId->GetValue(), i);
        // The expected pixel moves with the frame: byte 5 is 5 in frame 0 and 7 in frame 2, so
        // swapped or repeated frames show up.
        EXPECT_EQ(memory[i][5], uint8_t(i + 5));
    }
    EXPECT_EQ(channel->GetLostBlockCount(), 0u);
}

} // namespace
} // namespace U3VTest
