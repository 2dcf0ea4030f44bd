// The class-based API over libLorixC.so, started in a directory of its own that
// holds the test producer, as an application starts it.
#include "ClassApiSimulator/Eventually.h"
#include "ClassApiSimulator/ReadText.h"
#include "LorixC.h"
#include "LorixCPP/LorixCPP.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace KPX::LrxAPI;
using KPX::LrxAPI::Simulator::Eventually;
using KPX::LrxAPI::Simulator::ReadText;

// Googletest runs SetUp once before the first test and TearDown after the last, so the tests share
// one started API. A test that shuts it down has to start it again before it ends.
class StartedApi : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char pattern[] = "/tmp/lorixcpp-api-XXXXXX";
        // mkdtemp writes the chosen name into pattern itself and returns that same array, so the
        // path is copied into m_Directory before pattern goes out of scope.
        const char* made = mkdtemp(pattern);
        ASSERT_NE(made, nullptr);
        m_Directory = made;
        // The producer has to lie in the directory, and the directory has to be the current one,
        // before Startup below looks for producers.
        std::filesystem::copy_file(std::string(TP_DIR) + "/TestProducerU3V.cti",
                                   m_Directory / "Producer.cti");
        m_Previous = std::filesystem::current_path();
        std::filesystem::current_path(m_Directory);
        // A producer path inherited from the machine's environment could add cameras of its own,
        // and the listing test expects exactly three.
        unsetenv("GENICAM_GENTL64_PATH");
        ASSERT_EQ(LorixSystem::GetInstance().Startup(), LrxErrorSuccess);
    }
    void TearDown() override
    {
        EXPECT_EQ(LorixSystem::GetInstance().Shutdown(), LrxErrorSuccess);
        // The process leaves the directory before it is deleted, and only after Shutdown has ended
        // the use of the producer in it.
        std::filesystem::current_path(m_Previous);
        std::filesystem::remove_all(m_Directory);
    }

private:
    std::filesystem::path m_Directory;
    std::filesystem::path m_Previous;
};

// The initialiser registers the environment before main runs the tests. Googletest takes ownership
// of the object and deletes it, so nothing here may.
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new StartedApi);

// Asks twice: with a null array the call only reports how many cameras there are, and the second
// call fills an array of that size.
std::vector<CameraPtr> Cameras()
{
    unsigned int count = 0;
    EXPECT_EQ(LorixSystem::GetInstance().GetCameras(nullptr, count), LrxErrorSuccess);
    std::vector<CameraPtr> cameras(count);
    EXPECT_EQ(LorixSystem::GetInstance().GetCameras(cameras.data(), count), LrxErrorSuccess);
    // The second call may set count anew; trimming to it leaves no empty pointers at the end if
    // fewer cameras were given than announced.
    cameras.resize(count);
    return cameras;
}

// Each test gets the first test camera freshly opened with full access. Closing it after every
// test lets the next one open it again.
class OverLorixC : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(LorixSystem::GetInstance().OpenCameraByID("DEV_TP0001", LrxAccessModeFull, m_Camera),
                  LrxErrorSuccess);
    }
    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp failed, and m_Camera may then be empty.
        if (m_Camera)
            m_Camera->Close();
    }
    FeaturePtr Feature(const char* name)
    {
        FeaturePtr feature;
        // A failed lookup is recorded with the feature's name but does not end the test, as an
        // EXPECT may be used in a function that returns a value.
        EXPECT_EQ(m_Camera->GetFeatureByName(name, feature), LrxErrorSuccess) << name;
        return feature;
    }
    CameraPtr m_Camera;
};

