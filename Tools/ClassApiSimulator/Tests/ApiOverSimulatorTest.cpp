// The class-based API's own behaviour, over the simulated system: the two-call
// pattern, object identity and counts, values, observers and their threads.
#include "ApiTestSupport.h"
#include "ExitOptions.h"
#include "Waiting.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <unistd.h>

namespace KPX {
namespace LrxAPI {
namespace Simulator {
namespace {

using namespace std::chrono_literals;

// Asks for the count with a null array first, then fills an array of that size, and compares
// pointers to show that a second listing gives the same objects.
TEST_F(ApiOverSimulator, CamerasComeInTwoCallsAndKeepTheirObjects)
{
    unsigned int count = 0;
    ASSERT_EQ(Api().GetCameras(nullptr, count), LrxErrorSuccess);
    ASSERT_EQ(count, 2u);
    std::vector<CameraPtr> cameras(count);
    ASSERT_EQ(Api().GetCameras(cameras.data(), count), LrxErrorSuccess);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(IdOf(cameras[0]), "SIM-1");
    EXPECT_EQ(IdOf(cameras[1]), "SIM-2");
    // Still held when the references are counted below: cameras[0], again[0] and one inside the
    // API make three.
    std::vector<CameraPtr> again(2);
    ASSERT_EQ(Api().GetCameras(again.data(), count), LrxErrorSuccess);
    EXPECT_EQ(again[0], cameras[0]);
    // The caller's copies and the system's own.
    EXPECT_EQ(cameras[0].use_count(), 3);

    // A camera that goes between the two calls: the second call reports fewer.
    m_System->Unplug("SIM-1");
    std::vector<CameraPtr> fewer(2);
    // On entry count is the room in the array, on return the number of cameras filled in: 2 goes
    // in and 1 comes out.
    count = 2;
    ASSERT_EQ(Api().GetCameras(fewer.data(), count), LrxErrorSuccess);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(IdOf(fewer[0]), "SIM-2");
}

TEST_F(ApiOverSimulator, TextsComeInTwoCallsAndATooSmallBufferIsTruncated)
{
    CameraPtr camera;
    ASSERT_EQ(Api().GetCameraByID("SIM-2", camera), LrxErrorSuccess);
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return camera->GetName(b, s); }), "Simulated SIM-2");
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return camera->GetSerialNumber(b, s); }), "SN-SIM-2");
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return camera->GetInterfaceID(b, s); }),
              "SimulatedInterface");
    LrxInterfaceType kind = 0;
    ASSERT_EQ(camera->GetInterfaceType(kind), LrxErrorSuccess);
    EXPECT_EQ(kind, static_cast<LrxInterfaceType>(LrxInterfaceEthernet));

    unsigned int size = 0;
    // The length leaves out the terminating zero: SIM-2 has five characters.
    ASSERT_EQ(camera->GetID(nullptr, size), LrxErrorSuccess);
    EXPECT_EQ(size, 5u);
    // One byte more than the size passed below. The size counts characters without the terminating
    // zero, so with size 3 the text fills the first three bytes and the zero replaces the last x;
    // a buffer of exactly size bytes would be too short.
    char small[4] = {'x', 'x', 'x', 'x'};
    size = 3;
    EXPECT_EQ(camera->GetID(small, size), LrxErrorMoreData);
    EXPECT_STREQ(small, "SIM");
    EXPECT_EQ(size, 3u);
}

TEST_F(ApiOverSimulator, OpeningFindsFeaturesByNameAsTheSameObjects)
{
    CameraPtr missing;
    EXPECT_EQ(Api().OpenCameraByID("NOPE", LrxAccessModeFull, missing), LrxErrorNotFound);
    // The failed call must leave the pointer empty, so a caller can test either the code or the
    // pointer.
    EXPECT_FALSE(missing);
    CameraPtr camera = OpenFirst();
    ASSERT_TRUE(camera);
    EXPECT_TRUE(m_First->IsOpen());
    // Opening is not counted: a second Open on an open camera is refused rather than nested.
    EXPECT_EQ(camera->Open(LrxAccessModeFull), LrxErrorInvalidCall);

    unsigned int count = 0;
    ASSERT_EQ(camera->GetFeatures(nullptr, count), LrxErrorSuccess);
    // The eight are the features used by the tests here: Width, ExposureTime, ReverseX,
    // DeviceUserID, AcquisitionStart, LUTData, GainSelector and Gain. A feature added to the test
    // camera changes this number.
    ASSERT_EQ(count, 8u);
    std::vector<FeaturePtr> features(count);
    ASSERT_EQ(camera->GetFeatures(features.data(), count), LrxErrorSuccess);
    EXPECT_EQ(NameOf(features[0]), "Width");
    FeaturePtr width = Feature(camera, "Width");
    // Compares pointers: looking a feature up by name gives the object that the list holds, so
    // observers and comparisons work with either.
    EXPECT_EQ(width, features[0]);
    FeaturePtr none;
    EXPECT_EQ(camera->GetFeatureByName("Height", none), LrxErrorNotFound);
    EXPECT_FALSE(none);
}

