// LrxCameraSettingsSave and LrxCameraSettingsLoad through the shared library on the test
// producer's camera, which has an enumeration selector, two integer selectors (one a look-up
// table) and black-listed features. The executable runs in a directory of its own holding the
// producer, started once.
#include "LorixC.h"
#include "StartedLibrary.h"
#include "TestProducerFaults.h"

#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Drives saving and loading of camera settings through the public C calls, with real files in the
// producer's directory. The usual path is to configure the camera from one base value, save,
// configure it from another base, load, and read features back, so a loaded value can be told from
// a leftover one. The file helpers work on whole files in binary, which lets two saves be compared
// byte for byte. The library is started once for the whole run and the fixture opens and closes a
// camera around each test, so a test that shuts the library down has to start it again.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the next call reads it.
void WriteFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Changes the first match only, and returns the text as it was when there is none.
std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Registered during static initialisation, before the tests run. GoogleTest owns the object; the
// pointer is kept, cast back to its real type, to reach Directory().
auto* const kEnvironment = static_cast<lrx::test::StartedLibrary*>(
    ::testing::AddGlobalTestEnvironment(new lrx::test::StartedLibrary("TestProducerU3V")));

class SettingsExportTest : public ::testing::Test
{
protected:
    // A fatal failure inside OpenFirstCamera leaves only that function; the wrapper turns it into
    // a failure of SetUp, so the test body is not run without a camera.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(lrx::test::OpenFirstCamera(1, &camera_)); }
    void TearDown() override
    {
        // Null when opening failed, or when a test has shut the library down and dropped the
        // handle.
        if (camera_) {
            EXPECT_EQ(LrxCameraClose(camera_), 0);
        }
    }

    fs::path Path(const char* name) const { return kEnvironment->Directory() / name; }

    // Distinct values in every selector position; the selectors end on chosen positions.
    void Configure(int64_t base)
    {
        ASSERT_EQ(LrxFeatureIntSet(camera_, "Width", base == 0 ? 64 : 128), 0);
        // Gives 0.1 for base 0 and 100.1 for base 1000, neither exact in binary, so the file must
        // carry enough digits to restore them.
        ASSERT_EQ(LrxFeatureFloatSet(camera_, "ExposureTime", 0.1 * static_cast<double>(base + 1)), 0);
        ASSERT_EQ(LrxFeatureEnumSet(camera_, "PixelFormat", base == 0 ? "Mono16" : "Mono8"), 0);
        // The two spaces in a row show whether the file keeps white space inside a value.
        ASSERT_EQ(LrxFeatureStringSet(camera_, "DeviceUserID", base == 0 ? "left  camera" : "right"), 0);
        const char* gains[] = {"All", "Red", "Blue"};
        for (int i = 0; i < 3; ++i) {
            // The selector goes first because Gain is written to the entry it selects. Base 0
            // gives All 10, Red 11 and Blue 12; base 1000 gives 1010, 1011 and 1012.
            ASSERT_EQ(LrxFeatureEnumSet(camera_, "GainSelector", gains[i]), 0);
            ASSERT_EQ(LrxFeatureIntSet(camera_, "Gain", base + 10 + i), 0);
        }
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(LrxFeatureIntSet(camera_, "TimerIndex", i), 0);
            // Thirds have no exact binary form either: for base 0, index 3 holds 4/3.
            ASSERT_EQ(LrxFeatureFloatSet(camera_, "TimerDelay", static_cast<double>(base + i + 1) / 3.0), 0);
        }
        // Visits 0, 2, 4 and 6, storing 100, 102, 104 and 106 for base 0.
        for (int i = 0; i <= 6; i += 2) {
            ASSERT_EQ(LrxFeatureIntSet(camera_, "LUTIndex", i), 0);
            ASSERT_EQ(LrxFeatureIntSet(camera_, "LUTValue", base + 100 + i), 0);
        }
        // Neither Red nor 2 is where the loops above stopped, so a save that leaves a selector on
        // its last visited position is noticed.
        ASSERT_EQ(LrxFeatureEnumSet(camera_, "GainSelector", "Red"), 0);
        ASSERT_EQ(LrxFeatureIntSet(camera_, "TimerIndex", 2), 0);
        ASSERT_EQ(LrxFeatureIntSet(camera_, "FileAccessLength", base + 5), 0);
    }
    int64_t Int(const char* name)
    {
        // A failed read returns -1 besides recording the failure, so the caller's comparison does
        // not see a stale number.
        int64_t value = -1;
        EXPECT_EQ(LrxFeatureIntGet(camera_, name, &value), 0) << name;
        return value;
    }
    // Leaves GainSelector on the entry asked for, so call it after a save whose selector position
    // matters.
    int64_t GainOf(const char* entry)
    {
        EXPECT_EQ(LrxFeatureEnumSet(camera_, "GainSelector", entry), 0);
        return Int("Gain");
    }

    LrxHandle camera_ = nullptr;
};

