// Start-up, shut-down, interface and camera functions through the shared library (ApiProcess.h).
#include "ApiProcess.h"
#include "LorixC.h"
#include "Waiting.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace lrx::test;

// Lists the interfaces of a started library and keeps just their kinds, so that a test can tell
// which producers were loaded: the U3V producer shows up as 3 and the GEV producer as 2. The array
// has room for eight. A list call that fails, which includes one short of room, gives an empty
// vector, so a caller's comparison fails instead of seeing a partial list.
std::vector<uint32_t> InterfaceKinds()
{
    std::vector<uint32_t> kinds;
    LrxInterfaceInfo infos[8];
    uint32_t found = 0;
    if (LrxInterfacesList(infos, 8, &found, sizeof(LrxInterfaceInfo)) == 0)
        for (uint32_t i = 0; i < found; ++i)
            kinds.push_back(infos[i].interfaceKind);
    return kinds;
}

TEST(StartupTest, NoProducerGivesNoTransportLayers)
{
    // The first function prepares the directory and the second runs the scenario in it. Here the
    // first copies no producer file, so start-up finds nothing to load.
    InOwnProcess([](const fs::path&) { return std::string(); },
                 [](const fs::path&) {
                     CHECK(LrxStartup() == LrxErrorNoTransportLayers);
                     // The repeated call shows that a failed start leaves nothing half started: it
                     // looks again and gives the same error, whereas a second start of a running
                     // library answers 0, as CamerasListOpenAndClose checks.
                     CHECK(LrxStartup() == LrxErrorNoTransportLayers);
                     // Shutting down after a failed start has to be harmless, and the library must
                     // still count as not started afterwards.
                     LrxShutdown();
                     uint32_t found = 0;
                     CHECK(LrxCamerasList(nullptr, 0, &found, sizeof(LrxCameraInfo)) == LrxErrorNotStarted);
                     return std::string();
                 });
}

// Two different producers share one file name, one in the working directory and one in the
// directory given as the search path. The interface kinds reveal which of the two was loaded.
TEST(StartupTest, WorkingDirectoryWinsOverTheSearchPath)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::create_directories(root / "p");
            fs::copy_file(Producer("TestProducerU3V"), root / "Same.cti");
            fs::copy_file(Producer("TestProducerGEV"), root / "p/Same.cti");
            return (root / "p").string();
        },
        [](const fs::path&) {
            CHECK(LrxStartup() == 0);
            // Exactly one interface of kind 3 means that the U3V file was taken and that the file
            // of the same name in "p" was not loaded in addition. Had the search path won, the
            // result would be {2}.
            CHECK(InterfaceKinds() == std::vector<uint32_t>{3});
            return std::string();
        });
}

TEST(StartupTest, EmptyEntriesOfTheSearchPathAreSkipped)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::create_directories(root / "a");
            fs::create_directories(root / "b");
            fs::copy_file(Producer("TestProducerGEV"), root / "a/One.cti");
            fs::copy_file(Producer("TestProducerU3V"), root / "b/Two.cti");
            // The doubled colon and the trailing one make two empty entries: for a root of /r the
            // path reads "/r/a::/r/b:". Directory b comes after the first empty entry, so a search
            // that stopped there would miss Two.cti.
            return (root / "a").string() + "::" + (root / "b").string() + ":";
        },
        [](const fs::path&) {
            CHECK(LrxStartup() == 0);
            std::vector<uint32_t> kinds = InterfaceKinds();
            // The order in which the two producers' interfaces are listed is not part of what is
            // tested, so the kinds are sorted before the comparison.
            std::sort(kinds.begin(), kinds.end());
            // The inner parentheses keep the comma between 2 and 3 from splitting the macro's
            // argument.
            CHECK((kinds == std::vector<uint32_t>{2, 3}));
            LrxBool present = 0;
            // The handle value 1 is the supervisor, which is there as soon as the library has
            // started and needs no open call. With one producer of each kind loaded, both presence
            // features must read true.
            CHECK(LrxFeatureBoolGet(reinterpret_cast<LrxHandle>(1), "GeVTLIsPresent", &present) == 0 &&
                  present);
            CHECK(LrxFeatureBoolGet(reinterpret_cast<LrxHandle>(1), "UsbTLIsPresent", &present) == 0 &&
                  present);
            return std::string();
        });
}