TEST(OverLorixCListing, ListsTheProducersCamerasWithTheirTexts)
{
    std::vector<CameraPtr> cameras = Cameras();
    // Fatal on a wrong count, because the elements are indexed further down.
    ASSERT_EQ(cameras.size(), 3u);
    std::vector<std::string> ids, serials;
    for (const CameraPtr& camera : cameras) {
        ids.push_back(ReadText([&](char* b, unsigned int& s) { return camera->GetID(b, s); }));
        serials.push_back(ReadText([&](char* b, unsigned int& s) { return camera->GetSerialNumber(b, s); }));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"DEV_TP0001", "DEV_TP0002", "DEV_TP0003"}));
    EXPECT_EQ(serials, (std::vector<std::string>{"TP0001", "TP0002", "TP0003"}));
    LrxInterfaceType kind = 0;
    ASSERT_EQ(cameras[0]->GetInterfaceType(kind), LrxErrorSuccess);
    EXPECT_EQ(kind, static_cast<LrxInterfaceType>(LrxInterfaceUsb));
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return cameras[0]->GetInterfaceID(b, s); }),
              "TestInterface0");
    // A new listing must give the same object, not just an equal camera: SystemImpl::Refresh
    // carries the known pointer of an ID over into the new list.
    EXPECT_EQ(Cameras()[1], cameras[1]);
}

