// The buffer queue: announcements, the pools and their flushes, the
// information of a buffer with its 1001 block, the NEW_BUFFER records, and an
// acquisition engine racing the stream's calls.
#include "FakeModules.h"

#include "CodeOf.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/TransportLayer/Base/BasicBufferQueue.h"
#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/GenericEvent.h"
#include "KPX/TransportLayer/Base/InternalBuffer.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using namespace KPX::TransportLayer::Base;
using KpxTest::CodeOf;
typedef KPX::System::SharedMutexGuard Guard;
typedef boost::shared_ptr<Buffer> BufferPtr;

// The ids an engine may store for a buffer in these tests. 1001 has to stay out: the queue builds
// that block itself, and its constructor refuses the id with GC_ERR_INVALID_PARAMETER.
const BasicBufferQueue::InfoIds kEngineInfos = {3, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22, 24, 30, 1000, 1002};

// Keeps the queue's mutex locked for the whole test, so the tests call the queue directly. The
// guard is declared after the queue because members are built in that order: the mutex exists when
// it is locked, and the guard goes first on destruction.
class BufferQueue : public ::testing::Test
{
protected:
    BufferQueue() : queue(new BasicBufferQueue("U3V", kEngineInfos)), guard(queue->GetMutex()) {}

    // Takes the next input buffer through a whole fill.
    boost::shared_ptr<BasicBuffer> FillNext(const boost::shared_ptr<BasicBuffer::InfoMap>& infos =
                                                boost::make_shared<BasicBuffer::InfoMap>())
    {
        // Needs at least one queued buffer: with an empty input queue the pop gives an empty
        // pointer, which the lines below would dereference.
        const boost::shared_ptr<BasicBuffer> buffer = queue->PopInputBuffer();
        queue->BeginAcquisition(buffer);
        {
            // SetInfos answers GC_ERR_ACCESS_DENIED for a buffer that is not being filled, so it
            // has to sit between BeginAcquisition and EndAcquisition. The buffer's own mutex is
            // held just for this step, inside the queue's.
            Guard bufferGuard(buffer->GetMutex());
            buffer->SetInfos(infos, false, true);
        }
        queue->EndAcquisition(buffer);
        return buffer;
    }

    bool Info8(const BufferPtr& buffer, BUFFER_INFO_CMD command)
    {
        // The cast yields null for an Info of another type, which then reads as false; only a true
        // result proves both the type and the value.
        const auto value = boost::dynamic_pointer_cast<const Bool8Info>(queue->GetBufferInfo(buffer, command));
        return value && value->GetValue();
    }

    const boost::shared_ptr<BasicBufferQueue> queue;
    Guard guard;
    char memory[256] = {};
};