// Walks through the life of a camera handle and an interface handle in one process. The order
// matters: the handle closed before the shutdown is used again after the restart, to show that a
// new start does not bring it back.
TEST(StartupTest, CamerasListOpenAndClose)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::copy_file(Producer("TestProducerU3V"), root / "U3V.cti");
            return std::string();
        },
        [](const fs::path&) {
            CHECK(LrxStartup() == 0);
            CHECK(LrxStartup() == 0);
            uint32_t count = 0;
            // A null array with room for 0 asks for the count alone and answers 0 even though
            // cameras exist. The call below that passes a real array with room for 0 answers
            // LrxErrorMoreData instead.
            CHECK(LrxCamerasList(nullptr, 0, &count, sizeof(LrxCameraInfo)) == 0);
            CHECK(count > 0);
            std::vector<LrxCameraInfo> cameras(count);
            uint32_t found = 0;
            CHECK(LrxCamerasList(cameras.data(), count, &found, sizeof(LrxCameraInfo)) == 0 &&
                  found == count);
            if (count > 0) {
                CHECK(LrxCamerasList(cameras.data(), 0, &found, sizeof(LrxCameraInfo)) == LrxErrorMoreData);
            }
            const LrxCameraInfo& camera = cameras[0];
            CHECK(camera.cameraId != nullptr && camera.interfaceId != nullptr &&
                  camera.serialNumber != nullptr);
            // A USB3 Vision camera free for use allows full, read-only and stream access.
            CHECK(camera.allowedAccess == 11);
            LrxCameraInfo queried{};
            CHECK(LrxCameraInfoQuery(camera.cameraId, &queried, sizeof queried) == 0);
            CHECK(std::string(queried.cameraId) == camera.cameraId);
            // The output may be null: the query then just tells whether the camera exists, 0 for a
            // known identifier.
            CHECK(LrxCameraInfoQuery(camera.cameraId, nullptr, sizeof queried) == 0);
            CHECK(LrxCameraInfoQuery("no-such-camera", &queried, sizeof queried) == LrxErrorNotFound);

            LrxHandle handle = nullptr;
            CHECK(LrxCameraOpen("no-such-camera", 1, &handle) == LrxErrorNotFound);
            CHECK(LrxCameraOpen(camera.cameraId, 1, &handle) == 0 && handle != nullptr);
            CHECK(LrxCameraClose(handle) == 0);
            // The test still holds the old handle value, and a second close of it must be refused
            // rather than act on a camera that is no longer open.
            CHECK(LrxCameraClose(handle) == LrxErrorDeviceNotOpen);
            // The allowed access of 11 is 1 + 2 + 8, so the bit for mode 4 is not in it and the
            // open must fail. Modes 1 and 2 are in it, and both opens succeed.
            CHECK(LrxCameraOpen(camera.cameraId, 4, &handle) != 0); // configuration access is GigE only
            CHECK(LrxCameraOpen(camera.cameraId, 2, &handle) == 0);
            CHECK(LrxCameraClose(handle) == 0);

            // The supervisor saw the interface appear.
            char ident[128] = {};
            uint32_t size = sizeof ident;
            CHECK(LrxFeatureStringGet(reinterpret_cast<LrxHandle>(1), "DiscoveryInterfaceIdent", ident, size,
                                      &size) == 0);
            // The supervisor names the interface by the same identifier that the camera list gave,
            // which ties the discovery event to the interface this camera sits on.
            CHECK(std::string(ident) == camera.interfaceId);
            const char* event = nullptr;
            CHECK(LrxFeatureEnumGet(reinterpret_cast<LrxHandle>(1), "DiscoveryInterfaceEvent", &event) == 0);
            CHECK(std::string(event) == "Available");

            LrxInterfaceInfo interfaces[1];
            uint32_t interfaceCount = 0;
            CHECK(LrxInterfacesList(nullptr, 0, &interfaceCount, sizeof(LrxInterfaceInfo)) == 0);
            CHECK(interfaceCount >= 1);
            // There is room for one entry, so the expected answer depends on the count just read:
            // 0 for a single interface, LrxErrorMoreData for several. The first entry is filled in
            // both cases, as the checks below read it either way.
            CHECK(LrxInterfacesList(interfaces, 1, &found, sizeof(LrxInterfaceInfo)) ==
                  (interfaceCount > 1 ? LrxErrorMoreData : 0));
            CHECK(interfaces[0].interfaceKind == 3 && interfaces[0].allowedAccess == 1);
            LrxHandle iface = nullptr, again = nullptr;
            CHECK(LrxInterfaceOpen(interfaces[0].interfaceId, &iface) == 0);
            // Opening an interface that is already open hands out the same handle. The opens are
            // not counted: after two opens a single close ends it, and the second close is an
            // error.
            CHECK(LrxInterfaceOpen(interfaces[0].interfaceId, &again) == 0 && again == iface);
            CHECK(LrxInterfaceClose(iface) == 0);
            CHECK(LrxInterfaceClose(iface) == LrxErrorOther);
            CHECK(LrxInterfaceOpen("no-such-interface", &iface) == LrxErrorNotFound);

            LrxShutdown();
            CHECK(LrxCamerasList(nullptr, 0, &count, sizeof(LrxCameraInfo)) == LrxErrorNotStarted);
            CHECK(LrxFeatureBoolGet(reinterpret_cast<LrxHandle>(1), "UsbTLIsPresent", nullptr) != 0);
            // The library can be started again in the same process after a shutdown. The camera
            // handle from the first run stays unknown to it.
            CHECK(LrxStartup() == 0);
            CHECK(LrxCameraClose(handle) == LrxErrorDeviceNotOpen);
            return std::string();
        });
}