// A second start-up while started changes nothing and succeeds, also when both start at once:
// each of two threads let go together must hear success, round after round of start and stop.
TEST(OverLorixCListing, StartingUpFromTwoThreadsAtOnceSucceedsForBoth)
{
    LorixSystem& api = LorixSystem::GetInstance();
    // The environment left the API started; the rounds need it stopped, and the last line of the
    // test starts it again for the tests that follow.
    ASSERT_EQ(api.Shutdown(), LrxErrorSuccess);
    for (int round = 0; round < 60 && !HasFailure(); ++round) {
        std::atomic<int> ready{0};
        // Each thread writes only its own element, and both are read after the joins, so no lock
        // is needed.
        LrxErrorType answers[2] = {LrxErrorSuccess, LrxErrorSuccess};
        std::vector<std::thread> threads;
        for (LrxErrorType& answer : answers) {
            threads.emplace_back([&] {
                // Both threads count themselves in and spin until the count is 2, so that the two
                // Startup calls overlap. The later one then waits in BeginLifeStep, finds the API
                // started and succeeds.
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                answer = api.Startup();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(answers[0], LrxErrorSuccess) << "round " << round;
        EXPECT_EQ(answers[1], LrxErrorSuccess) << "round " << round;
        // One Shutdown undoes both start-ups: the API keeps a started flag, not a count.
        EXPECT_EQ(api.Shutdown(), LrxErrorSuccess);
    }
    ASSERT_EQ(api.Startup(), LrxErrorSuccess);
}

// A frame callback of libLorixC.so (of a camera the application captures from itself) that starts
// or shuts down the API while another thread's Shutdown waits in libLorixC.so for that very
// callback is refused at once. The scenario runs in a child process, which reports a hang as its
// failure.
struct tCallbackCalls
{
    std::mutex lock; // protects: everything below
    std::condition_variable changed;
    bool entered = false;
    bool answered = false;
    // Both answers begin as success, which the final check does not accept, so an answer that was
    // never stored cannot pass for a refusal.
    LrxErrorType startup = LrxErrorSuccess;
    LrxErrorType shutdown = LrxErrorSuccess;
};
// The callback receives only the handle and the frame, so it finds the shared state through this
// pointer, which is set before the capture starts.
tCallbackCalls* g_CallbackCalls = nullptr;

constexpr auto kStepLimit = std::chrono::seconds(10);

// Runs on a thread of libLorixC.so. It reports that it was entered, holds on until the library's
// stop is under way, then makes both calls and stores their answers.
void CallTheApiDuringItsShutdown(const LrxHandle, LrxFrame*)
{
    tCallbackCalls& calls = *g_CallbackCalls;
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        if (calls.entered)
            return;
        calls.entered = true;
    }
    calls.changed.notify_all();
    // libLorixC.so answers LrxErrorInvalidCall from the moment its stop is under way: that stop
    // waits for this callback.
    const auto limit = std::chrono::steady_clock::now() + kStepLimit;
    uint32_t found = 0;
    // Without this wait, Startup could find the API still started and succeed, and Shutdown could
    // claim the stop itself. A null array of length 0 asks for the count alone.
    while (LrxCamerasList(nullptr, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorInvalidCall &&
           std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Both calls are made without calls.lock: if one of them hung while holding it, the waiting
    // thread could not take the lock back to report its timeout.
    const LrxErrorType startup = LorixSystem::GetInstance().Startup();
    const LrxErrorType shutdown = LorixSystem::GetInstance().Shutdown();
    {
        std::lock_guard<std::mutex> guard(calls.lock);
        calls.startup = startup;
        calls.shutdown = shutdown;
        calls.answered = true;
    }
    calls.changed.notify_all();
}

// The child's status: 0, or the step that failed.
int StartAndShutDownInAFrameCallbackDuringAShutdown()
{
    tCallbackCalls calls;
    g_CallbackCalls = &calls;
    // A camera the API does not hold, captured through libLorixC.so.
    LrxHandle camera = nullptr;
    int64_t payload = 0;
    LrxFrame frame{};
    if (LrxCameraOpen("DEV_TP0002", LrxAccessModeFull, &camera) != LrxErrorSuccess ||
        LrxFeatureIntGet(camera, "PayloadSize", &payload) != LrxErrorSuccess || payload <= 0)
        return 2;
    // The size comes from the camera's own PayloadSize, checked above to be positive before it is
    // narrowed to 32 bits.
    frame.bufferSize = static_cast<uint32_t>(payload);
    // The chain stops at the first failure and fixes the order: the frame is announced and queued
    // before the camera is told to send, so that the first image has a buffer to go to.
    if (LrxFrameAnnounce(camera, &frame, sizeof frame) != LrxErrorSuccess || LrxCaptureStart(camera) != LrxErrorSuccess ||
        LrxCaptureFrameQueue(camera, &frame, CallTheApiDuringItsShutdown) != LrxErrorSuccess ||
        LrxFeatureCommandRun(camera, "AcquisitionStart") != LrxErrorSuccess)
        return 3;
    std::unique_lock<std::mutex> waiting(calls.lock);
    // The predicate is tested before sleeping, so a callback that was entered earlier is not
    // missed.
    if (!calls.changed.wait_for(waiting, kStepLimit, [&] { return calls.entered; }))
        return 4;
    // Starts as an error, so that only a Shutdown that really returned success can lead to status
    // 0.
    std::atomic<LrxErrorType> stopped{LrxErrorOther};
    std::thread stopping([&] { stopped = LorixSystem::GetInstance().Shutdown(); });
    if (!calls.changed.wait_for(waiting, kStepLimit, [&] { return calls.answered; })) {
        std::fprintf(stderr, "Startup or Shutdown in a frame callback of libLorixC.so did not return while the "
                             "API's Shutdown waited for that callback\n");
        std::fflush(stderr);
        // Returning instead would destroy a std::thread that is still joinable, which terminates
        // the process, and would take calls away from under the callback.
        _exit(5); // the threads stay blocked
    }
    waiting.unlock();
    stopping.join();
    std::fprintf(stderr, "in the callback: Startup %d, Shutdown %d; the stop: %d\n", int(calls.startup),
                 int(calls.shutdown), int(stopped.load()));
    if (calls.startup != LrxErrorInvalidCall || calls.shutdown != LrxErrorInvalidCall)
        return 6;
    return stopped.load() == LrxErrorSuccess ? 0 : 7;
}

TEST(OverLorixCLife, StartupAndShutdownInAFrameCallbackWhileTheApiShutsDownAreRefused)
{
    // The threadsafe style runs the test program anew for the child, so the child starts an API
    // with threads of its own. A plain fork would copy the started state without its threads,
    // which InheritedByForkedChild reports.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(StartAndShutDownInAFrameCallbackDuringAShutdown()), ::testing::ExitedWithCode(0), "");
}

TEST_F(OverLorixC, ReadsAndWritesTypedFeatures)
{
    unsigned int count = 0;
    ASSERT_EQ(m_Camera->GetFeatures(nullptr, count), LrxErrorSuccess);
    EXPECT_GT(count, 10u);

    FeaturePtr width = Feature("Width");
    long long minimum = 0, maximum = 0, increment = 0, value = 0;
    ASSERT_EQ(width->GetRange(minimum, maximum), LrxErrorSuccess);
    ASSERT_EQ(width->GetIncrement(increment), LrxErrorSuccess);
    EXPECT_EQ(std::vector<long long>({minimum, maximum, increment}), std::vector<long long>({8, 4096, 8}));
    // 128 keeps to the range and step just read: it lies between 8 and 4096, and 8 + 15 * 8 = 128.
    ASSERT_EQ(width->SetValue(128), LrxErrorSuccess);
    ASSERT_EQ(width->GetValue(value), LrxErrorSuccess);
    EXPECT_EQ(value, 128);
    bool writable = false;
    ASSERT_EQ(width->IsWritable(writable), LrxErrorSuccess);
    EXPECT_TRUE(writable);

    FeaturePtr vendor = Feature("DeviceVendorName");
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return vendor->GetValue(b, s); }), "LorixTest");
    // writable still holds true from Width, so false here shows that the call really wrote its
    // answer.
    ASSERT_EQ(vendor->IsWritable(writable), LrxErrorSuccess);
    EXPECT_FALSE(writable);

    FeaturePtr exposure = Feature("ExposureTime");
    double real = 0;
    ASSERT_EQ(exposure->SetValue(1234.5), LrxErrorSuccess);
    ASSERT_EQ(exposure->GetValue(real), LrxErrorSuccess);
    EXPECT_DOUBLE_EQ(real, 1234.5);

    FeaturePtr format = Feature("PixelFormat");
    unsigned int entries = 0;
    ASSERT_EQ(format->GetValues(nullptr, entries), LrxErrorSuccess);
    std::vector<const char*> names(entries);
    ASSERT_EQ(format->GetValues(names.data(), entries), LrxErrorSuccess);
    ASSERT_EQ(entries, 3u);
    EXPECT_STREQ(names[1], "BayerRG8");
    std::vector<EnumEntry> described(entries);
    ASSERT_EQ(format->GetEntries(described.data(), entries), LrxErrorSuccess);
    // Names and entries come in the same order, so index 1 is BayerRG8 in both.
    ASSERT_EQ(described[1].GetValue(value), LrxErrorSuccess);
    EXPECT_EQ(value, 0x01080009);
    ASSERT_EQ(format->SetValue("Mono16"), LrxErrorSuccess);
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return format->GetValue(b, s); }), "Mono16");
    bool available = false;
    // Asked while Mono16 is set: availability concerns what could be chosen, not the current
    // value.
    ASSERT_EQ(format->IsValueAvailable("Mono8", available), LrxErrorSuccess);
    EXPECT_TRUE(available);

    EXPECT_EQ(Feature("AcquisitionStart")->RunCommand(), LrxErrorSuccess);
    FeaturePtr missing;
    EXPECT_NE(m_Camera->GetFeatureByName("NoSuchFeature", missing), LrxErrorSuccess);
    EXPECT_FALSE(missing);
}

