// Which producers a start-up loads and the filters and periods the modules apply.
#include "Global.h"
#include "TestFiles.h"
#include "TlLoadingSettings.h"
#include "llk/AutoreleasePool.h"
#include "llk/ObjectList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds the loading settings from start-up lists, configuration fragments and an environment
// variable, and checks which producer files, vendors, interface types and polling periods come
// out. Each fixture test starts on a scratch directory holding two real producers, sets the
// variable where the case needs it, calls Build, and reads the result through Paths or the
// settings' queries. Build leaves its context and its result in the fixture, so tests that loop
// over a table drop the context before the next row. The variable belongs to the whole process,
// which is why it is saved before a test and put back afterwards.
class LoadingSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text is copied because a later setenv may invalidate the pointer getenv returned.
        // The flag keeps a variable that was set but empty apart from one that was not set at all.
        const char* saved = std::getenv("GENICAM_GENTL64_PATH");
        hadEnvironment = saved != nullptr;
        if (saved)
            savedEnvironment = saved;
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "empty");
        // One producer lies inside a directory and the other beside it, so a result shows whether
        // an entry was taken as a directory or as a file.
        fs::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti", dir / "a/One.cti");
        fs::copy_file(std::string(TP_DIR) + "/TestProducerGEV.cti", dir / "Two.cti");
        // A file that is no producer: the lists expected from "a" hold One.cti alone, so a
        // directory scan has to pass over it.
        lrx::test::WriteText(dir / "a/notes.txt", "");
    }
    void TearDown() override
    {
        if (settings)
            settings->Release();
        if (global)
            global->Release();
        // Unsetting matters as much as restoring: a value left behind would give later tests in
        // this process a source they did not ask for.
        if (hadEnvironment)
            setenv("GENICAM_GENTL64_PATH", savedEnvironment.c_str(), 1);
        else
            unsetenv("GENICAM_GENTL64_PATH");
    }
    // Builds with a configuration (none for an empty text) and a start-up list.
    int32_t Build(const std::string& tlLoading, const char* list)
    {
        std::string path;
        // An empty text writes no file and makes no context, so Create gets an empty path and
        // whatever global holds, which is null on a first build.
        if (!tlLoading.empty()) {
            // The configuration sits in the scratch directory itself, which makes "a" and
            // "Two.cti" valid relative paths in it.
            path = fs::canonical(dir.path()).string() + "/LrxC.xml";
            lrx::test::WriteText(path, "<Settings><TlLoading>" + tlLoading + "</TlLoading></Settings>");
            int32_t code = -1;
            global = llk::Retained(lrx::cGlobal::Create(path.c_str(), &code));
            // EXPECT, not ASSERT: googletest's fatal assertions return without a value and do not
            // compile in a function that returns a code.
            EXPECT_EQ(code, 0);
        }
        return lrx::TlLoadingSettings::Create(global, path, list, &settings);
    }
    std::vector<std::string> Paths() const
    {
        // File names alone are compared, since the scratch directory's path is not known in
        // advance. Without settings the list is empty.
        std::vector<std::string> paths;
        for (uint32_t i = 0; settings && i < settings->Holders()->Count(); ++i)
            paths.push_back(fs::path(static_cast<lrx::CtiPathHolder*>(settings->Holders()->ObjectAt(i))->Path())
                                .filename()
                                .string());
        return paths;
    }
    std::string At(const std::string& name) const { return dir / name; }
    // Lets the next build make a context of its own.
    void DropContext()
    {
        // The pool is drained as well, so that references it still holds to the old context go
        // before the next build.
        if (global)
            global->Release();
        global = nullptr;
        pool.Drain();
    }

    llk::cAutoreleasePool pool;
    lrx::test::TempDir dir;
    lrx::cGlobal* global = nullptr;
    // Holds a reference of its own: Build stores it without Retained, and TearDown releases it.
    lrx::TlLoadingSettings* settings = nullptr;
    bool hadEnvironment = false;
    std::string savedEnvironment;
};

TEST_F(LoadingSettings, StartupListKeepsItsOrderAndLoadsAFileOnce)
{
    // The directory yields One.cti, then comes Two.cti; the empty entry between the two colons is
    // skipped, and the last entry names One.cti again and is dropped.
    const std::string list = At("a") + ":" + At("Two.cti") + "::" + At("a/One.cti");
    ASSERT_EQ(Build("", list.c_str()), 0);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"One.cti", "Two.cti"}));
    auto* first = static_cast<lrx::CtiPathHolder*>(settings->Holders()->ObjectAt(0));
    EXPECT_TRUE(first->Required());
    EXPECT_FALSE(first->State()) << "required and not used yet";
    first->MarkUsed();
    EXPECT_TRUE(first->State());
}

