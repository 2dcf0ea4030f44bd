// The settings file beside the program and the per-user single-instance lock.
#include "Settings.h"
#include "SingleInstanceLock.h"
#include "UpdaterTestBed.h"

#include "KPX/System/Exception.h"

#include <fstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace UpdaterTesting {
namespace {

// An empty result means that the call did not throw. Other exception types are not caught here.
std::string Failure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KPX::System::Exception& e) {
        return e.GetMessage();
    }
    return "";
}

// Each test gets its own directory, so it starts without a settings file and cannot see one
// written by another test.
class SettingsTest : public ::testing::Test
{
protected:
    // The name is that of Program() with .xml added, which is where Load looks. The stream is a
    // temporary, so the file is flushed and closed before the next statement reads it.
    void Write(const std::string& content)
    {
        std::ofstream(directory.Path("Updater.xml")) << content;
    }
    std::string Program() const { return directory.Path("Updater"); }
    TemporaryDirectory directory;
};

TEST_F(SettingsTest, NoFileMeansNoTranslation)
{
    const boost::shared_ptr<Settings> settings = Settings::Load(Program());
    EXPECT_FALSE(settings->HasTranslationFileName());
    EXPECT_EQ(Failure([&] { settings->GetTranslationFileName(); }), "No translation file name available.");
}

TEST_F(SettingsTest, TranslationFilePaths)
{
    struct Case
    {
        std::string content;
        std::string expected;  // "" none; "!<message>" a failure
    };
    const std::string dir = directory.Path("");
    // A relative name is taken from the program's directory, an absolute one is kept, and the
    // first of two elements wins. A file that does not parse counts as no settings, while one that
    // parses but has another root or a nested element is an error. The last content gives its
    // length because the zero byte would otherwise end the string.
    const std::vector<Case> cases = {
        {"<Settings><TranslationFile>de.qm</TranslationFile></Settings>", directory.Path("de.qm")},
        {"<Settings><TranslationFile>/opt/tr/de.qm</TranslationFile></Settings>", "/opt/tr/de.qm"},
        {"<Settings><TranslationFile>a.qm</TranslationFile><TranslationFile>b.qm</TranslationFile></Settings>",
         directory.Path("a.qm")},
        {"<Settings/>", ""},
        {"<Other/>", "!Could not read settings."},
        {"<Settings><TranslationFile><x/></TranslationFile></Settings>", "!Could not access string."},
        {"<Settings><TranslationFile>", ""},  // not well-formed: no settings
        {std::string("\0\xff<", 3), ""},
    };
    // Each round overwrites the same file. An expectation starting with "!" is compared, without
    // that mark, to the exception's text, and there are then no settings to look at.
    for (const Case& c : cases) {
        Write(c.content);
        boost::shared_ptr<Settings> settings;
        const std::string failure = Failure([&] { settings = Settings::Load(Program()); });
        if (!c.expected.empty() && c.expected[0] == '!') {
            EXPECT_EQ(failure, c.expected.substr(1)) << c.content;
            continue;
        }
        ASSERT_EQ(failure, "") << c.content;
        EXPECT_EQ(settings->HasTranslationFileName(), !c.expected.empty()) << c.content;
        if (!c.expected.empty()) {
            EXPECT_EQ(settings->GetTranslationFileName(), c.expected);
        }
    }
}

TEST_F(SettingsTest, EmptyTranslationFileIsTheProgramDirectory)
{
    Write("<Settings><TranslationFile></TranslationFile></Settings>");
    const boost::shared_ptr<Settings> settings = Settings::Load(Program());
    // The element is present, so a name counts as given even though it is empty; in "<Settings/>"
    // it is absent and there is none.
    ASSERT_TRUE(settings->HasTranslationFileName());
    // Compared as paths, not as strings, so the spelling of separators does not decide the result.
    EXPECT_EQ(boost::filesystem::path(settings->GetTranslationFileName()), boost::filesystem::path(Program()).parent_path());
    EXPECT_EQ(Failure([] { Settings::HasNode(nullptr, "x"); }), "No xml node passed.");
    EXPECT_EQ(Failure([] { Settings::fsize(nullptr); }), "No file passed.");
}