TEST_F(SettingsExportTest, EntryChecks)
{
    // Each call below has one bad argument, so the code it answers belongs to that argument.
    LrxFeaturePersistSettings record{0, 5, 4};
    const std::string path = Path("checks.xml").string();
    EXPECT_EQ(LrxCameraSettingsSave(nullptr, path.c_str(), &record, 12), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxCameraSettingsLoad(camera_, nullptr, &record, 12), LrxErrorInvalidParameter);
    EXPECT_EQ(LrxCameraSettingsSave(camera_, path.c_str(), &record, 11), LrxErrorInvalidStructSize);
    // A null record with size 0 is allowed, as other tests use it, so the refusal comes from the
    // handle, which was never given out.
    EXPECT_EQ(LrxCameraSettingsLoad(reinterpret_cast<LrxHandle>(0x1234), path.c_str(), nullptr, 0),
              LrxErrorInvalidHandle);
    // The path is refused for its extension; the same call with an .xml name succeeds elsewhere.
    EXPECT_EQ(LrxCameraSettingsSave(camera_, Path("checks.txt").c_str(), nullptr, 0),
              LrxErrorInvalidParameter);
}

TEST_F(SettingsExportTest, SaveLoadSaveGivesTheSameFile)
{
    // Type 0 includes the look-up table and type 2 leaves it out, as the LUTIndex checks below
    // show.
    for (uint32_t persistType : {0u, 2u}) {
        ASSERT_NO_FATAL_FAILURE(Configure(0));
        LrxFeaturePersistSettings record{persistType, 5, 4};
        const fs::path first = Path("first.xml"), second = Path("second.xml");
        ASSERT_EQ(LrxCameraSettingsSave(camera_, first.c_str(), &record, sizeof record), 0);
        // Saving has to step through the gain entries to read them, and must put the selector back
        // on Red.
        const char* selected = nullptr;
        ASSERT_EQ(LrxFeatureEnumGet(camera_, "GainSelector", &selected), 0);
        EXPECT_STREQ(selected, "Red");
        // Overwrites what was saved, so the second file can equal the first only if the load
        // restored the values.
        ASSERT_NO_FATAL_FAILURE(Configure(1000));
        ASSERT_EQ(LrxCameraSettingsLoad(camera_, first.c_str(), &record, sizeof record), 0);
        ASSERT_EQ(LrxCameraSettingsSave(camera_, second.c_str(), &record, sizeof record), 0);
        const std::string text = ReadFile(first);
        EXPECT_EQ(text, ReadFile(second)) << persistType;
        EXPECT_NE(text.find("<Selector Name=\"TimerIndex\""), std::string::npos);
        // UserSetSelector is expected as a plain Feature element, whereas TimerIndex gets a
        // Selector element.
        EXPECT_NE(text.find("<Feature Name=\"UserSetSelector\""), std::string::npos);
        EXPECT_EQ(text.find("<Selector Name=\"LUTIndex\"") != std::string::npos, persistType == 0);

        EXPECT_EQ(Int("Width"), 64);
        EXPECT_EQ(GainOf("Blue"), 12);
        // Still 1005, from the second Configure: loading does not bring back the 5 that was set
        // before the save.
        EXPECT_EQ(Int("FileAccessLength"), 1005);
        ASSERT_EQ(LrxFeatureIntSet(camera_, "LUTIndex", 6), 0);
        // Index 6 holds 0 + 100 + 6 = 106 when the table was loaded, and keeps 1000 + 100 + 6 =
        // 1106 when it was not.
        EXPECT_EQ(Int("LUTValue"), persistType == 0 ? 106 : 1106);
        ASSERT_EQ(LrxFeatureIntSet(camera_, "TimerIndex", 3), 0);
        double delay = 0;
        ASSERT_EQ(LrxFeatureFloatGet(camera_, "TimerDelay", &delay), 0);
        // Compared exactly, so the number must survive the way through text without losing a bit.
        EXPECT_EQ(delay, 4.0 / 3.0);
    }
}