TEST(StartupTest, SupervisorForceIPAndActionCommandOverGigEVision)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::copy_file(Producer("TestProducerGEV"), root / "GEV.cti");
            return std::string();
        },
        [](const fs::path&) {
            CHECK(LrxStartup() == 0);
            const LrxHandle supervisor = reinterpret_cast<LrxHandle>(1);
            const char* entry = nullptr;
            // Nothing has set the selector yet, so this reads its starting value with only the GEV
            // producer loaded.
            CHECK(LrxFeatureEnumGet(supervisor, "TLSchedulerSelector", &entry) == 0);
            CHECK(std::string(entry) == "GeV");
            // Address and mask validation.
            CHECK(LrxFeatureIntSet(supervisor, "GevDeviceForceMACAddress", 0x0000112233445566ll) == 0);
            CHECK(LrxFeatureIntSet(supervisor, "GevDeviceForceIPAddress", 0xFFFFFFFFll) != 0);
            // The refused value above has all 32 bits set, which is the IPv4 broadcast address and
            // cannot belong to one device. This one is an ordinary host address and is accepted.
            CHECK(LrxFeatureIntSet(supervisor, "GevDeviceForceIPAddress", 0xC0A80A05ll) == 0);
            // A subnet mask must be ones followed by zeros. The third byte 0xFD is 11111101, with
            // a zero between ones, so the mask is refused. In the next one 0xFE is 11111110, which
            // gives 23 ones and then 9 zeros.
            CHECK(LrxFeatureIntSet(supervisor, "GevDeviceForceSubnetMask", 0xFFFFFD00ll) != 0);
            CHECK(LrxFeatureIntSet(supervisor, "GevDeviceForceSubnetMask", 0xFFFFFE00ll) == 0);
            int64_t value = 0;
            CHECK(LrxFeatureIntGet(supervisor, "GevDeviceForceSubnetMask", &value) == 0 &&
                  value == 0xFFFFFE00ll);
            // The address written through GevDeviceForceIPAddress is read back through another
            // feature name, so the two names must show one value.
            CHECK(LrxFeatureIntGet(supervisor, "GeVForceIPAddressIP", &value) == 0 && value == 0xC0A80A05ll);
            CHECK(LrxFeatureIntSet(supervisor, "GevDeviceForceGateway", 0xC0A80A01ll) == 0);
            // The command comes after the hardware address, IP address, mask and gateway have been
            // written, because it takes no arguments and works from those features. It answers 0
            // without waiting for completion, as the next check shows.
            CHECK(LrxFeatureCommandRun(supervisor, "GevDeviceForceIP") == 0);
            // The transport layer's command register still holds the request.
            LrxBool done = 1;
            // The flag starts as 1 so that a call which left it unwritten would fail the check
            // instead of passing as "not done".
            CHECK(LrxFeatureCommandIsDone(supervisor, "GevDeviceForceIP", &done) == 0 && !done);
            // Action commands.
            CHECK(LrxFeatureIntSet(supervisor, "ActionGroupMask", 0) != 0);
            // The zero mask above is refused: in GigE Vision a device acts only if the command's
            // group mask and its own share a bit, so zero would reach no device. Keys and a
            // nonzero mask are set before the command runs.
            CHECK(LrxFeatureIntSet(supervisor, "ActionDeviceKey", 0x11) == 0);
            CHECK(LrxFeatureIntSet(supervisor, "ActionGroupKey", 0x22) == 0);
            CHECK(LrxFeatureIntSet(supervisor, "ActionGroupMask", 0x1) == 0);
            CHECK(LrxFeatureCommandRun(supervisor, "ActionCommand") == 0);
            // Discovery for all GigE interfaces.
            CHECK(LrxFeatureCommandRun(supervisor, "GeVDiscoveryAllOnce") == 0);
            CHECK(LrxFeatureEnumGet(supervisor, "GeVDiscoveryStatus", &entry) == 0);
            CHECK(std::string(entry) == "AllOnce");
            return std::string();
        });
}