// Writes and reads a value of each kind through the API, then checks the simulated camera's
// journal to show that the writes arrived there in order.
TEST_F(ApiOverSimulator, TypedValuesReachTheCamera)
{
    CameraPtr camera = OpenFirst();
    FeaturePtr width = Feature(camera, "Width");
    long long value = 0, minimum = 0, maximum = 0, increment = 0;
    EXPECT_EQ(width->SetValue(1024), LrxErrorSuccess);
    EXPECT_EQ(width->GetValue(value), LrxErrorSuccess);
    EXPECT_EQ(value, 1024);
    EXPECT_EQ(width->GetRange(minimum, maximum), LrxErrorSuccess);
    EXPECT_EQ(width->GetIncrement(increment), LrxErrorSuccess);
    // Checks three numbers at once: minimum 8, maximum 4096 and increment 8 add up to 800084096,
    // with the factors keeping them apart in the sum.
    EXPECT_EQ(minimum * 10000 + maximum + increment * 100000000, 8 * 10000 + 4096 + 8 * 100000000LL);
    double wrongType = 0;
    // An integer feature refuses a double instead of converting, although 1024 would fit.
    EXPECT_EQ(width->GetValue(wrongType), LrxErrorWrongType);

    FeaturePtr exposure = Feature(camera, "ExposureTime");
    double real = 0, step = 0;
    EXPECT_EQ(exposure->SetValue(2500.5), LrxErrorSuccess);
    EXPECT_EQ(exposure->GetValue(real), LrxErrorSuccess);
    EXPECT_DOUBLE_EQ(real, 2500.5);
    EXPECT_EQ(exposure->GetIncrement(step), LrxErrorSuccess);
    EXPECT_DOUBLE_EQ(step, 0.5);

    FeaturePtr reverse = Feature(camera, "ReverseX");
    bool flag = false;
    EXPECT_EQ(reverse->SetValue(true), LrxErrorSuccess);
    EXPECT_EQ(reverse->GetValue(flag), LrxErrorSuccess);
    EXPECT_TRUE(flag);

    FeaturePtr user = Feature(camera, "DeviceUserID");
    EXPECT_EQ(user->SetValue("left"), LrxErrorSuccess);
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return user->GetValue(b, s); }), "left");

    FeaturePtr start = Feature(camera, "AcquisitionStart");
    EXPECT_EQ(start->RunCommand(), LrxErrorSuccess);

    FeaturePtr lut = Feature(camera, "LUTData");
    unsigned int size = 0, filled = 0;
    // With a null buffer the call gives the needed size in size; with a buffer, size is the room
    // and filled the number of bytes written.
    ASSERT_EQ(lut->GetValue(nullptr, size, filled), LrxErrorSuccess);
    ASSERT_EQ(size, 4u);
    unsigned char bytes[4] = {};
    ASSERT_EQ(lut->GetValue(bytes, size, filled), LrxErrorSuccess);
    EXPECT_EQ(filled, 4u);
    EXPECT_EQ(bytes[3], 4);
    // Shorter than the current four bytes, which is accepted: a block need not keep the old
    // length. An empty block is refused.
    const unsigned char block[2] = {9, 8};
    EXPECT_EQ(lut->SetValue(block, 2), LrxErrorSuccess);
    EXPECT_EQ(lut->SetValue(block, 0), LrxErrorInvalidParameter);

    // The whole journal is compared, so a write added above needs its entry here. Neither the
    // reads nor the two refused calls, the double read of Width and the empty block, leave an
    // entry.
    EXPECT_EQ(m_First->Journal(), (std::vector<std::string>{"Width=1024", "ExposureTime=2500.5", "ReverseX=true",
                                                              "DeviceUserID=left", "AcquisitionStart()",
                                                              "LUTData=[2 bytes]"}));
}

