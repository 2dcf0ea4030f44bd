// The producer's build of the library carries no fixed texts.
#include "KPX/System/Exception.h"
#include "KPX/System/Mutex.h"
#include "KPX/Tools/Version.h"

#include <gtest/gtest.h>

#include "FailureOf.h"

#include "MutexProbe.h"

#include <thread>

TEST(NoText, FixedTextsReadUnknownException)
{
    KPX::System::Mutex mutex;
    KpxTest::Holder holder(mutex);
    EXPECT_EQ("Unknown exception.", KpxTest::FailureOf([&] { mutex.Unlock(); }));
    EXPECT_EQ("Unknown exception.", KpxTest::FailureOf([] { KPX::Tools::Version("x", '.', 0, 3); }));
}
