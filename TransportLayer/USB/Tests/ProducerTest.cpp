// LorixUSBTL.cti as a consumer sees it: loaded with dlopen and driven through
// its exported functions only.
#include "KPX/TransportLayer/Base/GenTLFunctions.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The producer's functions, looked up once per process on first use, so that
// a test run in a fresh process meets a producer nobody has called yet.
struct Producer
{
#define KPX_POINTER(name, parameters, arguments) GC_ERROR(*name) parameters = nullptr;
    KPX_GENTL_FUNCTIONS(KPX_POINTER)
#undef KPX_POINTER

    Producer()
    {
        void* const module = ::dlopen(LORIX_USBTL, RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            throw std::runtime_error(::dlerror());
#define KPX_LOOKUP(name, parameters, arguments) \
    name = reinterpret_cast<decltype(name)>(::dlsym(module, #name));
        KPX_GENTL_FUNCTIONS(KPX_LOOKUP)
#undef KPX_LOOKUP
    }
};

const Producer& P()
{
    static const Producer producer;
    return producer;
}

// The calling thread's last error as "code: text".
std::string LastError()
{
    GC_ERROR code = 0;
    char text[512];
    std::size_t size = sizeof text;
    if (P().GCGetLastError(&code, text, &size) != GC_ERR_SUCCESS)
        return "unreadable";
    return std::to_string(code) + ": " + text;
}

// Every argument zero or null.
template <class... Arguments>
GC_ERROR CallWithZeros(GC_ERROR (*function)(Arguments...))
{
    return function(Arguments()...);
}

TEST(ProducerExports, ModuleExportsExactlyTheGenTLFunctions)
{
    const std::string command = std::string(LORIX_NM) + " -D --defined-only '" + LORIX_USBTL + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> found;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream in(line);
        std::string address, type, name;
        if (in >> address >> type >> name)
            found.insert(name);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    std::set<std::string> expected;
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
    void SetUp() override { ::testing::FLAGS_gtest_death_test_style = "threadsafe"; }
};

int EveryCallBeforeInitIsNotInitialized()
{
    int wrong = 0;
#define KPX_CHECK(name, parameters, arguments)                                                  \
    if (std::string(#name).compare(0, 9, "GCInitLib") != 0 && CallWithZeros(P().name) != GC_ERR_NOT_INITIALIZED) { \
        std::cerr << #name << " did not answer -1002\n";                                       \
        ++wrong;                                                                                \
    }
    KPX_GENTL_FUNCTIONS(KPX_CHECK)
#undef KPX_CHECK
    std::size_t count = 5;
    PORT_REGISTER_STACK_ENTRY entry = {};
    if (P().GCReadPortStacked(nullptr, &entry, &count) != GC_ERR_NOT_INITIALIZED || count != 0)
        ++wrong;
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

int RacingFirstInitsMakeOneTransportLayer()
{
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
    EXPECT_EXIT(std::exit(RacingFirstInitsMakeOneTransportLayer()), ::testing::ExitedWithCode(0), "");
}

// The library is open for each test and closed after it.
class ProducerOpen : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(P().GCInitLib(), GC_ERR_SUCCESS); }
    void TearDown() override { EXPECT_EQ(P().GCCloseLib(), GC_ERR_SUCCESS); }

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
        P().TLOpen(nullptr);
        before[i] = LastError();
        ++stored;
        while (!reopened)
            std::this_thread::yield();
        after[i] = LastError();
        GC_ERROR code = 0;
        P().GCGetLastError(&code, nullptr, &sizes[i]);
    };
    std::thread a(body, 0), b(body, 1);
    while (stored < 2)
        std::this_thread::yield();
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

TEST_F(ProducerOpen, SystemAnswersWithNoInterfaces)
{
    const TL_HANDLE system = OpenSystem();
    TL_HANDLE again = nullptr;
    EXPECT_EQ(P().TLOpen(&again), GC_ERR_RESOURCE_IN_USE);
    std::uint32_t count = 7;
    EXPECT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_NOT_AVAILABLE);
    bool8_t changed = 0;
    EXPECT_EQ(P().TLUpdateInterfaceList(system, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(P().TLUpdateInterfaceList(system, &changed, 0), GC_ERR_SUCCESS);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(P().TLGetNumInterfaces(system, &count), GC_ERR_SUCCESS);
    EXPECT_EQ(count, 0u);

    char text[64];
    std::size_t size = sizeof text;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    EXPECT_EQ(P().TLGetInfo(system, TL_INFO_TLTYPE, &type, text, &size), GC_ERR_SUCCESS);
    EXPECT_STREQ(text, "U3V");
    EXPECT_EQ(type, INFO_DATATYPE_STRING);
    size = 0;
    EXPECT_EQ(P().GCGetPortURL(system, nullptr, &size), GC_ERR_SUCCESS);
    EXPECT_EQ(size, 2u);

    EXPECT_EQ(P().TLClose(system), GC_ERR_SUCCESS);
    EXPECT_EQ(P().TLClose(system), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(LastError(), "-1006: System not open. - Error: Invalid Handle (-1006)");
    EXPECT_EQ(P().TLOpen(&again), GC_ERR_SUCCESS);
}

TEST_F(ProducerOpen, HandleMisuseThroughTheExports)
{
    const TL_HANDLE system = OpenSystem();
    EVENT_HANDLE event = nullptr;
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
    EXPECT_EQ(P().GCRegisterEvent(system, EVENT_NEW_BUFFER, &event), GC_ERR_NOT_IMPLEMENTED);
    EXPECT_EQ(LastError(), "-1003: An event with the given ID is not implemented. - Error: Not Implemented (-1003)");
}

TEST_F(ProducerOpen, KillEndsATenSecondWaitPromptly)
{
    const TL_HANDLE system = OpenSystem();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_SUCCESS);
    GC_ERROR result = GC_ERR_SUCCESS;
    std::chrono::steady_clock::time_point returned;
    std::thread waiter([&] {
        char data[600];
        std::size_t size = sizeof data;
        result = P().EventGetData(event, data, &size, 10000);
        returned = std::chrono::steady_clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(P().EventKill(event), GC_ERR_SUCCESS);
    waiter.join();
    EXPECT_EQ(result, GC_ERR_ABORT);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(returned - killed).count(), 100);
}

TEST_F(ProducerOpen, TimedOutWaitIsNotRecorded)
{
    const TL_HANDLE system = OpenSystem();
    EVENT_HANDLE event = nullptr;
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_SUCCESS);
    ASSERT_EQ(P().GCRegisterEvent(system, EVENT_ERROR, &event), GC_ERR_RESOURCE_IN_USE);
    const std::string before = LastError();
    std::size_t size = 0;
    EXPECT_EQ(P().EventGetData(event, nullptr, &size, 30), GC_ERR_TIMEOUT);
    EXPECT_EQ(LastError(), before);
    char data[15];
    size = sizeof data;
    EXPECT_EQ(P().EventGetData(event, data, &size, 0), GC_ERR_TIMEOUT);
    EXPECT_EQ(LastError(), "-1011: Timeout while getting data. - Error: Timeout (-1011)");
}

} // namespace