TEST_F(ApiOverSimulator, EnumerationsListEntriesAndTheirAvailability)
{
    CameraPtr camera = OpenFirst();
    FeaturePtr selector = Feature(camera, "GainSelector");
    unsigned int count = 0;
    ASSERT_EQ(selector->GetValues(nullptr, count), LrxErrorSuccess);
    ASSERT_EQ(count, 3u);
    // The names come back as pointers and not as copies into buffers of the caller, unlike the
    // texts read through ReadText.
    std::vector<const char*> names(count);
    ASSERT_EQ(selector->GetValues(names.data(), count), LrxErrorSuccess);
    EXPECT_STREQ(names[2], "Blue");
    std::vector<EnumEntry> entries(count);
    ASSERT_EQ(selector->GetEntries(entries.data(), count), LrxErrorSuccess);
    long long value = 0;
    EXPECT_EQ(entries[1].GetValue(value), LrxErrorSuccess);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return entries[1].GetName(b, s); }), "Red");
    // An entry made by the default constructor stands for no entry of a feature, so it has no
    // value to give.
    EXPECT_EQ(EnumEntry().GetValue(value), LrxErrorNotFound);

    // Starts as true, so that the false expected below must have been written by the call.
    bool available = true;
    EXPECT_EQ(selector->IsValueAvailable("Blue", available), LrxErrorSuccess);
    EXPECT_FALSE(available);
    // Blue is listed with the other entries but is not available, and setting it fails even though
    // the name is known.
    EXPECT_EQ(selector->SetValue("Blue"), LrxErrorInvalidValue);

    // The selected feature keeps a value per selector entry.
    FeaturePtr gain = Feature(camera, "Gain");
    EXPECT_EQ(selector->SetValue("Red"), LrxErrorSuccess);
    // The 7 is stored under Red. Back at All the gain reads 0 again, its starting value, because
    // nothing was written for that entry.
    EXPECT_EQ(gain->SetValue(7), LrxErrorSuccess);
    EXPECT_EQ(selector->SetValue("All"), LrxErrorSuccess);
    EXPECT_EQ(gain->GetValue(value), LrxErrorSuccess);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return selector->GetValue(b, s); }), "All");
}

// The overloads that generated camera classes call: enumerations by entry
// value, strings and byte blocks as containers.
TEST_F(ApiOverSimulator, GeneratedClassOverloadsReachTheCamera)
{
    CameraPtr camera = OpenFirst();
    FeaturePtr selector = Feature(camera, "GainSelector");
    // The numbers have to match the entry values of the simulated selector, since the overload
    // passes the number and not the name.
    enum GainSelectorEnum { GainSelector_All = 0, GainSelector_Red = 1, GainSelector_Blue = 2 };
    // No entry has the value -1, so the 0 read below must come from the call.
    LrxInt64_t value = -1;
    EXPECT_EQ(selector->GetValue(value), LrxErrorSuccess);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(selector->SetValue(GainSelector_Red), LrxErrorSuccess);
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return selector->GetValue(b, s); }), "Red");
    EXPECT_EQ(selector->GetValue(value), LrxErrorSuccess);
    EXPECT_EQ(value, 1);
    // Blue exists but is not available, and 9 below belongs to no entry; both give the same error,
    // and the selector stays at Red.
    EXPECT_EQ(selector->SetValue(GainSelector_Blue), LrxErrorInvalidValue);
    EXPECT_EQ(selector->SetValue(static_cast<GainSelectorEnum>(9)), LrxErrorInvalidValue);

    std::string text;
    EXPECT_EQ(Feature(camera, "DeviceUserID")->GetValue(text), LrxErrorSuccess);
    EXPECT_EQ(text, "bench");
    // The string overload reads an enumeration too and gives the entry's name. It is still Red,
    // because the two refused writes changed nothing.
    EXPECT_EQ(selector->GetValue(text), LrxErrorSuccess);
    EXPECT_EQ(text, "Red");

    FeaturePtr lut = Feature(camera, "LUTData");
    UcharVector bytes;
    EXPECT_EQ(lut->GetValue(bytes), LrxErrorSuccess);
    EXPECT_EQ(bytes, (UcharVector{1, 2, 3, 4}));
    EXPECT_EQ(lut->SetValue(UcharVector{9, 8}), LrxErrorSuccess);
    // Reads into the vector that still holds four bytes: it must shrink to the two that were
    // written.
    EXPECT_EQ(lut->GetValue(bytes), LrxErrorSuccess);
    EXPECT_EQ(bytes, (UcharVector{9, 8}));
    EXPECT_EQ(lut->SetValue(UcharVector()), LrxErrorInvalidParameter);
    EXPECT_EQ(Feature(camera, "Width")->GetValue(bytes), LrxErrorWrongType);
}

