// The header, the help screen, the usage text of one parameter and the check
// of the option combination.
#include "ErrorText.h"
#include "FirmwareUpdaterConsole.h"

#include "KPX/System/StaticData.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <sstream>

namespace {

// One example line of a usage text, printed as command, gap and explanation back to back. The gap
// holds the tabs and spaces that bring the explanations of a block into one column, so a longer or
// shorter command needs its gap adjusted too. The pointers refer to string literals and own
// nothing.
struct UsageExample
{
    const char* command;
    const char* gap;
    const char* explanation;
};

// The usage text of one parameter. ShowCommandUsage compares both keys with a lower-cased
// parameter, so they must be stored in lower case and without leading dashes, or they can never
// match.
struct UsageBlock
{
    const char* longKey;
    const char* shortKey;  // empty: none
    // Each entry is printed as a line of its own, so the strings carry their leading space but no
    // line break.
    std::vector<const char*> description;
    std::vector<UsageExample> examples;
};

// Builds the table on the first call and hands out the same object afterwards. Because the table
// is static, the block pointer that ShowCommandUsage keeps after its search loop stays valid.
const std::vector<UsageBlock>& UsageBlocks()
{
    // The search takes the first block whose key fits, so keys must be unique across long and
    // short forms. "all" is listed although it is an argument of --device and not an option;
    // "help" has no block, so asking for it ends in the unknown parameter message.
    static const std::vector<UsageBlock> blocks = {
        {"show", "s",
         {" The --show command parameter displays camera device infos",
          " or firmware container/set infos.",
          " As shortcut it can be used with -s as well."},
         {{" --show -d all", "\t\t\t ", ": list all Norvane devices"},
          {" --show -d <id> -v", "\t\t ", ": show camera info with given id"},
          {" --show -d <id1> <id2>", "\t\t ", ": show infos for list of device"},
          {" --show -c <file>", "\t\t ", ": show whole container information"},
          {" --show -c <file> -d <id> -v", "\t ", ": show firmware sets for device"},
          {" --show -c <file> -d all", "\t ", ": show firmware sets for all device"},
          {" --show -c <file> -i <no> -v", "\t ", ": show firmware set info with specific index"},
          {" --show -c <file> -i <i1> <i2>", "\t ", ": show multiple firmware set infos"}}},
        {"write", "w",
         {" The --write command parameter flashes a firmware set to a chosen camera.",
          " As shortcut it can be used with -w as well."},
         {{" --write -c <file> -d all", "\t   ", ": update 'best' firmware to all devices"},
          {" --write -c <file> -i <no> -d <id>", " ", ": update specific firmware to one device"},
          {" --write -c <file> -d <id1> <id2>", "  ", ": update 'best' fitting firmware to list"}}},
        {"device", "d",
         {" The --device parameter can be used in combination with either --show",
          " or --write command. Herewith the device/camera can be determined.",
          " Multiple devices are also possible.",
          " As shortcut it can be used with -d as well."},
         {{" -s --device <id>", "\t\t    ", ": show device info"},
          {" -w -c <file> -i <no> --device <id>", " ", ": update firmware to camera"}}},
        {"container", "c",
         {" The --container parameter can be used in combination with either --show",
          " or --write command. Herewith the firmware package container can be determined.",
          " As shortcut it can be used with -c as well."},
         {{" -s --container <file> -v", "\t\t ", ": show container information"},
          {" -w --container <file> -i <no> -d <id>", "   ", ": update firmware to device"}}},
        {"index", "i",
         {" The --index parameter is needed by --container parameter to determine which",
          " firmware set of container shall be used.",
          " As shortcut it can be used with -i as well."},
         {{" -s -c <file> --index <no> -v", "\t   ", ": show firmware set info"},
          {" -w -c <file> --index <no> -d <id>", " ", ": update firmware to device"}}},
        {"password", "p",
         {" The --password parameter is used to decrypt password protected container.",
          " Use it in combination with --container in case of any encryption.",
          " As shortcut it can be used with -p as well."},
         {{" -w -c <file> -d <id> -i <no> --password <pw>", " ", ": update firmware with password"},
          {" -w -c <file> -d <id> -i <no> --password -", "   ", ": read the password from standard input"}}},
        {"verbose", "v",
         {" The --verbose parameter is used in combination with --show",
          " to display full details. As shortcut it can be used with -v as well."},
         {{" -s -d <id> --verbose", "\t\t ", ": show camera info with given id"},
          {" -s -c <file> -d <id> --verbose", "\t ", ": show firmware sets for device"}}},
        {"force", "f",
         {" The --force parameter is used in combination with --write",
          " to update firmware without any confirmation.",
          " As shortcut it can be used with -f as well."},
         {{" -w -c <file> -d all --force", "\t      ", ": update 'best' firmware to all devices"},
          {" -w -c <file> -i <no> -d <id> --force", " ", ": update specific firmware to one device"}}},
        {"repair", "r",
         {" The --repair parameter is used in combination with --write",
          " to update firmware on single device. In case of faulty firmware",
          " the selected 'Repair Mode' uses only minimum functions to create",
          " stable firmware on device. As shortcut it can be used with -r as well."},
         {{" -w -c <file> -i <no> -d <id> --repair", " ", ": update specific firmware to one device"}}},
        {"all", "",
         {" Argument of --device to selecte all devices"},
         {{" -s -d all", "\t     ", ": show all connected devices"},
          {" -w -c <file> -d all", " ", ": update 'best' firmware on all devices"}}},
    };
    return blocks;
}
} // namespace

