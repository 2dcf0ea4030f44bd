// The gate while a shutdown holds the API mutex: callers are turned away or let out without
// waiting for the mutex.
#include "ApiState.h"
#include "LrxC.h"
#include "llk/Junction.h"
#include "llk/Mutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

class ApiGate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lrx::SetUpApiState();
        ASSERT_TRUE(lrx::ApiState().initialised);
    }
    void TearDown() override
    {
        lrx::ApiState().started = false;
        lrx::ApiState().shuttingDown = false;
        lrx::TearDownApiState();
    }
    // Deadlock detector only: a healthy call returns at once.
    template <typename F> static bool Returns(std::future<F>& f)
    {
        return f.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    }
};

TEST_F(ApiGate, NotStartedAndStarted)
{
    EXPECT_EQ(lrx::EnterApiCall(), LrxErrorNotStarted);
    lrx::ApiState().started = true;
    ASSERT_EQ(lrx::EnterApiCall(), 0);
    EXPECT_EQ(lrx::ApiState().gate->Holders(), 1u);
    lrx::LeaveApiCall();
    EXPECT_EQ(lrx::ApiState().gate->Holders(), 0u);
}

TEST_F(ApiGate, ShuttingDownIsAnsweredWithoutTheApiMutex)
{
    lrx::tApiState& s = lrx::ApiState();
    s.started = true;
    llk::cMutexGuard shutdown(s.apiMutex); // as a shutdown that waits for callbacks
    s.shuttingDown = true;
    auto caller = std::async(std::launch::async, [] { return lrx::EnterApiCall(); });
    ASSERT_TRUE(Returns(caller));
    EXPECT_EQ(caller.get(), LrxErrorInvalidCall);
}

TEST_F(ApiGate, LeavingDoesNotWaitForTheApiMutex)
{
    lrx::tApiState& s = lrx::ApiState();
    s.started = true;
    auto entered = std::async(std::launch::async, [] { return lrx::EnterApiCall(); });
    ASSERT_EQ(entered.get(), 0);
    llk::cMutexGuard shutdown(s.apiMutex);
    auto leaver = std::async(std::launch::async, [] { lrx::LeaveApiCall(); });
    ASSERT_TRUE(Returns(leaver));
    EXPECT_EQ(s.gate->Holders(), 0u);
}

} // namespace