// A scheduler setting the scheduler would not run with as written (bounds that cross, a stride
// outside its limits) is refused, so that every write that succeeds reads back as written.
TEST(StartupTest, SchedulerSettingsReadBackAsWrittenOrAreRefused)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::copy_file(Producer("TestProducerU3V"), root / "U3V.cti");
            return std::string();
        },
        [](const fs::path&) {
            CHECK(LrxStartup() == 0);
            const LrxHandle supervisor = reinterpret_cast<LrxHandle>(1);
            // The selector decides which transport layer's scheduler the TLScheduler features
            // below refer to, so it is set before any of them is read or written.
            CHECK(LrxFeatureEnumSet(supervisor, "TLSchedulerSelector", "Usb") == 0);
            int64_t minimum = 0, maximum = 0;
            // The steps rely on a maximum below 15: the first must put the minimum just above the
            // current maximum, and the second must be a real change.
            CHECK(LrxFeatureIntGet(supervisor, "TLSchedulerConcurrencyMax", &maximum) == 0 && maximum < 15);
            // The steps build on each other, so their order counts. With a starting maximum of 8,
            // a minimum of 9 is refused, the maximum goes to 15, the minimum to 14, and a maximum
            // of 13 is then refused because it would fall below 14. The last three try the stride
            // below, above and within its limits.
            const struct
            {
                const char* feature;
                int64_t value;
                int32_t code;
            } steps[] = {
                {"TLSchedulerConcurrencyMin", maximum + 1, LrxErrorInvalidValue},
                {"TLSchedulerConcurrencyMax", 15, 0},
                {"TLSchedulerConcurrencyMin", 14, 0},
                {"TLSchedulerConcurrencyMax", 13, LrxErrorInvalidValue},
                {"TLSchedulerStride", 3, LrxErrorInvalidValue},
                {"TLSchedulerStride", 50, LrxErrorInvalidValue},
                {"TLSchedulerStride", 20, 0},
            };
            for (const auto& s : steps) {
                int64_t before = 0, after = 0;
                CHECK(LrxFeatureIntGet(supervisor, s.feature, &before) == 0);
                const LrxErrorType code = LrxFeatureIntSet(supervisor, s.feature, s.value);
                CHECK(LrxFeatureIntGet(supervisor, s.feature, &after) == 0);
                // An accepted write must read back as the new value, and a refused one must leave
                // the value read before it, so a silently adjusted setting fails in both cases.
                // The returned text names the step.
                if (code != s.code || after != (code == 0 ? s.value : before))
                    return std::string(s.feature) + " " + std::to_string(s.value) + " answered " +
                           std::to_string(code) + " and reads " + std::to_string(after);
            }
            CHECK(LrxFeatureIntGet(supervisor, "TLSchedulerConcurrencyMin", &minimum) == 0 && minimum == 14);
            CHECK(LrxFeatureIntGet(supervisor, "TLSchedulerConcurrencyMax", &maximum) == 0 && maximum == 15);
            // Both ends of the range each feature advertises are taken (the minimum first, so that
            // the concurrency bounds never cross on the way).
            CHECK(LrxFeatureIntSet(supervisor, "TLSchedulerConcurrencyMin", 1) == 0);
            // The maximum comes first and the minimum last. Each feature ends on its high value,
            // so the maximum is at its top when the minimum is raised. The other way round, a
            // raised minimum would make the low end of the maximum cross it.
            for (const char* feature :
                 {"TLSchedulerConcurrencyMax", "TLSchedulerStride", "TLSchedulerConcurrencyMin"}) {
                int64_t low = 0, high = 0;
                CHECK(LrxFeatureIntRangeQuery(supervisor, feature, &low, &high) == 0 && low <= high);
                for (const int64_t value : {low, high}) {
                    int64_t after = 0;
                    const LrxErrorType code = LrxFeatureIntSet(supervisor, feature, value);
                    CHECK(LrxFeatureIntGet(supervisor, feature, &after) == 0);
                    if (code != 0 || after != value)
                        return std::string(feature) + " advertises " + std::to_string(low) + ".." +
                               std::to_string(high) + ", but " + std::to_string(value) + " answered " +
                               std::to_string(code) + " and reads " + std::to_string(after);
                }
            }
            return std::string();
        });
}