// Prints the version text as it is passed, after one space; the caller supplies the "Version: "
// label itself.
void FirmwareUpdaterConsole::ShowHeader(std::string version)
{
    std::cout << std::endl
              << m_HelperFunctions.GetBorderBold() << std::endl
              << " LorixFirmwareUpdaterConsole" << std::endl
              << " " << version << std::endl
              << m_HelperFunctions.GetBorder() << std::endl
              << m_HelperFunctions.GetBorderBold() << std::endl;
}

// The option description passed in is not used: the screen is fixed text. An option added in
// MakeConsoleOptions therefore shows up here only when its line is written by hand as well.
void FirmwareUpdaterConsole::ShowHelp(boost::program_options::options_description)
{
    const std::string border = m_HelperFunctions.GetBorder();
    std::cout << "\n"
                 " Please use --help <any parameter> to get details:\n"
                 "\n"
                 " command parameter:\n"
              << border << "\n"
              << "   -h [ --help      ]  <arg>        : help message\n"
                 "   -s [ --show      ]               : show device infos,\n"
                 "                                      show firmware set/package infos\n"
                 "   -w [ --write     ]               : write firmware to camera\n"
                 "\n"
                 " secondary parameter:\n"
              << border << "\n"
              << "   -d [ --device    ]  <arg list>   : camera or list of cameras\n"
                 "   -c [ --container ]  <arg>        : firmware container file\n"
                 "   -i [ --index     ]  <arg list>   : index of firmware set in container\n"
                 "   -p [ --password  ]  <arg list>   : password for encrypting firmware\n"
                 "\n"
                 " option parameter:\n"
              << border << "\n"
              << "   -v [ --verbose   ]               : full detailed information\n"
                 "   -f [ --force     ]               : update without confirmation\n"
                 "   -r [ --repair    ]               : repair mode for updating firmware"
              << std::endl;
}

// Looks the parameter up by its long or short key and prints description and examples. It takes a
// copy because the text is lower-cased in place, so "SHOW" appears as "show" in the heading.
// Errors end here as a message; with no return value, the caller's exit status does not depend on
// whether a block was found.
void FirmwareUpdaterConsole::ShowCommandUsage(std::string parameter)
{
    try {
        // tolower is defined only for values that fit an unsigned char, and for EOF. Taking the
        // character as unsigned char keeps a byte above 127 from arriving as a negative number.
        std::transform(parameter.begin(), parameter.end(), parameter.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::cout << std::endl << " Usage of " << parameter << ":" << std::endl
                  << m_HelperFunctions.GetBorder() << std::endl;
        const UsageBlock* match = nullptr;
        for (const UsageBlock& block : UsageBlocks()) {
            // The short key counts only when it is not empty; otherwise an empty parameter would
            // match the "all" block, which has none. For example, "S" has become "s" and finds the
            // show block, while "--show" with its dashes finds nothing.
            if (parameter == block.longKey || (*block.shortKey != '\0' && parameter == block.shortKey)) {
                match = &block;
                break;
            }
        }
        // The heading has already gone to standard output at this point; the message itself goes
        // to standard error.
        if (match == nullptr) {
            m_ConsoleHandler.ShowFailureMessage("Unknown parameter! Try --help only to get avaiable parameter");
        } else {
            for (const char* line : match->description) {
                std::cout << line << std::endl;
            }
            std::cout << std::endl;
            for (const UsageExample& example : match->examples) {
                std::cout << example.command << example.gap << example.explanation << std::endl;
            }
        }
        std::cout << std::endl;
    } catch (...) {
        // CurrentErrorText rethrows the exception being handled to read its text, so it may be
        // called only from inside a catch block.
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception"));
    }
}

// Checks which options were given together, not their values. A broken rule is thrown and caught
// in the same method, so the rules share one way of reporting and only the first one broken is
// shown. Returns 0 when the combination is accepted and -1 after the message has been written, so
// the caller need not report again.
int FirmwareUpdaterConsole::ParameterCombinationValidation(boost::program_options::variables_map options)
{
    try {
        const bool show = options.count("show") != 0;
        const bool write = options.count("write") != 0;
        if (show && write) {
            throw KPX::System::Exception("Invalid parameter combination of --show and --write!");
        }
        // Bound to show because write needs both options to flash one set to one camera: "-s -c
        // file -i 2 -d id" is refused here, "-w -c file -i 2 -d id" passes.
        if (show && options.count("index") != 0 && options.count("device") != 0) {
            throw KPX::System::Exception("Invalid parameter combination of --index and --device!");
        }
        // Only real options count. When "show" is the value of help, as in "--help show", the map
        // has no entry for show and the check passes.
        if (options.count("help") != 0) {
            // Holds each option of MakeConsoleOptions except help itself; a new option must be
            // added here to be refused together with --help.
            static const char* const others[] = {"show", "write", "device", "container", "password",
                                                 "index", "verbose", "force", "repair"};
            for (const char* other : others) {
                if (options.count(other) != 0) {
                    std::ostringstream text;
                    // The following lines are indented by twelve blanks, the length of "***
                    // Error..." that ShowFailureMessage puts in front, so the text lines up below
                    // its first line.
                    text << "Invalid parameter input! Combination of any parameter with --help" << std::endl
                         << "            is not allowed. If you want help for specific parameter try" << std::endl
                         << "            --help 'any paramater',  e.g. --help show";
                    throw KPX::System::Exception(text.str());
                }
            }
        }
        return 0;
    } catch (...) {
        m_ConsoleHandler.ShowFailureMessage(CurrentErrorText("Unknown exception"));
        return -1;
    }
}
