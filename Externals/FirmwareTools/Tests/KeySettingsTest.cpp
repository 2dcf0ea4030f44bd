// The key settings: built-in defaults, overrides from a file, and failing
// closed on anything that cannot be read.
#include "FirmwareTestContainers.h"

#include "KPX/FirmwareTools/DefaultKeys/DefaultKeys.h"
#include "KPX/FirmwareTools/FirmwareParser/FirmwareSetParser.h"
#include "KPX/FirmwareTools/FirmwarePackage/Encryption.h"
#include "KPX/FirmwareTools/KeySettings.h"

#include "KPX/System/Exception.h"

#include <cryptopp/rsa.h>
#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>

// Checks where the key settings come from and that unreadable ones are refused instead of replaced
// by the built-in values. Most tests write a FirmwareKeys.xml into a temporary directory and pass
// its path to KeySettings::Load, or call the setters directly. The lookup beside the program needs
// a program in a directory of its own, so one test copies the running binary there and starts it
// with RunChild. Parent and copy communicate through an environment variable, the exit status and
// a log file. ScopedKeySettings puts loaded values into force for one block, where the default
// keys and the password derivation pick them up.
extern char** environ;

using namespace KPX::FirmwareTools;
using namespace KPX::FirmwareTools::Testing;
using KPX::FirmwareTools::FirmwareParser::FirmwareSetParser;