// A camera's allowed access modes follow its GenTL access status; readable and writable allows
// configuration access too on a GigE Vision interface.
TEST(StartupTest, AllowedAccessFollowsTheAccessStatus)
{
    InOwnProcess(ProducerInDirectory("TestProducerGEVAccessStatuses"), [](const fs::path&) {
        CHECK(LrxStartup() == 0);
        LrxCameraInfo cameras[4];
        uint32_t found = 0;
        // The array has one place more than the three cameras expected, so a surplus camera would
        // show up as a wrong count.
        CHECK(LrxCamerasList(cameras, 4, &found, sizeof(LrxCameraInfo)) == 0 && found == 3);
        const struct
        {
            const char* id;
            uint32_t allowed;
        } expected[] = {{"DEV_TP0001", 15}, {"DEV_TP0002", 2}, {"DEV_TP0003", 4}};
        for (const auto& e : expected) {
            // The 99 stands for "not listed". It equals none of the expected values 15 (1 + 2 + 4
            // + 8), 2 and 4, so a missing camera fails the comparison and shows up in the message.
            uint32_t allowed = 99;
            for (uint32_t i = 0; i < found; ++i)
                if (std::string(cameras[i].cameraId) == e.id)
                    allowed = cameras[i].allowedAccess;
            // The same camera is also asked for by identifier, since the list and the single query
            // must agree on the access.
            LrxCameraInfo queried{};
            CHECK(LrxCameraInfoQuery(e.id, &queried, sizeof queried) == 0);
            if (allowed != e.allowed || queried.allowedAccess != e.allowed)
                return std::string(e.id) + " allows " + std::to_string(allowed) + " listed and " +
                       std::to_string(queried.allowedAccess) + " queried, not " + std::to_string(e.allowed);
        }
        return std::string();
    });
}