// Raw values are the path a camera's file access takes: the bytes the camera holds come back
// unchanged, in both read forms, and a write reaches the camera.
TEST_F(OverLorixC, RawFeatureValuesTravelUnchanged)
{
    FeaturePtr buffer = Feature("FileAccessBuffer");
    ASSERT_TRUE(buffer);
    LrxFeatureDataType type = 0;
    ASSERT_EQ(buffer->GetDataType(type), LrxErrorSuccess);
    EXPECT_EQ(type, static_cast<LrxFeatureDataType>(LrxFeatureDataRaw));

    // What the test producer's camera starts with.
    UcharVector initial(32);
    for (size_t i = 0; i < initial.size(); ++i)
        initial[i] = static_cast<unsigned char>(0x40 + i);
    unsigned int size = 0, filled = 99;
    ASSERT_EQ(buffer->GetValue(static_cast<unsigned char*>(nullptr), size, filled), LrxErrorSuccess);
    ASSERT_EQ(size, 32u);
    // Four bytes more than the size passed on, filled with 0xEE, which the expected data (0x40 to
    // 0x5F) does not contain; a write past the 32 bytes would show in them.
    UcharVector read(size + 4, 0xEE);
    ASSERT_EQ(buffer->GetValue(read.data(), size, filled), LrxErrorSuccess);
    EXPECT_EQ(filled, 32u);
    EXPECT_EQ(UcharVector(read.begin(), read.begin() + 32), initial);
    EXPECT_EQ(UcharVector(read.begin() + 32, read.end()), UcharVector(4, 0xEE));
    // A short buffer gets what fits.
    unsigned int shortSize = 5;
    UcharVector part(shortSize);
    // Too small a buffer is an error that still delivers data: the first five bytes, 0x40 to 0x44,
    // with filled set to 5.
    EXPECT_EQ(buffer->GetValue(part.data(), shortSize, filled), LrxErrorMoreData);
    EXPECT_EQ(filled, 5u);
    EXPECT_EQ(part, UcharVector(initial.begin(), initial.begin() + 5));

    UcharVector written(32);
    // Begins 0xA5, 0xA2, 0xAB, unlike the initial 0x40, 0x41, 0x42, so a read that returned the
    // old content would be noticed.
    for (size_t i = 0; i < written.size(); ++i)
        written[i] = static_cast<unsigned char>(0xA5 ^ (i * 7));
    ASSERT_EQ(buffer->SetValue(written), LrxErrorSuccess);
    UcharVector whole;
    ASSERT_EQ(buffer->GetValue(whole), LrxErrorSuccess);
    EXPECT_EQ(whole, written);
}