TEST_F(LoadingSettings, StartupListFailures)
{
    // A missing file and an existing directory without producers fail with different codes.
    EXPECT_EQ(Build("", At("missing.cti").c_str()), -37);
    EXPECT_EQ(Build("", At("empty").c_str()), 203) << "a start-up directory without producers";
    EXPECT_EQ(settings, nullptr) << "a failed build leaves the output as it was";
}

TEST_F(LoadingSettings, StartupListBeatsConfigurationAndEnvironment)
{
    // The environment and the configuration both lead to One.cti and the list to Two.cti, so a
    // result of Two.cti alone proves that the sources are not merged.
    setenv("GENICAM_GENTL64_PATH", At("a").c_str(), 1);
    ASSERT_EQ(Build("<CtiPaths><Path>a</Path></CtiPaths>", At("Two.cti").c_str()), 0);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"Two.cti"}));
}

TEST_F(LoadingSettings, ConfiguredPathsAreRelativeToTheConfiguration)
{
    setenv("GENICAM_GENTL64_PATH", At("a").c_str(), 1);
    // The missing path is marked as not required and is passed over; the others keep the order of
    // their elements.
    ASSERT_EQ(Build("<CtiPaths><Path>Two.cti</Path><Path required='false'>gone</Path><Path>a</Path></CtiPaths>",
                    nullptr),
              0);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"Two.cti", "One.cti"}));
}

TEST_F(LoadingSettings, ConfiguredPathFailures)
{
    EXPECT_EQ(Build("<CtiPaths><Path required='true'>gone</Path></CtiPaths>", nullptr), 203);
}

TEST_F(LoadingSettings, ConfiguredRequiredIsBoolean)
{
    // The path itself exists, so the code comes from the attribute's value.
    EXPECT_EQ(Build("<CtiPaths><Path required='yes'>a</Path></CtiPaths>", nullptr), 23);
}

TEST_F(LoadingSettings, EnvironmentIsTheLastSource)
{
    unsetenv("GENICAM_GENTL64_PATH");
    EXPECT_EQ(Build("", nullptr), 5);
    // Four entries: an empty one, a missing directory, a directory with One.cti, and a producer
    // file. The file is ignored even though it exists, because this source takes directories.
    setenv("GENICAM_GENTL64_PATH", (":" + At("missing") + ":" + At("a") + ":" + At("Two.cti")).c_str(), 1);
    ASSERT_EQ(Build("", nullptr), 0);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"One.cti"})) << "directories only; failures are skipped";
}

TEST_F(LoadingSettings, VendorFilter)
{
    // Elements adjust a built-in default instead of replacing it: switching on one more vendor
    // keeps the default ones, and "*" sets the answer for vendors not named. A short code such as
    // KPX also decides for a vendor name that does not contain it. "1" and "0" work like "true"
    // and "false".
    const struct
    {
        const char* elements;
        std::vector<const char*> accepted, refused;
    } cases[] = {
        {"", {"Norvane", "Marden GmbH", "Quellon GmbH", "KPX"}, {"LorixTest"}},
        {"<TlVendor vendor-type='*' active='true'/>", {"Norvane", "LorixTest"}, {}},
        {"<TlVendor vendor-type='*' active='1'/><TlVendor vendor-type='KPX' active='false'/>", {"LorixTest"},
         {"Norvane"}},
        {"<TlVendor vendor-type='LorixTest' active='true'/>", {"LorixTest", "Norvane"}, {"Other"}},
        {"<TlVendor vendor-type='KPX' active='0'/>", {"Marden GmbH"}, {"Norvane"}},
        {"<TlVendor vendor-type='*' active='false'/><TlVendor vendor-type='QLN' active='true'/>", {"Quellon GmbH"},
         {"Norvane"}},
    };
    for (const auto& c : cases) {
        setenv("GENICAM_GENTL64_PATH", At("a").c_str(), 1);
        // The added element keeps the text from being empty, so the first row tests the vendor
        // defaults with a configuration present.
        ASSERT_EQ(Build(std::string(c.elements) + "<InterfaceType type='GEV'/>", nullptr), 0) << c.elements;
        for (const char* vendor : c.accepted)
            EXPECT_TRUE(settings->IsVendorEnabled(vendor)) << c.elements << " / " << vendor;
        for (const char* vendor : c.refused)
            EXPECT_FALSE(settings->IsVendorEnabled(vendor)) << c.elements << " / " << vendor;
        // A null vendor is refused in the rows that switch on "*" too.
        EXPECT_FALSE(settings->IsVendorEnabled(nullptr));
        DropContext();
    }
}

