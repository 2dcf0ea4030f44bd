// Camera settings files: value texts, the settings record, save and load over a camera with
// selectors, and files that must be refused before anything reaches the camera.
#include "CameraSettings.h"

#include "LoadSaveSettings.h"
#include "LoadSaveSettingsProxy.h"
#include "SettingsFormat.h"
#include "SettingsLog.h"
#include "SettingsTestSupport.h"
#include "llk/AutoreleasePool.h"
#include "llk/ObjectList.h"
#include "llk/String.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

namespace lrx::test {
namespace {

// Checks camera settings files from the single value text up to whole saves and loads, then the
// worker and proxy behind them. Most file tests follow one path: set the camera to the values of
// base 0, save, change it to those of base 1000, load, and see from each value whether it came
// from the file. The camera wrapper and the helpers share one feature set, so a test can set and
// read values without going through the code under test. Derived fixtures swap the camera
// description in their constructors, before SetUp builds the features from it.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before a following Load opens it. An existing file is replaced, which lets loops reuse one name.
void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(SettingsFormat, ValueTextsReadBack)
{
    struct tCase
    {
        double value;
    } floats[] = {{0.1}, {3.14159265}, {12.5}, {-1e-300}, {1.0 / 3.0}, {123456789.123456789}};
    for (const tCase& c : floats) {
        const std::string text = settings::FloatText(c.value);
        // Exact equality on purpose: the text needs enough digits to give back the same double,
        // even for 1.0 / 3.0.
        EXPECT_EQ(settings::ParseFloatText(text.c_str()), c.value) << text;
    }
    // Digits are not simply printed to the maximum: 0.1 must not become 0.10000000000000001.
    EXPECT_EQ(settings::FloatText(0.1), "0.1");
    // Files of earlier versions carry six decimals.
    EXPECT_EQ(settings::ParseFloatText("12.500000"), 12.5);

    const std::pair<const char*, int64_t> integers[] = {
        {"0x10", 16},
        {"42", 42},
        {"-7", -7},
        {"abc", 0},
        {"0x", 0},
        {"9223372036854775807", INT64_MAX},
        // A number a settings file cannot mean is no number, not the nearest one that fits.
        {"9223372036854775808", 0},
        {"-9223372036854775809", 0},
        {"0x10000000000000000", 0}};
    // The limits are tried on both sides: INT64_MAX is read, one more gives 0, and so does 2^64 in
    // hexadecimal. A prefix without digits ("0x") also gives 0.
    for (const auto& c : integers)
        EXPECT_EQ(settings::ParseIntegerText(c.first), c.second) << c.first;

    // Just these three spellings mean true. Other texts tried, "1" among them, read as false and
    // not as an error.
    const std::pair<const char*, bool> booleans[] = {{"true", true}, {"True", true}, {"TRUE", true},
                                                     {"yes", false}, {"1", false},   {"False", false}};
    for (const auto& c : booleans)
        EXPECT_EQ(settings::ParseBoolText(c.first), c.second) << c.first;

    EXPECT_EQ(settings::TypeFromName("Enumeration"), 3u);
    // Type names are case-sensitive, and 0 stands for a name that is not known.
    EXPECT_EQ(settings::TypeFromName("enumeration"), 0u);
    EXPECT_STREQ(settings::TypeName(42), "Unknown");
    EXPECT_EQ(settings::AccessText(true, true), "R/W");
    EXPECT_EQ(settings::AccessText(false, true), "W");
    EXPECT_EQ(settings::AccessText(false, false), "None");
}

TEST(SettingsFormat, FileExtensionIsLookedForAfterTheLastDot)
{
    const struct
    {
        const char* path;
        bool isXml;
        bool hasDot;
    } cases[] = {{"settings.XML", false, true},
                 {"a.xmlx", true, true},
                 {"dir.d/file", false, true},
                 {"settings", false, false},
                 {"/tmp/camera.xml", true, true}};
    for (const auto& c : cases) {
        bool hasDot = false;
        // The extension is searched for in the text behind the last dot, not compared with it:
        // "a.xmlx" counts as XML. Case matters, so "settings.XML" does not. The dot may even
        // belong to a directory, as in "dir.d/file".
        EXPECT_EQ(settings::HasFileExtension(c.path, "xml", &hasDot), c.isXml) << c.path;
        EXPECT_EQ(hasDot, c.hasDot) << c.path;
    }
}

// Gives each test a temporary directory, a camera built from description_ and an identity to save
// under. camera_ is a wrapper around features_, so values set through the helpers are the ones
// that Save and Load work with.
class CameraSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into this array, so it has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/settingstest-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Taken over here and not in a constructor, so that a derived fixture's constructor has
        // already replaced the text.
        memory_.description_ = description_;
        int32_t code = -1;
        features_ = llk::Retained(MakeFeatures(&memory_, &code));
        ASSERT_EQ(code, 0);
        camera_ = std::make_unique<FeaturesCamera>(features_);
        identity_.cameraId = "CAM-1";
        identity_.cameraName = "Camera";
        identity_.modelName = "SettingsCamera";
        identity_.interfaceId = "IF-1";
        identity_.serialNumber = "0001";
    }
    void TearDown() override
    {
        // The wrapper was built on features_, so it goes before the features are released.
        camera_.reset();
        llk::ReleaseField(features_);
        pool_.Drain();
        // Setting KEEP_SETTINGS_DIR in the environment leaves the files in place for inspection
        // after a failed run.
        if (!getenv("KEEP_SETTINGS_DIR"))
            std::system(("rm -rf " + dir_).c_str());
    }

    std::string Path(const char* name) const { return dir_ + "/" + name; }

    // The record is taken by value, so the normalised values written back end in this copy and the
    // shared constants stay as they are. A test that wants to see them calls SaveCameraSettings
    // itself. Without log a null directory is passed.
    int32_t Save(const std::string& path, LrxFeaturePersistSettings record, bool log = false)
    {
        return SaveCameraSettings(camera_.get(), identity_, path.c_str(), &record,
                                  log ? dir_.c_str() : nullptr);
    }
    int32_t Load(const std::string& path, LrxFeaturePersistSettings record, bool log = false)
    {
        return LoadCameraSettings(camera_.get(), identity_, path.c_str(), &record,
                                  log ? dir_.c_str() : nullptr);
    }
    std::string SettingsLogText(const char* name) const { return ReadFile(Path(name)); }

