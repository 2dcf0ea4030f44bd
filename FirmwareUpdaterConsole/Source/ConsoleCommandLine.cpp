/*
 * Turns the parsed options into one call on the updater and its result into the exit status. After
 * the option combination is checked, a given container is loaded, because the show and write
 * operations on firmware sets work with the loaded package. Show and Write then choose the
 * operation by which options are present and how many values they carry. Unusable combinations
 * found there are thrown and end up in the handlers of RunConsoleCommandLine.
 */
#include "ConsoleCommandLine.h"

#include "ConsoleHandler.h"
#include "ConsoleOptions.h"
#include "FirmwareUpdaterConsole.h"
#include "KPX/System/Exception.h"
#include "KPX/System/StaticData.h"
#include "PasswordInput.h"

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace {

// The info level of the show operations; the short form comes with a hint.
int InfoLevel(const po::variables_map& values, const ConsoleHandler& console)
{
    if (values.count("verbose") != 0) {
        return 2;
    }
    std::cout << std::endl;
    console.ShowInfoMessage("To get full information add --verbose/-v parameter");
    std::cout << "\n" << std::endl;
    return 1;
}

// Picks the show operation: device without container shows cameras, both together show fitting
// sets, container alone shows its sets, all or by index.
int Show(FirmwareUpdaterConsole& updater, const po::variables_map& values, const ConsoleHandler& console)
{
    const bool container = values.count("container") != 0;
    if (values.count("device") != 0) {
        const std::vector<std::string> devices = values["device"].as<std::vector<std::string>>();
        // "all" is a keyword only when it stands alone and in lower case; in a list it is passed
        // on like any id.
        const bool all = devices.size() == 1 && devices[0] == "all";
        if (!container) {
            if (all) {
                return updater.ShowCameraInfo();
            }
            if (devices.size() == 1) {
                // InfoLevel runs before the call it is an argument of, so its hint appears ahead
                // of the operation's output.
                return updater.ShowCameraInfo(devices[0], InfoLevel(values, console));
            }
            if (devices.empty()) {
                throw KPX::System::Exception("Invalid parameter usage! Try --help show");
            }
            return updater.ShowCameraInfo(devices, InfoLevel(values, console));
        }
        if (all) {
            return updater.ShowFirmwareSetInfo();
        }
        if (devices.size() == 1) {
            return updater.ShowFirmwareSetInfo(devices[0], InfoLevel(values, console));
        }
        // Together with a container, only "all" or exactly one device is accepted; a list of
        // devices ends here.
        throw KPX::System::Exception("Invalid parameter usage! Try --help show");
    }
    if (!container) {
        throw KPX::System::Exception("Invalid parameter usage! Try --help show");
    }
    if (values.count("index") != 0) {
        const std::vector<int> indexes = values["index"].as<std::vector<int>>();
        if (indexes.size() == 1) {
            return updater.ShowFirmwareSetInfo(indexes[0], InfoLevel(values, console));
        }
        if (indexes.empty()) {
            throw KPX::System::Exception("Invalid parameter usage! Try --help show");
        }
        return updater.ShowFirmwareSetInfo(indexes, InfoLevel(values, console));
    }
    return updater.ShowFirmwareSetInfo(InfoLevel(values, console));
}

// Passwords given as "-" are read only once the command line is known to be usable, so that a
// wrong command line is named as such and no input is taken for nothing.
void TakePasswords(FirmwareUpdaterConsole& updater, const po::variables_map& values)
{
    if (values.count("password") != 0) {
        std::vector<std::string> passwords = values["password"].as<std::vector<std::string>>();
        ReadPasswordsFromInput(passwords, std::cin);
        updater.SetPasswordList(passwords);
    }
}

// Without an index the updater gets "all" or a list of at least two devices. With an index,
// exactly one device and one index are required, so "-d a b -i 1" is refused.
int Write(FirmwareUpdaterConsole& updater, const po::variables_map& values)
{
    const bool force = values.count("force") != 0;
    const bool container = values.count("container") != 0;
    const bool device = values.count("device") != 0;
    const bool index = values.count("index") != 0;
    if (container && device && !index) {
        const std::vector<std::string> devices = values["device"].as<std::vector<std::string>>();
        if (devices.size() == 1 && devices[0] == "all") {
            TakePasswords(updater, values);
            return updater.WriteFirmware(force);
        }
        // A single device needs a chosen set: "-w -c file -d 12" ends here, while "-d 12 13" goes
        // on without an index.
        if (devices.size() == 1) {
            throw KPX::System::Exception("Invalid parameter usage! Index is missing");
        }
        if (devices.empty()) {
            throw KPX::System::Exception("Invalid parameter usage! Try --help write");
        }
        TakePasswords(updater, values);
        return updater.WriteFirmware(devices, force);
    }
    if (!container || !device || !index) {
        throw KPX::System::Exception("Invalid parameter usage! Try --help write");
    }
    const std::vector<std::string> devices = values["device"].as<std::vector<std::string>>();
    const std::vector<int> indexes = values["index"].as<std::vector<int>>();
    if (devices.size() != 1 || indexes.size() != 1) {
        throw KPX::System::Exception("Invalid parameter usage! Try --help write");
    }
    TakePasswords(updater, values);
    // Repair is looked at only in this branch, with one device and one index, and takes no force
    // argument.
    if (values.count("repair") != 0) {
        return updater.WriteFirmwareRepair(devices[0], indexes[0]);
    }
    return updater.WriteFirmware(devices[0], indexes[0], force);
}
} // namespace

int RunConsoleCommandLine(int argc, const char* const* argv)
{
    std::ostringstream version;
    FirmwareUpdaterConsole updater;
    ConsoleHandler console;
    // Created outside the try block, like updater and console, because the handlers below still
    // use them.
    const po::options_description options = MakeConsoleOptions();
    try {
        version << "Version: " << 1 << "." << 2 << "." << 0;
        updater.ShowHeader(version.str());
        const po::variables_map values = ParseConsoleOptions(argc, argv, options);
        if (updater.ParameterCombinationValidation(values) != 0) {
            return -1;
        }
        // The load is tried only when a container was named. A failed load ends the run before any
        // operation starts.
        if (values.count("container") != 0 &&
            updater.LoadFirmwarePackage(values["container"].as<std::string>()) != 0) {
            return -1;
        }
        if (values.count("show") != 0) {
            return Show(updater, values, console) == 0 ? 0 : -1;
        }
        if (values.count("write") != 0) {
            return Write(updater, values) == 0 ? 0 : -1;
        }
        // A bare --help is stored as an empty string and falls through to the general help, as
        // does a command line without any operation.
        if (values.count("help") != 0 && !values["help"].as<std::string>().empty()) {
            updater.ShowCommandUsage(values["help"].as<std::string>());
            return 0;
        }
        updater.ShowHelp(options);
        return 0;
    } catch (const po::error& e) {
        // The library's option errors and other exceptions may also be standard exceptions, so the
        // general handler must come after the specific ones.
        console.ShowFailureMessage(e.what());
    } catch (const KPX::System::Exception& e) {
        console.ShowFailureMessage(e.ToString());
    } catch (const std::exception& e) {
        console.ShowFailureMessage(e.what());
    } catch (...) {
        // Only an exception of unknown type is followed by the help screen; the status is still
        // -1.
        console.ShowFailureMessage("Unknown exception");
        updater.ShowHelp(options);
    }
    return -1;
}
