// The producer's build of the library carries no fixed texts.
#include "KPX/System/Exception.h"
#include "KPX/System/Mutex.h"
#include "KPX/Tools/Version.h"

#include <gtest/gtest.h>

#include "MutexProbe.h"

#include <thread>

TEST(NoText, FixedTextsReadUnknownException)
{
    KPX::System::Mutex mutex;
    KpxTest::Holder holder(mutex);
    try {
        mutex.Unlock();
        FAIL() << "no exception";
    } catch (const KPX::System::Exception& e) {
        EXPECT_EQ("Unknown exception.", e.GetMessage());
    }
    try {
        KPX::Tools::Version("x", '.', 0, 3);
        FAIL() << "no exception";
    } catch (const KPX::System::Exception& e) {
        EXPECT_EQ("Unknown exception.", e.ToString());
    }
}
