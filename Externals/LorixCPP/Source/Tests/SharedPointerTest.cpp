/*
 * Checks the counted ownership of shared_ptr and ref_count with GoogleTest. Destructors of small
 * test types add to one global counter, which the tests compare with use_count to see when an
 * object dies and that it dies once. The fixture zeroes that counter before each test, so results
 * do not depend on test order.
 */
#include "LorixCPP/SharedPointer.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using KPX::LrxAPI::ref_count;
using KPX::LrxAPI::shared_ptr;

std::atomic<int> g_Destroyed{0};

// No virtual destructor: the pointer must still destroy the object as created.
struct Base
{
    int tag = 1;
};
struct Derived : Base
{
    ~Derived() { ++g_Destroyed; }
};
struct Polymorphic
{
    virtual ~Polymorphic() { ++g_Destroyed; }
};
struct Other : Polymorphic
{
};

class SharedPointerTest : public ::testing::Test
{
protected:
    void SetUp() override { g_Destroyed = 0; }
};

TEST_F(SharedPointerTest, CopiesShareOneCountAndTheLastReleaseDestroysAsCreated)
{
    shared_ptr<Base> first(new Derived);
    EXPECT_EQ(first.use_count(), 1);
    {
        shared_ptr<Base> second = first;
        shared_ptr<Base> third;
        third = second;
        // first, second and third make 3; the end of the block drops two of them, which leaves 1
        // and destroys nothing.
        EXPECT_EQ(first.use_count(), 3);
        EXPECT_EQ(third.get(), first.get());
    }
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(g_Destroyed, 0);
    first.reset();
    EXPECT_EQ(g_Destroyed, 1);
    EXPECT_FALSE(first);
    EXPECT_EQ(first.use_count(), 0);
}

TEST_F(SharedPointerTest, ADynamicCastSharesTheCounterAndAFailedOneIsEmpty)
{
    shared_ptr<Polymorphic> base(new Other);
    shared_ptr<Other> derived = KPX::LrxAPI::dynamic_pointer_cast<Other>(base);
    ASSERT_TRUE(derived);
    EXPECT_EQ(base.use_count(), 2);
    shared_ptr<Polymorphic> plain(new Polymorphic);
    shared_ptr<Other> wrong = KPX::LrxAPI::dynamic_pointer_cast<Other>(plain);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(plain.use_count(), 1);
    plain.reset();
    // Releasing plain has already counted one destruction; zeroing here leaves only the Other
    // object to be counted below.
    g_Destroyed = 0;
    base.reset();
    EXPECT_EQ(g_Destroyed, 0);
    EXPECT_EQ(derived.use_count(), 1);
    derived.reset();
    EXPECT_EQ(g_Destroyed, 1);
}

TEST_F(SharedPointerTest, AReleaseAtCountZeroThrows)
{
    ref_count<Derived> counter(new Derived);
    // The count starts at 1, so this call takes it to 0 and destroys the object; the next one must
    // throw without a second delete.
    EXPECT_TRUE(counter.dec());
    EXPECT_EQ(g_Destroyed, 1);
    try {
        counter.dec();
        FAIL() << "no exception";
    } catch (const std::logic_error& error) {
        EXPECT_EQ(std::string(error.what()), "shared pointer, used incorectly");
    }
    EXPECT_EQ(g_Destroyed, 1);
}

TEST_F(SharedPointerTest, ThreadsCopyingOnePointerLeaveTheCountExact)
{
    shared_ptr<Base> shared(new Derived);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by value gives each thread a holder of its own, gone once the thread is
        // joined, so the count must return to exactly 1.
        threads.emplace_back([shared] {
            for (int i = 0; i < 2000; ++i) {
                shared_ptr<Base> copy = shared;
                shared_ptr<Base> another(copy);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(g_Destroyed, 0);
}

} // namespace