TEST_F(LoadingSettings, MalformedElements)
{
    // The code depends on the element as well as the mistake: a bad active value gives 12 on
    // TlVendor but 23 on InterfaceType. A type or vendor named twice is refused, and so is
    // switching off "*" with no type switched on.
    const struct
    {
        const char* elements;
        int32_t code;
    } cases[] = {
        {"<TlVendor vendor-type='X'/>", 5},
        {"<TlVendor vendor-type='X' active='yes'/>", 12},
        {"<TlVendor active='true'/>", 23},
        {"<TlVendor vendor-type='*' active='true'/><TlVendor vendor-type='*' active='false'/>", 23},
        {"<TlVendor vendor-type='X' active='true'/><TlVendor vendor-type='X' active='false'/>", 23},
        {"<InterfaceType active='true'/>", 23},
        {"<InterfaceType type='Mixed'/>", 23},
        {"<InterfaceType type='USB3'/>", 23},
        {"<InterfaceType type='GEV'/><InterfaceType type='GEV'/>", 23},
        {"<InterfaceType type='GEV' active='maybe'/>", 23},
        {"<InterfaceType type='*' active='false'/>", -16},
        {"<InterfacePollingPeriod>soon</InterfacePollingPeriod>", 23},
        {"<DevicePollingPeriod interface-type='GEV'/>", 5},
        {"<DevicePollingPeriod interface-type='GEV'>x</DevicePollingPeriod>", 12},
        {"<UpdateDeviceListTimeout interface-type='USB'>5</UpdateDeviceListTimeout>", 12},
    };
    for (const auto& c : cases) {
        setenv("GENICAM_GENTL64_PATH", At("a").c_str(), 1);
        // A non-fatal check, so one wrong code does not hide the rows after it.
        EXPECT_EQ(Build(c.elements, nullptr), c.code) << c.elements;
        if (global)
            DropContext();
    }
}