    void SetEnum(const char* name, const char* entry)
    {
        ASSERT_EQ(features_->SetEnum(name, entry), 0) << name;
    }
    void SetInt(const char* name, int64_t value) { ASSERT_EQ(features_->SetInt(name, value), 0) << name; }
    void SetFloat(const char* name, double value) { ASSERT_EQ(features_->SetFloat(name, value), 0) << name; }
    // A failed read is reported and yields 0. As the function returns a value, it can use EXPECT
    // but not ASSERT.
    int64_t Int(const char* name)
    {
        int64_t value = 0;
        EXPECT_EQ(features_->GetInt(name, &value), 0) << name;
        return value;
    }
    double Float(const char* name)
    {
        double value = 0;
        EXPECT_EQ(features_->GetFloat(name, &value), 0) << name;
        return value;
    }
    std::string Enum(const char* name)
    {
        const char* entry = nullptr;
        EXPECT_EQ(features_->GetEnum(name, &entry), 0) << name;
        return entry != nullptr ? entry : "";
    }

    // Distinct values everywhere, selectors left on chosen positions.
    void Configure(int64_t base)
    {
        // The base separates two camera states. Width is 1 for base 0 and 1001 for base 1000; Gain
        // at Blue is 12 or 1012; LUTValue at index 6 is 106 or 1106. After a load, the number
        // alone tells whether the file or the camera supplied it.
        ASSERT_NO_FATAL_FAILURE(SetInt("Width", base + 1));
        ASSERT_NO_FATAL_FAILURE(SetFloat("ExposureTime", 0.1 * static_cast<double>(base + 1)));
        // The two blanks matter: a parser that condenses white space would give back "front door"
        // with one.
        ASSERT_EQ(features_->SetString("DeviceUserID", base == 0 ? "front  door" : "back"), 0);
        ASSERT_EQ(features_->SetBool("ReverseX", base == 0), 0);
        ASSERT_NO_FATAL_FAILURE(SetEnum("PixelFormat", base == 0 ? "Mono16" : "Mono8"));
        const char* gains[] = {"All", "Red", "Blue"};
        for (int i = 0; i < 3; ++i) {
            ASSERT_NO_FATAL_FAILURE(SetEnum("GainSelector", gains[i]));
            ASSERT_NO_FATAL_FAILURE(SetInt("Gain", base + 10 + i));
        }
        for (int i = 0; i < 4; ++i) {
            ASSERT_NO_FATAL_FAILURE(SetInt("TimerIndex", i));
            // Thirds have no exact decimal form, so these values survive a file only if their text
            // carries enough digits.
            ASSERT_NO_FATAL_FAILURE(SetFloat("TimerDelay", 1.0 / 3.0 * static_cast<double>(base + i + 1)));
        }
        // Steps by 2, the increment of this selector; odd indexes are no positions of it.
        for (int i = 0; i <= 6; i += 2) {
            ASSERT_NO_FATAL_FAILURE(SetInt("LUTIndex", i));
            ASSERT_NO_FATAL_FAILURE(SetInt("LUTValue", base + 100 + i));
        }
        // Each selector ends in the middle of its range: Red, 2 of 0 to 3, 4 of 0 to 6. A save
        // that left a selector at either end of its walk would therefore be noticed.
        ASSERT_NO_FATAL_FAILURE(SetEnum("GainSelector", "Red"));
        ASSERT_NO_FATAL_FAILURE(SetInt("TimerIndex", 2));
        ASSERT_NO_FATAL_FAILURE(SetInt("LUTIndex", 4));
        ASSERT_NO_FATAL_FAILURE(SetInt("FileAccessLength", base + 5));
    }

    // Holds the XML of the simulated camera. SetUp reads it once, so later changes have no effect
    // on features_.
    std::string description_ = SettingsDescription();
    llk::cAutoreleasePool pool_;
    MemoryDelegate memory_;
    cFeatures* features_ = nullptr;
    std::unique_ptr<FeaturesCamera> camera_;
    tSettingsCameraIdentity identity_;
    std::string dir_;
};

// The fields are persistType, maxIterations and loggingLevel. Type 0 includes the lookup table
// values.
const LrxFeaturePersistSettings kAll{0, 5, 4};
// Type 2 leaves the lookup table values out, so a load does not change them.
const LrxFeaturePersistSettings kNoLut{2, 5, 4};

TEST_F(CameraSettingsTest, SaveLoadSaveGivesTheSameFile)
{
    for (const LrxFeaturePersistSettings& record : {kAll, kNoLut}) {
        ASSERT_NO_FATAL_FAILURE(Configure(0));
        const std::string first = Path("first.xml"), second = Path("second.xml");
        ASSERT_EQ(Save(first, record), 0);
        // Saving moves the selectors and puts them back.
        EXPECT_EQ(Enum("GainSelector"), "Red");
        EXPECT_EQ(Int("TimerIndex"), 2);
        // Moves every value away from the saved one; without this the load could do nothing and
        // still pass.
        ASSERT_NO_FATAL_FAILURE(Configure(1000));
        ASSERT_EQ(Load(first, record), 0);
        ASSERT_EQ(Save(second, record), 0);
        // Compared byte for byte, so order, number texts and selector positions all have to come
        // out the same after a load.
        EXPECT_EQ(ReadFile(first), ReadFile(second)) << record.persistType;

        EXPECT_EQ(Int("Width"), 1);
        EXPECT_EQ(Float("ExposureTime"), 0.1);
        char text[32] = {};
        uint32_t size = sizeof text;
        ASSERT_EQ(features_->GetString("DeviceUserID", text, &size), 0);
        // Both blanks have to survive the trip through the XML parser.
        EXPECT_STREQ(text, "front  door");
        ASSERT_NO_FATAL_FAILURE(SetEnum("GainSelector", "Blue"));
        // From the file: base 0 + 10 + position 2 of Blue. A load that skipped the selector would
        // leave 1012.
        EXPECT_EQ(Int("Gain"), 12);
        ASSERT_NO_FATAL_FAILURE(SetInt("TimerIndex", 3));
        EXPECT_EQ(Float("TimerDelay"), 4.0 / 3.0);
        ASSERT_NO_FATAL_FAILURE(SetInt("LUTIndex", 6));
        // With type 0 the file's 106 is back. With type 2 the value was never saved, so the camera
        // keeps the 1106 of base 1000.
        EXPECT_EQ(Int("LUTValue"), record.persistType == 0 ? 106 : 1106);
        // Black-listed features are never written.
        EXPECT_EQ(Int("FileAccessLength"), 1005);
    }
}