// Holds a feature beyond Close. What describes it, such as name, category, type, flags and
// entries, is still answered, while its current value needs the open camera.
TEST_F(ApiOverSimulator, FeaturesKeepTheirDescriptionAfterClose)
{
    CameraPtr camera = OpenFirst();
    FeaturePtr selector = Feature(camera, "GainSelector");
    ASSERT_EQ(camera->Close(), LrxErrorSuccess);
    EXPECT_FALSE(m_First->IsOpen());
    // Closing twice is an error and not a silent success, so a caller can tell that the camera was
    // closed already.
    EXPECT_EQ(camera->Close(), LrxErrorDeviceNotOpen);
    EXPECT_EQ(NameOf(selector), "GainSelector");
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return selector->GetCategory(b, s); }), "AnalogControl");
    LrxFeatureDataType type = 0;
    LrxFeatureFlagsType flags = 0;
    EXPECT_EQ(selector->GetDataType(type), LrxErrorSuccess);
    EXPECT_EQ(type, static_cast<LrxFeatureDataType>(LrxFeatureDataEnum));
    EXPECT_EQ(selector->GetFlags(flags), LrxErrorSuccess);
    EXPECT_TRUE(flags & LrxFeatureFlagsRead);
    unsigned int count = 0;
    EXPECT_EQ(selector->GetEntries(nullptr, count), LrxErrorSuccess);
    EXPECT_EQ(count, 3u);
    // The read of the value fails now, and ReadText gives this text for a failed call.
    EXPECT_EQ(ReadText([&](char* b, unsigned int& s) { return selector->GetValue(b, s); }), "<failed>");
    FeaturePtr feature;
    EXPECT_EQ(camera->GetFeatureByName("Width", feature), LrxErrorDeviceNotOpen);
}

TEST_F(ApiOverSimulator, ShutdownClosesOpenCamerasAndCallsBeforeStartupFail)
{
    CameraPtr camera = OpenFirst();
    // A running API refuses another system and keeps the one it has; the shutdown below still
    // closes the camera of the first.
    EXPECT_EQ(Api().Startup(std::make_shared<SimulatedSystem>()), LrxErrorInvalidCall);
    ASSERT_EQ(Api().Shutdown(), LrxErrorSuccess);
    EXPECT_FALSE(m_First->IsOpen());
    unsigned int count = 0;
    EXPECT_EQ(Api().GetCameras(nullptr, count), LrxErrorNotStarted);
    // The camera object outlives the shutdown in the caller's hands, but it answers that the API
    // is not started instead of reaching for the simulated camera.
    EXPECT_EQ(camera->Open(LrxAccessModeFull), LrxErrorNotStarted);
    // Started again with the same system, so the test leaves the API running as it found it.
    ASSERT_EQ(Api().Startup(m_System), LrxErrorSuccess);
}

// A class of the caller's own over a listed camera, as a generated wrapper is.
class BoundCamera : public Camera
{
public:
    explicit BoundCamera(const CameraPtr& camera) : Camera(camera) {}
};

TEST_F(ApiOverSimulator, ABoundCameraSharesTheListedCameraAndMayOutliveIt)
{
    CameraPtr listed;
    ASSERT_EQ(Api().GetCameraByID("SIM-1", listed), LrxErrorSuccess);
    auto bound = std::make_shared<BoundCamera>(listed);
    // This temporary object ends with the statement. Its end must not close or free the camera
    // shared with listed and bound, which the calls below go on using.
    EXPECT_EQ(IdOf(CameraPtr(new BoundCamera(listed))), "SIM-1");
    ASSERT_EQ(bound->Open(LrxAccessModeFull), LrxErrorSuccess);
    EXPECT_TRUE(m_First->IsOpen());
    EXPECT_EQ(listed->Open(LrxAccessModeFull), LrxErrorInvalidCall);  // one camera, already open
    FeaturePtr width;
    ASSERT_EQ(bound->GetFeatureByName("Width", width), LrxErrorSuccess);
    FeaturePtr same;
    ASSERT_EQ(listed->GetFeatureByName("Width", same), LrxErrorSuccess);
    // Both objects lead to the same features, since the features belong to the shared camera and
    // not to the object asked.
    EXPECT_EQ(width, same);

    // The system lets its cameras go; the bound object still answers, and its
    // end frees the camera once.
    listed.reset();
    same.reset();
    ASSERT_EQ(Api().Shutdown(), LrxErrorSuccess);
    EXPECT_FALSE(m_First->IsOpen());
    EXPECT_EQ(bound->Open(LrxAccessModeFull), LrxErrorNotStarted);
    // The braces matter: with parentheses around CameraPtr() the line would declare a function.
    // The object is bound to an empty pointer, so the calls below must answer with an invalid
    // handle instead of following it.
    BoundCamera unbound{CameraPtr()};
    unsigned int size = 0;
    EXPECT_EQ(unbound.GetID(nullptr, size), LrxErrorInvalidHandle);
    EXPECT_EQ(unbound.Open(LrxAccessModeFull), LrxErrorInvalidHandle);
    EXPECT_EQ(unbound.Close(), LrxErrorInvalidHandle);
    EXPECT_EQ(unbound.GetFeatureByName("Width", same), LrxErrorInvalidHandle);
    // Released before the API starts again, so the end of a bound object is shown to work while
    // the API is stopped.
    bound.reset();
    ASSERT_EQ(Api().Startup(m_System), LrxErrorSuccess);
}

