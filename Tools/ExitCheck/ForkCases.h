// The fork scenarios of the exit children (ForkScenario.h) as test cases of ExitWhileCapturing:
// a child forked from a started library ends (by exit, after a shutdown, or after calls answered
// at once), with and without a camera capturing at the fork; a child forked after a shutdown
// starts the library anew.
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
        {"ForkChildStartsAfterShutdown", "fork-after-shutdown"}};
    std::vector<tCaptureCase> cases;
    for (const auto& mode : modes)
        cases.push_back({application + mode.first, program, mode.second, "TestProducerU3V"});
    return cases;
}

} // namespace lorix::exitcheck
