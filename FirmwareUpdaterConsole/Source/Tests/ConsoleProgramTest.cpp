// The program run as a process: its output streams and exit status, over the
// real camera API with no producer or with the test producer. The tests run
// the program built to trust the test key, and the installed one for what it
// trusts.
#include "FirmwareTestContainers.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace KPX::FirmwareTools::Testing;

// Result of one process. Status stays at -1 when the program could not be started or did not exit
// normally, which cannot be confused with an exit code of 0 to 255.
struct Outcome
{
    int status = -1;
    std::string out;
    std::string err;
};

// Returns the bytes unchanged; a file that cannot be opened gives an empty string, so callers
// check the content they need.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes a container with a single set for each test and runs the program through the shell.
class ConsoleProgramTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestPackage plan;
        plan.description = "Bench package";
        plan.sets[0].name = "FirmwareSetA/FirmwareSet.xml";
        plan.sets[0].compatibilities = {{"NV-1", "A1"}};
        m_Container = m_Directory.Path("container.lfc");
        WriteContainer(m_Container, plan);
        // Stays empty unless a test puts a producer there; the container and the stream files lie
        // beside it, not in it.
        std::filesystem::create_directory(m_Directory.Path("run"));
    }

    // Runs the program in an empty working folder (where the camera API looks
    // for producers first) with the arguments, feeding `input`.
    Outcome RunProgram(const std::string& arguments, const std::string& input = std::string(),
                       const char* program = CONSOLE_PROGRAM) const
    {
        const std::string in = m_Directory.Path("stdin");
        const std::string err = m_Directory.Path("stderr");
        // The temporary stream closes at the end of the statement, so the input is on disk before
        // the shell opens it.
        std::ofstream(in, std::ios::binary) << input;
        // The arguments are pasted in unquoted for the shell to split, so callers must quote paths
        // themselves. Unsetting the variable keeps GenTL producers installed on the machine out of
        // the run. Standard error goes to a file because popen returns standard output alone.
        const std::string command = "cd '" + m_Directory.Path("run") + "' && env -u GENICAM_GENTL64_PATH '" +
                                    program + "' " + arguments + " <'" + in + "' 2>'" + err + "'";
        Outcome outcome;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return outcome;
        }
        char buffer[512];
        std::size_t count = 0;
        // Drains the pipe to its end before closing it, so a long output cannot block the program
        // or be cut off.
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            outcome.out.append(buffer, count);
        }
        // Waits for the program to end, which is why the standard error file is read after this
        // and not before.
        const int raw = ::pclose(pipe);
        // An exit status keeps the low eight bits, so a main that returns -1 is seen here as 255.
        outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        outcome.err = ReadFile(err);
        return outcome;
    }

    TemporaryDirectory m_Directory;
    std::string m_Container;
};

const std::string kBorder(78, '-');
const std::string kBold(78, '=');
// Built from the two strings above, which must stay defined first: globals of one file are
// initialised in order of definition.
const std::string kTitle =
    "\n" + kBold + "\n LorixFirmwareUpdaterConsole\n Version: 1.2.0\n" + kBorder + "\n" + kBold + "\n";

TEST_F(ConsoleProgramTest, ExitStatusAndStreams)
{
    struct Case
    {
        std::string arguments; // "@" stands for the container
        int status;
        std::string out; // expected to follow the title ("" : no check)
        std::string err; // expected on standard error in full
    };
    const std::string unknownParameter =
        "\n*** Error...Unknown parameter! Try --help only to get avaiable parameter...\n\n\n";
    // Standard output is compared from the end of the title onwards as a prefix, standard error in
    // full. Index 2 is out of range because the fixture's container holds one set; the load itself
    // still reports success before that error.
    const Case cases[] = {
        {"", 0, "\n Please use --help <any parameter> to get details:\n", ""},
        {"--help index", 0, "\n Usage of index:\n" + kBorder + "\n", ""},
        {"-h nothing", 0, "\n Usage of nothing:\n" + kBorder + "\n\n", unknownParameter},
        {"-s -w", 255, "", "\n*** Error...Invalid parameter combination of --show and --write!...\n\n\n"},
        {"-s -c @ -i 2", 255,
         "--> Loading firmware package container...Success\n\n    To get full information add --verbose/-v "
         "parameter...\n\n--> Read firmware set from container...Fail\n",
         "\n*** Error...Index is out of firmware package container range...\n\n\n"},
        {"-s -c @", 0,
         "--> Loading firmware package container...Success\n\n    To get full information add --verbose/-v "
         "parameter...\n\n\n Show firmware container information:\n" +
             kBorder + "\n Firmware sets : 1\n Description   : Bench package\n\n (1)\t: NV-1\n\n",
         ""},
        {"-w -c @ -d CAM-1", 255, "", "\n*** Error...Invalid parameter usage! Index is missing...\n\n\n"},
        {"--index=x", 255, "", "\n*** Error...the argument ('x') for option '--index' is invalid...\n\n\n"},
    };
    for (const Case& c : cases) {
        std::string arguments = c.arguments;
        const std::size_t at = arguments.find('@');
        if (at != std::string::npos) {
            // Only the first "@" is replaced, and the path gets quotes because the shell will
            // split this line.
            arguments.replace(at, 1, "'" + m_Container + "'");
        }
        const Outcome outcome = RunProgram(arguments);
        EXPECT_EQ(outcome.status, c.status) << c.arguments << "\n" << outcome.out << outcome.err;
        // Fatal on purpose: the next comparison starts at the title's length and would throw if
        // the output were shorter.
        ASSERT_EQ(outcome.out.compare(0, kTitle.size(), kTitle), 0) << outcome.out;
        if (!c.out.empty()) {
            EXPECT_EQ(outcome.out.compare(kTitle.size(), c.out.size(), c.out), 0) << c.arguments << "\n"
                                                                                  << outcome.out;
        }
        EXPECT_EQ(outcome.err, c.err) << c.arguments;
    }
}

