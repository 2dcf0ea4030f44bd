// LorixUSBTL.cti as a consumer sees it: loaded with dlopen and driven through
// its exported functions only.
#include "ExitOptions.h"
#include "KPX/TransportLayer/Base/GenTLFunctions.h"
#include "KPX/TransportLayer/USB/ModuleRegisterMap.h"
#include "LoadedProducer.h"
#include "TempDirectory.h"
#include "Waiting.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Every argument zero or null.
template <class... Arguments>
GC_ERROR CallWithZeros(GC_ERROR (*function)(Arguments...))
{
    // Value-initialises one argument per parameter type, so handles and pointers become null and
    // numbers become 0. The types are deduced from the function pointer, which lets a single macro
    // body call functions of quite different signatures.
    return function(Arguments()...);
}

// Compares two sets of names, so neither the order of the symbol listing nor that of the function
// list matters, and a missing export fails as surely as an extra one.
TEST(ProducerExports, ModuleExportsExactlyTheGenTLFunctions)
{
    // -D reads the dynamic symbol table and --defined-only drops the symbols the module merely
    // imports, which would otherwise all count as extra exports. The single quotes keep a path
    // with spaces in one shell argument.
    const std::string command = std::string(LORIX_NM) + " -D --defined-only '" + LORIX_USBTL + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> found;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::string address, type, name;
        // A line counts when it has three fields: "0000000000001a40 T GCInitLib" yields GCInitLib.
        // The symbol type is read but not tested, so exported data would show up as an extra name
        // too.
        if (in >> address >> type >> name)
            found.insert(name);
    }
    // The status is that of the listing command, so a failed listing ends the test here instead of
    // being compared as a short set.
    ASSERT_EQ(::pclose(pipe), 0);
    std::set<std::string> expected;
// The list macro applies its argument to one function after another. Only the name is used here,
// and the semicolon belongs to this macro because its uses add none.
#define KPX_NAME(name, parameters, arguments) expected.insert(#name);
    KPX_GENTL_FUNCTIONS(KPX_NAME)
#undef KPX_NAME
    EXPECT_EQ(expected.size(), 58u);
    EXPECT_EQ(found, expected);
}

// Each runs in a process of its own, where the producer is fresh.
class ProducerFirstCalls : public ::testing::Test
{
protected:
    // The threadsafe style starts the test program anew for the child instead of only forking it,
    // so the child doesn't inherit a producer that an earlier test opened. The child runs the test
    // body from its start again until it reaches its own death test, so whatever stands before
    // EXPECT_EXIT runs in both processes.
    void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }
};