// A settings file larger than any real one, or one that is no regular file
// (a FIFO nothing writes to, a folder), counts as none: no translation, no wait.
TEST_F(SettingsTest, ALargeOrIrregularFileIsNoSettings)
{
    const std::string settings = "<Settings><TranslationFile>de.qm</TranslationFile></Settings>";
    Write(settings);
    ASSERT_TRUE(Settings::Load(Program())->HasTranslationFileName());
    // Trailing blanks leave the XML well-formed, and the same text was accepted just before. Only
    // the size, a little over 1 MiB, can make the difference.
    Write(settings + std::string(1024 * 1024, ' '));
    EXPECT_FALSE(Settings::Load(Program())->HasTranslationFileName());
    const std::string path = directory.Path("Updater.xml");
    ASSERT_EQ(unlink(path.c_str()), 0);
    // A plain open for reading blocks on a FIFO until a writer comes, so a Load that opened it
    // this way would hang here.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_FALSE(Settings::Load(Program())->HasTranslationFileName());
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(Settings::Load(Program())->HasTranslationFileName());
}

// A file nested deeper than any settings file is read as one that does not
// parse, in a child process so that a crash fails only this test.
TEST_F(SettingsTest, DeeplyNestedFileIsNoSettings)
{
    std::string nested = "<Settings><TranslationFile>de.qm</TranslationFile>";
    // A parser that calls itself for each level would need 100000 nested calls for this text,
    // which can exhaust the stack.
    for (int depth = 0; depth < 100000; ++depth)
        nested += "<a>";
    Write(nested);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Starts as true, so that an exception from Load also ends in exit code 1 and does not
        // pass for "no translation".
        bool translated = true;
        try {
            translated = Settings::Load(Program())->HasTranslationFileName();
        } catch (...) {
        }
        // _exit skips the exit handlers and buffered output that the child has inherited from the
        // test program.
        _exit(translated ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has not exited, so a crash fails the first half of the condition.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// The process id keeps test programs that run at the same time from sharing a lock.
std::string LockName()
{
    return "LorixUpdaterTest-" + std::to_string(getpid());
}

// Whether a child process gets the lock (it exits 0 then).
bool ChildGetsLock(const std::string& name)
{
    const pid_t child = fork();
    if (child == 0) {
        bool locked = false;
        try {
            // The lock is a temporary and is gone at the end of this statement, so the child only
            // reports that it could be had and does not keep it. An exception counts as not
            // getting it.
            locked = static_cast<bool>(SingleInstanceLock::TryLock(name));
        } catch (...) {
        }
        _exit(locked ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstanceLockTest, HeldThenFreedAndTheObjectStays)
{
    const std::string name = SingleInstanceLock::PerUserName(LockName());
    // The effective user id is part of the name, so different users get different locks.
    EXPECT_NE(name.find(std::to_string(geteuid())), std::string::npos);
    {
        const boost::shared_ptr<SingleInstanceLock> lock = SingleInstanceLock::TryLock(name);
        ASSERT_TRUE(lock);
        struct stat status;
        // On Linux a shared memory object appears as a file in /dev/shm, which lets the test read
        // its mode: access for the owner only.
        ASSERT_EQ(stat(("/dev/shm/" + name).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_FALSE(ChildGetsLock(name));
    }
    // The scope above has ended and freed the lock, but the object is still there, as the next
    // check shows. The test therefore has to remove it itself.
    EXPECT_TRUE(ChildGetsLock(name));
    struct stat status;
    EXPECT_EQ(stat(("/dev/shm/" + name).c_str(), &status), 0);
    shm_unlink(name.c_str());
}

TEST(SingleInstanceLockTest, ObjectOfAnotherUserIsRefused)
{
    const std::string name = LockName() + "-foreign";
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    // Giving the object away needs the right to change owners, as root has; without it the test
    // fails at this line. The mode 0666 does not help the caller: TryLock must still refuse the
    // object.
    ASSERT_EQ(fchown(fd, 4242, 4242), 0);
    close(fd);
    EXPECT_EQ(Failure([&] { SingleInstanceLock::TryLock(name); }), "Could not open shared memory (Result: 13).");
    shm_unlink(name.c_str());
}

} // namespace
} // namespace UpdaterTesting