TEST_F(ConsoleProgramTest, TamperedContainerIsRefused)
{
    std::string bytes = ReadFile(m_Container);
    const std::size_t at = bytes.find("firmware image bytes");
    ASSERT_NE(at, std::string::npos);
    // Swaps one letter for its capital, so the file keeps its size and layout and differs in
    // content alone.
    bytes[at] = 'F';
    // Overwrites the fixture's own container, which is written afresh for the next test.
    std::ofstream(m_Container, std::ios::binary | std::ios::trunc) << bytes;
    const Outcome outcome = RunProgram("-w -c '" + m_Container + "' -d all -f");
    EXPECT_EQ(outcome.status, 255);
    EXPECT_NE(outcome.out.find("--> Loading firmware package container...Fail\n"), std::string::npos)
        << outcome.out;
    EXPECT_EQ(outcome.out.find("Starting Lorix"), std::string::npos);
    // 13 is the length of the error prefix, newline included; the reason after it is left open.
    EXPECT_EQ(outcome.err.compare(0, 13, "\n*** Error..."), 0) << outcome.err;
}

// The program as installed trusts no key whose private half is in the
// repository, such as the one the tests sign with.
TEST_F(ConsoleProgramTest, InstalledProgramRefusesContainersSignedWithACommittedKey)
{
    // The same container that the other tests load successfully, so the refusal comes from the
    // keys this program was built with.
    const Outcome outcome = RunProgram("-s -c '" + m_Container + "'", "", INSTALLED_CONSOLE_PROGRAM);
    EXPECT_EQ(outcome.status, 255) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("--> Loading firmware package container...Fail\n"), std::string::npos)
        << outcome.out;
#if LORIX_FIRMWARE_TRUST_CONFIGURED
    // Four dots: the message's own full stop followed by the three of the error frame.
    EXPECT_EQ(outcome.err, "\n*** Error...Manifest could not be verified....\n\n\n");
#else
    // A build that names no key says what to configure.
    EXPECT_EQ(outcome.err,
              "\n*** Error...No firmware container verification key configured: build with LORIX_FIRMWARE_KEY_DIR "
              "naming a folder that holds ContainerSigning.public.der, the 4096-bit RSA public key of your "
              "container signing key....\n\n\n");
#endif
}

// Reads what the terminal shows until `done` holds, the program ends or the
// bound passes; true when `done` held.
bool ReadTerminalUntil(int master, std::string& seen, const std::function<bool()>& done)
{
    // A steady clock keeps the 60 second bound independent of changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        pollfd ready = {master, POLLIN, 0};
        // Waits in slices of 200 ms, so that a condition not tied to output, such as the child
        // having ended, is still checked regularly. An interrupted poll is simply retried.
        if (::poll(&ready, 1, 200) <= 0)
            continue;
        char buffer[256];
        // On Linux this fails once the other side of the terminal is closed, and poll then returns
        // immediately; the short pause below keeps the loop from spinning.
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count <= 0) {
            // The program closed the terminal: only its end is still to come.
            ::poll(nullptr, 0, 10);
            continue;
        }
        seen.append(buffer, static_cast<std::size_t>(count));
    }
    // Evaluated once more after the loop, so a condition met right at the deadline still counts.
    // The callback must therefore tolerate being called again after it has held.
    return done();
}