// Records what the API reports and on which thread.
class ListObserver : public ICameraListObserver
{
public:
    // The counter is optional; a test that passes one learns when the API and the test have both
    // let go of the observer.
    explicit ListObserver(std::atomic<int>* destroyed = nullptr) : m_Destroyed(destroyed) {}
    ~ListObserver() override
    {
        if (m_Destroyed)
            ++*m_Destroyed;
    }
    void CameraListChanged(CameraPtr camera, UpdateTriggerType reason) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Gives texts such as "SIM-2 out". Any reason other than UpdateTriggerPluggedOut is noted
        // as " in".
        m_Calls.push_back(IdOf(camera) + (reason == UpdateTriggerPluggedOut ? " out" : " in"));
        m_Threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, because the API's thread may add a call while the test
    // looks at the list.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Threads;
    }

private:
    std::atomic<int>* m_Destroyed;
    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
    std::vector<std::thread::id> m_Threads;
};

TEST_F(ApiOverSimulator, CameraListObserversHearPlugsOnTheApiThreadUntilUnregistered)
{
    // Declared before the observer's pointer, so it still exists when the observer's destructor
    // counts, even if an assertion ends the test early.
    std::atomic<int> destroyed{0};
    // The plain pointer is for reading the records; the shared pointer in the next line owns the
    // object, so the plain one must not be used after the reset below.
    auto* observer = new ListObserver(&destroyed);
    ICameraListObserverPtr pointer(observer);
    ASSERT_EQ(Api().RegisterCameraListObserver(pointer), LrxErrorSuccess);
    // The same observer cannot be registered twice, so one change is not reported to it two times.
    EXPECT_EQ(Api().RegisterCameraListObserver(pointer), LrxErrorInvalidCall);

    m_System->UnplugLater("SIM-2", 20ms);
    // Waits for the first call before the next change is made, which fixes the order of the two
    // records compared below.
    ASSERT_TRUE(Eventually([&] { return observer->Calls().size() == 1; }));
    m_System->PlugLater(MakeTypedCamera("SIM-3"), 20ms);
    ASSERT_TRUE(Eventually([&] { return observer->Calls().size() == 2; }));
    EXPECT_EQ(observer->Calls(), (std::vector<std::string>{"SIM-2 out", "SIM-3 in"}));
    for (std::thread::id thread : observer->Threads())
        EXPECT_NE(thread, std::this_thread::get_id());

    ASSERT_EQ(Api().UnregisterCameraListObserver(pointer), LrxErrorSuccess);
    EXPECT_EQ(Api().UnregisterCameraListObserver(pointer), LrxErrorNotFound);
    // A further change after the unregistration: the listing and the pause give a stray call time
    // to arrive, and the count must stay at two.
    m_System->Unplug("SIM-3");
    unsigned int count = 0;
    ASSERT_EQ(Api().GetCameras(nullptr, count), LrxErrorSuccess);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(observer->Calls().size(), 2u);
    // The API let go of it.
    EXPECT_EQ(pointer.use_count(), 1);
    pointer.reset();
    // The reset dropped the last reference, so the destructor has run by now, once and on this
    // thread.
    EXPECT_EQ(destroyed, 1);
}

// Lists the cameras when it hears of a change, once the shutdown under way has closed the camera
// (bounded: a shutdown that waits for the observer first closes it only afterwards).
class ListingObserver : public ICameraListObserver
{
public:
    explicit ListingObserver(std::shared_ptr<SimulatedCamera> camera) : m_Camera(std::move(camera)) {}
    void CameraListChanged(CameraPtr, UpdateTriggerType) override
    {
        // Acts on the first call only; a later change must not overwrite the answer that the test
        // looks at.
        if (m_Called.exchange(true))
            return;
        // The result is ignored on purpose: if the camera stays open until the wait runs out, the
        // listing is made all the same.
        Eventually([&] { return !m_Camera->IsOpen(); });
        unsigned int count = 0;
        m_Listed = LorixSystem::GetInstance().GetCameras(nullptr, count);
    }
    // The members are public for the test, which reads the two atomic ones from its own thread
    // while the observer may be running on the API's.
    std::shared_ptr<SimulatedCamera> m_Camera;
    std::atomic<bool> m_Called{false};
    // Starts as success, so the LrxErrorNotStarted that the test expects can only come from the
    // listing.
    std::atomic<LrxErrorType> m_Listed{LrxErrorSuccess};
};

