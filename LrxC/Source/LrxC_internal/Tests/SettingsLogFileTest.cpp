// The settings logs keep their fixed names inside a directory private to the user.
#include "ApiState.h"
#include "SettingsLogFile.h"
#include "llk/AutoreleasePool.h"
#include "llk/LogFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Checks where lrx::OpenSettingsLog puts its files and when it answers null. SetUp makes a fresh
// parent directory, works out the per-user path below it without creating it, and installs a trace
// log in the API state. The tests then open logs under that parent and look at the result on disk.
class SettingsLogFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/lrxc-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mParent = pattern;
        mPrivate = mParent + "/lrxc-" + std::to_string(geteuid());
        lrx::SetUpApiState();
        llk::cAutoreleasePool pool;
        lrx::ApiState().traceLog = llk::Retained(llk::cLogFile::New((mParent + "/trace.log").c_str(), false));
        ASSERT_NE(lrx::ApiState().traceLog, nullptr);
    }
    void TearDown() override
    {
        // The state goes first, while the directory in which its trace log was opened still
        // exists.
        lrx::TearDownApiState();
        fs::remove_all(mParent);
    }
    std::string mParent;
    std::string mPrivate;
};

TEST_F(SettingsLogFile, OpensInAPrivateDirectoryAndEmptiesTheFile)
{
    {
        llk::cAutoreleasePool pool;
        llk::cLogFile* log = lrx::OpenSettingsLog(true, mParent.c_str());
        ASSERT_NE(log, nullptr);
        log->Info("first");
    }
    // lstat does not follow links, so a symbolic link at this path would fail the directory check.
    struct stat status;
    ASSERT_EQ(lstat(mPrivate.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    {
        llk::cAutoreleasePool pool;
        ASSERT_NE(lrx::OpenSettingsLog(true, mParent.c_str()), nullptr);
        ASSERT_NE(lrx::OpenSettingsLog(false, mParent.c_str()), nullptr);
    }
    EXPECT_EQ(fs::file_size(mPrivate + "/LrxSettingsSave.log"), 0u);
    EXPECT_TRUE(fs::exists(mPrivate + "/LrxSettingsLoad.log"));
}

TEST_F(SettingsLogFile, RefusesALinkedOrSharedDirectory)
{
    const std::string elsewhere = mParent + "/elsewhere";
    ASSERT_TRUE(fs::create_directory(elsewhere));
    fs::create_directory_symlink(elsewhere, mPrivate);
    llk::cAutoreleasePool pool;
    EXPECT_EQ(lrx::OpenSettingsLog(true, mParent.c_str()), nullptr);
    EXPECT_FALSE(fs::exists(elsewhere + "/LrxSettingsSave.log"));
    // This removes the link and not its target, which frees the name for a real directory.
    fs::remove(mPrivate);
    ASSERT_TRUE(fs::create_directory(mPrivate));
    // Now only the mode, 0777 instead of 0700, can be the reason for the refusal.
    fs::permissions(mPrivate, fs::perms::all);
    EXPECT_EQ(lrx::OpenSettingsLog(true, mParent.c_str()), nullptr);
}

TEST_F(SettingsLogFile, NoLogWithoutTheCallTrace)
{
    llk::ReleaseField(lrx::ApiState().traceLog);
    llk::cAutoreleasePool pool;
    EXPECT_EQ(lrx::OpenSettingsLog(true, mParent.c_str()), nullptr);
    EXPECT_FALSE(fs::exists(mPrivate));
}

} // namespace
