// The fork scenarios of the exit children (ForkScenario.h) as test cases of ExitWhileCapturing:
// a child forked from a started library ends (by exit, after a shutdown, or after calls answered
// at once), with and without a camera capturing at the fork, over a producer with and without the
// Union functions (the library's listener waits in the producer's union wait at the fork); a child
// forked after a shutdown starts the library anew.
#pragma once

#include "CaptureCases.h"
#include "ForkScenario.h"

#include <string>
#include <vector>

namespace lorix::exitcheck {

inline std::vector<tCaptureCase> ForkCases(const std::string& application, const std::string& program)
{
    const std::pair<const char*, const char*> modes[] = {
        {"ForkChildExits", "fork-exit"},
        {"ForkChildShutsDown", "fork-shutdown"},
        {"ForkChildCalls", "fork-call"},
        {"ForkChildExitsWithCamera", "fork-exit-camera"},
        {"ForkChildShutsDownWithCamera", "fork-shutdown-camera"},
        {"ForkChildCallsWithCamera", "fork-call-camera"},
        {"ForkChildStartsAfterShutdown", "fork-after-shutdown"},
        {"ForkChildStartsAfterShutdownWithCamera", "fork-after-shutdown-camera"}};
    const std::pair<const char*, const char*> producers[] = {{"", "TestProducerU3V"}, {"Unions", "TestProducerGEV"}};
    std::vector<tCaptureCase> cases;
    for (const auto& producer : producers)
        for (const auto& mode : modes)
            cases.push_back({application + mode.first + producer.first, program, mode.second, producer.second});
    return cases;
}

} // namespace lorix::exitcheck
