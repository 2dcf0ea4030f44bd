/*
 * Checks who owns and who locks the mutex of a Lockable, and how empty arguments and a zero
 * allocation size are refused. A SharedMutexGuard shares ownership of the mutex it locks, so the
 * mutex can outlive the object it came from. The lock state is probed from another thread, because
 * the owner's own attempt would just nest.
 */
#include "KPX/System/BasicAllocator.h"
#include "KPX/System/Exception.h"
#include "KPX/System/Lockable.h"
#include "KPX/System/SharedMutexGuard.h"
#include "KPX/Tools/BasicLockable.h"

#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include "FailureOf.h"

#include "MutexProbe.h"

#include <thread>

using KPX::System::Exception;
using KPX::System::Lockable;
using KPX::System::Mutex;
using KpxTest::Holder;
using KpxTest::OtherThreadCanLock;
using KPX::System::SharedMutexGuard;
using KPX::Tools::BasicLockable;
using KpxTest::FailureOf;

namespace {



} // namespace

TEST(Lockable, GetMutexAnswersTheSameMutex)
{
    boost::shared_ptr<Lockable> object(new BasicLockable<Lockable>());
    EXPECT_EQ(object->GetMutex(), object->GetMutex());
    // Two empty pointers would also compare equal above, so the mutex must be shown to exist.
    EXPECT_TRUE(object->GetMutex());
}

TEST(SharedMutexGuard, KeepsTheMutexPastTheObject)
{
    boost::shared_ptr<Lockable> object(new BasicLockable<Lockable>());
    // A weak pointer watches the mutex without keeping it alive. After the reset the guard alone
    // does that, so Release both unlocks it and ends its life.
    const boost::weak_ptr<Mutex> weak = object->GetMutex();
    SharedMutexGuard guard(object);
    object.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_FALSE(OtherThreadCanLock(*weak.lock()));
    guard.Release();
    EXPECT_TRUE(weak.expired());
}

TEST(SharedMutexGuard, ProtectSameMutexDoesNotDeepen)
{
    boost::shared_ptr<Mutex> mutex(new Mutex());
    SharedMutexGuard guard(mutex);
    // Had this locked a second time, the single Release below would leave the mutex owned.
    guard.Protect(mutex);
    guard.Release();
    EXPECT_TRUE(OtherThreadCanLock(*mutex));
}

TEST(SharedMutexGuard, EmptyArguments)
{
    EXPECT_EQ("No lockable object passed.",
              FailureOf([] { SharedMutexGuard guard{boost::shared_ptr<const Lockable>()}; }));
    // Braces are needed: with parentheses this would declare a function and construct no guard.
    EXPECT_EQ("No mutex passed.", FailureOf([] { SharedMutexGuard guard{boost::shared_ptr<Mutex>()}; }));
}

TEST(BasicAllocator, SizeZeroIsRefused)
{
    KPX::System::BasicAllocator allocator;
    EXPECT_EQ("Invalid size passed.", FailureOf([&] { allocator.Allocate(0); }));
    const boost::shared_ptr<KPX::System::Buffer> buffer = allocator.Allocate(1);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(1u, buffer->GetSize());
    EXPECT_NE(nullptr, buffer->GetData());
}