TEST_F(BufferQueue, OverlappingAnnouncementsAreRefused)
{
    queue->AnnounceBuffer(memory + 16, 16, nullptr);
    // The announced block covers bytes 16 to 31. 31+8 shares its last byte, 8+9 ends on byte 16,
    // 20+2 lies inside it and 0+64 encloses it. 32+8 and 8+8 merely touch its edges, so they are
    // accepted.
    const struct
    {
        std::size_t offset, size;
        GC_ERROR code;
    } rows[] = {{31, 8, GC_ERR_RESOURCE_IN_USE}, {8, 9, GC_ERR_RESOURCE_IN_USE}, {20, 2, GC_ERR_RESOURCE_IN_USE},
                {0, 64, GC_ERR_RESOURCE_IN_USE}, {32, 8, GC_ERR_SUCCESS},         {8, 8, GC_ERR_SUCCESS}};
    for (const auto& row : rows) {
        std::string message;
        EXPECT_EQ(CodeOf([&] { queue->AnnounceBuffer(memory + row.offset, row.size, nullptr); }, &message), row.code)
            << row.offset << "+" << row.size;
        if (row.code != GC_ERR_SUCCESS) {
            EXPECT_EQ(message, "Cannot announce one memory block twice.");
        }
    }
    // Refused rows leave nothing behind: the first buffer and the two accepted ones make three,
    // and the smallest size is the 8 of those two.
    EXPECT_EQ(queue->GetNumInQueue(), 3u);
    EXPECT_EQ(queue->GetMinimumBufferSize(), 8u);
    EXPECT_EQ(CodeOf([&] { queue->AnnounceBuffer(nullptr, 8, nullptr); }), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(CodeOf([&] { queue->AnnounceBuffer(memory + 100, 0, nullptr); }), GC_ERR_INVALID_PARAMETER);
    // A range past the end of the address space.
    EXPECT_EQ(CodeOf([&] { queue->AnnounceBuffer(reinterpret_cast<void*>(~std::uintptr_t(0) - 3), 8, nullptr); }),
              GC_ERR_INVALID_PARAMETER);
}

TEST_F(BufferQueue, BufferKindsAreNotMixed)
{
    // The buffers present fix the kind of the queue. Revoking the last one lifts the restriction,
    // which is why the producer allocation succeeds after the revoke below.
    const BufferPtr consumer = queue->AnnounceBuffer(memory, 16, nullptr);
    std::string message;
    EXPECT_EQ(CodeOf([&] { queue->AllocAndAnnounceBuffer(16, nullptr); }, &message), GC_ERR_ERROR);
    EXPECT_EQ(message, "Cannot mix consumer allocated and producer allocated buffers.");
    queue->RevokeBuffer(consumer, nullptr, nullptr);
    const BufferPtr producer = queue->AllocAndAnnounceBuffer(16, nullptr);
    EXPECT_EQ(CodeOf([&] { queue->AnnounceBuffer(memory, 16, nullptr); }), GC_ERR_ERROR);
    EXPECT_EQ(CodeOf([&] { queue->AllocAndAnnounceBuffer(0, nullptr); }), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(queue->GetNumInQueue(), 1u);
}

TEST_F(BufferQueue, RevokeShiftsIndexesAndLeavesNothingBehind)
{
    // Only the addresses matter, as three distinct user pointers; the test does not read the
    // values.
    int users[3];
    BufferPtr buffers[3];
    for (int i = 0; i < 3; ++i)
        buffers[i] = queue->AnnounceBuffer(memory + 32 * i, 32, &users[i]);
    void* base = nullptr;
    void* user = nullptr;
    queue->RevokeBuffer(buffers[1], &base, &user);
    EXPECT_EQ(base, memory + 32);
    EXPECT_EQ(user, &users[1]);
    // The third buffer moves down from index 2 to 1, which leaves index 2 just past the end of the
    // list.
    EXPECT_EQ(queue->GetBufferID(1), buffers[2]);
    EXPECT_EQ(CodeOf([&] { queue->GetBufferID(2); }), GC_ERR_INVALID_INDEX);

    // Held by someone after the revoke, the buffer is gone for good.
    {
        // The buffer's mutex can still be locked after the revoke because buffers[1] keeps the
        // object alive; what the revoke took away is its memory.
        Guard bufferGuard(buffers[1]->GetMutex());
        std::string message;
        EXPECT_EQ(CodeOf([&] { buffers[1]->GetBase(); }, &message), GC_ERR_INVALID_HANDLE);
        EXPECT_EQ(message, "Buffer is not available.");
    }
    // The codes differ by path: asking for an info reports the dead handle, while queueing and
    // revoking look for the buffer in the delivered pool and answer GC_ERR_BUSY when it is not
    // there.
    EXPECT_EQ(CodeOf([&] { queue->GetBufferInfo(buffers[1], BUFFER_INFO_BASE); }), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(CodeOf([&] { queue->QueueBuffer(buffers[1]); }), GC_ERR_BUSY);
    EXPECT_EQ(CodeOf([&] { queue->RevokeBuffer(buffers[1], nullptr, nullptr); }), GC_ERR_BUSY);

    // Queueing takes the buffer out of the delivered pool, the only place it can be revoked from,
    // so the refused revoke leaves both remaining buffers in the queue.
    queue->QueueBuffer(buffers[0]);
    EXPECT_EQ(CodeOf([&] { queue->RevokeBuffer(buffers[0], nullptr, nullptr); }), GC_ERR_BUSY);
    EXPECT_EQ(queue->GetNumInQueue(), 2u);
}

TEST(BufferQueueMemory, RevokingProducerMemoryAnswersNoBaseAndFreesIt)
{
    BasicBufferQueue queue("U3V", kEngineInfos);
    Guard guard(queue.GetMutex());
    int user = 0;
    const BufferPtr buffer = queue.AllocAndAnnounceBuffer(64, &user);
    // Starts as something other than null, so the check below proves that the revoke writes the
    // null itself instead of leaving the argument alone.
    void* base = reinterpret_cast<void*>(1);
    void* userOut = nullptr;
    queue.RevokeBuffer(buffer, &base, &userOut);
    EXPECT_EQ(base, nullptr);
    EXPECT_EQ(userOut, &user);
    // A queue without buffers has no smallest size and throws instead of answering zero.
    EXPECT_EQ(CodeOf([&] { queue.GetMinimumBufferSize(); }), GC_ERR_NOT_AVAILABLE);
}

TEST_F(BufferQueue, ForeignBuffersAreRefused)
{
    BasicBufferQueue other("U3V", kEngineInfos);
    BufferPtr foreign;
    {
        // The other queue has a mutex of its own, needed only for the announcement; the fixture's
        // guard already covers the queue under test.
        Guard otherGuard(other.GetMutex());
        foreign = other.AnnounceBuffer(memory, 16, nullptr);
    }
    queue->AnnounceBuffer(memory + 64, 16, nullptr);
    std::string message;
    EXPECT_EQ(CodeOf([&] { queue->QueueBuffer(foreign); }, &message), GC_ERR_BUSY);
    EXPECT_EQ(message, "Buffer is not in the delivered pool.");
    EXPECT_EQ(CodeOf([&] { queue->RevokeBuffer(foreign, nullptr, nullptr); }), GC_ERR_BUSY);
    EXPECT_EQ(CodeOf([&] { queue->GetBufferInfo(foreign, BUFFER_INFO_SIZE); }, &message), GC_ERR_INVALID_BUFFER);
    EXPECT_EQ(message, "Buffer doesn't belong to this queue.");
    EXPECT_FALSE(queue->OwnsBuffer(foreign));
    // Three kinds of wrong argument give three codes: a real buffer of another queue GC_ERR_BUSY,
    // this fake one GC_ERR_INVALID_BUFFER, and an empty pointer GC_ERR_INVALID_PARAMETER.
    const BufferPtr fake = boost::make_shared<KpxFakes::FakeBuffer>();
    EXPECT_EQ(CodeOf([&] { queue->QueueBuffer(fake); }, &message), GC_ERR_INVALID_BUFFER);
    EXPECT_EQ(message, "Invalid buffer passed.");
    EXPECT_EQ(CodeOf([&] { queue->QueueBuffer(BufferPtr()); }), GC_ERR_INVALID_PARAMETER);
}

// The pools after a flush: queued (input and used), awaiting delivery.
struct FlushRow
{
    const char* what;
    ACQ_QUEUE_TYPE operation;
    int engine; // 0 idle, 1 a buffer taken, 2 a buffer being filled
    GC_ERROR code;
    const char* message;
    std::size_t queued, awaiting;
    // How often each signal fires during the flush itself, not during the preparation.
    int inputSignals, outputSignals;
};

TEST_F(BufferQueue, EveryRowOfTheFlushTable)
{
    // Each row starts with buffer 0 in the delivered pool, 1 filled, and 2 and 3 queued. Input to
    // output moves 2 and 3 to join 1: queued falls from 2 to 0, awaiting rises from 1 to 3, and
    // one signal covers both buffers. All to input gathers all four, or three while buffer 2 is
    // being filled, since that one stays with the engine.
    const FlushRow rows[] = {
        {"input to output", ACQ_QUEUE_INPUT_TO_OUTPUT, 0, GC_ERR_SUCCESS, "", 0, 3, 0, 1},
        {"input to output, taken", ACQ_QUEUE_INPUT_TO_OUTPUT, 1, GC_ERR_NOT_AVAILABLE,
         "Cannot flush used buffers from input queue.", 2, 1, 0, 0},
        {"output discard", ACQ_QUEUE_OUTPUT_DISCARD, 0, GC_ERR_SUCCESS, "", 2, 0, 0, 0},
        {"output discard, filling", ACQ_QUEUE_OUTPUT_DISCARD, 2, GC_ERR_SUCCESS, "", 1, 0, 0, 0},
        {"all to input", ACQ_QUEUE_ALL_TO_INPUT, 0, GC_ERR_SUCCESS, "", 4, 0, 1, 0},
        {"all to input, filling", ACQ_QUEUE_ALL_TO_INPUT, 2, GC_ERR_SUCCESS, "", 3, 0, 1, 0},
        {"unqueued to input", ACQ_QUEUE_UNQUEUED_TO_INPUT, 0, GC_ERR_SUCCESS, "", 3, 1, 1, 0},
        {"all discard", ACQ_QUEUE_ALL_DISCARD, 0, GC_ERR_SUCCESS, "", 0, 0, 0, 0},
        {"all discard, taken", ACQ_QUEUE_ALL_DISCARD, 1, GC_ERR_NOT_AVAILABLE,
         "Cannot flush used buffers from input queue.", 2, 1, 0, 0},
        {"all discard, filling", ACQ_QUEUE_ALL_DISCARD, 2, GC_ERR_NOT_AVAILABLE,
         "Cannot flush buffers used for acquisition.", 1, 1, 0, 0},
        {"custom id", ACQ_QUEUE_CUSTOM_ID, 0, GC_ERR_INVALID_PARAMETER, "Invalid operation passed.", 2, 1, 0, 0},
        {"unknown", 5, 0, GC_ERR_INVALID_PARAMETER, "Invalid operation passed.", 2, 1, 0, 0},
    };
    for (const FlushRow& row : rows) {
        // A new queue for each row, because a flush changes the pools. The guard is declared after
        // it and so releases the mutex before the queue is destroyed.
        BasicBufferQueue rowQueue("U3V", kEngineInfos);
        Guard rowGuard(rowQueue.GetMutex());
        // One buffer in the delivered pool, one filled, two queued; the
        // engine may then hold one of the queued ones.
        BufferPtr buffers[4];
        for (int i = 0; i < 4; ++i)
            buffers[i] = rowQueue.AnnounceBuffer(memory + 32 * i, 32, nullptr);
        rowQueue.QueueBuffer(buffers[1]);
        rowQueue.QueueBuffer(buffers[2]);
        rowQueue.QueueBuffer(buffers[3]);
        // The pop gives buffer 1, the first one queued. Ending the acquisition puts it in the
        // output queue even though no infos were set.
        const boost::shared_ptr<BasicBuffer> filled = rowQueue.PopInputBuffer();
        rowQueue.BeginAcquisition(filled);
        rowQueue.EndAcquisition(filled);
        // Engine state 1 stops after the pop, and the buffer still counts as queued (2). State 2
        // goes on to BeginAcquisition, after which the buffer is in neither count, so queued drops
        // to 1.
        if (row.engine >= 1) {
            const boost::shared_ptr<BasicBuffer> taken = rowQueue.PopInputBuffer();
            if (row.engine == 2)
                rowQueue.BeginAcquisition(taken);
        }
        int inputSignals = 0, outputSignals = 0;
        // Connected only now, so that the signals raised by queueing and filling above are not
        // counted.
        rowQueue.GetQueueSignal().Connect([&] { ++inputSignals; });
        rowQueue.GetSignal().Connect([&] { ++outputSignals; });

        std::string message;
        EXPECT_EQ(CodeOf([&] { rowQueue.FlushQueue(row.operation); }, &message), row.code) << row.what;
        if (row.code != GC_ERR_SUCCESS) {
            EXPECT_EQ(message, row.message) << row.what;
        }
        // The counts are checked for refused rows too, since a refused flush must move nothing:
        // "all discard, taken" still shows 2 queued and 1 awaiting, the same as before the call.
        EXPECT_EQ(rowQueue.GetNumQueued(), row.queued) << row.what;
        EXPECT_EQ(rowQueue.GetNumAwaitDelivery(), row.awaiting) << row.what;
        EXPECT_EQ(inputSignals, row.inputSignals) << row.what;
        EXPECT_EQ(outputSignals, row.outputSignals) << row.what;
        // Stays at 1 even in the rows where a second buffer has passed BeginAcquisition, so a fill
        // enters this count only when it ends.
        EXPECT_EQ(rowQueue.GetNumStarted(), 1u) << row.what;
        EXPECT_EQ(rowQueue.GetNumInQueue(), 4u) << row.what;
    }
}

TEST_F(BufferQueue, NewDataFollowsWhereABufferComesFrom)
{
    const BufferPtr first = queue->AnnounceBuffer(memory, 32, nullptr);
    const BufferPtr second = queue->AnnounceBuffer(memory + 32, 32, nullptr);
    queue->QueueBuffer(first);
    queue->QueueBuffer(second);
    const auto infos = boost::make_shared<BasicBuffer::InfoMap>();
    (*infos)[BUFFER_INFO_SIZE_FILLED].reset(new SizeTInfo(20));
    FillNext(infos);
    FillNext(infos);
    std::size_t size = 0;
    // With a null destination the record is consumed, not just measured: size comes back as 16 and
    // the buffer counts as delivered.
    queue->GetData(nullptr, &size); // first back to the delivered pool
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(queue->GetNumDelivered(), 1u);
    // Both buffers return to the input queue, but from different places. The first had been
    // delivered and loses its new-data mark; the second was still waiting in the output queue, its
    // data unseen, and keeps it.
    queue->FlushQueue(ACQ_QUEUE_ALL_TO_INPUT);
    EXPECT_FALSE(Info8(first, BUFFER_INFO_NEW_DATA));
    EXPECT_TRUE(Info8(second, BUFFER_INFO_NEW_DATA));
    // The previous fill's facts stay until the next fill.
    const auto filled =
        boost::dynamic_pointer_cast<const SizeTInfo>(queue->GetBufferInfo(first, BUFFER_INFO_SIZE_FILLED));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->GetValue(), 20u);
}

// A buffer the engine took but did not fill goes back to the head of the
// input queue: it is the next one taken, ahead of those queued after it.
TEST_F(BufferQueue, ATakenButUnfilledBufferIsTakenNextAgain)
{
    const BufferPtr first = queue->AnnounceBuffer(memory, 32, nullptr);
    const BufferPtr second = queue->AnnounceBuffer(memory + 32, 32, nullptr);
    queue->QueueBuffer(first);
    queue->QueueBuffer(second);
    const boost::shared_ptr<BasicBuffer> taken = queue->PopInputBuffer();
    ASSERT_EQ(taken, first);
    // No BeginAcquisition has run for this buffer, so delivering it puts it back in the input
    // queue and both buffers count as queued again.
    queue->DeliverBuffer(taken);
    EXPECT_EQ(queue->GetNumQueued(), 2u);
    EXPECT_EQ(FillNext(), first);
    EXPECT_EQ(FillNext(), second);
}

TEST_F(BufferQueue, NewBufferRecordsComeFromTheOutputQueue)
{
    int user = 0;
    const BufferPtr buffer = queue->AnnounceBuffer(memory, 32, &user);
    queue->QueueBuffer(buffer);
    FillNext();
    char data[32];
    // One byte short of the 16-byte record. The refused call must leave the record in the output
    // queue, so that the caller can try again with more room.
    std::size_t size = 15;
    EXPECT_EQ(CodeOf([&] { queue->GetData(data, &size); }), GC_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(queue->GetNumAwaitDelivery(), 1u);
    size = sizeof data;
    queue->GetData(data, &size);
    EXPECT_EQ(size, 16u);
    std::uint64_t handle = 0;
    void* userOut = nullptr;
    // Bytes 0 to 7 of the record hold the buffer's handle, bytes 8 to 15 the user pointer given at
    // the announcement.
    std::memcpy(&handle, data, 8);
    std::memcpy(&userOut, data + 8, 8);
    EXPECT_EQ(handle, Handleable::GetHandle(buffer));
    EXPECT_EQ(userOut, &user);
    EXPECT_EQ(queue->GetNumDelivered(), 1u);
    // The only record has been taken, so the output queue is empty; this call throws instead of
    // waiting or returning a size of zero.
    EXPECT_EQ(CodeOf([&] { queue->GetData(data, &size); }), GC_ERR_ERROR);
}

// Writes value at offset of an expected block.
template <class T>
void Put(std::uint8_t* block, std::size_t offset, T value)
{
    // Copying bytes works at any offset whatever the alignment, and keeps the machine's own byte
    // order as the block does. The caller has to keep offset plus the size of T within the block.
    std::memcpy(block + offset, &value, sizeof value);
}

std::vector<std::uint8_t> Block1001(BasicBufferQueue& queue, const BufferPtr& buffer)
{
    const auto info = queue.GetBufferInfo(buffer, 1001);
    EXPECT_EQ(info->GetDataType(), INFO_DATATYPE_BUFFER);
    std::vector<std::uint8_t> bytes(info->GetSize());
    std::size_t size = bytes.size();
    info->GetData(bytes.data(), &size);
    return bytes;
}

TEST_F(BufferQueue, Block1001OfAnUnfilledBufferIsByteExact)
{
    int user = 0;
    const BufferPtr buffer = queue->AnnounceBuffer(memory + 8, 40, &user);
    queue->QueueBuffer(buffer);
    // Starts as zeros because the comparison covers all 176 bytes: a field that is not put below
    // is thereby expected to be zero.
    std::uint8_t expected[176] = {};
    // Equals 0x7 | 0x3E0, the part of this word that the filled buffer in the next test has as
    // well; its further bits come with the infos an engine stores.
    Put<std::uint64_t>(expected, 0, 0x3E7);
    Put<void*>(expected, 8, memory + 8);
    Put<std::size_t>(expected, 16, 40);
    Put<void*>(expected, 24, &user);
    Put<std::uint32_t>(expected, 48, 0x2 | 0x8); // queued, incomplete
    EXPECT_EQ(Block1001(*queue, buffer), std::vector<std::uint8_t>(expected, expected + 176));

    std::string message;
    // Three ways of having no answer: the payload type fails while its info is being made, the
    // frame id is an engine info that no fill has stored yet, and the file name is not among the
    // ids this queue was given.
    EXPECT_EQ(CodeOf([&] { queue->GetBufferInfo(buffer, BUFFER_INFO_PAYLOADTYPE); }, &message), GC_ERR_ERROR);
    EXPECT_EQ(message, "Could not allocate info.");
    EXPECT_EQ(CodeOf([&] { queue->GetBufferInfo(buffer, BUFFER_INFO_FRAMEID); }), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(CodeOf([&] { queue->GetBufferInfo(buffer, BUFFER_INFO_FILENAME); }), GC_ERR_NOT_IMPLEMENTED);
}

TEST_F(BufferQueue, Block1001OfAFilledBufferIsByteExact)
{
    int user = 0;
    const BufferPtr buffer = queue->AnnounceBuffer(memory, 64, &user);
    queue->QueueBuffer(buffer);
    const auto infos = boost::make_shared<BasicBuffer::InfoMap>();
    BasicBuffer::InfoMap& map = *infos;
    map[3].reset(new UInt64Info(0x1122334455667788ull));
    map[16].reset(new UInt64Info(42));
    map[1002].reset(new Int32Info(-1001));
    map[9].reset(new SizeTInfo(60));
    map[10].reset(new SizeTInfo(8));
    map[11].reset(new SizeTInfo(6));
    map[12].reset(new SizeTInfo(1));
    map[13].reset(new SizeTInfo(2));
    map[14].reset(new SizeTInfo(3));
    map[15].reset(new UInt64Info(4)); // not a SizeT: left out
    map[18].reset(new SizeTInfo(5));
    map[19].reset(new SizeTInfo(1));
    map[20].reset(new UInt64Info(0x01080001));
    map[21].reset(new UInt64Info(2));
    map[22].reset(new SizeTInfo(6));
    map[24].reset(new UInt64Info(9));
    map[1000].reset(new SizeTInfo(77));
    FillNext(infos);

    std::uint8_t expected[176] = {};
    Put<void*>(expected, 8, memory);
    Put<std::size_t>(expected, 16, 64);
    Put<void*>(expected, 24, &user);
    Put<std::uint64_t>(expected, 32, 0x1122334455667788ull);
    Put<std::uint64_t>(expected, 40, 42);
    Put<std::uint32_t>(expected, 48, 0x1 | 0x2 | 0x10); // new data, queued (output), image present
    Put<std::int32_t>(expected, 52, -1001);
    Put<std::size_t>(expected, 56, 60);
    Put<std::size_t>(expected, 64, 8);
    Put<std::size_t>(expected, 72, 6);
    Put<std::size_t>(expected, 80, 1);
    Put<std::size_t>(expected, 88, 2);
    Put<std::size_t>(expected, 96, 3);
    Put<std::size_t>(expected, 112, 5);
    Put<std::size_t>(expected, 120, 77);
    Put<std::size_t>(expected, 128, 1);
    Put<std::uint64_t>(expected, 136, 0x01080001);
    Put<std::uint64_t>(expected, 144, 2);
    Put<std::size_t>(expected, 152, 6);
    Put<std::uint64_t>(expected, 168, 9);
    // From offset 56 (0x800) to offset 168 (0x2000000) each eight-byte field owns the next higher
    // bit. The two gaps, 0x20000 and 0x1000000, therefore belong to offsets 104 and 160, which
    // stay zero; the first is the place of info 15, dropped for its type.
    Put<std::uint64_t>(expected, 0,
                       0x7 | 0x8 | 0x10 | 0x3E0 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 |
                           0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x800000 | 0x2000000);
    EXPECT_EQ(Block1001(*queue, buffer), std::vector<std::uint8_t>(expected, expected + 176));

    // Stored facts come back as the same objects; 19 as a fresh copy.
    EXPECT_EQ(queue->GetBufferInfo(buffer, 16), map[16]);
    // Shared pointers compare by address, so an equal value in a new object still counts as
    // different.
    EXPECT_NE(queue->GetBufferInfo(buffer, 19), map[19]);
}

TEST_F(BufferQueue, InfosAreSetOnlyWhileFillingAndOnlySupportedOnes)
{
    const BufferPtr buffer = queue->AnnounceBuffer(memory, 64, nullptr);
    const auto base = boost::dynamic_pointer_cast<BasicBuffer>(buffer);
    Guard bufferGuard(buffer->GetMutex());
    const auto infos = boost::make_shared<BasicBuffer::InfoMap>();
    // The buffer is announced but not being filled, so even an empty map is refused.
    EXPECT_EQ(CodeOf([&] { base->SetInfos(infos, false, false); }), GC_ERR_ACCESS_DENIED);
    queue->QueueBuffer(buffer);
    // From here on the buffer is being filled, so the state no longer stands in the way and the
    // next refusal comes from id 1001 alone.
    queue->BeginAcquisition(queue->PopInputBuffer());
    (*infos)[1001].reset(new UInt64Info(1));
    std::string message;
    EXPECT_EQ(CodeOf([&] { base->SetInfos(infos, false, false); }, &message), GC_ERR_INVALID_PARAMETER);
    EXPECT_EQ(message, "Unsupported infos passed.");
    EXPECT_EQ(CodeOf([] { BasicBufferQueue("U3V", {1001}); }), GC_ERR_INVALID_PARAMETER);
}

TEST(BufferQueueEngine, EngineFillsWhileAnotherThreadQueuesAndRevokes)
{
    const boost::shared_ptr<BasicBufferQueue> queue(new BasicBufferQueue("U3V", kEngineInfos));
    GenericEvent newBuffer(EVENT_NEW_BUFFER, queue);
    std::atomic<bool> stop{false};
    // A plain integer is enough: only the engine thread raises it, and the main thread reads it
    // after the join. The stop flag has to be atomic because both threads use it at the same time.
    std::uint64_t fills = 0;

    std::thread engine([&] {
        std::uint64_t frame = 0;
        for (int round = 0; round < 50000000 && !stop; ++round) {
            Guard guard(queue->GetMutex());
            const boost::shared_ptr<BasicBuffer> buffer = queue->PopInputBuffer();
            if (!buffer) {
                // The mutex must be free during the yield, or the main thread could not get in to
                // queue the buffer this loop is waiting for.
                guard.Release();
                std::this_thread::yield();
                continue;
            }
            // Handing a buffer back unfilled leaves fills alone, so the totals at the end also
            // show that such returns are not counted as started or delivered.
            if (round % 7 == 0) {
                queue->DeliverBuffer(buffer); // taken but not filled
                continue;
            }
            queue->BeginAcquisition(buffer);
            {
                // Taken while the queue's mutex is already held: queue first, then buffer. Code
                // that locks both has to keep this order, or two threads could block each other.
                Guard bufferGuard(buffer->GetMutex());
                std::memset(buffer->GetBase(), static_cast<int>(frame), buffer->GetSize());
                const auto infos = boost::make_shared<BasicBuffer::InfoMap>();
                (*infos)[BUFFER_INFO_FRAMEID].reset(new UInt64Info(++frame));
                buffer->SetInfos(infos, false, true);
            }
            queue->EndAcquisition(buffer);
            ++fills;
        }
    });

    // The fixed seed repeats the same sequence of numbers on every run; the timing of the threads
    // still varies.
    std::mt19937 random(7);
    std::size_t revoked = 0, announced = 0;
    for (int round = 0; round < 3000; ++round) {
        // The main thread holds only the event's mutex while it calls the queue, so it relies on
        // that being the mutex that guards the queue.
        Guard guard(newBuffer.GetMutex());
        if (queue->GetNumInQueue() < 6) {
            // Tops the queue up by at most one buffer a round, to six at most. Sizes run from 64
            // to 95 bytes, as round % 32 adds 0 to 31.
            queue->QueueBuffer(queue->AllocAndAnnounceBuffer(64 + round % 32, nullptr));
            ++announced;
        }
        char record[16];
        std::size_t size = sizeof record;
        // A round that gets no record ends here, without requeueing, revoking or flushing.
        if (newBuffer.GetData(record, &size, 1) != GC_ERR_SUCCESS)
            continue;
        std::uint64_t handle = 0;
        std::memcpy(&handle, record, 8);
        const BufferPtr buffer = Handleable::Cast<Buffer>(handle);
        // Fetching the record moved the buffer to the delivered pool, which is what both branches
        // need. About one buffer in four is revoked, and the others go round again.
        if (random() % 4 == 0) {
            queue->RevokeBuffer(buffer, nullptr, nullptr);
            ++revoked;
        } else {
            queue->QueueBuffer(buffer);
        }
        if (round % 50 == 0)
            queue->FlushQueue(ACQ_QUEUE_UNQUEUED_TO_INPUT);
    }
    stop = true;
    // Has to come before the checks: until the engine has ended, the counters can still change.
    engine.join();

    Guard guard(queue->GetMutex());
    EXPECT_GT(revoked, 0u);
    // An announced buffer is either still there or was revoked. Likewise a finished fill is either
    // delivered or still awaiting delivery, because the periodic flush moves unqueued buffers and
    // leaves the output queue alone.
    EXPECT_EQ(queue->GetNumInQueue(), announced - revoked);
    EXPECT_EQ(queue->GetNumStarted(), fills);
    EXPECT_EQ(queue->GetNumDelivered() + queue->GetNumAwaitDelivery(), fills);
}

} // namespace