TEST_F(CameraSettingsTest, FileHoldsSelectorsPerValueAndListsLeftOutFeatures)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string path = Path("camera.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    const std::string text = ReadFile(path);
    // Every integer selector value from minimum to maximum by the increment, the maximum included.
    for (const char* entry : {"Entry=\"0\" Feature=\"LUTValue\"", "Entry=\"6\" Feature=\"LUTValue\"",
                              "Entry=\"3\" Feature=\"TimerDelay\"", "Entry=\"Blue\" Feature=\"Gain\""})
        EXPECT_NE(text.find(entry), std::string::npos) << entry;
    // Index 1 lies between the steps 0, 2, 4 and 6, so a walk by single steps would show up here.
    EXPECT_EQ(text.find("Entry=\"1\" Feature=\"LUTValue\""), std::string::npos);
    for (const char* ignored : {"<Feature Name=\"FileAccessLength\"", "<Feature Name=\"UserSetSelector\"",
                                "<Feature Name=\"Locked\"", "<Feature Name=\"Reset\""}) {
        const size_t group = text.find("<IgnoredFeatures");
        ASSERT_NE(group, std::string::npos);
        // Searched from the start of the ignored group, so a feature wrongly saved as a normal one
        // further up does not satisfy the check.
        EXPECT_NE(text.find(ignored, group), std::string::npos) << ignored;
    }
    // Features that selectors cover are saved per selector value only.
    EXPECT_EQ(text.find("<Feature Name=\"Gain\""), std::string::npos);
}

TEST_F(CameraSettingsTest, RecordIsNormalisedAndWrittenBack)
{
    // None of the three values is usable: type 7 becomes 2, zero passes become 5 and level 0
    // becomes 4.
    LrxFeaturePersistSettings record{7, 0, 0};
    const std::string path = Path("normal.xml");
    // Called directly, because the Save helper passes a copy and the corrected record would be
    // lost.
    ASSERT_EQ(SaveCameraSettings(camera_.get(), identity_, path.c_str(), &record, nullptr), 0);
    EXPECT_EQ(record.persistType, 2u);
    EXPECT_EQ(record.maxIterations, 5);
    EXPECT_EQ(record.loggingLevel, 4);
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("<PersistType Value=\"2\""), std::string::npos);
    EXPECT_NE(text.find("<MaxIterations Value=\"5\""), std::string::npos);
    EXPECT_NE(text.find("<LoggingLevel Value=\"4\""), std::string::npos);

    LrxFeaturePersistSettings loaded{7, 0, 0};
    ASSERT_EQ(LoadCameraSettings(camera_.get(), identity_, path.c_str(), &loaded, nullptr), 0);
    EXPECT_EQ(loaded.persistType, 2u);
    EXPECT_EQ(loaded.maxIterations, 5);
    EXPECT_EQ(loaded.loggingLevel, 4);
}

// The camera's answers size what a save allocates: a feature count or a string size beyond the
// caps is refused, and a list counted longer than the room it was given is read within it.
TEST_F(CameraSettingsTest, CameraAnswersBeyondTheCapsAreNotAllocated)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string plain = Path("plain.xml");
    ASSERT_EQ(Save(plain, kAll), 0);
    // Makes sure the plain file holds the string, so that its absence from the last file means
    // something.
    ASSERT_NE(ReadFile(plain).find(">front  door<"), std::string::npos);

    // One more than 2^20 features. A false count makes the whole save fail, since nothing can be
    // listed reliably from it. Setting 0 afterwards goes back to the true count.
    camera_->countAnswer = (1u << 20) + 1;
    EXPECT_EQ(Save(Path("count.xml"), kAll), LrxErrorOther);
    camera_->countAnswer = 0;

    // The camera now claims five more entries than it had room for. The save must stop at its own
    // array, which gives the same file as before.
    camera_->filledExtra = 5;
    const std::string longer = Path("longer.xml");
    ASSERT_EQ(Save(longer, kAll), 0);
    EXPECT_EQ(ReadFile(longer), ReadFile(plain));
    camera_->filledExtra = 0;

    camera_->stringSizeAnswer = (1u << 20) + 1;
    const std::string huge = Path("huge.xml");
    // Unlike the feature count, a string size over the cap costs only that string: the save
    // succeeds and the text is absent.
    ASSERT_EQ(Save(huge, kAll), 0);
    EXPECT_EQ(ReadFile(huge).find("front  door"), std::string::npos);
}

