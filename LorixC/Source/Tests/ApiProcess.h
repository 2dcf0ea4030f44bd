// Scenarios through the shared library against the test producer. The producer search reads
// the working directory and GENICAM_GENTL64_PATH, so every scenario runs in a process of its
// own, in a fresh directory with its own environment.
#pragma once

#include "LorixC.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace lrx::test {

namespace fs = std::filesystem;

inline std::string Producer(const std::string& variant)
{
    return std::string(TP_DIR) + "/" + variant + ".cti";
}

// A preparation for InOwnProcess: the variant of the test producer in the directory, found there
// by the search of the working directory.
inline std::function<std::string(const fs::path&)> ProducerInDirectory(const std::string& variant)
{
    return [variant](const fs::path& root) {
        fs::copy_file(Producer(variant), root / (variant + ".cti"));
        return std::string();
    };
}

// `prepare` lays out the directory (the working directory) and returns the search path ("" for
// none); the scenario returns "" or a failure text.
inline void InOwnProcess(const std::function<std::string(const fs::path&)>& prepare,
                         const std::function<std::string(const fs::path&)>& scenario)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            char pattern[] = "/tmp/lorixc-startup-XXXXXX";
            const char* made = mkdtemp(pattern);
            if (!made || chdir(made) != 0)
                _exit(3);
            const std::string path = prepare(made);
            if (path.empty())
                unsetenv("GENICAM_GENTL64_PATH");
            else
                setenv("GENICAM_GENTL64_PATH", path.c_str(), 1);
            const std::string failure = scenario(made);
            LrxShutdown();
            fs::remove_all(made);
            if (!failure.empty()) {
                std::fprintf(stderr, "%s\n", failure.c_str());
                _exit(1);
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

#define CHECK(condition)                                                                                     \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            return std::string("line ") + std::to_string(__LINE__) + ": " #condition;                        \
    } while (0)

} // namespace lrx::test
