#include "Global.h"

#include "Producer.h"
#include "Request.h"

#include <gtest/gtest.h>
#include <llk/AutoreleasePool.h>

namespace {

TEST(Global, OnePerProcessAndPoolsByTag)
{
    llk::cAutoreleasePool pool;
    // The producer's load-time set-up made the process's cGlobal.
    gige::cGlobal* global = gige::cGlobal::Shared();
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global, gige::Producer::Get().global.get());
    int32_t code = 0;
    EXPECT_EQ(gige::cGlobal::New(&code), nullptr);
    EXPECT_EQ(code, 17);
    EXPECT_EQ(gige::cGlobal::Shared(), global);

    // Tests before this one may have handed spares back: start from empty pools.
    for (const char* tag : {"cActivity", "cRequest"})
        while (global->Take(tag)) {
        }
    auto* activity = llk::gige::cActivity::New(252);
    activity->SetUInt64("block", 9);
    activity->Reset();
    global->Give("cActivity", activity);
    EXPECT_EQ(global->Take("cRequest"), nullptr);
    auto* again = static_cast<llk::gige::cActivity*>(global->Take("cActivity"));
    EXPECT_EQ(again, activity);
    uint64_t block = 0;
    EXPECT_FALSE(again->GetUInt64("block", &block));
    EXPECT_EQ(again->code, 0);
}

} // namespace
