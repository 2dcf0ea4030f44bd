#include "KPX/System/Exception.h"
#include "KPX/Tools/MessageHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

using KPX::Tools::MessageHandler;

namespace {

// Records the messages run; touched only by the worker, read after the handler is gone.
struct Journal
{
    std::string text;
    void Add(char c) { text += c; }
};

} // namespace

TEST(MessageHandler, MessagesRunInOrderOnce)
{
    Journal journal;
    {
        MessageHandler handler;
        for (char c : std::string("abc"))
            handler.AddMessage(MessageHandler::Message([&journal, c] { journal.Add(c); }));
    }
    EXPECT_EQ("abc", journal.text);
}

TEST(MessageHandler, ExpiredTrackedObjectIsSkipped)
{
    Journal journal;
    {
        MessageHandler handler;
        std::mutex gate;
        std::unique_lock<std::mutex> hold(gate);
        // The first message keeps the worker busy until the tracked object is gone.
        handler.AddMessage(MessageHandler::Message([&] {
            std::lock_guard<std::mutex> wait(gate);
            journal.Add('1');
        }));
        boost::shared_ptr<int> tracked(new int(0));
        MessageHandler::Message skipped([&journal] { journal.Add('x'); });
        skipped.track(tracked);
        handler.AddMessage(skipped);
        handler.AddMessage(MessageHandler::Message([&journal] { journal.Add('2'); }));
        tracked.reset();
        hold.unlock();
    }
    EXPECT_EQ("12", journal.text);
}

TEST(MessageHandler, ThrowingMessageDoesNotStopTheWorker)
{
    Journal journal;
    {
        MessageHandler handler;
        handler.AddMessage(MessageHandler::Message([] { throw std::runtime_error("message"); }));
        handler.AddMessage(MessageHandler::Message([] { throw KPX::System::Exception("message"); }));
        handler.AddMessage(MessageHandler::Message(boost::function<void()>()));
        handler.AddMessage(MessageHandler::Message([&journal] { journal.Add('a'); }));
    }
    EXPECT_EQ("a", journal.text);
}

TEST(MessageHandler, MessageMayAddMessages)
{
    Journal journal;
    std::atomic<bool> second{false};
    {
        MessageHandler handler;
        handler.AddMessage(MessageHandler::Message([&] {
            journal.Add('a');
            handler.AddMessage(MessageHandler::Message([&] {
                journal.Add('b');
                second = true;
            }));
        }));
        for (int i = 0; i < 2000 && !second; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ("ab", journal.text);
}

TEST(MessageHandler, DestructorDrainsQueueAndRefusesLaterMessages)
{
    Journal journal;
    std::atomic<bool> refused{false};
    std::string refusal;
    std::thread adder;
    {
        auto handler = std::make_unique<MessageHandler>();
        // Holds the worker until another thread has been refused, so the
        // destructor has begun while messages are still queued.
        handler->AddMessage(MessageHandler::Message([&] {
            for (int i = 0; i < 20000 && !refused; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            journal.Add('1');
        }));
        handler->AddMessage(MessageHandler::Message([&journal] { journal.Add('2'); }));
        MessageHandler* raw = handler.get();
        adder = std::thread([&refusal, &refused, raw] {
            for (int i = 0; i < 20000; ++i) {
                try {
                    raw->AddMessage(MessageHandler::Message([] {}));
                } catch (const KPX::System::Exception& e) {
                    refusal = e.GetMessage();
                    refused = true;
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        handler.reset();
        adder.join();
    }
    EXPECT_EQ("12", journal.text.substr(0, 2));
    EXPECT_EQ(std::string::npos, journal.text.find('x'));
    EXPECT_EQ("Message queue not running anymore.", refusal);
}

namespace {

// Set on the worker thread's way out, after a pause: only a destructor that
// joins the worker sees it set. (Counting /proc/self/task cannot tell: a
// joined thread may still be listed while the kernel reaps it.)
struct ExitWitness
{
    std::atomic<bool>* gone = nullptr;
    ~ExitWitness()
    {
        if (gone == nullptr)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        gone->store(true);
    }
};

thread_local ExitWitness tExitWitness;

} // namespace

TEST(MessageHandler, WorkerIsGoneWhenTheDestructorReturns)
{
    // A worker still unwinding after its handler was destroyed could be inside
    // a producer that is being unloaded; the destructor joins it instead.
    for (int i = 0; i < 5; ++i) {
        std::atomic<bool> gone{false};
        {
            MessageHandler handler;
            handler.AddMessage(MessageHandler::Message([&gone] { tExitWitness.gone = &gone; }));
        }
        ASSERT_TRUE(gone.load()) << "round " << i;
    }
}