TEST_F(SettingsExportTest, RecordIsNormalisedAndWrittenBack)
{
    // Save comes first because the load reads the file it writes. The record is built anew for
    // each call, so both have to normalise it: 7 becomes 2, and the zeros become 5 and 4.
    for (auto call : {LrxCameraSettingsSave, LrxCameraSettingsLoad}) {
        LrxFeaturePersistSettings record{7, 0, 0};
        ASSERT_EQ(call(camera_, Path("normal.xml").c_str(), &record, sizeof record), 0);
        EXPECT_EQ(record.persistType, 2u);
        EXPECT_EQ(record.maxIterations, 5);
        EXPECT_EQ(record.loggingLevel, 4);
    }
    const std::string text = ReadFile(Path("normal.xml"));
    EXPECT_NE(text.find("<PersistType Value=\"2\""), std::string::npos);
    EXPECT_NE(text.find("<MaxIterations Value=\"5\""), std::string::npos);
    EXPECT_NE(text.find("<LoggingLevel Value=\"4\""), std::string::npos);
}

TEST_F(SettingsExportTest, BadFilesAreRefusedAndOtherModelsLoad)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const fs::path path = Path("camera.xml");
    ASSERT_EQ(LrxCameraSettingsSave(camera_, path.c_str(), nullptr, 0), 0);
    const std::string text = ReadFile(path);
    // Moves the camera away from the saved values, so even a partly applied bad file would show in
    // Width or Gain.
    ASSERT_NO_FATAL_FAILURE(Configure(1000));
    const fs::path bad = Path("bad.xml");
    // In turn: a file cut in half, one with an unknown element, and one whose root start tag is
    // renamed. The end tag begins with "</", so Replaced does not touch it.
    const std::string refused[] = {
        text.substr(0, text.size() / 2),
        Replaced(text, "<IgnoredFeatures", "<Unknown/><IgnoredFeatures"),
        Replaced(text, "<CameraSettings", "<Settings"),
    };
    for (const std::string& content : refused) {
        WriteFile(bad, content);
        EXPECT_EQ(LrxCameraSettingsLoad(camera_, bad.c_str(), nullptr, 0), LrxErrorOther);
        EXPECT_EQ(Int("Width"), 128);
        EXPECT_EQ(GainOf("All"), 1010);
    }
    // Puts "Other" in front of the model name; a different model does not stop the load, and the
    // values of base 0 return.
    WriteFile(bad, Replaced(text, "CameraModel=\"", "CameraModel=\"Other"));
    EXPECT_EQ(LrxCameraSettingsLoad(camera_, bad.c_str(), nullptr, 0), 0);
    EXPECT_EQ(Int("Width"), 64);
    EXPECT_EQ(GainOf("All"), 10);
}