// Collects the names of the features it hears of. The calls come from another thread than the
// test's, hence the mutex around the list, and Names returns a copy that can be read without it.
class Recorder : public IFeatureObserver
{
public:
    void FeatureChanged(const FeaturePtr& feature) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Names.push_back(ReadText([&](char* b, unsigned int& s) { return feature->GetName(b, s); }));
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Names.size();
    }
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Names;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Names;
};

TEST_F(OverLorixC, FeatureObserversHearWritesUntilUnregistered)
{
    FeaturePtr height = Feature("Height");
    // The raw pointer is for reading the record only; observer owns the object and keeps it alive
    // to the end of the test.
    auto* recorder = new Recorder;
    IFeatureObserverPtr observer(recorder);
    ASSERT_EQ(height->RegisterObserver(observer), LrxErrorSuccess);
    ASSERT_EQ(height->SetValue(64), LrxErrorSuccess);
    ASSERT_TRUE(Eventually([&] { return recorder->Count() >= 1; }));
    EXPECT_EQ(recorder->Names().front(), "Height");
    ASSERT_EQ(height->UnregisterObserver(observer), LrxErrorSuccess);
    // Taken only after the unregistration, which must leave no call queued or running, so the
    // count is final.
    const size_t heard = recorder->Count();
    ASSERT_EQ(height->SetValue(32), LrxErrorSuccess);
    // That nothing arrives cannot be waited for; the pause gives a wrongly delivered call time to
    // show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder->Count(), heard);
}

TEST_F(OverLorixC, AClosedCameraKeepsItsFeaturesDescriptions)
{
    FeaturePtr width = Feature("Width");
    ASSERT_EQ(m_Camera->Close(), LrxErrorSuccess);
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return width->GetName(b, s); }), "Width");
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return width->GetCategory(b, s); }),
              "/ImageFormatControl");
    long long value = 0;
    // The descriptions outlive the close, but the value has to come from the open camera.
    EXPECT_EQ(width->GetValue(value), LrxErrorDeviceNotOpen);
    // Opened again, the camera has new feature objects that work.
    ASSERT_EQ(m_Camera->Open(LrxAccessModeFull), LrxErrorSuccess);
    // width still holds the old object, so its address cannot have been reused and the comparison
    // does tell a new object from the old.
    EXPECT_NE(Feature("Width"), width);
    EXPECT_EQ(Feature("Width")->GetValue(value), LrxErrorSuccess);
}

} // namespace
