// A temporary working folder holding the USB-like test producer, where
// libLorixC.so finds it; the previous folder comes back at destruction.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

class ProducerFolder
{
public:
    ProducerFolder()
    {
        char pattern[] = "/tmp/lorix-examples-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        m_Directory = made ? made : "/tmp";
        std::filesystem::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", m_Directory / "Producer.cti");
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Directory);
        unsetenv("GENICAM_GENTL64_PATH");
    }
    ~ProducerFolder()
    {
        std::filesystem::current_path(m_Previous);
        std::filesystem::remove_all(m_Directory);
    }
    const std::filesystem::path& Path() const { return m_Directory; }

private:
    std::filesystem::path m_Directory;
    std::filesystem::path m_Previous;
};