// The scheduler statistics have a polling time: a registered callback runs again and again
// without any write.
TEST(StartupTest, PolledFeatureCallbacksRunWithoutWrites)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        CHECK(LrxStartup() == 0);
        const LrxHandle supervisor = reinterpret_cast<LrxHandle>(1);
        LrxFeatureInfo info{};
        CHECK(LrxFeatureInfoQuery(supervisor, "TLSchedulerStatBusy", &info, sizeof info) == 0 &&
              info.pollingTime == 500);
        // The counter is static because the callback is a lambda without captures, as a plain
        // function pointer needs, and atomic because it is raised while this thread polls it.
        static std::atomic<int> polled{0};
        const LrxInvalidationCallback callback = [](const LrxHandle, const char* name, void*) {
            if (std::string(name) == "TLSchedulerStatBusy")
                ++polled;
        };
        CHECK(LrxFeatureInvalidationRegister(supervisor, "TLSchedulerStatBusy", callback, nullptr) == 0);
        // Two runs are awaited because one alone would not show repetition. The loop sleeps 10 ms
        // up to 1000 times, so it gives up after about 10 seconds and otherwise ends soon after
        // the second run.
        for (int i = 0; i < 1000 && polled.load() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (polled.load() < 2)
            return "a polled feature's callback ran " + std::to_string(polled.load()) + " times in 10 s";
        CHECK(LrxFeatureInvalidationUnregister(supervisor, "TLSchedulerStatBusy", callback) == 0);
        return std::string();
    });
}

TEST(StartupTest, CallsDuringShutdownFinishOrAreRefused)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::copy_file(Producer("TestProducerU3V"), root / "U3V.cti");
            return std::string();
        },
        [](const fs::path&) {
            CHECK(LrxStartup() == 0);
            std::atomic<bool> stop{false};
            std::atomic<int> unexpected{0}, succeeded{0};
            std::thread caller([&] {
                // The count limits the loop even if the stop flag is never set. While the shutdown
                // is under way a call may answer LrxErrorInvalidCall, and after it
                // LrxErrorNotStarted; any other error counts as unexpected.
                for (int i = 0; i < 100000 && !stop.load(); ++i) {
                    uint32_t found = 0;
                    const int32_t r = LrxCamerasList(nullptr, 0, &found, sizeof(LrxCameraInfo));
                    if (r == 0)
                        ++succeeded;
                    else if (r != LrxErrorInvalidCall && r != LrxErrorNotStarted)
                        ++unexpected;
                }
            });
            // The shutdown starts only after one call has succeeded, so the caller is known to
            // have been running against a started library.
            while (succeeded.load() == 0)
                std::this_thread::yield();
            LrxShutdown();
            uint32_t found = 0;
            // The answer is stored and checked only after the join. Leaving the function with the
            // thread still joinable would end the process through std::terminate and hide the
            // actual failure.
            const int32_t after = LrxCamerasList(nullptr, 0, &found, sizeof(LrxCameraInfo));
            stop.store(true);
            caller.join();
            CHECK(after == LrxErrorNotStarted);
            CHECK(unexpected.load() == 0);
            return std::string();
        });
}

