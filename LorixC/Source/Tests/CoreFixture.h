// Shared pieces of the core's tests: the paths of the test producers, a fixture that gives each
// test an autorelease pool and the process's library context, and an actor that records what
// it is handed.
#pragma once

#include "Global.h"
#include "Listener.h"
#include "llk/ActiveObject.h"
#include "llk/AutoreleasePool.h"
#include "llk/Data.h"
#include "llk/Thread.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lrx::test {

inline std::string ProducerPath(const std::string& variant)
{
    return std::string(TP_DIR) + "/" + variant + ".cti";
}

class CoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        global_ = llk::Retained(cGlobal::New(reinterpret_cast<const void*>(&ProducerPath)));
        ASSERT_NE(global_, nullptr);
    }
    void TearDown() override
    {
        pool_.Drain();
        llk::ReleaseField(global_);
    }
    llk::cAutoreleasePool pool_;
    cGlobal* global_ = nullptr;
};

// Records every activity with a copy of its data block, then gives the block back.
class RecordingActor : public llk::pActiveObject
{
public:
    struct tRecord
    {
        llk::tActivity activity;
        std::vector<uint8_t> data;
        uint64_t capacity;
        llk::pThread* runner; // the kit thread that delivered it
    };
    static RecordingActor* New(pListener* listener)
    {
        return llk::tFactory::Make<RecordingActor>([&](RecordingActor* actor) {
            actor->listener_ = listener;
            return llk::kOK;
        });
    }
    uint32_t OnActivity(const llk::tActivity* activity, llk::pObject* argument) override
    {
        auto* block = argument && argument->ClassCode() == llk::kClassData
                          ? static_cast<llk::cData*>(argument)
                          : nullptr;
        tRecord record{*activity, {}, 0, llk::pThread::Current()};
        if (block) {
            record.data.assign(block->Bytes(), block->Bytes() + block->Length());
            record.capacity = block->Capacity();
            if (listener_)
                listener_->ReturnData(block);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(record);
        }
        changed_.notify_all();
        return llk::kOK;
    }
    // Waits (bounded) until n records arrived; returns a copy of them.
    std::vector<tRecord> WaitFor(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return records_.size() >= n; });
        return records_;
    }

private:
    pListener* listener_ = nullptr;
    std::mutex mutex_; // protects: records_
    std::condition_variable changed_;
    std::vector<tRecord> records_;
};

} // namespace lrx::test
