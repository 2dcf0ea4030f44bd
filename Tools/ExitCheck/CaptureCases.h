// The capture scenarios of the exit children as test cases: each case runs its child three times,
// capturing from a variant of the test producer, and expects every run to end with status 0.
#pragma once

#include "ExitCheck.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace lorix::exitcheck {

struct tCaptureCase
{
    std::string name;
    std::string program;
    std::string mode;     // a capture scenario of the children (CaptureScenario.h)
    std::string producer; // the test producer's variant
};

inline void PrintTo(const tCaptureCase& scenario, std::ostream* out)
{
    *out << scenario.name;
}

inline std::string CaseName(const ::testing::TestParamInfo<tCaptureCase>& info)
{
    return info.param.name;
}

// Every capture scenario of each application (its name and its child program), over a producer
// with and without the Union functions (new buffers delivered on the union listener's thread or
// through the actor).
inline std::vector<tCaptureCase>
CaptureCases(const std::vector<std::pair<std::string, std::string>>& applications)
{
    const std::pair<const char*, const char*> modes[] = {{"Wait", "wait"},
                                                         {"Capture", "capture"},
                                                         {"ExitInCallback", "exit-in-callback"},
                                                         {"ExitDuringShutdown", "exit-during-shutdown"},
                                                         {"ExitInCallbackDuringShutdown",
                                                          "exit-in-callback-during-shutdown"}};
    const std::pair<const char*, const char*> producers[] = {{"", "TestProducerU3V"},
                                                             {"Unions", "TestProducerGEV"}};
    std::vector<tCaptureCase> cases;
    for (const auto& application : applications)
        for (const auto& producer : producers)
            for (const auto& mode : modes)
                cases.push_back({application.first + mode.first + producer.first, application.second,
                                 mode.second, producer.second});
    return cases;
}

// The applications and test producer variants a row of ExitScenarios.def names.
enum : unsigned { kLorixC = 1, kLrxC = 2, kClassApi = 4, kAllApplications = kLorixC | kLrxC | kClassApi };
enum : unsigned { kU3V = 1, kGEV = 2, kBothProducers = kU3V | kGEV };

// The rows of ExitScenarios.def for that application (one of the above) and its child program,
// over each producer the row names. The class API runs each over the plain producer only: the
// variant changes how libLorixC.so takes buffers in, which its own child covers.
inline std::vector<tCaptureCase> ExitScenarioCases(unsigned application, const std::string& program)
{
    struct tRow
    {
        const char* name;
        const char* mode;
        unsigned applications;
        unsigned producers;
    };
    static const tRow rows[] = {
#define EXIT_SCENARIO(name, mode, applications, producers) {#name, mode, applications, producers},
#include "ExitScenarios.def"
#undef EXIT_SCENARIO
    };
    const unsigned producers = application == kClassApi ? kU3V : kBothProducers;
    std::vector<tCaptureCase> cases;
    for (const tRow& row : rows) {
        if ((row.applications & application) == 0)
            continue;
        if ((row.producers & producers & kU3V) != 0)
            cases.push_back({row.name, program, row.mode, "TestProducerU3V"});
        if ((row.producers & producers & kGEV) != 0)
            cases.push_back({std::string(row.name) + "Unions", program, row.mode, "TestProducerGEV"});
    }
    return cases;
}

// The main thread calls exit while another thread, which has shut the library down, starts it
// again, over each producer variant.
inline std::vector<tCaptureCase> RestartExitCases(const std::string& program)
{
    return {{"ExitDuringRestart", program, "exit-during-restart", "TestProducerU3V"},
            {"ExitDuringRestartUnions", program, "exit-during-restart", "TestProducerGEV"}};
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