// Shutdown (also the one at the process's exit) waits for the observer running on the API's
// thread; an observer that lists the cameras meanwhile does not hold it, and hears that the API
// is not started.
TEST_F(ApiOverSimulator, AnObserverListingTheCamerasDoesNotHoldTheShutdown)
{
    CameraPtr camera = OpenFirst();
    auto* observer = new ListingObserver(m_First);
    ICameraListObserverPtr pointer(observer);
    ASSERT_EQ(Api().RegisterCameraListObserver(pointer), LrxErrorSuccess);
    m_System->UnplugLater("SIM-2", 20ms);
    // Goes on only when the observer is inside its call, so the shutdown below is sure to meet a
    // running observer.
    ASSERT_TRUE(Eventually([&] { return observer->m_Called.load(); }));
    std::atomic<bool> ended{false};
    // The shutdown runs on a thread of its own, so that this one can stop waiting if it hangs.
    std::thread stopper([&] {
        EXPECT_EQ(Api().Shutdown(), LrxErrorSuccess);
        ended = true;
    });
    // Waits at most about 10 seconds, 2000 rounds of 5 ms, and leaves early once the shutdown has
    // returned.
    for (int i = 0; i < 2000 && !ended; ++i)
        std::this_thread::sleep_for(5ms);
    if (!ended) {
        // The API is locked for good: no later test could run.
        std::fprintf(stderr, "the shutdown waits for the observer, the observer for the shutdown\n");
        // A hanging stopper could not be joined, and the destructor of a thread still joinable
        // would end the process anyway.
        std::abort();
    }
    stopper.join();
    // The listing was answered during the shutdown and not held until its end, and the answer was
    // already that the API is stopped.
    EXPECT_EQ(observer->m_Listed.load(), LrxErrorNotStarted);
    EXPECT_FALSE(m_First->IsOpen());
    ASSERT_EQ(Api().Startup(m_System), LrxErrorSuccess);
}

// Once the API stops (a listing answers LrxErrorNotStarted), and a little later so that the
// shutdown under way is stopping the notification thread, it runs its action: a call that ends
// the API or the process.
class StoppingObserver : public ICameraListObserver
{
public:
    explicit StoppingObserver(std::function<void()> action) : m_Action(std::move(action)) {}
    void CameraListChanged(CameraPtr, UpdateTriggerType) override
    {
        if (m_Called.exchange(true))
            return;
        // Uses a listing as the probe, since it answers LrxErrorNotStarted as soon as the shutdown
        // has begun to refuse calls, while that shutdown still waits for this observer.
        Eventually([] {
            unsigned int count = 0;
            return LorixSystem::GetInstance().GetCameras(nullptr, count) == LrxErrorNotStarted;
        });
        std::this_thread::sleep_for(100ms);
        // Runs inside the observer's call on the API's thread, the very thread that the shutdown
        // is waiting for.
        m_Action();
    }
    std::function<void()> m_Action;
    std::atomic<bool> m_Called{false};
};

// One row of the table of races. The action is a plain function pointer, so the lambdas in the
// table cannot capture anything and get the system as an argument.
struct StopRace
{
    const char* name;
    // What the observer does, and whether the process then ends by exit rather than a shutdown
    // on another thread.
    void (*observerAction)(const std::shared_ptr<SimulatedSystem>& system);
    bool exitTimeShutdown;
};

