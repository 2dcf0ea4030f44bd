/*
 * Checks the option rules and help texts of the console front end without a camera or a container.
 * Parse turns a literal argument list into a variables_map through the console's own option table,
 * and the combination tests pass that map to the validator. The usage tests skip parsing and pass
 * a key straight to the console. Output is read back through CaptureOutput, with standard output
 * and standard error compared separately.
 */
#include "CaptureOutput.h"
#include "ConsoleOptions.h"
#include "FirmwareUpdaterConsole.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Takes the list by value because it inserts the program name in front; the literals themselves
// outlive the call.
boost::program_options::variables_map Parse(std::vector<const char*> args)
{
    // Fills the argv[0] slot, so the arguments under test start at index 1 as in a real process.
    args.insert(args.begin(), "LorixFirmwareUpdaterConsole");
    return ParseConsoleOptions(static_cast<int>(args.size()), args.data(), MakeConsoleOptions());
}

const char* const kHelpRule =
    "Invalid parameter input! Combination of any parameter with --help\n"
    "            is not allowed. If you want help for specific parameter try\n"
    "            --help 'any paramater',  e.g. --help show";

struct CombinationCase
{
    std::vector<const char*> args;
    int result;
    std::string failure;  // empty: none
};

TEST(ParameterCombinationTest, RulesInOrder)
{
    // Several rows break or approach two rules to fix their precedence: --show --write --help
    // reports the show/write clash, not the help one. Index plus device is refused with -s but
    // accepted with -w, where both are needed to pick a set and a camera.
    const CombinationCase cases[] = {
        {{"-s", "-w"}, -1, "Invalid parameter combination of --show and --write!"},
        {{"--show", "--write", "--help"}, -1, "Invalid parameter combination of --show and --write!"},
        {{"-s", "-i", "1", "-d", "cam"}, -1, "Invalid parameter combination of --index and --device!"},
        {{"-s", "-c", "f", "-i", "1"}, 0, ""},
        {{"-w", "-c", "f", "-i", "1", "-d", "cam"}, 0, ""},
        {{"-h", "-r"}, -1, kHelpRule},
        {{"--help", "show", "-c", "file"}, -1, kHelpRule},
        {{"-h"}, 0, ""},
        {{"--help", "write"}, 0, ""},
        {{}, 0, ""},
    };
    for (const CombinationCase& c : cases) {
        FirmwareUpdaterConsole console;
        CaptureOutput capture;
        EXPECT_EQ(console.ParameterCombinationValidation(Parse(c.args)), c.result);
        EXPECT_EQ(capture.Out(), "");
        // A failing row expects the bare message inside the console's error frame, so the table
        // holds just the text between "Error..." and the closing dots.
        EXPECT_EQ(capture.Err(), c.failure.empty() ? "" : "\n*** Error..." + c.failure + "...\n\n\n");
    }
}

TEST(ParameterCombinationTest, ParserCollectsTokensPerOption)
{
    // Values gather across tokens and repeats: -d a b followed later by -d c gives a, b, c in
    // command line order, and the -i in between does not end the collection.
    const auto values = Parse({"-d", "a", "b", "-i", "1", "2", "-d", "c", "--help=x"});
    EXPECT_EQ(values["device"].as<std::vector<std::string>>(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(values["index"].as<std::vector<int>>(), (std::vector<int>{1, 2}));
    EXPECT_EQ(values["help"].as<std::string>(), "x");
    EXPECT_EQ(Parse({"-hshow"})["help"].as<std::string>(), "show");
    EXPECT_EQ(Parse({"--help"})["help"].as<std::string>(), "");
    // A non-numeric index, an unknown option and a repeated single-value option throw different
    // Boost types; the shared base class is what callers can rely on.
    EXPECT_THROW(Parse({"-i", "one"}), boost::program_options::error);
    EXPECT_THROW(Parse({"--bogus"}), boost::program_options::error);
    EXPECT_THROW(Parse({"-c", "a", "-c", "b"}), boost::program_options::error);
}

TEST(CommandUsageTest, BlocksByLowerCaseKey)
{
    const std::string showBlock =
        " The --show command parameter displays camera device infos\n"
        " or firmware container/set infos.\n"
        " As shortcut it can be used with -s as well.\n"
        "\n"
        " --show -d all\t\t\t : list all Norvane devices\n";
    for (const char* key : {"SHOW", "s"}) {
        FirmwareUpdaterConsole console;
        CaptureOutput capture;
        console.ShowCommandUsage(key);
        // The heading shows the key as typed apart from case: "SHOW" becomes "show", while "s"
        // stays "s" although it selects the same block.
        const std::string lower = key[0] == 'S' ? "show" : "s";
        // rfind with position 0 tries a match at the start alone, so this is a prefix test; text
        // after the first lines of the block is left open.
        EXPECT_EQ(capture.Out().rfind("\n Usage of " + lower + ":\n" + std::string(78, '-') + "\n" + showBlock, 0), 0u)
            << capture.Out();
        EXPECT_EQ(capture.Err(), "");
    }
    {
        FirmwareUpdaterConsole console;
        CaptureOutput capture;
        console.ShowCommandUsage("all");
        EXPECT_EQ(capture.Out(), "\n Usage of all:\n" + std::string(78, '-') +
                                     "\n Argument of --device to selecte all devices\n\n"
                                     " -s -d all\t     : show all connected devices\n"
                                     " -w -c <file> -d all : update 'best' firmware on all devices\n\n");
    }
    {
        FirmwareUpdaterConsole console;
        CaptureOutput capture;
        // An unknown key still gets its heading on standard output before the error goes to
        // standard error.
        console.ShowCommandUsage("xyz");
        EXPECT_EQ(capture.Out(), "\n Usage of xyz:\n" + std::string(78, '-') + "\n\n");
        EXPECT_EQ(capture.Err(), "\n*** Error...Unknown parameter! Try --help only to get avaiable parameter...\n\n\n");
    }
}

TEST(CommandUsageTest, HeaderAndHelpScreen)
{
    FirmwareUpdaterConsole console;
    CaptureOutput capture;
    console.ShowHeader("Version: 1.2.0");
    console.ShowHelp(MakeConsoleOptions());
    const std::string out = capture.Out();
    EXPECT_EQ(out.rfind("\n" + std::string(78, '=') + "\n LorixFirmwareUpdaterConsole\n Version: 1.2.0\n" +
                            std::string(78, '-') + "\n" + std::string(78, '=') + "\n\n"
                            " Please use --help <any parameter> to get details:\n",
                        0),
              0u);
    EXPECT_NE(out.find("\n   -p [ --password  ]  <arg list>   : password for encrypting firmware\n\n"
                       " option parameter:\n"),
              std::string::npos);
    // 72 is the length of the expected last line with its newline, so this pins the end of the
    // screen; a changed text needs a changed count.
    EXPECT_EQ(out.substr(out.size() - 72), "   -r [ --repair    ]               : repair mode for updating firmware\n");
}

} // namespace