TEST_F(CameraSettingsTest, DamagedFilesAreRefusedBeforeAnythingIsWritten)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string good = Path("good.xml");
    ASSERT_EQ(Save(good, kAll), 0);
    ASSERT_NO_FATAL_FAILURE(Configure(1000));
    const std::string text = ReadFile(good);
    // Text before this offset is the valid start of a saved file. The cases keep it, so they fail
    // on what follows and not on a missing header.
    const size_t root = text.find("<CameraSettings");
    ASSERT_NE(root, std::string::npos);
    // 5,000 elements opened and never closed. TinyXML parses nested elements by recursion, so such
    // depth has to be refused before parsing starts.
    std::string deep;
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    // Eight times the first nest, 40,000 levels in all.
    std::string deepest;
    for (int i = 0; i < 8; ++i)
        deepest += deep;
    // Two cases carry a correct Width of 77 ahead of or beside the faulty part. A loader that
    // wrote while it was still checking would set it, and the write count would show that.
    const struct
    {
        const char* name;
        std::string text;
        int32_t code;
    } cases[] = {
        {"truncated", text.substr(0, text.size() * 2 / 3), LrxErrorOther},
        {"not xml", "this is not a settings file", LrxErrorOther},
        {"empty", "", LrxErrorOther},
        {"deep", text.substr(0, root) + deep, LrxErrorOther},
        // TinyXML ends <?x> at its first '>', so the elements behind it nest all the same.
        {"deep behind <?x>", "<?x>" + deepest, LrxErrorOther},
        {"unknown group",
         text.substr(0, root) + "<CameraSettings CameraID=\"C\" CameraModel=\"SettingsCamera\"><FeatureGroup>"
                                "<Feature Name=\"Width\" Type=\"Integer\" Access=\"R/W\">77</Feature>"
                                "</FeatureGroup><Extra/></CameraSettings>",
         LrxErrorOther},
        {"no model", text.substr(0, root) + "<CameraSettings CameraID=\"C\"><FeatureGroup/></CameraSettings>",
         LrxErrorOther},
        {"empty", text.substr(0, root) + "<CameraSettings CameraID=\"C\" CameraModel=\"SettingsCamera\"/>",
         LrxErrorOther},
        {"text among the groups",
         text.substr(0, root) +
             "<CameraSettings CameraID=\"C\" CameraModel=\"SettingsCamera\">text<FeatureGroup>"
             "<Feature Name=\"Width\" Type=\"Integer\" Access=\"R/W\">77</Feature>"
             "</FeatureGroup></CameraSettings>",
         LrxErrorOther},
        {"no camera settings", text.substr(0, root), LrxErrorOther},
    };
    // Taken before the loop and compared after each case: a refused file may not cause a single
    // write, not even a selector move.
    const int writes = camera_->writes;
    for (const auto& c : cases) {
        const std::string path = Path("damaged.xml");
        WriteFile(path, c.text);
        EXPECT_EQ(Load(path, kAll), c.code) << c.name;
        EXPECT_EQ(camera_->writes, writes) << c.name;
    }
    EXPECT_EQ(Load(Path("missing.xml"), kAll), LrxErrorOther);
    // This file does not exist either, yet the code differs from the missing one above: the
    // extension is judged before the file is opened.
    EXPECT_EQ(Load(Path("settings.txt"), kAll), LrxErrorInvalidParameter);
    EXPECT_EQ(Int("Width"), 1001);
}

// The file with `from` replaced by `to` (first occurrence).
std::string Edited(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // A text that is not found is reported and the input returned unchanged. Without the report, a
    // change in the written format would turn a case into a plain load of the good file.
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(CameraSettingsTest, ElementsThatDoNotMatchTheCameraAreSkippedAlone)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string path = Path("camera.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    const std::string text = ReadFile(path);
    // Has to match the saved line exactly, attribute order included, as Edited looks for this very
    // text.
    const std::string width = "<Feature Name=\"Width\" Type=\"Integer\" Access=\"R/W\">1</Feature>";
    const struct
    {
        const char* name;
        std::string text;
    } cases[] = {
        {"access differs", Edited(text, "Name=\"Width\" Type=\"Integer\" Access=\"R/W\"",
                                  "Name=\"Width\" Type=\"Integer\" Access=\"R\"")},
        {"type differs", Edited(text, "Name=\"Width\" Type=\"Integer\"", "Name=\"Width\" Type=\"Float\"")},
        {"unknown feature", Edited(text, "Name=\"Width\"", "Name=\"Height\"")},
        {"no value",
         Edited(text, width, "<Feature Name=\"Width\" Type=\"Integer\" Access=\"R/W\"></Feature>")},
        {"other element", Edited(text, width, "<Other Name=\"Width\">1</Other>")},
        {"no name", Edited(text, width, "<Feature Type=\"Integer\" Access=\"R/W\">1</Feature>")},
        {"no type", Edited(text, width, "<Feature Name=\"Width\" Access=\"R/W\">1</Feature>")},
        {"no access", Edited(text, width, "<Feature Name=\"Width\" Type=\"Integer\">1</Feature>")},
        {"value not text",
         Edited(text, width, "<Feature Name=\"Width\" Type=\"Integer\" Access=\"R/W\"><v/></Feature>")},
        {"comment ends the group", Edited(text, width, "<!-- c -->" + width)},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Configure(1000));
        const std::string edited = Path("edited.xml");
        WriteFile(edited, c.text);
        // Skipping an element is no failure of the load, so each case returns 0. Only Width tells
        // that it was left out.
        EXPECT_EQ(Load(edited, kAll), 0) << c.name;
        // Still the 1001 of base 1000, so the 1 in the file was not applied. In the last case the
        // Width element itself is intact, but a comment stands before it and ends the reading of
        // the group.
        EXPECT_EQ(Int("Width"), 1001) << c.name;
        // The selectors are loaded whatever became of a plain feature.
        ASSERT_NO_FATAL_FAILURE(SetEnum("GainSelector", "Blue"));
        EXPECT_EQ(Int("Gain"), 12) << c.name;
    }
    // A black-listed feature in the file is not written.
    ASSERT_NO_FATAL_FAILURE(Configure(1000));
    const std::string listed = Path("listed.xml");
    WriteFile(
        listed,
        Edited(text, width,
               width + "<Feature Name=\"FileAccessLength\" Type=\"Integer\" Access=\"R/W\">5</Feature>"));
    EXPECT_EQ(Load(listed, kAll), 0);
    EXPECT_EQ(Int("FileAccessLength"), 1005);
    // The Width element next to the black-listed one still loads, so the black list removes just
    // its own feature.
    EXPECT_EQ(Int("Width"), 1);
}

