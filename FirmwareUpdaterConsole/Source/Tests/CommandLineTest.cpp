// The command line run in-process over simulated cameras: options, their
// combinations, hints, standard input and exit statuses.
#include "ConsoleCameraFixture.h"
#include "ConsoleCommandLine.h"
#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"

#include <fstream>
#include <iterator>

namespace ConsoleTesting {
namespace {

// Shown by brief --show runs. Rows with -v, and those listing "all" devices, name it as absent.
const std::string kHint = "\n    To get full information add --verbose/-v parameter...\n\n";

// What one in-process run leaves behind. The status is the function's own return value, so
// failures appear as -1 here and not as the 255 a shell would see.
struct RunResult
{
    int status;
    std::string out;
    std::string err;
};

// Runs the whole command line in this process and returns its status with both streams. Cameras
// plugged in by the fixture stay visible to it, and so do the effects of earlier runs in the same
// test.
RunResult RunWith(std::vector<std::string> args, const std::string& input = std::string())
{
    args.insert(args.begin(), "LorixFirmwareUpdaterConsole");
    std::vector<const char*> argv;
    // The pointers refer into the strings of args, so args must not grow or change once this loop
    // has started.
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    // Set up just before the call, so the streams hold this run's output and nothing printed by
    // the test itself.
    CaptureOutput capture(input);
    const int status = RunConsoleCommandLine(static_cast<int>(argv.size()), argv.data());
    return {status, capture.Out(), capture.Err()};
}

// Adds one simulated USB camera to the base fixture, which unplugs it again in TearDown.
class CommandLineTest : public ConsoleCameraTest
{
protected:
    void SetUp() override
    {
        // The container is written but not loaded, unlike in the base class's Load: loading is
        // part of what each command line run has to do itself.
        m_Container = m_Directory.Path("container.lfc");
        WriteContainer(m_Container, ThreeSets());
        m_Camera = PlugFirmwareCamera("CAM-1", LrxInterfaceUsb, Identity("NV-1", "SN100"));
        m_Images = RecordImages(*m_Camera);
    }