// A camera unplugged while the camera list still holds it: each register access fails. The save
// is refused as it is once the list no longer holds the camera, and the earlier file stays whole.
// Plugged back, the camera is saved again.
TEST_F(SettingsExportTest, ALostCameraIsNotSavedAndTheEarlierFileStays)
{
    // RTLD_NOLOAD yields a handle only if the producer is already loaded, so the switch found here
    // acts on the very copy the library uses.
    void* producer = dlopen((kEnvironment->Directory() / "Producer.cti").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(producer, nullptr);
    const auto setLost = reinterpret_cast<testproducer::tSetDevicesLost>(dlsym(producer, "TestProducerSetDevicesLost"));
    // Gives back just the reference taken above; the library's own keeps the code mapped, so
    // setLost stays callable.
    dlclose(producer);
    ASSERT_NE(setLost, nullptr);
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const fs::path path = Path("lost.xml");
    ASSERT_EQ(LrxCameraSettingsSave(camera_, path.c_str(), nullptr, 0), 0);
    const std::string earlier = ReadFile(path);
    setLost(1);
    // EXPECT rather than ASSERT, so that a failure here still reaches the line that plugs the
    // camera back in.
    EXPECT_EQ(LrxCameraSettingsSave(camera_, path.c_str(), nullptr, 0), LrxErrorNotFound);
    setLost(0);
    EXPECT_EQ(ReadFile(path), earlier);
    // A name that begins with "lost.xml." would be a leftover beside the target; lost.xml itself
    // lacks the final dot and does not match.
    for (const auto& entry : fs::directory_iterator(kEnvironment->Directory()))
        EXPECT_EQ(entry.path().filename().string().rfind("lost.xml.", 0), std::string::npos) << entry.path();
    EXPECT_EQ(LrxCameraSettingsSave(camera_, path.c_str(), nullptr, 0), 0);
    EXPECT_EQ(ReadFile(path), earlier);
}

// A save keeps what a plain write of the file kept: a new file gets 0644 less the umask (0600
// under 077), and an earlier file with a second hard link is written in place, keeping its mode.
TEST_F(SettingsExportTest, ASaveKeepsTheUmaskAndTheLinksOfTheFile)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const fs::path fresh = Path("umask.xml");
    const fs::path linked = Path("linked.xml");
    const fs::path second = Path("linked-too.xml");
    WriteFile(linked, "earlier");
    fs::permissions(linked, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_hard_link(linked, second);
    // The umask belongs to the whole process, so the checks up to its restoration must not leave
    // the test early.
    const mode_t before = umask(077);
    EXPECT_EQ(LrxCameraSettingsSave(camera_, fresh.c_str(), nullptr, 0), 0);
    EXPECT_EQ(LrxCameraSettingsSave(camera_, linked.c_str(), nullptr, 0), 0);
    umask(before);
    EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A newly created file would have lost the group's read right under 077, so 0640 shows that
    // the old file was kept.
    EXPECT_EQ(fs::status(linked).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Replacing the file by renaming another over it would leave one link here and the earlier
    // text under the second name.
    EXPECT_EQ(fs::hard_link_count(linked), 2u);
    EXPECT_NE(ReadFile(second), "earlier");
}

TEST_F(SettingsExportTest, RefusedWhileNotStarted)
{
    LrxShutdown();
    // The null handle is reported even though the library is stopped, so that check comes before
    // the one for being started.
    EXPECT_EQ(LrxCameraSettingsSave(nullptr, "a.xml", nullptr, 0), LrxErrorInvalidHandle);
    EXPECT_EQ(LrxCameraSettingsSave(camera_, "a.xml", nullptr, 0), LrxErrorNotStarted);
    EXPECT_EQ(LrxCameraSettingsLoad(camera_, "a.xml", nullptr, 0), LrxErrorNotStarted);
    // The handle ended with the shutdown; clearing it keeps TearDown from closing it in the
    // restarted library.
    camera_ = nullptr;
    // Later tests and the environment count on a started library.
    ASSERT_EQ(LrxStartup(), 0);
}

} // namespace