// A selector combination that cannot be read is skipped alone: the selector's other values load.
TEST_F(CameraSettingsTest, CombinationsThatCannotBeReadAreSkippedAlone)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string path = Path("camera.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    const std::string text = ReadFile(path);
    // The saved line for Gain at Blue, matched as a whole. The cases put a damaged version in its
    // place and leave the lines for All and Red untouched.
    const std::string blue =
        R"(<SelectorCombination Entry="Blue" Feature="Gain" Type="Integer">12</SelectorCombination>)";
    const struct
    {
        const char* name;
        std::string combination;
    } cases[] = {
        {"no entry", R"(<SelectorCombination Feature="Gain" Type="Integer">12</SelectorCombination>)"},
        {"no feature", R"(<SelectorCombination Entry="Blue" Type="Integer">12</SelectorCombination>)"},
        {"no type", R"(<SelectorCombination Entry="Blue" Feature="Gain">12</SelectorCombination>)"},
        {"no value",
         R"(<SelectorCombination Entry="Blue" Feature="Gain" Type="Integer"></SelectorCombination>)"},
        {"value not text",
         R"(<SelectorCombination Entry="Blue" Feature="Gain" Type="Integer"><v/></SelectorCombination>)"},
    };
    for (const auto& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Configure(1000));
        const std::string edited = Path("edited.xml");
        WriteFile(edited, Edited(text, blue, c.combination));
        EXPECT_EQ(Load(edited, kAll), 0) << c.name;
        ASSERT_NO_FATAL_FAILURE(SetEnum("GainSelector", "Blue"));
        // Blue keeps its 1012, while Red below takes 11 from the file: the damage stays with its
        // own combination.
        EXPECT_EQ(Int("Gain"), 1012) << c.name;
        ASSERT_NO_FATAL_FAILURE(SetEnum("GainSelector", "Red"));
        EXPECT_EQ(Int("Gain"), 11) << c.name;
    }
    // Of an integer selector too: a combination without its entry is no combination of entry 0.
    ASSERT_NO_FATAL_FAILURE(Configure(1000));
    const std::string edited = Path("edited.xml");
    // The combination of entry 4 holds 104. If its missing entry were read as 0, index 0 would end
    // up with 104 instead of the 100 checked below.
    WriteFile(edited, Edited(text, R"(<SelectorCombination Entry="4" Feature="LUTValue")",
                             R"(<SelectorCombination Feature="LUTValue")"));
    EXPECT_EQ(Load(edited, kAll), 0);
    ASSERT_NO_FATAL_FAILURE(SetInt("LUTIndex", 0));
    EXPECT_EQ(Int("LUTValue"), 100);
    ASSERT_NO_FATAL_FAILURE(SetInt("LUTIndex", 4));
    // Index 4 has no readable combination left in the file and keeps base 1000 + 104.
    EXPECT_EQ(Int("LUTValue"), 1104);
}

TEST_F(CameraSettingsTest, PassesStopWhenNothingIsLeftToWrite)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string path = Path("camera.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    // Saving moves selectors too, so what it recorded is dropped and only the load is counted.
    camera_->attempts.clear();
    ASSERT_EQ(Load(path, kAll), 0);
    // Only selector positions are set; no value differs.
    for (const auto& attempt : camera_->attempts) {
        const std::string& name = attempt.first;
        // Selector features are told by their names, which contain "Index" or "Selector" in this
        // description. A new selector with another kind of name would fail here.
        EXPECT_TRUE(name.find("Index") != std::string::npos || name.find("Selector") != std::string::npos)
            << name;
    }
    EXPECT_EQ(camera_->attempts.count("Width"), 0u);
}

TEST_F(CameraSettingsTest, OtherModelWarnsAndLoads)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string path = Path("model.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    ASSERT_NO_FATAL_FAILURE(Configure(1000));
    // Changed after the save, so the file still names SettingsCamera. A different model gives a
    // warning in the log and does not stop the load.
    identity_.modelName = "OtherCamera";
    ASSERT_EQ(Load(path, kAll, true), 0);
    EXPECT_EQ(Int("Width"), 1);
    const std::string log = SettingsLogText("LrxCameraSettingsLoad.log");
    EXPECT_NE(log.find("[W] Different device model used...[used device: OtherCamera, xml device: "
                       "SettingsCamera]"),
              std::string::npos);
}

TEST_F(CameraSettingsTest, RefusedEnumerationWriteIsAFailure)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string path = Path("refused.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    ASSERT_NO_FATAL_FAILURE(Configure(1000));
    // From here on the camera answers each write of PixelFormat with this error.
    camera_->refusals["PixelFormat"] = LrxErrorInvalidValue;
    // Four passes are allowed. The load still returns 0, because a feature that cannot be written
    // is skipped with a warning.
    ASSERT_EQ(Load(path, {0, 4, 4}, true), 0);
    // Counted as written, the refused value would be tried in every one of the four passes.
    EXPECT_EQ(camera_->attempts["PixelFormat"], 2);
    // The value of base 1000 stays; the file asked for Mono16.
    EXPECT_EQ(Enum("PixelFormat"), "Mono8");
    EXPECT_NE(
        SettingsLogText("LrxCameraSettingsLoad.log")
            .find("[W] Could not load feature value to device. Feature will be skipped...[PixelFormat]"),
        std::string::npos);
}