    std::shared_ptr<KPX::LrxAPI::Simulator::SimulatedCamera> m_Camera;
    // Shared with the recorder and never reset between runs, so tests compare running totals or
    // the latest entry.
    std::shared_ptr<std::vector<std::string>> m_Images;
};

// One command line with its expected result. The texts are looked for as substrings, so a row
// gives just enough to tell its outcome from the others.
struct Case
{
    std::vector<std::string> args; // "@" stands for the container's path
    std::string input;
    int status;
    std::string out;    // must appear on standard output ("" : no check)
    std::string err;    // must appear on standard error ("" : nothing there)
    std::string absent; // must not appear on standard output
};

TEST_F(CommandLineTest, OptionTable)
{
    const std::string help = " Please use --help <any parameter> to get details:\n";
    const std::string combination = "Invalid parameter input! Combination of any parameter with --help";
    // The rows share one camera and must not write to it. With -w, a single named device needs
    // exactly one index; several devices take none. For -s, index 4 of a three-set container fails
    // after set 1 has been printed, so valid entries ahead of a bad one are still shown. "ALL" is
    // taken as a camera id, since "all" is matched by case. At the confirmation prompt, "n" and
    // end of input both abort.
    const Case cases[] = {
        {{}, "", 0, help, "", ""},
        {{"-h"}, "", 0, help, "", ""},
        {{"--help"}, "", 0, help, "", ""},
        {{"--help", "show"}, "", 0, "\n Usage of show:\n", "", help},
        {{"--help=show"}, "", 0, "\n Usage of show:\n", "", help},
        {{"-hshow"}, "", 0, "\n Usage of show:\n", "", help},
        {{"--help", "bogus"},
         "",
         0,
         "",
         "Unknown parameter! Try --help only to get avaiable parameter",
         help},
        {{"-h", "-s"}, "", -1, "", combination, help},
        {{"--help", "show", "-c", "@"}, "", -1, "", combination, "Loading"},
        {{"-s", "-w"}, "", -1, "", "Invalid parameter combination of --show and --write!", ""},
        {{"-s", "-c", "@", "-i", "1", "-d", "CAM-1"},
         "",
         -1,
         "",
         "Invalid parameter combination of --index and --device!",
         ""},
        {{"-s"}, "", -1, "", "Invalid parameter usage! Try --help show", ""},
        {{"-s", "-d"}, "", -1, "", "the required argument for option '--device' is missing", ""},
        {{"-s", "-c", "@", "-d", "CAM-1", "CAM-2"},
         "",
         -1,
         "",
         "Invalid parameter usage! Try --help show",
         ""},
        {{"-w", "-c", "@", "-d", "CAM-1"}, "", -1, "", "Invalid parameter usage! Index is missing", ""},
        {{"-w", "-d", "CAM-1", "-i", "1"}, "", -1, "", "Invalid parameter usage! Try --help write", ""},
        // The command line is checked before a password is read from standard input.
        {{"-w", "-d", "CAM-1", "-i", "1", "-p", "-"}, "", -1, "", "Invalid parameter usage! Try --help write", ""},
        {{"-w", "-c", "@", "-d", "CAM-1", "-p", "-"}, "", -1, "", "Invalid parameter usage! Index is missing", ""},
        {{"-w", "-c", "@", "-d", "CAM-1", "-i", "1", "2"},
         "",
         -1,
         "",
         "Invalid parameter usage! Try --help write",
         ""},
        {{"-w", "-c", "@", "-d", "CAM-1", "CAM-2", "-i", "1"},
         "",
         -1,
         "",
         "Invalid parameter usage! Try --help write",
         ""},
        {{"-w", "-c", "@"}, "", -1, "", "Invalid parameter usage! Try --help write", ""},
        {{"-s", "-c", "@", "-i", "x"},
         "",
         -1,
         "",
         "the argument ('x') for option '--index' is invalid",
         "Loading"},
        {{"--bogus"}, "", -1, "", "unrecognised option '--bogus'", ""},
        {{"-s", "-s"}, "", -1, "", "option '--show' cannot be specified more than once", ""},
        // A container alone is loaded, then the help screen follows.
        {{"-c", "@"}, "", 0, "--> Loading firmware package container...Success\n", "", ""},
        {{"-c", "/nonexistent/container.lfc"},
         "",
         -1,
         "--> Loading firmware package container...Fail\n",
         "*** Error",
         help},
        {{"-s", "-c", "@"}, "", 0, kHint + "\n Show firmware container information:\n", "", ""},
        {{"-s", "-c", "@", "-v"}, "", 0, " Container index 3 :\n", "", kHint},
        {{"-s", "-c", "@", "-i", "1", "-i", "3"}, "", 0, " Index   : G13\n", "", ""},
        {{"-s", "-c", "@", "-i", "1", "4"},
         "",
         -1,
         " Index   : U13\n",
         "Index is out of firmware package container range",
         ""},
        {{"-s", "-d", "all"}, "", 0, "1   NV-1              CAM-1", "", kHint},
        {{"-s", "-d", "CAM-1"}, "", 0, kHint + "--> Starting Lorix...Success\n", "", "[VERBOSE]"},
        {{"-s", "-d", "CAM-1", "-v"},
         "",
         0,
         " Show information for device with id 'CAM-1' [VERBOSE]:\n",
         "",
         kHint},
        {{"-s", "-d", "CAM-1", "CAM-1"}, "", 0, kHint, "", ""},
        {{"-s", "-d", "ALL"}, "", -1, kHint, "Could not open camera with id 'ALL'", ""},
        {{"-s", "-c", "@", "-d", "all"},
         "",
         0,
         "Device Id             Interface     FW set indices",
         "",
         kHint},
        {{"-s", "-c", "@", "-d", "CAM-1"}, "", 0, " Firmware Set 1: 1.3.0, UPDATE\n", "", ""},
        {{"-w", "-c", "@", "-d", "CAM-1", "-i", "1"},
         "n\n",
         -1,
         "--> Firmware set 1 on CAM-1\n",
         "Application aborted by user",
         "Execute firmware update"},
        {{"-w", "-c", "@", "-d", "CAM-1", "-i", "1"},
         "",
         -1,
         ">> ",
         "Application aborted by user",
         "Execute firmware update"},
        {{"-w", "-c", "@", "-d", "NOPE", "-i", "1", "-f"},
         "",
         -1,
         "--> Open device...Fail\n",
         "Could not open camera",
         ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        std::string shown;
        for (std::string& arg : args) {
            // Replaced only when it is the whole argument, because the container's path is not
            // known until SetUp has run.
            if (arg == "@") {
                arg = m_Container;
            }
            // Gathers the command line as run, to identify the row when an expectation fails.
            shown += arg + " ";
        }
        const RunResult run = RunWith(args, c.input);
        EXPECT_EQ(run.status, c.status) << shown << "\n" << run.out << run.err;
        const std::string title = "\n" + kBold + "\n LorixFirmwareUpdaterConsole\n Version: 1.2.0\n" +
                                  kBorder + "\n" + kBold + "\n";
        // Holds for rejected command lines too, such as --bogus: the title has to come out before
        // the options are judged.
        EXPECT_EQ(run.out.compare(0, title.size(), title), 0) << shown << run.out;
        if (!c.out.empty()) {
            EXPECT_NE(run.out.find(c.out), std::string::npos) << shown << "\n" << run.out;
        }
        // A row without an expected error demands an empty standard error, which catches stray
        // messages from successful runs.
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "") << shown;
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << shown << "\n" << run.err;
        }
        if (!c.absent.empty()) {
            EXPECT_EQ(run.out.find(c.absent), std::string::npos) << shown << "\n" << run.out;
        }
    }
    // Checked once for the whole table, as the recorder keeps what any row would have written.
    EXPECT_TRUE(m_Images->empty());
}

TEST_F(CommandLineTest, WriteAndRepairReachTheCamera)
{
    struct Write
    {
        std::vector<std::string> args;
        std::string input;
        std::string out;
        std::size_t images; // written by this run
    };
    // The first row gives no input, so --force must skip the prompt. The second gives no index and
    // still gets set 1 chosen for CAM-1. In the third the same id twice means two updates.
    const Write writes[] = {
        {{"-w", "-c", m_Container, "-d", "CAM-1", "-i", "1", "-f"}, "", "Status         : SUCCESS", 1},
        {{"-w", "-c", m_Container, "-d", "all"}, "y\n", "--> Firmware set 1 on CAM-1\n" + kBold, 1},
        {{"-w", "-c", m_Container, "-d", "CAM-1", "CAM-1", "-f"},
         "",
         "Execute firmware update on 'CAM-1'",
         2},
        // Repair always asks, whatever --force says.
        {{"-w", "-c", m_Container, "-d", "CAM-1", "-i", "2", "-r", "-f"}, "y\n", "<y,n> [REPAIR MODE]\n", 1},
    };
    std::size_t expected = 0;
    for (const Write& write : writes) {
        const RunResult run = RunWith(write.args, write.input);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_NE(run.out.find(write.out), std::string::npos) << run.out;
        // A running total, since the recorder is not cleared: 1, 2, 4 and 5 after the four rows.
        expected += write.images;
        EXPECT_EQ(m_Images->size(), expected) << run.out;
    }
    // Set 2 holds this older image, so the repair run wrote the set asked for and not the newer
    // one the earlier runs used.
    EXPECT_EQ(m_Images->back(), "usb image 1.1");
}

TEST_F(CommandLineTest, TamperedContainerIsRefusedBeforeAnyCameraIsTouched)
{
    // Read and written back in binary, so that the chosen byte is the sole difference between the
    // two files.
    std::string bytes;
    {
        std::ifstream in(m_Container, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The container stores its entries uncompressed: change one byte of an image.
    const std::size_t at = bytes.find("usb image 1.3");
    // Stops the test here if the image text is not found; indexing with npos below would be out of
    // bounds.
    ASSERT_NE(at, std::string::npos);
    // Same length as before, so offsets and sizes in the container still fit and just the content
    // differs.
    bytes[at] = 'U';
    const std::string tampered = m_Directory.Path("tampered.lfc");
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // run opens it.
    std::ofstream(tampered, std::ios::binary) << bytes;
    // Drops what the journal holds so far, so that the emptiness check at the end speaks for the
    // two runs alone.
    m_Camera->ClearJournal();
    for (const char* command : {"-w", "-s"}) {
        // With "all", --force and a ready "y", no missing answer or device choice can explain the
        // stop: it has to come from loading the container.
        const RunResult run = RunWith({command, "-c", tampered, "-d", "all", "-f"}, "y\n");
        EXPECT_EQ(run.status, -1);
        EXPECT_NE(run.out.find("--> Loading firmware package container...Fail\n"), std::string::npos)
            << run.out;
        EXPECT_NE(run.err.find("*** Error..."), std::string::npos);
        // The camera API must not even be started, which is a stronger demand than an unchanged
        // camera.
        EXPECT_EQ(run.out.find("Starting Lorix"), std::string::npos);
    }
    EXPECT_TRUE(m_Camera->Journal().empty());
    EXPECT_TRUE(m_Images->empty());
}

// The argument's bytes (UTF-8 in a UTF-8 locale) are derived into the key, as the GUI updater derives
// the UTF-8 bytes of the password typed in its dialog (DialogsTest.PasswordDialogResultsAndUtf8Key,
// with the same password): one password opens a container in both updaters.
TEST_F(CommandLineTest, ANonAsciiPasswordIsTakenAsTheBytesOfItsArgument)
{
    // Escapes spell out the bytes, so the password does not depend on the encoding the compiler
    // assumes for this source file.
    const std::string password = "P\xc3\xa4sswort-\xe2\x82\xac";
    TestPackage plan;
    plan.sets = {PlannedSet("U13", "USB3Vision", KPX::Tools::Version(1, 3, 0), "secret image")};
    // The key protects this set alone. It is derived from the same std::string that is passed
    // after -p, so both sides start from identical bytes.
    plan.sets[0].key = KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey(password);
    const std::string container = m_Directory.Path("protected.lfc");
    WriteContainer(container, plan);
    const RunResult run = RunWith({"-w", "-c", container, "-d", "CAM-1", "-i", "1", "-p", password}, "y\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Comparing the recorded plain content shows that the set was really decrypted, beyond the run
    // reporting success.
    EXPECT_EQ(*m_Images, std::vector<std::string>{"secret image"});
}

TEST_F(CommandLineTest, PasswordsFromStandardInputAreNeverShown)
{
    TestPackage plan;
    plan.sets = {PlannedSet("U13", "USB3Vision", KPX::Tools::Version(1, 3, 0), "secret image")};
    plan.sets[0].key = KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey("open sesame");
    const std::string container = m_Directory.Path("protected.lfc");
    WriteContainer(container, plan);
    // The common part of the three command lines. Each run copies it and appends its own password
    // arguments after -p.
    const std::vector<std::string> write = {"-w", "-c", container, "-d", "CAM-1", "-i", "1", "-p"};

    std::vector<std::string> args = write;
    // Two candidates: a wrong literal, then "-" for a line of standard input. The run succeeds
    // only if the wrong one does not end the search.
    args.insert(args.end(), {"wrong", "-"});
    // Order matters: the first line is consumed as the password, the second answers the
    // confirmation prompt.
    RunResult run = RunWith(args, "open sesame\ny\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(*m_Images, std::vector<std::string>{"secret image"});
    EXPECT_EQ(run.out.find("open sesame"), std::string::npos);
    EXPECT_EQ(run.err.find("open sesame"), std::string::npos);

    // A line ended the way text files of another system end it is the same password.
    args = write;
    args.push_back("-");
    // The carriage return must be dropped from the password, or the derived key would differ and
    // the set would stay closed.
    run = RunWith(args, "open sesame\r\ny\n");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // Counts the image of the first run as well; the next run has to leave this total unchanged.
    EXPECT_EQ(m_Images->size(), 2u);

    // Input that ends before the password: nothing is written.
    args = write;
    args.push_back("-");
    run = RunWith(args, "");
    EXPECT_EQ(run.status, -1);
    EXPECT_NE(run.err.find("Could not read password from standard input"), std::string::npos) << run.err;
    EXPECT_EQ(m_Images->size(), 2u);
}

} // namespace
} // namespace ConsoleTesting