// Returns the number of wrong answers, which becomes the exit status of the child. With 58
// functions and two extra checks it stays far below 256, where an exit status would wrap round to
// 0 and look like a pass.
int EveryCallBeforeInitIsNotInitialized()
{
    int wrong = 0;
// GCInitLib has to be left out: calling it would open the library, and the functions after it in
// the list would no longer be in the state under test. The comparison looks at the first nine
// characters of the name.
#define KPX_CHECK(name, parameters, arguments)                                                  \
    if (std::string(#name).compare(0, 9, "GCInitLib") != 0 && CallWithZeros(P().name) != GC_ERR_NOT_INITIALIZED) { \
        std::cerr << #name << " did not answer -1002\n";                                       \
        ++wrong;                                                                                \
    }
    KPX_GENTL_FUNCTIONS(KPX_CHECK)
#undef KPX_CHECK
    std::size_t count = 5;
    PORT_REGISTER_STACK_ENTRY entry = {};
    // The count goes in as 5 so that a reset to 0 can be told from a count left alone. The macro
    // above can't see this, as it passes a null count.
    if (P().GCReadPortStacked(nullptr, &entry, &count) != GC_ERR_NOT_INITIALIZED || count != 0)
        ++wrong;
    // The code goes in as 1 and has to come back as 1: before the init the call refuses without
    // writing to its outputs.
    GC_ERROR code = 1;
    char text[64];
    std::size_t size = sizeof text;
    if (P().GCGetLastError(&code, text, &size) != GC_ERR_NOT_INITIALIZED || code != 1)
        ++wrong;
    return wrong;
}

TEST_F(ProducerFirstCalls, EveryCallBeforeInitIsNotInitialized)
{
    EXPECT_EXIT(std::exit(EveryCallBeforeInitIsNotInitialized()), ::testing::ExitedWithCode(0), "");
}

// Returns 0 when exactly one of two concurrent inits succeeds and the other is told that the
// library is in use. Two successes, two refusals or any other code give 1.
int RacingFirstInitsMakeOneTransportLayer()
{
    // Starting at 1, which is neither of the two accepted answers, keeps a result that was never
    // assigned from passing. Each thread writes its own variable, and the joins put both writes
    // before the comparison.
    GC_ERROR first = 1, second = 1;
    std::thread a([&] { first = P().GCInitLib(); });
    std::thread b([&] { second = P().GCInitLib(); });
    a.join();
    b.join();
    // Two layers would both have opened a library.
    const bool one = (first == GC_ERR_SUCCESS && second == GC_ERR_RESOURCE_IN_USE) ||
                     (second == GC_ERR_SUCCESS && first == GC_ERR_RESOURCE_IN_USE);
    return one ? 0 : 1;
}

TEST_F(ProducerFirstCalls, RacingFirstInitsMakeOneTransportLayer)
{
    // The child ends the process with the producer open, its threads running.
    const ExitOptionsScope options;
    EXPECT_EXIT(std::exit(RacingFirstInitsMakeOneTransportLayer()), ::testing::ExitedWithCode(0), "");
}

// A copy of the producer in the directory, beside a settings file with the
// given elements; returns the copy's path.
std::string CopyWithSettings(const TLUSBTest::TempDirectory& directory, const std::string& elements)
{
    const std::string copy = directory.Path() + "/LorixUSBTL.cti";
    // copy_file throws when the target exists, so a directory can take one copy only.
    std::filesystem::copy_file(LORIX_USBTL, copy);
    // The elements go into the file as they are, so the caller has to pass well-formed XML. The
    // settings file shares the copy's base name and directory.
    directory.Write("LorixUSBTL.xml", "<?xml version=\"1.0\"?>\n<Settings>" + elements + "</Settings>\n");
    return copy;
}

// A copy of the producer beside a settings file that names a relative log
// file which already holds a line: creating the layer opens that log beside
// the copy, keeping the line only when AppendLog asks for it. The old line is
// longer than all the session writes, so an open that overwrites without
// cutting the file leaves its tail behind.
int SettingsNamingALogInstallTheFileLogger(const std::string& appendElement, bool kept)
{
    // The return value tells the stage that failed: 1 no log was written, 2 the copy did not load,
    // 3 the init failed, 4 the old line was lost although it should be kept, 5 part of the old
    // line survived although it should be gone, 6 the new log is too long for the check to mean
    // anything.
    const TLUSBTest::TempDirectory directory;
    const std::string copy = CopyWithSettings(directory, "<LogFileName>tl.log</LogFileName>" + appendElement);
    // The line is 19 + 16384 + 1 = 16404 bytes long, and '~' serves as its marker. If a session
    // wrote 2000 bytes over it without cutting the file, bytes 2000 and up would still hold the
    // marker.
    const std::string earlier = "an earlier session " + std::string(16384, '~') + "\n";
    directory.Write("tl.log", earlier);
    // RTLD_NOW resolves the symbols at load, so an unresolved function fails here and not in the
    // middle of a call. RTLD_LOCAL keeps the copy's names out of the global scope; they are looked
    // up through the handle.
    void* const module = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return 2;
    const auto init = reinterpret_cast<GC_ERROR (*)()>(::dlsym(module, "GCInitLib"));
    const auto close = reinterpret_cast<GC_ERROR (*)()>(::dlsym(module, "GCCloseLib"));
    if (init() != GC_ERR_SUCCESS)
        return 3;
    close();
    std::ifstream log(directory.Path() + "/tl.log");
    if (!log)
        return 1;
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // When appending, the file has to begin with the old line byte for byte, and whatever the
    // session added may follow it.
    if (kept)
        return text.compare(0, earlier.size(), earlier) == 0 ? 0 : 4;
    if (text.find('~') != std::string::npos)
        return 5;
    // Guards the premise of the marker search. A session that wrote 16404 bytes or more would
    // cover every '~' even without cutting the file, and the search above would then prove
    // nothing.
    return text.size() < earlier.size() ? 0 : 6;
}

TEST_F(ProducerFirstCalls, SettingsNamingALogInstallTheFileLogger)
{
    const struct
    {
        const char* appendElement;
        bool kept;
    } kCases[] = {
        {"", false}, {"<AppendLog>false</AppendLog>", false}, {"<AppendLog>true</AppendLog>", true}};
    // Each case needs a process of its own, because the settings matter when the layer is created.
    // The child passes through this loop as well and skips the death tests that are not its own,
    // so the case run by the child is the one the parent is waiting for.
    for (const auto& entry : kCases) {
        SCOPED_TRACE(entry.appendElement);
        EXPECT_EXIT(std::exit(SettingsNamingALogInstallTheFileLogger(entry.appendElement, entry.kept)),
                    ::testing::ExitedWithCode(0), "");
    }
}

// A copy of the producer whose settings name a log in a folder that does not
// exist: the creation of the transport layer fails, every export answers
// -1002 (the stacked calls with their count set to 0) and records nothing;
// once the folder exists the next call creates the layer.
int CreationFailureAnswersNotInitializedUntilRepaired()
{
    // Declared before the producer and therefore destroyed after it, so the directory object
    // outlives the producer that was loaded from it.
    const TLUSBTest::TempDirectory directory;
    const Producer producer(CopyWithSettings(directory, "<LogFileName>missing/tl.log</LogFileName>").c_str());
    int wrong = 0;
    // The second round shows that a failed creation leaves nothing behind that changes the next
    // answer, neither a half-made layer nor a stored error.
    for (int round = 0; round < 2; ++round) {
// GCInitLib is not left out this time: while the folder is missing it has to fail like the rest.
#define KPX_CHECK(name, parameters, arguments)                                                  \
    if (CallWithZeros(producer.name) != GC_ERR_NOT_INITIALIZED) {                               \
        std::cerr << #name << " did not answer -1002\n";                                        \
        ++wrong;                                                                                \
    }
        KPX_GENTL_FUNCTIONS(KPX_CHECK)
#undef KPX_CHECK
        PORT_REGISTER_STACK_ENTRY entry = {};
        // The address of the entry stands in for a port handle. It is not null and not a real
        // handle, so the answer -1002 shows that the missing layer is noticed before the handle is
        // judged.
        for (const bool write : {false, true}) {
            std::size_t count = 5;
            const GC_ERROR code = write ? producer.GCWritePortStacked(&entry, &entry, &count)
                                        : producer.GCReadPortStacked(&entry, &entry, &count);
            if (code != GC_ERR_NOT_INITIALIZED || count != 0) {
                std::cerr << (write ? "GCWritePortStacked " : "GCReadPortStacked ") << code << " " << count << "\n";
                ++wrong;
            }
        }
        GC_ERROR code = 1;
        char text[64];
        std::size_t size = sizeof text;
        // The untouched code and size show that the failures of this round were not recorded for a
        // later GCGetLastError.
        if (producer.GCGetLastError(&code, text, &size) != GC_ERR_NOT_INITIALIZED || code != 1 || size != sizeof text)
            ++wrong;
    }
    // The producer must not have made the folder itself, otherwise the success further down would
    // say nothing about the repair.
    if (std::filesystem::exists(directory.Path() + "/missing"))
        return 100;
    std::filesystem::create_directory(directory.Path() + "/missing");
    // This is the first call after the repair. It has to try the creation again, not repeat the
    // earlier failure, and the log checked next shows that the settings still apply to the retry.
    if (producer.GCInitLib() != GC_ERR_SUCCESS)
        return 101;
    if (!std::filesystem::exists(directory.Path() + "/missing/tl.log"))
        return 102;
    producer.GCCloseLib();
    return wrong;
}

TEST_F(ProducerFirstCalls, CreationFailureAnswersNotInitializedUntilRepaired)
{
    EXPECT_EXIT(std::exit(CreationFailureAnswersNotInitializedUntilRepaired()), ::testing::ExitedWithCode(0), "");
}

// The interface of a copy that logs, on a machine without cameras: its
// port's names; IFGetInfo with a command it does not serve (what libLorixC
// asks of every USB interface) fails with -1001, stored and logged; and the
// state after an update that found no camera. Prints what differs.
int InterfaceWithoutCameras()
{
    const TLUSBTest::TempDirectory directory;
    const Producer producer(CopyWithSettings(directory, "<LogFileName>tl.log</LogFileName>").c_str());
    if (producer.GCInitLib() != GC_ERR_SUCCESS)
        return 100;
    TL_HANDLE system = nullptr;
    IF_HANDLE interface = nullptr;
    // The interface is opened by its ID without a TLUpdateInterfaceList before it; opening does
    // not depend on the list.
    if (producer.TLOpen(&system) != GC_ERR_SUCCESS ||
        producer.TLOpenInterface(system, "LorixUSBInterface_0x0", &interface) != GC_ERR_SUCCESS)
        return 101;
    int wrong = 0;
    // Compares codes, texts and raw bytes alike as strings, and counts a difference instead of
    // stopping, so one run prints them all. It makes no producer call itself, so the last error of
    // the call under test is still there for the next line to read.
    auto expect = [&](const std::string& what, const std::string& got, const std::string& expected) {
        if (got != expected) {
            std::cerr << what << ": \"" << got << "\" instead of \"" << expected << "\"\n";
            ++wrong;
        }
    };

    const struct
    {
        PORT_INFO_CMD command;
        const char* value;
    } kPortInfo[] = {{PORT_INFO_VENDOR, "Norvane"},
                     {PORT_INFO_MODEL, "USBTL"},
                     {PORT_INFO_VERSION, "1.4.3"},
                     {PORT_INFO_PORTNAME, "InterfacePort"}};
    for (const auto& c : kPortInfo) {
        char text[256] = {};
        std::size_t size = sizeof text;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        const GC_ERROR code = producer.GCGetPortInfo(interface, c.command, &type, text, &size);
        // When the call fails, the last error takes the place of the value, so the printed
        // difference names the reason.
        expect("PORT_INFO " + std::to_string(c.command), code == GC_ERR_SUCCESS ? text : LastError(producer),
               c.value);
        expect("PORT_INFO type " + std::to_string(c.command), std::to_string(type),
               std::to_string(INFO_DATATYPE_STRING));
    }

    char buffer[256] = {};
    std::size_t size = sizeof buffer;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    expect("IFGetInfo 1000",
           std::to_string(producer.IFGetInfo(interface, INTERFACE_INFO_CMD(1000), &type, buffer, &size)),
           std::to_string(GC_ERR_ERROR));
    // Reads what the call just above stored, so no other producer call may come between the two.
    expect("IFGetInfo 1000 stored", LastError(producer),
           "-1001: Could not get interface info (1000). - Error: Error (-1001)");

    // The count starts at 7 so that the 0 expected after the update has to have been written by
    // the producer.
    std::uint32_t count = 7;
    expect("IFGetNumDevices before", std::to_string(producer.IFGetNumDevices(interface, &count)),
           std::to_string(GC_ERR_NOT_AVAILABLE));
    bool8_t changed = 1;
    if (producer.IFUpdateDeviceList(interface, &changed, 0) != GC_ERR_SUCCESS)
        return 102;
    // The call stands in a statement of its own because the operands of + have no fixed order of
    // evaluation: within one expression the count could be read before the call had set it. "0 0"
    // then means success with zero devices.
    const GC_ERROR counted = producer.IFGetNumDevices(interface, &count);
    expect("IFGetNumDevices after", std::to_string(counted) + " " + std::to_string(count), "0 0");
    char id[64];
    size = sizeof id;
    // The list exists now but is empty, so index 0 is already past its end. The answer is
    // therefore a wrong index and no longer "not available".
    expect("IFGetDeviceID", std::to_string(producer.IFGetDeviceID(interface, 0, id, &size)),
           std::to_string(GC_ERR_INVALID_INDEX));

    // The interface port after the update: the count reads 0; the selector
    // and the device information are not available; the inquiry register
    // has never had a device.
    using KPX::TransportLayer::USB::kInterfaceRegisterMap;
    const std::string refused = "-1009: Register not accessible. - Error: Invalid Parameter (-1009)";
    // Built from a length, since a string made from a literal would end at the first zero byte and
    // be empty. The register is compared as its four raw bytes.
    const std::string zero(4, '\0');
    const std::map<std::string, std::string> kRegisters = {
        {"DeviceCount", zero},
        {"DeviceSelectorReg", refused},
        {"DeviceID", refused},
        {"DeviceDisplayName", refused},
        {"DeviceVendorName", refused},
        {"DeviceModelName", refused},
        {"DeviceAccessStatusReg", refused},
        {"DeviceDriverPath", refused},
        {"DeviceLocation", refused},
        {"InquiryReg", "-1001: Register not initialized. - Error: Error (-1001)"},
    };
    // Walks the producer's own register map, so addresses and lengths come from there, and skips
    // the nodes that have no entry in the table above.
    for (std::size_t i = 0; i < kInterfaceRegisterMap.count; ++i) {
        const auto& slot = kInterfaceRegisterMap.slots[i];
        const auto found = kRegisters.find(slot.node);
        if (found == kRegisters.end())
            continue;
        std::string bytes(slot.length, '\0');
        size = bytes.size();
        const GC_ERROR code = producer.GCReadPort(interface, slot.address, &bytes[0], &size);
        // A failed read is compared by its error text, a text register up to its first zero byte,
        // and a number by all its bytes. DeviceCount thus stays a string of four zero bytes; cut
        // like a text it would be empty and never match.
        expect(slot.node, code != GC_ERR_SUCCESS ? LastError(producer) : slot.text ? bytes.c_str() : bytes,
               found->second);
    }
    // Closes from the inside out, interface before system before library, and reads the log only
    // after that.
    producer.IFClose(interface);
    producer.TLClose(system);
    producer.GCCloseLib();

    std::ifstream log(directory.Path() + "/tl.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // Both lines come from the one IFGetInfo call above. The second is also the text of the stored
    // error, while the first shows up in the log alone. Searching for a substring leaves room for
    // whatever the logger puts around the message.
    for (const char* line : {"Unsupported info (1000) requested.", "Could not get interface info (1000)."})
        expect(std::string("log holds ") + line, std::to_string(text.find(line) != std::string::npos), "1");
    return wrong;
}

TEST_F(ProducerFirstCalls, InterfaceWithoutCameras)
{
    EXPECT_EXIT(std::exit(InterfaceWithoutCameras()), ::testing::ExitedWithCode(0), "");
}

// A copy of the producer beside the given settings: with TolerateTypeNullptr
// false (its default) every information call answers a null data-type
// pointer with -1009 before it looks at its handle, the text as the last
// error; with true the calls that have a module answer. Prints each call that
// answers otherwise and returns their number.
int NullTypeAnswers(const std::string& settings, bool tolerated)
{
    const TLUSBTest::TempDirectory directory;
    const Producer producer(CopyWithSettings(directory, settings).c_str());
    if (producer.GCInitLib() != GC_ERR_SUCCESS)
        return 100;
    TL_HANDLE system = nullptr;
    if (producer.TLOpen(&system) != GC_ERR_SUCCESS)
        return 101;
    char buffer[256];
    std::size_t size = sizeof buffer;
    // hasModule marks the calls that can succeed here. The other four get a null handle on
    // purpose: if the handle were looked at first, they would answer with a handle error instead
    // of the data-type one.
    const struct
    {
        const char* call;
        bool hasModule;
        std::function<GC_ERROR()> run;
    } kCalls[] = {
        {"GCGetInfo", true, [&] { return producer.GCGetInfo(TL_INFO_ID, nullptr, buffer, &size); }},
        {"TLGetInfo", true, [&] { return producer.TLGetInfo(system, TL_INFO_ID, nullptr, buffer, &size); }},
        {"TLGetInterfaceInfo", true,
         [&] {
             return producer.TLGetInterfaceInfo(system, "LorixUSBInterface_0x0", INTERFACE_INFO_ID, nullptr, buffer,
                                                &size);
         }},
        {"GCGetPortInfo", true, [&] { return producer.GCGetPortInfo(system, PORT_INFO_ID, nullptr, buffer, &size); }},
        {"IFGetInfo", false, [&] { return producer.IFGetInfo(nullptr, INTERFACE_INFO_ID, nullptr, buffer, &size); }},
        {"DevGetInfo", false, [&] { return producer.DevGetInfo(nullptr, DEVICE_INFO_ID, nullptr, buffer, &size); }},
        {"DSGetInfo", false, [&] { return producer.DSGetInfo(nullptr, STREAM_INFO_ID, nullptr, buffer, &size); }},
        {"EventGetInfo", false,
         [&] { return producer.EventGetInfo(nullptr, EVENT_EVENT_TYPE, nullptr, buffer, &size); }},
    };
    // TLGetInterfaceInfo needs the list.
    producer.TLUpdateInterfaceList(system, nullptr, 0);
    int wrong = 0;
    for (const auto& entry : kCalls) {
        // Once the null type is tolerated, these calls get as far as their null handle, and their
        // answer would say nothing about the setting.
        if (tolerated && !entry.hasModule)
            continue;
        // The lambdas share one size by reference, and a call may change it, so it has to hold the
        // full buffer length again before each run.
        size = sizeof buffer;
        const GC_ERROR code = entry.run();
        const std::string error = LastError(producer);
        // Other refusals use -1009 as well, for instance a missing transport layer handle, so the
        // text has to match along with the code.
        const bool right = tolerated ? code == GC_ERR_SUCCESS
                                     : code == GC_ERR_INVALID_PARAMETER &&
                                           error == "-1009: No datatype passed. - Error: Invalid Parameter (-1009)";
        if (!right) {
            std::cerr << entry.call << ": " << code << ", " << error << "\n";
            ++wrong;
        }
    }
    // A type pointer given is served either way.
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size = sizeof buffer;
    if (producer.GCGetInfo(TL_INFO_ID, &type, buffer, &size) != GC_ERR_SUCCESS || type != INFO_DATATYPE_STRING)
        ++wrong;
    producer.TLClose(system);
    producer.GCCloseLib();
    return wrong;
}

TEST_F(ProducerFirstCalls, SettingsDecideWhetherANullTypeIsRefused)
{
    const struct
    {
        const char* settings;
        bool tolerated;
    } kCases[] = {
        {"", false},
        {"<TolerateTypeNullptr>false</TolerateTypeNullptr>", false},
        {"<TolerateTypeNullptr>true</TolerateTypeNullptr>", true},
    };
    for (const auto& entry : kCases) {
        SCOPED_TRACE(entry.settings);
        EXPECT_EXIT(std::exit(NullTypeAnswers(entry.settings, entry.tolerated)), ::testing::ExitedWithCode(0), "");
    }
}

// The library is open for each test and closed after it.
class ProducerOpen : public ::testing::Test
{
protected:
    // A failed assertion here skips the test body, but TearDown still runs, so its close may then
    // report a second failure.
    void SetUp() override { ASSERT_EQ(P().GCInitLib(), GC_ERR_SUCCESS); }
    // Several tests leave their system, and some an event, open. The close has to succeed all the
    // same, and the next test has to be able to open the library again.
    void TearDown() override { EXPECT_EQ(P().GCCloseLib(), GC_ERR_SUCCESS); }

    // Uses EXPECT because the ASSERT macros need a function that returns void; a failed open
    // therefore shows up as a failure and a handle the test goes on with. It works once per test
    // unless the system is closed in between, as a second open is refused.
    TL_HANDLE OpenSystem()
    {
        TL_HANDLE system = nullptr;
        EXPECT_EQ(P().TLOpen(&system), GC_ERR_SUCCESS);
        return system;
    }
};

TEST_F(ProducerOpen, InitTwiceIsRefusedWithItsText)
{
    EXPECT_EQ(P().GCInitLib(), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(LastError(), "-1004: Library already open. - Error: Resource In Use (-1004)");
}

TEST_F(ProducerOpen, ReinitClearsTheLastErrorOfEveryThread)
{
    std::string before[2], after[2];
    std::size_t sizes[2] = {0, 0};
    // Each thread stores an error, waits for the re-init, then reads again.
    std::atomic<int> stored{0};
    std::atomic<bool> reopened{false};
    auto body = [&](int i) {
        // The null output pointer is the cheapest way to make this thread store an error of its
        // own.
        P().TLOpen(nullptr);
        before[i] = LastError();
        // Counted only after the error was read back, so the library can't be closed while a
        // thread is still filling its first half.
        ++stored;
        while (!reopened)
            std::this_thread::yield();
        after[i] = LastError();
        GC_ERROR code = 0;
        // A null text asks for the length alone: "No error occurred." has 18 characters and the
        // terminator makes it 19.
        P().GCGetLastError(&code, nullptr, &sizes[i]);
    };
    std::thread a(body, 0), b(body, 1);
    while (stored < 2)
        std::this_thread::yield();
    // These have to stay EXPECT: an ASSERT would leave the function with both threads still
    // joinable, which ends the program, and with nobody left to set the flag they wait for. The
    // re-init comes from a third thread, so the records have to be cleared across threads.
    EXPECT_EQ(P().GCCloseLib(), GC_ERR_SUCCESS);
    EXPECT_EQ(P().GCInitLib(), GC_ERR_SUCCESS);
    reopened = true;
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(before[i], "-1009: No transport layer handle passed. - Error: Invalid Parameter (-1009)");
        EXPECT_EQ(after[i], "0: No error occurred.");
        EXPECT_EQ(sizes[i], 19u);
    }
}

TEST_F(ProducerOpen, SystemListsItsInterfaceAfterTheUpdate)
{
    const TL_HANDLE system = OpenSystem();
    TL_HANDLE again = nullptr;
    EXPECT_EQ(P().TLOpen(&again), GC_ERR_RESOURCE_IN_USE);
    std::uint32_t count = 7;
    EXPECT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_NOT_AVAILABLE);
    // The flag goes into each update with the opposite of the value it should come out with: 0
    // before the first, which finds the interface, and 1 before the second, which finds nothing
    // new. A flag left unwritten would fail both times.
    bool8_t changed = 0;
    EXPECT_EQ(P().TLUpdateInterfaceList(system, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(P().TLUpdateInterfaceList(system, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);

    char text[64];
    std::size_t size = sizeof text;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(P().TLGetInfo(system, TL_INFO_TLTYPE, &type, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "U3V");
    EXPECT_EQ(type, INFO_DATATYPE_STRING);

    EXPECT_EQ(P().TLClose(system), GC_ERR_SUCCESS);
    // The handle is dead after the first close, so the second is refused. The reopening below then
    // shows that the close gave the one open system back.
    EXPECT_EQ(P().TLClose(system), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "-1006: System not open. - Error: Invalid Handle (-1006)");
    EXPECT_EQ(P().TLOpen(&again), GC_ERR_SUCCESS);
}

TEST_F(ProducerOpen, HandleMisuseThroughTheExports)
{
    const TL_HANDLE system = OpenSystem();
    EVENT_HANDLE event = nullptr;
    // A live handle of the wrong kind for most of the calls that follow. A null handle is answered
    // with invalid handle, while a live one of another kind mostly gets not implemented;
    // GCGetPortInfo is the exception and calls the event an invalid handle.
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_SUCCESS);
    char byte;
    std::size_t size = 1;
    INFO_DATATYPE type;
    EXPECT_EQ(P().GCReadPort(nullptr, 0, &byte, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(P().TLClose(event), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(P().GCReadPort(event, 0, &byte, &size), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(P().GCGetPortInfo(event, PORT_INFO_ID, &type, nullptr, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(P().GCRegisterEvent(event, EVENT_ERROR, &event), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(P().IFClose(system), GC_ERR_NOT_IMPLEMENTED);
    // Here the handle is right and the event type is not: the system accepts EVENT_ERROR but has
    // no new-buffer event.
    EXPECT_EQ(P().GCRegisterEvent(system, EVENT_NEW_BUFFER, &event), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(LastError(), "-1003: An event with the given ID is not implemented. - Error: Not Implemented (-1003)");
}

TEST_F(ProducerOpen, KillEndsATenSecondWaitPromptly)
{
    const TL_HANDLE system = OpenSystem();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_SUCCESS);
    // The waiter writes both variables without a lock; they may be read only after the join.
    GC_ERROR result = GC_ERR_SUCCESS;
    std::chrono::steady_clock::time_point returned;
    std::thread waiter([&] {
        char data[600];
        std::size_t size = sizeof data;
        result = P().EventGetData(event, data, &size, 10000);
        returned = std::chrono::steady_clock::now();
    });
    // Gives the waiter time to get into its wait, so that the kill meets a call in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Taken before the kill so that the kill itself is part of the measured time. A wait that ran
    // to its own end would return about 9950 ms after this point, well beyond the limit of 5000.
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(P().EventKill(event), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result, GC_ERR_ABORT);
    // Long before the wait's own end: the kill ended it (a loaded machine may be slow to run the waiter).
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - killed).count(), 5000);
}

// Callers in EventGetData without a time-out on one event, each on a thread of its own: what each
// answered, and which ended first.
class Waiters
{
public:
    explicit Waiters(EVENT_HANDLE event) : m_event(event) {}
    // Joins without killing. A caller still in its endless wait would block here for good, so
    // EndAll has to come first.
    ~Waiters()
    {
        for (std::thread& thread : m_threads)
            thread.join();
    }
    // The threads hold a pointer to this object, so it must stay where it is; deleting the copy
    // operations rules out moves as well.
    Waiters(const Waiters&) = delete;
    Waiters& operator=(const Waiters&) = delete;

    // The caller enters EventGetData once `go` is set (at once without one).
    void Start(int which, const std::atomic<bool>* go = nullptr)
    {
        m_threads.emplace_back([this, which, go] {
            // Stored before the wait for `go`, so the id is already known while the caller is held
            // back. `which` indexes arrays of two and has to be 0 or 1.
            m_ids[which] = llk::test::ThreadId();
            // Spins instead of blocking, so the caller enters EventGetData right after the flag is
            // set, without the delay of being woken.
            while (go && !*go)
                std::this_thread::yield();
            char data[600];
            std::size_t size = sizeof data;
            const GC_ERROR result = P().EventGetData(m_event, data, &size, GENTL_INFINITE);
            // Locked only once the call has returned. Held during the wait, the lock would keep
            // the test from asking for results and the other caller from recording its own.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results[which] = result;
            m_order.push_back(which);
            m_ended.notify_all();
        });
    }
    bool AsleepInWait(int which) const { return llk::test::AsleepInWait(m_ids[which]); }
    // Whether `count` callers have ended within 30 s.
    bool Ended(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // At least `count`, not exactly: a second caller may end before this thread gets to look.
        // On a time-out the result is the condition as it stands then.
        return m_ended.wait_for(lock, std::chrono::seconds(30), [&] { return m_order.size() >= count; });
    }
    int EndedFirst()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // With no caller ended the answer is -1, which is no index; ask Ended first.
        return m_order.empty() ? -1 : m_order.front();
    }
    GC_ERROR Result(int which)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_results[which];
    }
    // Kills until every caller has ended (30 s at most): none is left in its wait at the join.
    void EndAll()
    {
        // 3000 rounds of 10 ms make the 30 s. The kill is repeated because one kill ends one call.
        // When all callers have already ended no kill is sent, so none is left on the event for a
        // later call.
        for (int i = 0; i < 3000; ++i) {
            {
                // The inner block gives the lock back before the kill, so the caller it ends can
                // record its result.
                std::unique_lock<std::mutex> lock(m_mutex);
                if (m_order.size() == m_threads.size() ||
                    m_ended.wait_for(lock, std::chrono::milliseconds(10), [&] { return m_order.size() == m_threads.size(); }))
                    return;
            }
            P().EventKill(m_event);
        }
    }

private:
    const EVENT_HANDLE m_event;
    std::vector<std::thread> m_threads;
    // Atomic because the callers write these and the test thread reads them without the mutex.
    std::atomic<pid_t> m_ids[2] = {{0}, {0}};
    // Guards m_results and m_order. m_threads needs no lock, as only the thread that owns the
    // object touches it.
    std::mutex m_mutex;
    std::condition_variable m_ended;
    // An unfinished caller reads as success, so it can't be mistaken for one that was aborted.
    GC_ERROR m_results[2] = {GC_ERR_SUCCESS, GC_ERR_SUCCESS};
    std::vector<int> m_order;
};

// A kill ends the call that waits when it comes: a second caller that enters EventGetData right
// after it does not take it, and waits on until a kill of its own.
TEST_F(ProducerOpen, AKillEndsTheWaitingCallNotALaterOne)
{
    // Which caller gets the kill is a race between the one waking up and the one arriving, and a
    // single round could come out right by chance.
    constexpr int kRounds = 100;
    const TL_HANDLE system = OpenSystem();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_SUCCESS);
    for (int round = 0; round < kRounds; ++round) {
        // Declared before the Waiters, so it is destroyed after their threads were joined; the
        // second thread reads it through a pointer.
        std::atomic<bool> go{false};
        Waiters waiters(event);
        waiters.Start(0);
        waiters.Start(1, &go);
        ASSERT_TRUE(waiters.AsleepInWait(0)) << "round " << round << ": the first caller did not wait";
        ASSERT_EQ(P().EventKill(event), GC_ERR_SUCCESS);
        // Set after the kill has returned, so the second caller arrives while the first may still
        // be on its way out of its wait.
        go = true;
        const bool oneEnded = waiters.Ended(1);
        // This is -1 when nobody ended, and 1 - first would then be 2, outside the arrays. The
        // test of oneEnded in the next condition has to stay in front of that index.
        const int first = waiters.EndedFirst();
        // The other one waits now, and its own kill ends it.
        const bool otherWaits = oneEnded && waiters.AsleepInWait(1 - first);
        if (otherWaits)
            P().EventKill(event);
        const bool bothEnded = otherWaits && waiters.Ended(2);
        // Runs before the assertions, with the findings kept in variables: a failed ASSERT leaves
        // the function, and the destructor would then wait for a caller nobody ends any more.
        waiters.EndAll();
        ASSERT_TRUE(oneEnded) << "round " << round << ": the kill ended no call";
        ASSERT_EQ(first, 0) << "round " << round << ": the later caller took the kill, the waiting one waited on";
        ASSERT_TRUE(otherWaits) << "round " << round << ": the later caller did not wait";
        ASSERT_TRUE(bothEnded) << "round " << round << ": the second kill was lost";
        ASSERT_EQ(waiters.Result(0), GC_ERR_ABORT) << "round " << round;
        ASSERT_EQ(waiters.Result(1), GC_ERR_ABORT) << "round " << round;
    }
    // No kill is left over for a later call.
    std::size_t size = 0;
    // With a time-out of 0 the call doesn't wait. A kill still pending would be expected to show
    // as an abort instead of the time-out.
    EXPECT_EQ(P().EventGetData(event, nullptr, &size, 0), GC_ERR_TIMEOUT);
}

TEST_F(ProducerOpen, TimedOutWaitIsNotRecorded)
{
    const TL_HANDLE system = OpenSystem();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_SUCCESS);
    // Puts a known error in place for the comparison below. The refused call must also leave the
    // first event usable, as the waits that follow go through the same variable.
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_RESOURCE_IN_USE);
    const std::string before = LastError();
    std::size_t size = 0;
    // Both waits return the same code and differ in buffer and time-out. What tells them apart is
    // the last error: the first has to leave it alone, the second replaces it with its own text.
    EXPECT_EQ(P().EventGetData(event, nullptr, &size, 30), GC_ERR_TIMEOUT);
    EXPECT_EQ(LastError(), before);
    char data[15];
    size = sizeof data;
    EXPECT_EQ(P().EventGetData(event, data, &size, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(LastError(), "-1011: Timeout while getting data. - Error: Timeout (-1011)");
}

// A text answer of GCGetInfo (no system) or TLGetInfo (with one).
GC_ERROR TLText(TL_HANDLE system, TL_INFO_CMD command, std::string* text, INFO_DATATYPE* type)
{
    char buffer[1100] = {};
    std::size_t size = sizeof buffer;
    // The text is cut by the returned size, not at a zero byte, so it keeps the terminator of a
    // string and all four bytes of a number: "U3V" comes back as four characters.
    const GC_ERROR code = system == nullptr ? P().GCGetInfo(command, type, buffer, &size)
                                            : P().TLGetInfo(system, command, type, buffer, &size);
    *text = std::string(buffer, size);
    return code;
}

std::string FileName(const std::string& path)
{
    // Without a slash the search gives npos, and npos + 1 wraps to 0, so the whole path is
    // returned. "/opt/a.cti" gives "a.cti".
    return path.substr(path.find_last_of('/') + 1);
}

TEST_F(ProducerOpen, LibraryAndSystemGiveTheSameTLInfo)
{
    const std::string path = LORIX_USBTL;
    // Adds the terminator that TLText keeps in its result. The helper below turns a number into
    // its bytes in memory order, so both kinds of answer compare as plain strings.
    auto text = [](const std::string& value) { return value + '\0'; };
    auto bytes = [](std::uint32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    const struct
    {
        TL_INFO_CMD command;
        INFO_DATATYPE type;
        std::string value;
    } kCases[] = {
        {TL_INFO_ID, INFO_DATATYPE_STRING, text(path)},
        {TL_INFO_VENDOR, INFO_DATATYPE_STRING, text("Norvane")},
        {TL_INFO_MODEL, INFO_DATATYPE_STRING, text("USBTL")},
        {TL_INFO_VERSION, INFO_DATATYPE_STRING, text("1.4.3")},
        {TL_INFO_TLTYPE, INFO_DATATYPE_STRING, text("U3V")},
        {TL_INFO_NAME, INFO_DATATYPE_STRING, text(FileName(path))},
        {TL_INFO_PATHNAME, INFO_DATATYPE_STRING, text(path)},
        {TL_INFO_DISPLAYNAME, INFO_DATATYPE_STRING, text("KPX USB Transport Layer")},
        {TL_INFO_CHAR_ENCODING, INFO_DATATYPE_INT32, bytes(1)},
        {TL_INFO_GENTL_VER_MAJOR, INFO_DATATYPE_UINT32, bytes(1)},
        {TL_INFO_GENTL_VER_MINOR, INFO_DATATYPE_UINT32, bytes(5)},
    };
    // The library answers before any TLOpen.
    for (TL_HANDLE system : {TL_HANDLE(nullptr), OpenSystem()}) {
        // One table serves both passes: with a null system TLText asks the library, with the open
        // one it asks the system, and the answers have to be identical.
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.command);
            std::string value;
            INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
            ASSERT_EQ(TLText(system, c.command, &value, &type), GC_ERR_SUCCESS);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(value, c.value);
        }
        std::string value;
        INFO_DATATYPE type;
        // Stands for a command that is not served. The refusal has to be the same from the library
        // and from the system, down to its text.
        EXPECT_EQ(TLText(system, TL_INFO_CMD(11), &value, &type), GC_ERR_NOT_IMPLEMENTED);
        EXPECT_EQ(LastError(), "-1003: Unsupported info requested. - Error: Not Implemented (-1003)");
    }
}

TEST_F(ProducerOpen, InterfaceListNeedsAnUpdate)
{
    const TL_HANDLE system = OpenSystem();
    std::uint32_t count = 7;
    EXPECT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_NOT_AVAILABLE);
    EXPECT_EQ(LastError(), "-1014: Invalid without interface list update. - Error: Not Available (-1014)");
    char id[64];
    std::size_t size = sizeof id;
    EXPECT_EQ(P().TLGetInterfaceID(system, 0, id, &size), GC_ERR_NOT_AVAILABLE);
    // Opening needs no update; a second open while open is refused.
    IF_HANDLE interface = nullptr;
    ASSERT_EQ(P().TLOpenInterface(system, "LorixUSBInterface_0x0", &interface), GC_ERR_SUCCESS) << LastError();
    IF_HANDLE again = nullptr;
    EXPECT_EQ(P().TLOpenInterface(system, "LorixUSBInterface_0x0", &again), GC_ERR_RESOURCE_IN_USE);
    EXPECT_EQ(LastError(), "-1004: Interface already open. - Error: Resource In Use (-1004)");
    EXPECT_EQ(P().TLOpenInterface(system, "Other", &again), GC_ERR_INVALID_ID);
    EXPECT_EQ(P().IFClose(interface), GC_ERR_SUCCESS);

    ASSERT_EQ(P().TLUpdateInterfaceList(system, nullptr, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 1u);
    // Set again because the refused call above got the same variable and may have changed it.
    size = sizeof id;
    EXPECT_EQ(P().TLGetInterfaceID(system, 0, id, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(id, "LorixUSBInterface_0x0");

    // The list-changed event exists but the System never fills it.
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_TYPE(1000), &event), GC_ERR_SUCCESS);
    char data[4];
    size = sizeof data;
    EXPECT_EQ(P().EventGetData(event, data, &size, 10), GC_ERR_TIMEOUT);
}

// Every TLPort register, read with its full length before and after the
// interface-list update made through InterfaceUpdateListReg.
TEST_F(ProducerOpen, SystemPortRegistersBeforeAndAfterTheListUpdate)
{
    using KPX::TransportLayer::USB::kSystemRegisterMap;
    const std::string path = LORIX_USBTL;
    // A number as its four little-endian bytes.
    auto n = [](std::int32_t value) { return std::string(reinterpret_cast<const char*>(&value), 4); };
    // A marker in the table, not a value of a register: it makes readAll expect an error for that
    // node.
    const std::string refused = "refused";
    // The first of each pair is the value before the list update, the second the one after it.
    const std::map<std::string, std::pair<std::string, std::string>> kExpected = {
        {"TLVendorName", {"Norvane", "Norvane"}},
        {"TLModelName", {"USBTL", "USBTL"}},
        {"TLID", {path, path}},
        {"TLDisplayName", {"KPX USB Transport Layer", "KPX USB Transport Layer"}},
        {"TLVersion", {"1.4.3", "1.4.3"}},
        {"TLPath", {path, path}},
        {"GenTLVersionMajor", {n(1), n(1)}},
        {"GenTLVersionMinor", {n(5), n(5)}},
        {"InterfaceCount", {refused, n(1)}},
        {"InterfaceSelectorReg", {refused, n(0)}},
        {"InterfaceUpdateListReg", {n(0), n(0)}},
        {"InterfaceID", {refused, "LorixUSBInterface_0x0"}},
        {"InterfaceDisplayName", {refused, "KPX USB Interface"}},
        {"InterfaceListUpdatedReg", {n(0), n(1)}},
    };
    // With equal counts and the lookup by at(), which throws for an unknown node, a register added
    // to the map can't go untested, nor can an entry outlive its register.
    ASSERT_EQ(kSystemRegisterMap.count, kExpected.size());
    const TL_HANDLE system = OpenSystem();
    auto readAll = [&](bool updated) {
        for (std::size_t i = 0; i < kSystemRegisterMap.count; ++i) {
            const auto& slot = kSystemRegisterMap.slots[i];
            SCOPED_TRACE(std::string(slot.node) + (updated ? " after" : " before"));
            std::string bytes(slot.length, '\0');
            std::size_t size = bytes.size();
            const GC_ERROR code = P().GCReadPort(system, slot.address, &bytes[0], &size);
            const std::string& expected = updated ? kExpected.at(slot.node).second : kExpected.at(slot.node).first;
            if (expected == refused) {
                // The core's answer to a read of an unreadable register.
                EXPECT_EQ(code, GC_ERR_INVALID_PARAMETER);
                EXPECT_EQ(LastError(), "-1009: Register not accessible. - Error: Invalid Parameter (-1009)");
                continue;
            }
            ASSERT_EQ(code, GC_ERR_SUCCESS) << LastError();
            // A read reports the full register length even for a short text. The bytes after the
            // terminator are dropped in the comparison below; a number is compared whole.
            ASSERT_EQ(size, slot.length);
            EXPECT_EQ(slot.text ? std::string(bytes.c_str()) : bytes, expected);
        }
    };
    std::int32_t value = 0;
    std::size_t size = 4;
    const std::uint64_t updateList = 0x010B0000;
    // Writing 0 changes nothing.
    ASSERT_EQ(P().GCWritePort(system, updateList, &value, &size), GC_ERR_SUCCESS);
    // An ASSERT inside the lambda leaves the lambda alone. This wrapper carries the failure over,
    // so the test does not go on to the write.
    ASSERT_NO_FATAL_FAILURE(readAll(false));
    // Writing 1 triggers the update. The register itself reads 0 before and after, as the table
    // says; the effect shows in InterfaceListUpdatedReg, which goes from 0 to 1, and in the
    // registers that stop being refused.
    value = 1;
    ASSERT_EQ(P().GCWritePort(system, updateList, &value, &size), GC_ERR_SUCCESS);
    ASSERT_NO_FATAL_FAILURE(readAll(true));
    bool8_t changed = 1;
    // The update through the register already took in the new interface, so the function finds
    // nothing changed and has to turn the 1 into 0.
    EXPECT_EQ(P().TLUpdateInterfaceList(system, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);
}

TEST_F(ProducerOpen, SystemPortServesItsDescriptionAndNames)
{
    const TL_HANDLE system = OpenSystem();
    std::size_t size = 0;
    // The null buffer asks for the size, which includes the terminator; the resize after the
    // second call cuts that off again.
    ASSERT_EQ(P().GCGetPortURL(system, nullptr, &size), GC_ERR_SUCCESS);
    std::string url(size, '\0');
    ASSERT_EQ(P().GCGetPortURL(system, &url[0], &size), GC_ERR_SUCCESS);
    url.resize(size - 1);
    const std::string prefix = "local:Lorix_System_1_0_0.xml;10000;";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0) << url;
    const std::size_t query = url.find("?SchemaVersion=1.0.1");
    ASSERT_NE(query, std::string::npos);
    // The length stands between the last semicolon and the query and is hexadecimal: "1A2B" would
    // be 6699 bytes. The address before it is hexadecimal too, which is why 10000 in the prefix is
    // read as 0x10000 below.
    const std::size_t length = std::stoul(url.substr(prefix.size(), query - prefix.size()), nullptr, 16);
    std::string xml(length, '\0');
    size = length;
    // Follows the URL as a consumer would, reading the description from the port's own address
    // space with exactly the length the URL promises.
    ASSERT_EQ(P().GCReadPort(system, 0x10000, &xml[0], &size), GC_ERR_SUCCESS);
    EXPECT_NE(xml.find("<RegisterDescription"), std::string::npos);
    EXPECT_NE(xml.find("InterfaceUpdateListReg"), std::string::npos);

    const struct
    {
        PORT_INFO_CMD command;
        std::string value;
    } kCases[] = {
        {PORT_INFO_ID, LORIX_USBTL}, {PORT_INFO_VENDOR, "Norvane"}, {PORT_INFO_MODEL, "USBTL"},
        {PORT_INFO_TLTYPE, "U3V"},   {PORT_INFO_MODULE, "TLSystem"}, {PORT_INFO_VERSION, "1.4.3"},
        {PORT_INFO_PORTNAME, "TLPort"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.command);
        // Not cleared beforehand, so the comparison relies on the producer writing the terminator.
        char text[1100];
        size = sizeof text;
        INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
        ASSERT_EQ(P().GCGetPortInfo(system, c.command, &type, text, &size), GC_ERR_SUCCESS);
        EXPECT_EQ(type, INFO_DATATYPE_STRING);
        EXPECT_EQ(std::string(text), c.value);
    }
}

} // namespace