TEST_F(CameraSettingsTest, SettingsLogIsPrivateAndFollowsTheLevel)
{
    const std::string path = Path("log.xml");
    // Level 1 keeps the start line and the information lines but drops the debug lines and the
    // call traces, as checked below.
    ASSERT_EQ(Save(path, {0, 5, 1}, true), 0);
    std::string directory;
    ASSERT_TRUE(PrivateLogDirectory(&directory));
    // The user id in the name gives each user a directory of their own under the shared /tmp.
    EXPECT_EQ(directory, "/tmp/lorixc-" + std::to_string(geteuid()));
    struct stat status;
    // lstat looks at the entry itself, so a link to some directory would fail the S_ISDIR check.
    ASSERT_EQ(lstat(directory.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    // No permission bit may be set for group or others.
    EXPECT_EQ(status.st_mode & 0077, 0u);
    // This log is in the test directory passed by Save, not in the private directory checked
    // above.
    const std::string log = SettingsLogText("LrxCameraSettingsSave.log");
    EXPECT_NE(log.find("LORIX C START --> LrxCameraSettingsSave()"), std::string::npos);
    EXPECT_NE(log.find("[i] "), std::string::npos);
    EXPECT_EQ(log.find("[D] "), std::string::npos);
    EXPECT_EQ(log.find("--> call"), std::string::npos);
    EXPECT_NE(ReadFile(path).find("<LoggingFile Value=\"" + dir_ + "/LrxCameraSettingsSave.log\""),
              std::string::npos);
}

TEST_F(CameraSettingsTest, ProxyOwnsAWorkerAndForwardsToIt)
{
    // The proxy is not retained and not released here; it is left to pool_, unlike the objects
    // that SetUp keeps through Retained.
    cLoadSaveSettingsProxy* proxy = cLoadSaveSettingsProxy::New();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->ClassCode(), 261u);
    EXPECT_STREQ(proxy->ClassName(), "cLoadSaveSettingsProxy");
    ASSERT_NE(proxy->Worker(), nullptr);
    EXPECT_EQ(proxy->Worker()->ClassCode(), 260u);
    EXPECT_STREQ(proxy->Worker()->ClassName(), "cLoadSaveSettings");
    proxy->SetSettings({1, 3, 2});
    // Set through the proxy and read from the worker, then read through the proxy: both sides have
    // to show one set of values.
    EXPECT_EQ(proxy->Worker()->GetSettings().persistType, 1u);
    EXPECT_EQ(proxy->GetSettings().maxIterations, 3u);
    // A null camera is refused and nothing is stored, so the handle below is still null.
    EXPECT_EQ(proxy->SetDeviceInformation(nullptr, "CAM-1", "SettingsCamera"), LrxErrorInvalidParameter);
    EXPECT_EQ(proxy->GetCameraHandle(), nullptr);
    ASSERT_EQ(proxy->SetDeviceInformation(camera_.get(), "CAM-1", "SettingsCamera"), 0);
    EXPECT_EQ(proxy->GetCameraHandle(), camera_.get());
    ASSERT_EQ(proxy->GetDeviceFeatureList(), 0);
    uint32_t count = 0;
    // With no array and no room the call only gives the number of features, which the proxy's own
    // list has to match.
    ASSERT_EQ(camera_->FeaturesList(nullptr, 0, &count), 0);
    EXPECT_GT(count, 0u);
    EXPECT_EQ(proxy->GetFeatureCount(), count);
    EXPECT_EQ(proxy->Worker()->GetFeatureCount(), count);
    // Starts as true, so the false expected next must have been written by the call.
    bool flag = true;
    EXPECT_EQ(proxy->HasFileExtension("settings.XML", "xml", &flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(proxy->ContainsText("LUTValue", "LUT", &flag), 0);
    EXPECT_TRUE(flag);
    // There is no list until it is asked for. After that, proxy and worker return the same object
    // and not two equal ones.
    EXPECT_EQ(proxy->GetIgnoredFeatureList(), nullptr);
    ASSERT_EQ(proxy->CreateIgnoredFeatureList(), 0);
    EXPECT_EQ(proxy->GetIgnoredFeatureList(), proxy->Worker()->GetIgnoredFeatureList());
    EXPECT_NE(proxy->GetIgnoredFeatureList(), nullptr);
}

// The feature information record of a camera feature.
LrxFeatureInfo InfoOf(pSettingsCamera* camera, const std::string& name)
{
    LrxFeatureInfo infos[32] = {};
    uint32_t count = 32;
    EXPECT_EQ(camera->FeaturesList(infos, 32, &count), 0);
    // Bounded by the array as well as by the count, since a camera may report more features than
    // fit into the 32 places.
    for (uint32_t i = 0; i < count && i < 32; ++i)
        if (infos[i].name != nullptr && name == infos[i].name)
            return infos[i];
    // An unknown name fails the test and gives an empty record, so callers go on with a null name
    // and not with stray data.
    ADD_FAILURE() << name;
    return LrxFeatureInfo{};
}

TEST_F(CameraSettingsTest, WorkerHelpers)
{
    cLoadSaveSettings* worker = cLoadSaveSettings::New();
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(worker->SetDeviceInformation(camera_.get(), "CAM-1", "SettingsCamera"), 0);

    // Black list: built on request, extended by name.
    bool flag = true;
    // Asking before the list exists is allowed: the call succeeds and answers no.
    EXPECT_EQ(worker->IsOnBlackList("UserSetSelector", &flag), 0);
    EXPECT_FALSE(flag);
    ASSERT_EQ(worker->CreateFeatureBlackList(), 0);
    EXPECT_EQ(worker->IsOnBlackList("UserSetSelector", &flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(worker->IsOnBlackList("Width", &flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(worker->AddToBlackList(nullptr), LrxErrorInvalidParameter);
    // Also prepares a later check: with Width on the black list, ShallFeatureBeIgnored answers yes
    // for its object.
    ASSERT_EQ(worker->AddToBlackList("Width"), 0);
    EXPECT_EQ(worker->IsOnBlackList("Width", &flag), 0);
    EXPECT_TRUE(flag);

    // Objects from feature records carry the camera's access rights.
    const LrxFeatureInfo widthInfo = InfoOf(camera_.get(), "Width");
    cFeatureObject* width = cFeatureObject::New();
    ASSERT_EQ(worker->CreateFeatureObject(&widthInfo, width), 0);
    EXPECT_EQ(width->Name(), "Width");
    EXPECT_EQ(width->DataType(), static_cast<uint32_t>(LrxFeatureDataInt));
    EXPECT_TRUE(width->Readable());
    EXPECT_TRUE(width->Writable());
    bool ignore = false;
    ASSERT_EQ(worker->ShallFeatureBeIgnored(width, &ignore), 0);
    EXPECT_TRUE(ignore);
    const LrxFeatureInfo lockedInfo = InfoOf(camera_.get(), "Locked");
    cFeatureSelectorObject* locked = cFeatureSelectorObject::New();
    ASSERT_EQ(worker->CreateSelectorObject(&lockedInfo, locked), 0);
    EXPECT_TRUE(locked->Readable());
    EXPECT_FALSE(locked->Writable());
    const LrxFeatureInfo nameless{};
    // A record without a name gives LrxErrorOther, whereas a null record or a null target gives
    // LrxErrorInvalidParameter.
    EXPECT_EQ(worker->CreateSelectorObject(&nameless, locked), LrxErrorOther);
    // The cast picks the overload that takes a feature record; a bare nullptr would not say which
    // one is meant.
    EXPECT_EQ(worker->CreateFeatureObject(static_cast<const LrxFeatureInfo*>(nullptr), width), LrxErrorInvalidParameter);
    EXPECT_EQ(worker->CreateFeatureObject(&widthInfo, nullptr), LrxErrorInvalidParameter);

    // Access of a feature the camera does not know: both false, one warning, no failure.
    bool readable = false, writable = true;
    EXPECT_EQ(worker->GetFeatureAccess("Locked", &readable, &writable), 0);
    EXPECT_TRUE(readable);
    EXPECT_FALSE(writable);
    const uint32_t warnings = worker->Log().Warnings();
    readable = writable = true;
    EXPECT_EQ(worker->GetFeatureAccess("Nothing", &readable, &writable), 0);
    EXPECT_FALSE(readable);
    EXPECT_FALSE(writable);
    // Counted against the number taken just before, because earlier calls on this worker may have
    // warned already.
    EXPECT_EQ(worker->Log().Warnings(), warnings + 1);
    EXPECT_EQ(worker->GetFeatureAccess(nullptr, &readable, &writable), LrxErrorInvalidParameter);

    // Texts.
    std::string cut = "old";
    // All occurrences go, the two adjoining ones at the end included, and the old content of the
    // target is replaced.
    EXPECT_EQ(worker->RemoveText("a--b--c----", "--", &cut), 0);
    EXPECT_EQ(cut, "abc");
    // An empty search text removes nothing and returns the input; it is not an error and must not
    // loop.
    EXPECT_EQ(worker->RemoveText("abc", "", &cut), 0);
    EXPECT_EQ(cut, "abc");
    EXPECT_EQ(worker->RemoveText(nullptr, "x", &cut), LrxErrorInvalidParameter);
    EXPECT_EQ(worker->RemoveText("x", nullptr, &cut), LrxErrorInvalidParameter);
    EXPECT_EQ(worker->RemoveText("x", "x", nullptr), LrxErrorInvalidParameter);
    EXPECT_EQ(worker->ContainsText("TimerDelay", "Delay", &flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(worker->ContainsText("TimerDelay", "delay", &flag), 0);
    EXPECT_FALSE(flag);
    EXPECT_EQ(worker->ContainsText(nullptr, "x", &flag), LrxErrorInvalidParameter);
    llk::cObjectList* names = llk::cObjectList::New(4, true);
    ASSERT_NE(names, nullptr);
    names->Add(width);
    names->Add(llk::cString::New("Gain"));
    EXPECT_EQ(worker->ListContainsText(names, "Gain", &flag), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(worker->ListContainsText(names, "Width", &flag), 0);
    // The list does hold the object named Width, but only string entries such as "Gain" are
    // compared.
    EXPECT_FALSE(flag);
    EXPECT_EQ(worker->ListContainsText(nullptr, "Gain", &flag), LrxErrorInvalidParameter);

    // The ignored list holds one object per class and name.
    EXPECT_EQ(worker->AddFeatureToIgnoredList(width), LrxErrorOther);
    ASSERT_EQ(worker->CreateIgnoredFeatureList(), 0);
    EXPECT_EQ(worker->AddFeatureToIgnoredList(width), 0);
    EXPECT_EQ(worker->AddFeatureToIgnoredList(width), 0);
    EXPECT_EQ(worker->AddNameToIgnoredList(width), 0);
    cFeatureSelectorObject* selector = cFeatureSelectorObject::New();
    selector->SetName("Width");
    EXPECT_EQ(worker->AddSelectorToIgnoredList(selector), 0);
    EXPECT_EQ(worker->AddSelectorToIgnoredList(nullptr), LrxErrorInvalidParameter);
    // Four additions leave two entries. The second and third repeat the class and name of the
    // first; the selector shares the name Width but has its own class, so it stays.
    EXPECT_EQ(worker->GetIgnoredFeatureList()->Count(), 2u);
}

TEST_F(CameraSettingsTest, PrintListShowsObjectsAndCombinations)
{
    cLoadSaveSettings* worker = cLoadSaveSettings::New();
    ASSERT_NE(worker, nullptr);
    llk::cObjectList* list = llk::cObjectList::New(4, true);
    ASSERT_NE(list, nullptr);
    // An empty list is treated like a null one.
    EXPECT_EQ(worker->PrintList(list), LrxErrorInvalidParameter);
    EXPECT_EQ(worker->PrintList(nullptr), LrxErrorInvalidParameter);

    cFeatureObject* width = cFeatureObject::New();
    width->SetName("Width");
    width->SetDataType(LrxFeatureDataInt);
    width->SetIntValue(640);
    cFeatureObject* gain = cFeatureObject::New();
    gain->SetName("Gain");
    gain->SetDataType(LrxFeatureDataInt);
    gain->SetIntValue(11);
    cFeatureObject* red = cFeatureObject::New();
    red->SetName("GainSelector");
    red->SetDataType(LrxFeatureDataEnum);
    red->SetEnumValue("Red");
    cFeatureSelectorCombination* combination = cFeatureSelectorCombination::New();
    // The first argument is the feature whose value is held, the second the selector with its
    // entry. Printed, this gives Entry 'Red', Feature 'Gain' and the value 11.
    combination->Set(gain, red);
    llk::cObjectList* combinations = llk::cObjectList::New(2, true);
    combinations->Add(combination);
    // A combination without feature or selector goes in as well, so that printing has to cope with
    // one.
    combinations->Add(cFeatureSelectorCombination::New());
    cFeatureSelectorObject* selector = cFeatureSelectorObject::New();
    selector->SetName("GainSelector");
    selector->SetDataType(LrxFeatureDataEnum);
    selector->SetCombinations(combinations);
    list->Add(width);
    list->Add(selector);
    // Without a log there is nowhere to print.
    EXPECT_EQ(worker->PrintList(list), LrxErrorOther);

    std::string path;
    llk::cLogFile* file = OpenSettingsLog(dir_, "print.log", &path);
    ASSERT_NE(file, nullptr);
    worker->SetLog(file, 1, path.c_str());
    ASSERT_EQ(worker->PrintList(list), 0);
    // The log is taken away from the worker before the file is read back.
    worker->SetLog(nullptr, -1, nullptr);
    const std::string text = ReadFile(path);
    const std::string rule(143, '=');
    for (const std::string& line :
         {std::string("\t  print list:"), rule, std::string("\t  [0] <FeatureObject name='Width' type='Integer' value='640'>"),
          std::string("\t  [1] <SelectorObject name='GainSelector' type='Enumeration'>"),
          std::string("\t\t\t <SelectorCombination Entry='Red' Feature='Gain' Type='Integer'>11</SelectorCombinaton>"),
          std::string("\t\t\t </>")})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(CameraSettingsTest, SettingsLogNeverFollowsALink)
{
    // Creates a real log first, which proves that the name replaced by a link below is the one a
    // save opens.
    ASSERT_EQ(Save(Path("first.xml"), kAll, true), 0);
    const std::string log = Path("LrxCameraSettingsSave.log");
    const std::string target = Path("target.txt");
    WriteFile(target, "keep");
    ASSERT_EQ(unlink(log.c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), log.c_str()), 0);
    // The save reports the fault instead of going on without a log, and the file behind the link
    // keeps its content.
    EXPECT_EQ(Save(Path("linked.xml"), kAll, true), LrxErrorUnexpectedFault);
    EXPECT_EQ(ReadFile(target), "keep");
}

TEST_F(CameraSettingsTest, WhitespaceSwitchIsPutBack)
{
    ASSERT_NO_FATAL_FAILURE(Configure(0));
    const std::string path = Path("spaces.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    for (bool condense : {true, false}) {
        // This switch is a static of TinyXML and holds for the whole process. Loading needs it off
        // to keep both blanks, so it has to be changed and then put back to whatever it was, hence
        // both settings.
        TiXmlBase::SetCondenseWhiteSpace(condense);
        // Another value, so the text checked below can only come from the file.
        ASSERT_EQ(features_->SetString("DeviceUserID", "x"), 0);
        EXPECT_EQ(Load(path, kAll), 0);
        EXPECT_EQ(TiXmlBase::IsWhiteSpaceCondensed(), condense);
        char text[32] = {};
        uint32_t size = sizeof text;
        ASSERT_EQ(features_->GetString("DeviceUserID", text, &size), 0);
        EXPECT_STREQ(text, "front  door");
    }
    // The loop ends with the switch off; TinyXML's default is put back for the tests that run
    // afterwards.
    TiXmlBase::SetCondenseWhiteSpace(true);
}

// Replaces the description with a camera that has Width as its only feature, so there are no
// selectors and nothing to leave out.
class PlainCameraSettingsTest : public CameraSettingsTest
{
protected:
    PlainCameraSettingsTest()
    {
        description_ = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Plain" VendorName="Test">
  <Category Name="Root"><pFeature>Width</pFeature></Category>
  <Port Name="Device"/>
  <IntReg Name="Width"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>
)";
    }
};

TEST_F(PlainCameraSettingsTest, CameraWithoutSelectorsOrLeftOutFeaturesSavesAndLoads)
{
    ASSERT_NO_FATAL_FAILURE(SetInt("Width", 640));
    const std::string path = Path("plain.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    const std::string text = ReadFile(path);
    // Empty groups are still written, with counts of zero, and the load below has to accept them.
    EXPECT_NE(text.find("<SelectorGroup Count=\"0\" SelectedFeatures=\"0\""), std::string::npos);
    EXPECT_NE(text.find("<IgnoredFeatures Count=\"0\""), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(SetInt("Width", 320));
    EXPECT_EQ(Load(path, kAll), 0);
    EXPECT_EQ(Int("Width"), 640);
}

// The selector combinations a settings file holds.
size_t Combinations(const std::string& text)
{
    // Closing tags start with "</" and do not match the text searched for, so each combination
    // counts once.
    size_t combinations = 0;
    for (size_t at = text.find("<SelectorCombination"); at != std::string::npos;
         at = text.find("<SelectorCombination", at + 1))
        ++combinations;
    return combinations;
}

// Describes a selector that spans the whole signed 64-bit range. Maximum minus minimum does not
// fit into int64_t, so the number of steps cannot be worked out with a plain signed subtraction.
class WideSelectorTest : public CameraSettingsTest
{
protected:
    WideSelectorTest()
    {
        description_ = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Wide" VendorName="Test">
  <Category Name="Root"><pFeature>WideIndex</pFeature><pFeature>WideValue</pFeature></Category>
  <Port Name="Device"/>
  <Integer Name="WideIndex"><pValue>WideIndexReg</pValue><Min>-9223372036854775808</Min><Max>9223372036854775807</Max></Integer>
  <IntReg Name="WideIndexReg"><Address>0x00</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="WideValue"><Address>0x10</Address><pIndex Offset="0">WideIndex</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>
)";
    }
};

TEST_F(WideSelectorTest, HugeIntegerRangeIsCapped)
{
    ASSERT_NO_FATAL_FAILURE(SetInt("WideIndex", 5));
    const std::string path = Path("wide.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    // The cut-off walk also has to put the selector back to where it was.
    EXPECT_EQ(Int("WideIndex"), 5);
    const std::string text = ReadFile(path);
    EXPECT_EQ(Combinations(text), cLoadSaveSettings::kMaxSelectorValues);
    EXPECT_NE(text.find("Entry=\"-9223372036854775808\""), std::string::npos);
    // The last entry under the cap: the minimum plus 4,095 steps of 1. With the minimum itself
    // that makes 4,096 entries.
    EXPECT_NE(text.find("Entry=\"-9223372036854771713\""), std::string::npos);
}

// A negative step makes the grid of its magnitude from the minimum: the selector is walked over
// that grid, whose 4,096 values all fit under the cap (stepping by 1 the cap would cut the grid
// at its half).
class NegativeStepSelectorTest : public CameraSettingsTest
{
protected:
    NegativeStepSelectorTest()
    {
        // From 0 to 8190 by a magnitude of 2 gives 8190 / 2 + 1 = 4,096 positions, exactly as many
        // as the cap allows.
        description_ = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="Stepped" VendorName="Test">
  <Category Name="Root"><pFeature>SteppedIndex</pFeature><pFeature>SteppedValue</pFeature></Category>
  <Port Name="Device"/>
  <Integer Name="SteppedIndex"><pValue>SteppedIndexReg</pValue><Min>0</Min><Max>8190</Max><Inc>-2</Inc></Integer>
  <IntReg Name="SteppedIndexReg"><Address>0x00</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
  <IntReg Name="SteppedValue"><Address>0x10</Address><pIndex Offset="0">SteppedIndex</pIndex><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign><Endianess>LittleEndian</Endianess></IntReg>
</RegisterDescription>
)";
    }
};

TEST_F(NegativeStepSelectorTest, SelectorIsWalkedOverTheGridOfItsStep)
{
    const std::string path = Path("stepped.xml");
    ASSERT_EQ(Save(path, kAll), 0);
    const std::string text = ReadFile(path);
    EXPECT_EQ(Combinations(text), size_t{4096});
    // The top of the range is the telling entry: a walk by single steps would stop at 4095 when it
    // reached the cap.
    EXPECT_NE(text.find("Entry=\"8190\""), std::string::npos);
    // Odd entries are off the grid, so finding entry 1 would mean the step was taken as 1.
    EXPECT_EQ(text.find("Entry=\"1\""), std::string::npos);
}

} // namespace
} // namespace lrx::test
