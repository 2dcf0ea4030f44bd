#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/Tools/ErrorHandler.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>

using KPX::TransportLayer::Base::Exception;
typedef KPX::Tools::ErrorHandler<Exception> ErrorHandler;

namespace {

// The shape of an acknowledge exception: the call returns the code of the
// camera's status, not the member.
class StatusException : public Exception
{
public:
    StatusException() : KPX::System::Exception("Device answered busy."), Exception("Device answered busy.", GC_ERR_ERROR) {}
    GC_ERROR GetErrorCode() const override { return GC_ERR_BUSY; }
    std::string ToString() const override { return GetMessage() + " (status 0x8004)"; }
};

// The test and one worker thread in step: the worker reports that its part
// is done and waits; the test waits for that report, then lets it go on.
class Handshake
{
public:
    void DoneAndWait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done = true;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_go; });
    }
    void WaitUntilDone()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_done; });
    }
    void Go()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_go = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex; // protects: m_done, m_go
    std::condition_variable m_changed;
    bool m_done = false;
    bool m_go = false;
};

std::string Stored(const ErrorHandler& handler)
{
    const boost::shared_ptr<const Exception> error = handler.GetLastError();
    return error ? error->ToString() : "none";
}

} // namespace

TEST(ErrorHandler, EachThreadSeesOnlyItsOwnError)
{
    ErrorHandler handler;
    EXPECT_EQ("none", Stored(handler));
    handler.SetLastError(Exception("Invalid handle passed.", GC_ERR_INVALID_HANDLE));
    std::string other;
    std::thread([&] {
        other = Stored(handler);
        handler.SetLastError(Exception("Buffer too small.", GC_ERR_BUFFER_TOO_SMALL));
    }).join();
    EXPECT_EQ("none", other);
    EXPECT_EQ("Invalid handle passed. - Error: Invalid Handle (-1006)", Stored(handler));

    // A later failure replaces the earlier one; reading does not clear it.
    handler.SetLastError(Exception("Timed out.", GC_ERR_TIMEOUT));
    EXPECT_EQ("Timed out. - Error: Timeout (-1011)", Stored(handler));
    EXPECT_EQ("Timed out. - Error: Timeout (-1011)", Stored(handler));
}

TEST(ErrorHandler, NewThreadsNeverInheritAnEndedThreadsError)
{
    // Thread ids are handed out again once a thread has ended.
    ErrorHandler handler;
    for (int i = 0; i < 20; ++i) {
        std::string seen;
        std::thread([&] {
            seen = Stored(handler);
            handler.SetLastError(Exception("Failed.", GC_ERR_ERROR));
        }).join();
        ASSERT_EQ("none", seen) << "round " << i;
    }
}

// A thread's error goes when the thread ends, from every handler it stored
// into; the errors of the threads still running stay.
TEST(ErrorHandler, AnEndedThreadsErrorIsFreed)
{
    ErrorHandler first;
    boost::shared_ptr<ErrorHandler> second(new ErrorHandler());
    first.SetLastError(Exception("Kept.", GC_ERR_ERROR));
    for (int i = 0; i < 200; ++i) {
        std::thread([&] {
            first.SetLastError(Exception("Failed.", GC_ERR_ERROR));
            second->SetLastError(Exception("Failed.", GC_ERR_ERROR));
        }).join();
    }
    EXPECT_EQ(1u, first.GetNumStored());
    EXPECT_EQ(0u, second->GetNumStored());
    EXPECT_EQ("Kept. - Error: Error (-1001)", Stored(first));

    // A handler that is gone before the thread ends is passed over.
    Handshake handshake;
    std::thread worker([&] {
        second->SetLastError(Exception("Failed.", GC_ERR_ERROR));
        first.SetLastError(Exception("Failed.", GC_ERR_ERROR));
        handshake.DoneAndWait();
    });
    handshake.WaitUntilDone();
    EXPECT_EQ(2u, first.GetNumStored());
    second.reset(new ErrorHandler());
    handshake.Go();
    worker.join();
    EXPECT_EQ(1u, first.GetNumStored());
}

TEST(ErrorHandler, ANewHandlerStartsEmpty)
{
    boost::shared_ptr<ErrorHandler> handler(new ErrorHandler());
    handler->SetLastError(Exception("Failed.", GC_ERR_ERROR));
    handler.reset(new ErrorHandler());
    EXPECT_EQ("none", Stored(*handler));
}

TEST(ErrorHandler, DerivedErrorIsStoredWithTheCodeTheCallReturned)
{
    ErrorHandler handler;
    const StatusException status;
    handler.SetLastError(status);
    const boost::shared_ptr<const Exception> stored = handler.GetLastError();
    ASSERT_TRUE(stored);
    EXPECT_EQ(GC_ERR_BUSY, stored->GetErrorCode());
    EXPECT_EQ("Device answered busy. - Error: Busy (-1022)", stored->ToString());
}

TEST(ErrorHandler, ThreadMayEndAfterTheProducerIsUnloaded)
{
    void* module = ::dlopen(KPX_LAST_ERROR_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, module) << ::dlerror();
    typedef int (*StoreAndRead)();
    const StoreAndRead storeAndRead = reinterpret_cast<StoreAndRead>(::dlsym(module, "KpxStoreAndReadLastError"));
    ASSERT_NE(nullptr, storeAndRead);

    Handshake handshake;
    int code = 0;
    std::thread worker([&] {
        code = storeAndRead();
        handshake.DoneAndWait();
        // The thread ends here, after the module that stored its error is gone.
    });
    handshake.WaitUntilDone();
    EXPECT_EQ(GC_ERR_BUSY, code);
    ASSERT_EQ(0, ::dlclose(module));
    EXPECT_EQ(nullptr, ::dlopen(KPX_LAST_ERROR_MODULE, RTLD_NOW | RTLD_NOLOAD)) << "module still loaded";
    handshake.Go();
    worker.join();
}
