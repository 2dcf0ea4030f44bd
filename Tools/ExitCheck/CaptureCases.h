// The capture scenarios of the exit children as test cases: each case runs its child three times,
// capturing from a variant of the test producer, and expects every run to end with status 0.
#pragma once

#include "ExitCheck.h"

#include <gtest/gtest.h>

#include <ostream>

namespace lorix::exitcheck {

struct tCaptureCase
{
    const char* name;
    const char* program;
    const char* mode;     // a capture scenario of the children (CaptureScenario.h)
    const char* producer; // the test producer's variant
};

inline void PrintTo(const tCaptureCase& scenario, std::ostream* out)
{
    *out << scenario.name;
}

inline std::string CaseName(const ::testing::TestParamInfo<tCaptureCase>& info)
{
    return info.param.name;
}

class ExitWhileCapturing : public ::testing::TestWithParam<tCaptureCase>
{
protected:
    void RunRounds()
    {
        ProducerFolder folder(GetParam().producer);
        ASSERT_TRUE(folder.ok());
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(RunInOwnNetwork({GetParam().program, GetParam().mode}, folder), "exit status 0")
                << "round " << round;
    }
};

} // namespace lorix::exitcheck