TEST_F(LoadingSettings, TypeSwitches)
{
    // A named type beats "*" in either order, and a missing active counts as on. By default codes
    // 1 to 10 are on; an explicit "*" adds code 0, while 11 and 12 stay off.
    const struct
    {
        const char* elements;
        std::vector<uint32_t> on;
    } cases[] = {
        {"", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"<InterfaceType type='*' active='false'/><InterfaceType type='U3V'/>", {7}},
        {"<InterfaceType type='U3V' active='true'/><InterfaceType type='*' active='false'/>", {7}},
        {"<InterfaceType type='*' active='true'/><InterfaceType type='GEV' active='false'/>",
         {0, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"<InterfaceType type='CL' active='false'/>", {1, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        setenv("GENICAM_GENTL64_PATH", At("a").c_str(), 1);
        ASSERT_EQ(Build(std::string("<TlVendor vendor-type='*' active='true'/>") + c.elements, nullptr), 0)
            << c.elements;
        std::vector<uint32_t> on;
        for (uint32_t code = 0; code <= 12; ++code)
            if (settings->IsTlTypeEnabled(code))
                on.push_back(code);
        EXPECT_EQ(on, c.on) << c.elements;
        DropContext();
    }
}

TEST_F(LoadingSettings, PeriodListsFirstMatchWins)
{
    // Entries are tried in order, and one with another vendor is stepped over: for vendor Y the X
    // entry's 300 is skipped and 400 found. A null vendor does not match an entry that names one.
    const struct
    {
        const char* elements;
        uint32_t type;
        const char* vendor;
        bool found;
        uint32_t value;
    } cases[] = {
        // A "*" for any vendor ends the list: the GEV element is not read.
        {"<DevicePollingPeriod>100</DevicePollingPeriod><DevicePollingPeriod interface-type='GEV'>500</DevicePollingPeriod>",
         1, nullptr, true, 100},
        {"<DevicePollingPeriod interface-type='GEV'>500</DevicePollingPeriod><DevicePollingPeriod>100</DevicePollingPeriod>",
         1, nullptr, true, 500},
        {"<DevicePollingPeriod interface-type='GEV'>500</DevicePollingPeriod><DevicePollingPeriod>100</DevicePollingPeriod>",
         7, nullptr, true, 100},
        {"<DevicePollingPeriod interface-type='*'>100</DevicePollingPeriod><DevicePollingPeriod>bad</DevicePollingPeriod>",
         3, nullptr, true, 100},
        {"<DevicePollingPeriod interface-type='GEV' tl-vendor='KPX'>300</DevicePollingPeriod>", 1, "Norvane", true, 300},
        {"<DevicePollingPeriod interface-type='GEV' tl-vendor='KPX'>300</DevicePollingPeriod>", 1, "KPX", true, 300},
        {"<DevicePollingPeriod interface-type='GEV' tl-vendor='KPX'>300</DevicePollingPeriod>", 1, nullptr, false, 0},
        {"<DevicePollingPeriod interface-type='GEV' tl-vendor='X'>300</DevicePollingPeriod>"
         "<DevicePollingPeriod interface-type='GEV'>400</DevicePollingPeriod>",
         1, "Y", true, 400},
        {"", 1, nullptr, false, 0},
    };
    for (const auto& c : cases) {
        setenv("GENICAM_GENTL64_PATH", At("a").c_str(), 1);
        ASSERT_EQ(Build(c.elements, nullptr), 0) << c.elements;
        // Starting from 0 shows that a failed lookup leaves the output alone, as the rows
        // expecting 0 require.
        uint32_t value = 0;
        EXPECT_EQ(settings->FindPeriod(lrx::TlLoadingSettings::kDevicePolling, c.type, c.vendor, &value), c.found)
            << c.elements;
        EXPECT_EQ(value, c.value) << c.elements;
        // The device periods must not answer for the time-out list, and list number 3 finds
        // nothing.
        EXPECT_FALSE(settings->FindPeriod(lrx::TlLoadingSettings::kUpdateDeviceListTimeout, c.type, c.vendor, &value));
        EXPECT_FALSE(settings->FindPeriod(3, c.type, c.vendor, &value));
        // The row without elements made no context, so there is nothing to drop.
        if (global)
            DropContext();
    }
}

// Every code an entry can hold (1 to 10 and 12) counts towards the "*" cut-off, PCI and Custom too.
TEST_F(LoadingSettings, StarCutOffCountsEveryTypeCode)
{
    std::string elements;
    // Nine different types for one vendor come before the "*" element. Type 9 is among them and
    // gives 50; type 8 is not, and would get 70 if the "*" entry had been kept.
    for (const char* type : {"GEV", "CL", "IIDC", "UVC", "CXP", "CLHS", "U3V", "PCI", "Custom"})
        elements += std::string("<DevicePollingPeriod interface-type='") + type + "' tl-vendor='V'>50</DevicePollingPeriod>";
    elements += "<DevicePollingPeriod tl-vendor='V'>70</DevicePollingPeriod>";
    setenv("GENICAM_GENTL64_PATH", At("a").c_str(), 1);
    ASSERT_EQ(Build(elements, nullptr), 0);
    uint32_t value = 0;
    EXPECT_TRUE(settings->FindPeriod(1, 9, "V", &value));
    EXPECT_EQ(value, 50u);
    EXPECT_FALSE(settings->FindPeriod(1, 8, "V", &value)) << "the ninth distinct type drops the later \"*\"";
}

TEST_F(LoadingSettings, InterfacePollingPeriod)
{
    setenv("GENICAM_GENTL64_PATH", At("a").c_str(), 1);
    ASSERT_EQ(Build("<InterfacePollingPeriod>700</InterfacePollingPeriod>", nullptr), 0);
    uint32_t period = 0;
    EXPECT_TRUE(settings->InterfacePollingPeriod(&period));
    EXPECT_EQ(period, 700u);
}

TEST(InterfaceTypeFromName, ExactNames)
{
    // Names match exactly, with no case folding or trimming, and 0 stands for unknown or null.
    // "Mixed" has a code here although an InterfaceType element refuses it.
    EXPECT_EQ(lrx::InterfaceTypeFromName("GEV"), 1u);
    EXPECT_EQ(lrx::InterfaceTypeFromName("U3V"), 7u);
    EXPECT_EQ(lrx::InterfaceTypeFromName("Mixed"), 11u);
    EXPECT_EQ(lrx::InterfaceTypeFromName("gev"), 0u);
    EXPECT_EQ(lrx::InterfaceTypeFromName("GEV "), 0u);
    EXPECT_EQ(lrx::InterfaceTypeFromName("USB3"), 0u);
    EXPECT_EQ(lrx::InterfaceTypeFromName(nullptr), 0u);
}

} // namespace