// Ctrl-C at the hidden prompt ends the program with the terminal's echo on again.
TEST_F(ConsoleProgramTest, InterruptAtThePasswordPromptRestoresEcho)
{
    int master = -1;
    // The child gets the new terminal as its controlling terminal. That is what turns a control
    // character written to the master into a signal for the program; a plain pipe could not do it.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::execl(CONSOLE_PROGRAM, CONSOLE_PROGRAM, "-w", "-c", m_Container.c_str(), "-d", "CAM-1", "-i", "1", "-p",
                "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string seen;
    // Seeing the prompt is the signal to look at the terminal, so the program has to switch echo
    // off before it prints the prompt.
    EXPECT_TRUE(ReadTerminalUntil(master, seen, [&] { return seen.find("Password: ") != std::string::npos; }))
        << seen;
    termios prompting = {};
    EXPECT_EQ(::tcgetattr(master, &prompting), 0);
    EXPECT_EQ(prompting.c_lflag & ECHO, 0u);

    // The terminal's default interrupt character. It acts as Ctrl-C because the hidden prompt
    // turns off echo but must leave signal handling on.
    const char interrupt = '\x03';
    EXPECT_EQ(::write(master, &interrupt, 1), 1);
    int status = 0;
    pid_t ended = 0;
    EXPECT_TRUE(ReadTerminalUntil(master, seen, [&] {
        // Asks for the child once at most after it has ended: a second waitpid would fail and
        // replace the process id, and the callback runs again after the loop.
        if (ended == 0)
            ended = ::waitpid(child, &status, WNOHANG);
        return ended != 0;
    })) << seen;
    // Reached when the bound passed with the program still running; it is killed and reaped so
    // that no process outlives the test.
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    // The program must die of the signal itself; restoring echo and then exiting with an ordinary
    // status would not pass.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    termios after = {};
    // The master is still open, so the terminal's settings can be read although the program has
    // gone.
    EXPECT_EQ(::tcgetattr(master, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    ::close(master);
}

TEST_F(ConsoleProgramTest, NoCameraMeansFailure)
{
    // Neither the working folder nor the environment offers a producer. The second line loads a
    // valid container and skips the prompt, so the absence of a camera is what remains to fail it.
    for (const char* arguments : {"-s -d all", "-w -c @ -d all -f"}) {
        std::string line = arguments;
        const std::size_t at = line.find('@');
        if (at != std::string::npos) {
            line.replace(at, 1, "'" + m_Container + "'");
        }
        const Outcome outcome = RunProgram(line, "y\n");
        EXPECT_EQ(outcome.status, 255) << arguments << "\n" << outcome.out << outcome.err;
        EXPECT_EQ(outcome.err.compare(0, 13, "\n*** Error..."), 0) << outcome.err;
    }
}

TEST_F(ConsoleProgramTest, PasswordFromStandardInput)
{
    const std::string write = "-w -c '" + m_Container + "' -d CAM-1 -i 1 -p -";
    // No input is given, so standard input is an empty file and reading the password meets its end
    // at once.
    Outcome outcome = RunProgram(write);
    EXPECT_EQ(outcome.status, 255);
    EXPECT_EQ(outcome.err, "\n*** Error...Could not read password from standard input...\n\n\n");
    // The failure has to come before the password step is announced, not as a "Fail" within it.
    EXPECT_EQ(outcome.out.find("Get password list"), std::string::npos);

    // Read, kept and never shown; the run then fails for want of a camera.
    outcome = RunProgram(write, "hunter2\n");
    EXPECT_EQ(outcome.status, 255);
    EXPECT_NE(outcome.out.find("--> Get password list...Success\n--> Starting Lorix...Fail\n"),
              std::string::npos)
        << outcome.out;
    // Both streams are joined, so one search covers them.
    EXPECT_EQ((outcome.out + outcome.err).find("hunter2"), std::string::npos);
}

TEST_F(ConsoleProgramTest, CamerasOfTheTestProducerAreNotForTheUpdater)
{
    // Placed in the program's working folder under another name; the .cti extension is kept, as
    // GenTL producers are found by it.
    std::filesystem::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti",
                               m_Directory.Path("run/Producer.cti"));
    Outcome outcome = RunProgram("-s -d all");
    EXPECT_EQ(outcome.status, 255) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("--> Get connected devices...Success\n\n    Found "), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("--> Open device 1..."), std::string::npos);
    EXPECT_NE(outcome.out.find("--> Stopping Lorix...Success\n"), std::string::npos);
    // Devices were found and an open was attempted, yet none qualifies, so the run ends as if
    // nothing were connected.
    EXPECT_EQ(outcome.err, "\n*** Error...No device found...\n\n\n");

    // The producer's third camera cannot be opened: its update never runs,
    // which fails the run though no job was made.
    outcome = RunProgram("-w -c '" + m_Container + "' -d all", "y\n");
    EXPECT_EQ(outcome.status, 255) << outcome.out << outcome.err;
    EXPECT_NE(outcome.out.find("--> Check if device is compatible...Invalid\n"), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.err.find("\n*** Error...Could not open camera with id '"), std::string::npos)
        << outcome.err;
    // Although a "y" is waiting on standard input, the confirmation prompt must not appear,
    // because no update is left to confirm.
    EXPECT_EQ(outcome.out.find(">> "), std::string::npos);
}

} // namespace