// Start-up and shutdown are refused on the notification thread also while a shutdown on another
// thread, or the one at the process's exit, stops that thread; an observer calling them, or
// exit, must not wait for the shutdown that waits for it. Each race runs in a child process
// bounded by an alarm, since a failure locks the API for good.
TEST_F(ApiOverSimulator, AnObserverEndingTheApiWhileItStopsDoesNotHoldTheShutdown)
{
    const StopRace races[] = {
        {"Shutdown while another thread shuts down",
         [](const std::shared_ptr<SimulatedSystem>&) {
             // _exit ends the child at once, without the exit handlers, so a wrong answer cannot
             // turn into a hang in the API's own shutdown at exit. The codes tell the failures
             // apart: 3 is a wrong answer to the observer, 4 a failed registration, 5 an observer
             // that was not called, 6 a failed shutdown.
             if (LorixSystem::GetInstance().Shutdown() != LrxErrorInvalidCall)
                 _exit(3);
         },
         false},
        {"Startup while another thread shuts down",
         [](const std::shared_ptr<SimulatedSystem>& system) {
             // Passes the very system that the API ran with, so the refusal is owed to the calling
             // thread and the moment, not to a bad argument.
             if (LorixSystem::GetInstance().Startup(system) != LrxErrorInvalidCall)
                 _exit(3);
         },
         false},
        {"Shutdown while the exit-time handler shuts down",
         [](const std::shared_ptr<SimulatedSystem>&) {
             // The same call as in the first race, but here the main thread is inside std::exit
             // and the shutdown comes from the exit handler.
             if (LorixSystem::GetInstance().Shutdown() != LrxErrorInvalidCall)
                 _exit(3);
         },
         true},
        {"exit while another thread shuts down",
         [](const std::shared_ptr<SimulatedSystem>&) { std::exit(0); }, false},
    };
    // In this style the child starts the test program anew and runs this test up to its own check,
    // instead of going on from a fork in which the API's threads are missing.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Each child ends the process while the API's threads run.
    const ExitOptionsScope options;
    for (const StopRace& race : races) {
        // Names the race in the message of a failure, since the check below is the same line for
        // all four.
        SCOPED_TRACE(race.name);
        // The child unplugs a camera, waits until the observer is inside its call and then ends
        // the API by exit or by a shutdown, while the observer runs its action. A hang is ended by
        // the alarm's signal, which is not an exit with code 0 and so fails the check. In the last
        // race the observer's own exit may end the child first, with the same code.
        EXPECT_EXIT(
            {
                alarm(30);
                const std::shared_ptr<SimulatedSystem> system = m_System;
                auto* observer = new StoppingObserver([&race, system] { race.observerAction(system); });
                ICameraListObserverPtr pointer(observer);
                if (Api().RegisterCameraListObserver(pointer) != LrxErrorSuccess)
                    _exit(4);
                m_System->Unplug("SIM-2");
                unsigned int count = 0;
                Api().GetCameras(nullptr, count);
                if (!Eventually([&] { return observer->m_Called.load(); }))
                    _exit(5);
                if (race.exitTimeShutdown)
                    std::exit(0);
                if (Api().Shutdown() != LrxErrorSuccess)
                    _exit(6);
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// Notes which features changed and on which thread, and can hold its first call until a chosen
// thread sleeps in a call that waits for it. m_Started counts on entry and m_Finished at the end,
// so a difference between them means that a call is still running.
class ValueObserver : public IFeatureObserver
{
public:
    void FeatureChanged(const FeaturePtr& feature) override
    {
        // The increment comes first, so the test can see that the call has begun while it is still
        // held. Later calls are not held.
        if (++m_Started == 1 && m_HoldFor != 0) {
            // Held until the thread has begun its call and sleeps there.
            llk::test::HoldsSteadily([&] { return m_Holding && llk::test::Sleeping(m_HoldFor); });
        }
        if (m_Delay.count())
            std::this_thread::sleep_for(m_Delay);
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Names.push_back(NameOf(feature));
        // Keeps the pointer besides the name, so a test can check that the observer gets the same
        // object that the caller registered with.
        m_Features.push_back(feature);
        m_Threads.push_back(std::this_thread::get_id());
        ++m_Finished;
    }
    std::vector<std::string> Names()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Names;
    }
    std::vector<FeaturePtr> Features()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Features;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Threads;
    }
    std::chrono::milliseconds m_Delay{0};
    // The thread the first call waits for, once m_Holding is set: it must be asleep in a call
    // that waits for this one.
    std::atomic<pid_t> m_HoldFor{0};
    std::atomic<bool> m_Holding{false};
    std::atomic<int> m_Started{0};
    std::atomic<int> m_Finished{0};

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Names;
    std::vector<FeaturePtr> m_Features;
    std::vector<std::thread::id> m_Threads;
};

TEST_F(ApiOverSimulator, FeatureObserversHearChangesOnTheApiThreadUntilUnregistered)
{
    CameraPtr camera = OpenFirst();
    FeaturePtr width = Feature(camera, "Width");
    FeaturePtr gain = Feature(camera, "Gain");
    auto* observer = new ValueObserver;
    IFeatureObserverPtr pointer(observer);
    ASSERT_EQ(width->RegisterObserver(pointer), LrxErrorSuccess);
    // One observer may watch several features; the refusal below is for registering it twice with
    // the same one.
    ASSERT_EQ(gain->RegisterObserver(pointer), LrxErrorSuccess);
    EXPECT_EQ(width->RegisterObserver(pointer), LrxErrorInvalidCall);
    // The registration reaches the simulated camera, which now reports changes of Width; the check
    // after the unregistration shows that this ends too.
    EXPECT_TRUE(m_First->IsWatched("Width"));

    ASSERT_EQ(width->SetValue(320), LrxErrorSuccess);                     // through the API
    ASSERT_TRUE(Eventually([&] { return observer->Names().size() == 1; }));
    m_First->ChangeInteger("Width", 800);                                 // by the camera itself
    ASSERT_TRUE(Eventually([&] { return observer->Names().size() == 2; }));
    ASSERT_EQ(Feature(camera, "GainSelector")->SetValue("Red"), LrxErrorSuccess);  // selects another Gain
    ASSERT_TRUE(Eventually([&] { return observer->Names().size() == 3; }));
    // The third change was made to GainSelector, which has no observer here. Gain is reported
    // because its value depends on the selector.
    EXPECT_EQ(observer->Names(), (std::vector<std::string>{"Width", "Width", "Gain"}));
    EXPECT_EQ(observer->Features()[0], width);
    for (std::thread::id thread : observer->Threads())
        EXPECT_NE(thread, std::this_thread::get_id());

    ASSERT_EQ(width->UnregisterObserver(pointer), LrxErrorSuccess);
    EXPECT_EQ(width->UnregisterObserver(pointer), LrxErrorNotFound);
    EXPECT_FALSE(m_First->IsWatched("Width"));
    // Width changes before Gain, so a report still sent for it would arrive first. The fourth
    // record must be Gain, and the pause leaves time for an unwanted fifth.
    m_First->ChangeInteger("Width", 16);
    m_First->ChangeInteger("Gain", 3);
    ASSERT_TRUE(Eventually([&] { return observer->Names().size() == 4; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(observer->Names().back(), "Gain");
    EXPECT_EQ(observer->Names().size(), 4u);
}

TEST_F(ApiOverSimulator, UnregisteringWaitsForARunningCallAndReleasesTheObserver)
{
    CameraPtr camera = OpenFirst();
    FeaturePtr width = Feature(camera, "Width");
    auto* observer = new ValueObserver;
    // Set before the registration, so the first call already finds the thread to wait for: this
    // one, which will sleep in UnregisterObserver.
    observer->m_HoldFor = llk::test::ThreadId();
    IFeatureObserverPtr pointer(observer);
    ASSERT_EQ(width->RegisterObserver(pointer), LrxErrorSuccess);
    // One reference is the test's and one the API's, the starting point for the count of 1
    // expected at the end.
    EXPECT_EQ(pointer.use_count(), 2);
    // Two changes, so that one call is running and another is waiting behind it when the observer
    // is unregistered.
    m_First->ChangeInteger("Width", 24);
    m_First->ChangeInteger("Width", 32);
    ASSERT_TRUE(Eventually([&] { return observer->m_Started == 1; }));  // the first call is running now
    // It returns once this unregistration waits for it.
    observer->m_Holding = true;
    ASSERT_EQ(width->UnregisterObserver(pointer), LrxErrorSuccess);
    // Read right after the unregistration returned. If that did not wait for the running call,
    // this could still be 0.
    const int finished = observer->m_Finished;
    EXPECT_EQ(finished, 1);  // the running call ended, the queued one was dropped
    // Time enough for the dropped second call to show itself if it were still to come.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(observer->m_Finished, finished);
    // Polled rather than checked once, so the API's thread may give up its reference a little
    // after the unregistration returned.
    EXPECT_TRUE(Eventually([&] { return pointer.use_count() == 1; }));
}

// Closes the camera while an observer is registered and shows that no separate unregistration is
// needed.
TEST_F(ApiOverSimulator, ClosingTheCameraEndsItsObservations)
{
    CameraPtr camera = OpenFirst();
    FeaturePtr width = Feature(camera, "Width");
    auto* observer = new ValueObserver;
    IFeatureObserverPtr pointer(observer);
    ASSERT_EQ(width->RegisterObserver(pointer), LrxErrorSuccess);
    ASSERT_EQ(camera->Close(), LrxErrorSuccess);
    // Checked at once, without polling: Close itself has to let go of the observer before it
    // returns.
    EXPECT_EQ(pointer.use_count(), 1);
    // The registration is gone, so this answers as for an observer that was not registered, while
    // a new registration fails because the camera is closed.
    EXPECT_EQ(width->UnregisterObserver(pointer), LrxErrorNotFound);
    EXPECT_EQ(width->RegisterObserver(pointer), LrxErrorDeviceNotOpen);
}

} // namespace
} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