// A thread waiting for a frame that nothing delivers (the camera acquires nothing, as one waiting
// for its trigger) does not hold the shutdown: the shutdown ends the capture and the wait, which
// answers -19, and then goes on. The wait is limited only so that a shutdown that waited for it
// would fail here instead of hanging.
TEST(StartupTest, ShutdownEndsAFrameWaitInProgress)
{
    InOwnProcess(ProducerInDirectory("TestProducerU3V"), [](const fs::path&) {
        CHECK(LrxStartup() == 0);
        uint32_t count = 0;
        CHECK(LrxCamerasList(nullptr, 0, &count, sizeof(LrxCameraInfo)) == 0 && count > 0);
        std::vector<LrxCameraInfo> cameras(count);
        CHECK(LrxCamerasList(cameras.data(), count, &count, sizeof(LrxCameraInfo)) == 0);
        LrxHandle camera = nullptr;
        CHECK(LrxCameraOpen(cameras[0].cameraId, 1, &camera) == 0);
        std::vector<uint8_t> bytes(64 * 48);
        LrxFrame frame{};
        frame.buffer = bytes.data();
        frame.bufferSize = static_cast<uint32_t>(bytes.size());
        CHECK(LrxFrameAnnounce(camera, &frame, sizeof frame) == 0);
        // The frame is announced before it is queued, and queued before the capture starts.
        // AcquisitionStart is never run, so the frame stays pending and the wait below has nothing
        // to complete it.
        CHECK(LrxCaptureFrameQueue(camera, &frame, nullptr) == 0);
        CHECK(LrxCaptureStart(camera) == 0);
        std::atomic<pid_t> waiting{0};
        // The initial 1 is neither success nor the expected LrxErrorAborted, so a wait that never
        // stored its answer cannot pass.
        std::atomic<int32_t> result{1};
        std::thread waiter([&] {
            waiting = llk::test::ThreadId();
            result = LrxCaptureFrameWait(camera, &frame, 60000);
        });
        // The shutdown must meet a wait that is really in progress. The waiter publishes its
        // thread id just before the call, and this polls until that thread sleeps. The outcome is
        // checked after the join, because the waiter uses this function's locals by reference.
        const bool asleep =
            llk::test::Eventually([&] { return waiting != 0 && llk::test::Sleeping(waiting); });
        LrxShutdown();
        waiter.join();
        CHECK(asleep);
        CHECK(result.load() == LrxErrorAborted);
        // With a limit of 0 the call cannot block. After the shutdown it is refused as not
        // started, while the wait that was interrupted answered that it was aborted.
        CHECK(LrxCaptureFrameWait(camera, &frame, 0) == LrxErrorNotStarted);
        return std::string();
    });
}

// The producer spends a minute in TLUpdateInterfaceList; start-up ends at the library's own
// 30-second bound instead of waiting for it.
TEST(StartupTest, SlowInterfaceListDoesNotHoldStartupPastItsBound)
{
    InOwnProcess(
        [](const fs::path& root) {
            fs::copy_file(Producer("TestProducerSlowInterfaceList"), root / "Slow.cti");
            return std::string();
        },
        [](const fs::path& root) {
            // A steady clock is used so that a change of the system time cannot distort the
            // measured duration.
            const auto begin = std::chrono::steady_clock::now();
            const int32_t started = LrxStartup();
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - begin)
                    .count();
            CHECK(started == 0);
            // The limit of 50 lies between the library's bound of 30 seconds and the producer's
            // 60, leaving some 20 seconds for a slow machine while still failing a start-up that
            // sat out the whole update.
            CHECK(seconds < 50);
            // The producer is still inside its update, and shut-down would wait for it.
            fs::remove_all(root);
            // Ending the process here skips exit handlers and static destructors, which could wait
            // for the producer too. Nothing after this line runs, so the directory has to be
            // removed beforehand.
            _exit(0);
            return std::string();
        });
}

} // namespace
