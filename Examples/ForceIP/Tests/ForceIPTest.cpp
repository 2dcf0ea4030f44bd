// The Force IP example: its argument parsing, and the program over libLorixC.so
// with a GigE-like and a USB-like test producer.
#include "ForceIP.h"
#include "RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// A result of 0 stands for a refused text here, so the table has no case where 0 would be a
// readable address.
TEST(ForceIPArguments, MacAddresses)
{
    // The first two rows are one address in both notations: 0x0A1B2C3D4E is 43405557070.
    // 0xFFFFFFFFFFFF is the largest value of 48 bits, and 281474976710656 is 2^48, one more. The
    // last row has the small value 1 but 13 digits, so the digit count is limited as well as the
    // value.
    const std::pair<const char*, uint64_t> cases[] = {
        {"0x0A1B2C3D4E", 0x0A1B2C3D4Eull},
        {"43405557070", 0x0A1B2C3D4Eull},
        {"0A1B2C3D4E", 0},
        {"0xFFFFFFFFFFFF", 0xFFFFFFFFFFFFull},
        {"0x1FFFFFFFFFFFF", 0},
        {"281474976710656", 0},
        {"0x", 0},
        {"", 0},
        {"12ab", 0},
        {"0x12 ", 0},
        {"-1", 0},
        {"+5", 0},
        {"0x0000000000001", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mac_addr(c.first), c.second) << c.first;
}

TEST(ForceIPArguments, Addresses)
{
    uint32_t address = 0;
    EXPECT_TRUE(ip_addr("169.254.1.1", address));
    // 169 is 0xA9 and 254 is 0xFE, so the octets read from left to right give A9 FE 01 01.
    EXPECT_EQ(address, 0xA9FE0101u);
    for (const char* bad : {"1.2.3", "256.1.1.1", "1", "0x1.2.3.4", "", "1.2.3.4 "})
        EXPECT_FALSE(ip_addr(bad, address)) << bad;
}

namespace {

// Runs the program in a fresh folder holding only the named test producer.
ProgramOutcome RunExample(const char* producer, const std::string& arguments)
{
    // The process id keeps test processes that run at the same time apart. Removing the folder
    // first clears what an ended process with the same id may have left.
    const fs::path dir = fs::temp_directory_path() / ("forceip-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(fs::path(TP_DIR) / (std::string(producer) + ".cti"), dir / (std::string(producer) + ".cti"));
    // The quotes keep paths with spaces whole, while the arguments stay unquoted so that the shell
    // splits them into separate parameters.
    const std::string command = "cd '" + dir.string() + "' && GENICAM_GENTL64_PATH='" + dir.string() + "' '" +
                                FORCE_IP + "' " + arguments;
    const ProgramOutcome outcome = RunProgram(command);
    fs::remove_all(dir);
    return outcome;
}

} // namespace

TEST(ForceIPProgram, WrongArgumentCountPrintsUsage)
{
    // Two and five arguments lie just outside the accepted three and four.
    for (const char* arguments : {"0x1 1.2.3.4", "0x1 1.2.3.4 255.0.0.0 1.2.3.1 extra"}) {
        const ProgramOutcome outcome = RunExample("TestProducerGEV", arguments);
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.output.find("/// Lorix API Force IP Example ///"), std::string::npos);
        EXPECT_NE(outcome.output.find("Usage: ForceIP MAC IP Subnet [Gateway]\n"), std::string::npos);
        // Runs that enter ForceIP print the version, so its absence shows that main stopped at the
        // usage text.
        EXPECT_EQ(outcome.output.find("Lorix Version"), std::string::npos);
    }
}

TEST(ForceIPProgram, FailuresEndTheRunWithTheirMessage)
{
    struct Case
    {
        const char* producer;
        const char* arguments;
        const char* message;
    };
    // The first row has a malformed MAC too, yet expects the transport layer message, which fixes
    // the order: the transport layer is looked for before the arguments are parsed. Each later row
    // spoils one argument only.
    const Case cases[] = {
        {"TestProducerU3V", "0A1B2C3D4E 169.254.1.1 255.255.0.0", "No GigE transport layer present.\n"},
        {"TestProducerGEV", "0A1B2C3D4E 169.254.1.1 255.255.0.0", "Malformed MAC address.\n"},
        {"TestProducerGEV", "0x0A1B2C3D4E 169.254.1 255.255.0.0", "Malformed IP address.\n"},
        {"TestProducerGEV", "0x0A1B2C3D4E 169.254.1.1 255.255.0", "Malformed subnet mask.\n"},
        {"TestProducerGEV", "0x0A1B2C3D4E 169.254.1.1 255.255.0.0 x", "Malformed gateway address.\n"},
    };
    for (const Case& c : cases) {
        const ProgramOutcome outcome = RunExample(c.producer, c.arguments);
        EXPECT_EQ(outcome.status, 1) << c.arguments;
        EXPECT_NE(outcome.output.find("Lorix Version Major: 1 Minor: 9 Patch: 0\n"), std::string::npos);
        EXPECT_NE(outcome.output.find(c.message), std::string::npos) << outcome.output;
        EXPECT_EQ(outcome.output.find("ForceIP command"), std::string::npos) << outcome.output;
    }
}

TEST(ForceIPProgram, UnansweredRequestIsReportedAfterFivePolls)
{
    // The test producer never reports the command done.
    const ProgramOutcome outcome = RunExample("TestProducerGEV", "0x0A1B2C3D4E 169.254.1.1 255.255.0.0 0.0.0.0");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.output.find("ForceIP command could not be completed\n"), std::string::npos) << outcome.output;
    // The search is case-sensitive, so the expected "could not be completed" does not match. A hit
    // would mean that another failure message was printed.
    EXPECT_EQ(outcome.output.find("Could not"), std::string::npos) << outcome.output;
}
