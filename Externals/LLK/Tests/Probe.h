// A counting object for the kit's tests: every probe alive is counted, so that tests can check
// that containers release exactly what they hold.
#pragma once

#include "llk/AutoreleasePool.h"
#include "llk/Object.h"

#include <gtest/gtest.h>

namespace llk::test {

class cProbe : public pObject
{
    friend struct llk::tFactory;

public:
    static cProbe* New(int value = 0)
    {
        return tFactory::Make<cProbe>([&](cProbe* p) {
            p->mValue = value;
            return kOK;
        });
    }
    ~cProbe() override { --sAlive; }
    const char* ClassName() const override { return "cProbe"; }
    int Value() const { return mValue; }

    static int Alive() { return sAlive; }

protected:
    cProbe() { ++sAlive; }

private:
    int mValue = 0;
    static inline int sAlive = 0;
};

// A fixture with a pool for the test body that checks, after draining it, that every probe made
// by the test is gone again.
class cProbeTest : public testing::Test
{
protected:
    void SetUp() override { mAliveBefore = cProbe::Alive(); }
    void TearDown() override
    {
        mPool.Drain();
        EXPECT_EQ(cProbe::Alive(), mAliveBefore);
    }

    cAutoreleasePool mPool;
    int mAliveBefore = 0;
};

} // namespace llk::test
