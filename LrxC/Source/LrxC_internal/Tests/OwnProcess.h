// Start-up scenarios on the internal library, each in a child process of its own: the library
// context, the handle serials and the loaded producers of one scenario never reach the next.
#pragma once

#include "ApiState.h"
#include "llk/AutoreleasePool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <unistd.h>

namespace lrx::test {

// Runs the scenario in a child process; it passes when the scenario answers 0 (a failing one
// prints its answer, which tells the step that failed).
inline void InOwnProcess(const std::function<int32_t()>& scenario)
{
    EXPECT_EXIT(
        {
            // Without the shared library's load-time set-up.
            SetUpApiState();
            // The exports open one per call; the scenario calls proxies directly as well.
            llk::cAutoreleasePool pool;
            const int32_t code = scenario();
            std::fprintf(stderr, "answered %d\n", code);
            // _exit, not _Exit: the sanitizers hook _exit alone, so what they reported in the
            // scenario (a data race, a use after free) fails it whatever their options say.
            _exit(code == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace lrx::test