namespace {

// 64 digits give the 32 bytes a default key must have, each 0xAA. A value this regular is easy to
// search for in an error message.
const std::string kKeyHex(64, 'A');
// 62 + 2 = 64 digits, again 32 bytes. The last byte differs from the others, so a salt cut short
// or turned round would not compare equal.
const std::string kSaltHex = std::string(62, '5') + "C3";

void WriteText(const std::string& path, const std::string& text)
{
    // Binary mode writes the text byte for byte. The stream is a temporary that closes at the end
    // of the statement, so the file is complete before anything reads it, and an earlier file of
    // that name is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// The body goes in as it stands, without escaping, which lets the tests pass in whole elements.
std::string Settings(const std::string& body)
{
    return "<?xml version=\"1.0\" ?>\n<FirmwareKeys>" + body + "</FirmwareKeys>\n";
}

// Its presence tells the program that it is the copy, and its value says which outcome to check.
const char kChildMode[] = "KPX_KEY_SETTINGS_CHILD";
// The test the copied program runs; its name is the filter, so a renamed test
// runs nothing there, and the parent sees that.
const char kChildTest[] = "KeySettingsChild.ReadsTheFileBesideTheProgram";

struct ChildRun
{
    int status; // exit status, -1 when the program did not run to its end
    std::string output;
};

// Runs a copy of this test program with only the child test, in the mode; its
// output goes to a file beside it.
ChildRun RunChild(const std::string& program, const std::string& mode)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment.push_back(*entry);
    environment.push_back(std::string(kChildMode) + "=" + mode);
    // The pointers are collected only after the last string is added. A further push_back could
    // move the strings and leave pointers to freed memory.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(&entry[0]);
    // The environment and argument lists have no length; a null pointer ends each of them.
    envp.push_back(nullptr);
    std::string filter = std::string("--gtest_filter=") + kChildTest;
    char* argv[] = {const_cast<char*>(program.c_str()), &filter[0], nullptr};
    const std::string log = program + ".out";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output goes to the log, and truncation keeps the second run from finding the first
    // run's success lines. Standard error is then duplicated from it, which has to come second so
    // that it follows the output into the file.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    // The result is zero on success and an error number otherwise. Only a zero result leaves a
    // child to wait for.
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildRun run{-1, std::string()};
    int status = 0;
    // Checked from left to right: waitpid is called only for a child that was started, and the
    // exit status is read only after a normal exit. A child ended by a signal keeps the status -1.
    if (spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    // Read after the wait, when the child has written everything. If there is no log, the output
    // simply stays empty and the caller's check fails.
    std::ifstream file(log, std::ios::binary);
    run.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return run;
}

// The child's test ran, alone, and passed (a filter that matches nothing also exits with 0).
void ExpectChildTestPassed(const ChildRun& run)
{
    const auto says = [&](const std::string& line) { return run.output.find(line) != std::string::npos; };
    EXPECT_EQ(run.status, 0) << run.output;
    // Both lines are required. A skipped test also exits with 0 but prints no OK line, and the
    // full stop after "1 test" excludes a run of several tests.
    EXPECT_TRUE(says(std::string("[       OK ] ") + kChildTest) && says("[  PASSED  ] 1 test."))
        << kChildTest << " did not run and pass in the copied program; its output:\n"
        << run.output;
}

} // namespace

// The half of the next test that runs in the copied program.
TEST(KeySettingsChild, ReadsTheFileBesideTheProgram)
{
    const char* mode = std::getenv(kChildMode);
    if (mode == nullptr)
        GTEST_SKIP() << "runs only in the copy of the program that "
                        "KeySettings.FileBesideTheProgramOverridesOrFailsClosed starts";
    // Any mode other than "override" expects the refusal; the parent passes "closed" for it.
    if (std::string(mode) == "override") {
        EXPECT_EQ(*DefaultKeys::DefaultKeys::Get().begin(), FirmwareSetParser::FromHex(kKeyHex));
    } else {
        // All three users of the current settings must refuse: the default keys, the password
        // derivation and the settings themselves. None may fall back to the built-in key when the
        // file is there but invalid.
        EXPECT_EQ(FailureOf([] { DefaultKeys::DefaultKeys::Get(); }), "Invalid default key found.");
        EXPECT_EQ(FailureOf([] { KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey("password"); }),
                  "Invalid default key found.");
        EXPECT_EQ(FailureOf([] { KeySettings::GetCurrent(); }), "Invalid default key found.");
    }
}

TEST(KeySettings, FileBesideTheProgramOverridesOrFailsClosed)
{
    // Stops the copy from making and starting further copies of itself, should this test be run
    // there.
    if (std::getenv(kChildMode) != nullptr)
        GTEST_SKIP() << "the copied program runs only the child test";
    TemporaryDirectory directory;
    const std::string program = directory.Path("probe");
    // On Linux this link leads to the program that is running, whatever its name or place. The
    // copy gets a directory of its own, so its settings file cannot affect the real program.
    boost::filesystem::copy_file("/proc/self/exe", program);
    boost::filesystem::permissions(program, boost::filesystem::owner_all);
    WriteText(directory.Path("FirmwareKeys.xml"), Settings("<DefaultKey>" + kKeyHex + "</DefaultKey>"));
    ExpectChildTestPassed(RunChild(program, "override"));
    // Replaces the valid file by one whose key is a single byte instead of 32, and the same copy
    // must now refuse its settings.
    WriteText(directory.Path("FirmwareKeys.xml"), Settings("<DefaultKey>00</DefaultKey>"));
    ExpectChildTestPassed(RunChild(program, "closed"));
}

TEST(KeySettings, MissingFileGivesTheBuiltInValues)
{
    TemporaryDirectory directory;
    const KeySettings builtIn;
    // The directory is new and nothing was written into it, so the file is missing. That is the
    // one case where the built-in values are used without an error.
    const KeySettings loaded = KeySettings::Load(directory.Path("FirmwareKeys.xml"));
    EXPECT_EQ(loaded.GetDefaultKey(), builtIn.GetDefaultKey());
    EXPECT_EQ(loaded.GetPasswordSalt(), builtIn.GetPasswordSalt());
    EXPECT_EQ(builtIn.GetIterationCount(), 1000u);
    EXPECT_EQ(builtIn.GetDefaultKey().size(), 32u);
    EXPECT_EQ(builtIn.GetPasswordSalt().size(), 32u);
    EXPECT_EQ(KeySettings::GetDefaultPath().filename(), "FirmwareKeys.xml");
}

TEST(KeySettings, FileOverridesTheBuiltInValues)
{
    TemporaryDirectory directory;
    const std::string path = directory.Path("FirmwareKeys.xml");
    WriteText(path, Settings("<DefaultKey>" + kKeyHex + "</DefaultKey><PasswordSalt>" + kSaltHex +
                             "</PasswordSalt><IterationCount>2000</IterationCount>"));
    const KeySettings loaded = KeySettings::Load(path);
    EXPECT_EQ(loaded.GetDefaultKey(), FirmwareSetParser::FromHex(kKeyHex));
    EXPECT_EQ(loaded.GetPasswordSalt(), FirmwareSetParser::FromHex(kSaltHex));
    EXPECT_EQ(loaded.GetIterationCount(), 2000u);

    // Taken after Load but before the scope. They must differ from the values inside the scope,
    // which also shows that loading settings does not put them into force.
    const auto before = KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey("password");
    const auto defaultBefore = *DefaultKeys::DefaultKeys::Get().begin();
    {
        // In force until the end of this block. The two checks after it make sure that the earlier
        // key and derivation are back, so later tests are not affected.
        ScopedKeySettings scoped(loaded);
        EXPECT_EQ(*DefaultKeys::DefaultKeys::Get().begin(), FirmwareSetParser::FromHex(kKeyHex));
        EXPECT_NE(KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey("password"), before);

        // Containers still verify with the program's own key only.
        TemporaryDirectory containers;
        WriteContainer(containers.Path("foreign.zip"), TestPackage(), ForeignSigningKey());
        WriteContainer(containers.Path("test.zip"), TestPackage());
        // An RSA signature is as long as the key's modulus. The foreign key has 2048 bits, giving
        // 256 bytes, where the 4096-bit verification key needs 512, so the size alone is enough
        // for a refusal.
        EXPECT_EQ(FailureOf([&] { ReadContainer(containers.Path("foreign.zip")); }),
                  "Manifest signature has an invalid size.");
        EXPECT_EQ(FailureOf([&] { ReadContainer(containers.Path("test.zip")); }), "(no exception)");
    }
    EXPECT_EQ(KPX::FirmwareTools::FirmwarePackage::Encryption::DeriveKey("password"), before);
    EXPECT_EQ(*DefaultKeys::DefaultKeys::Get().begin(), defaultBefore);
}

TEST(KeySettings, UnreadableSettingsFailClosedWithoutShowingKeys)
{
    struct Case
    {
        std::string content;
        const char* failure;
    };
    // The key cases are wrong in one way each: 62 digits make 31 bytes, 63 digits and a G have the
    // right length but a bad digit, and the empty element has nothing. The salt is one byte too
    // long, at 33. A public key element gets the same refusal whether or not its content could be
    // a key.
    const Case cases[] = {
        {Settings("<DefaultKey>" + kKeyHex.substr(2) + "</DefaultKey>"), "Invalid default key found."},
        {Settings("<DefaultKey>" + kKeyHex.substr(1) + "G</DefaultKey>"), "Invalid default key found."},
        {Settings("<DefaultKey/>"), "Invalid default key found."},
        {Settings("<PasswordSalt>" + kSaltHex + "00</PasswordSalt>"), "Invalid password salt found."},
        {Settings("<IterationCount>0</IterationCount>"), "Invalid iteration count found."},
        {Settings("<IterationCount>many</IterationCount>"), "Invalid iteration count found."},
        {Settings("<PublicKey>" + kKeyHex + "</PublicKey>"), "The key settings file cannot set the verification key."},
        {Settings("<PublicKey>" + FirmwareSetParser::ToHex(ForeignPublicKeyDer()) + "00</PublicKey>"),
         "The key settings file cannot set the verification key."},
        {"<FirmwareKeys><DefaultKey>", "Could not read firmware key settings."},
        {"<Keys/>", "Could not read firmware key settings."},
        {"", "Could not read firmware key settings."},
        {std::string(70000, ' '), "Could not read firmware key settings."},
    };
    TemporaryDirectory directory;
    const std::string path = directory.Path("FirmwareKeys.xml");
    for (const Case& c : cases) {
        WriteText(path, c.content);
        std::string message;
        // Written out instead of using FailureOf because the text is needed twice: compared with
        // the expected one, then searched for key digits.
        try {
            KeySettings::Load(path);
            message = "(no exception)";
        } catch (const KPX::System::Exception& exception) {
            message = exception.GetMessage();
        }
        // Prints no more than the first 80 characters, as one case is 70000 blanks long.
        EXPECT_EQ(message, c.failure) << c.content.substr(0, 80);
        // The first 8 digits are enough to find any piece of the key that starts at its beginning.
        // Error texts may end up in logs, so they must not quote the value they refuse.
        EXPECT_EQ(message.find(kKeyHex.substr(0, 8)), std::string::npos);
    }
    // A path that is no regular file is not a missing one.
    EXPECT_EQ(FailureOf([&] { KeySettings::Load(directory.Path("")); }), "Could not read firmware key settings.");
}

TEST(KeySettings, SettersKeepTheOldValueOnFailure)
{
    KeySettings settings;
    const auto key = settings.GetDefaultKey();
    // 16 bytes instead of the required 32. The key read before the call must still be there after
    // it, so a failed setter changes nothing.
    EXPECT_EQ(FailureOf([&] { settings.SetDefaultKey(std::vector<unsigned char>(16, 1)); }),
              "Invalid default key found.");
    EXPECT_EQ(settings.GetDefaultKey(), key);
    EXPECT_EQ(FailureOf([&] { settings.SetIterationCount(0); }), "Invalid iteration count found.");
    EXPECT_EQ(FailureOf([&] { settings.SetPublicKey({}); }), "Invalid public key found.");
    EXPECT_EQ(settings.GetIterationCount(), 1000u);
}

TEST(KeySettings, VerificationKeyIsA4096BitRsaKey)
{
    EXPECT_EQ(KeySettings().GetPublicKey().GetModulus().BitCount(), 4096u);
    KeySettings settings;
    // A well-formed RSA key of 2048 bits.
    EXPECT_EQ(FailureOf([&] { settings.SetPublicKey(ForeignPublicKeyDer()); }),
              "Verification key is not a 4096-bit RSA key.");
    EXPECT_EQ(settings.GetPublicKey().GetModulus().BitCount(), 4096u);
}

// Whoever can write beside the program must not choose whose containers it trusts.
TEST(KeySettings, SettingsFileCannotReplaceTheVerificationKey)
{
    TemporaryDirectory directory;
    const std::string path = directory.Path("FirmwareKeys.xml");
    // The file holds a well-formed key, so the refusal is due to the element being there and not
    // to a value that could not be read.
    WriteText(path, Settings("<PublicKey>" + FirmwareSetParser::ToHex(ForeignPublicKeyDer()) + "</PublicKey>"));
    EXPECT_EQ(FailureOf([&] { KeySettings::Load(path); }), "The key settings file cannot set the verification key.");
}
