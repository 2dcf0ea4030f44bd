// Captures from every GigE camera libLrxC.so lists, all at once, for a fixed
// time, while the cameras may stall, reboot or be starved of CPU (run by
// Tools/NetNs/gige-stall-soak.sh, which stops and continues fake cameras at
// random), and prints per camera its frames per minute and the events the
// application saw. A camera that stops delivering must have its loss
// reported: the supervisor's camera discovery event (Missing, Unreachable)
// for it, a frame that comes back with an error, or the camera leaving the
// camera list. A silence longer than SILENT seconds without any of these
// makes the run fail (exit status 1).
//
//   lrxc-stall-soak PRODUCER_DIR SECONDS CAMERAS [SILENT]
#include "LrxC.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 4;
constexpr int kMaxCameras = 64;
// A gap between frames longer than this counts as a silence.
constexpr double kGapSeconds = 3.0;

double Since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

bool Ok(LrxErrorType result, const char* what, const std::string& camera = {})
{
    if (result != LrxErrorSuccess)
        std::fprintf(stderr, "%s %s failed: %d\n", what, camera.c_str(), int(result));
    return result == LrxErrorSuccess;
}

struct tCamera
{
    std::string id; // extended id
    std::string shortId;
    std::string rawId; // as the producer names it
    LrxHandle handle = 0;
    LrxFrame frames[kFrames] = {};
    std::vector<uint32_t> buffer[kFrames];
    // Written by the frame callback, read by the watcher.
    std::atomic<uint64_t> complete{0}, failed{0};
    std::atomic<int64_t> lastFrameMs{0};
    std::atomic<int64_t> lastReportMs{INT64_MIN / 2}; // the last loss report of any kind
    std::atomic<int64_t> lastBackMs{INT64_MIN / 2};   // the last report that it is back
    std::vector<uint64_t> perMinute; // under the tally lock
    // Under the tally lock: what the application saw.
    std::map<std::string, uint64_t> events;
    bool listed = true;
    // The watcher's own.
    bool silent = false, flagged = false;
    double silenceStart = 0;
    uint64_t silences = 0, unreported = 0;
    double longest = 0;
};

struct tSoak
{
    Clock::time_point t0 = Clock::now();
    std::atomic<bool> running{true};
    std::mutex lock; // protects: every camera's perMinute, events and listed
    std::vector<tCamera*> cameras;
} soak;

int64_t NowMs()
{
    return int64_t(Since(soak.t0) * 1000.0);
}

tCamera* ByHandle(LrxHandle handle)
{
    for (tCamera* c : soak.cameras)
        if (c->handle == handle)
            return c;
    return nullptr;
}

// loss: 1 reports the camera lost, -1 back again, 0 neither.
void Note(tCamera* c, const std::string& event, int loss)
{
    {
        std::lock_guard<std::mutex> guard(soak.lock);
        ++c->events[event];
    }
    if (loss > 0)
        c->lastReportMs = NowMs();
    else if (loss < 0)
        c->lastBackMs = NowMs();
    std::printf("%8.1f s  camera %s: %s\n", Since(soak.t0), c->shortId.c_str(), event.c_str());
    std::fflush(stdout);
}

void OnFrame(const LrxHandle handle, const LrxHandle, LrxFrame* frame)
{
    tCamera* c = ByHandle(handle);
    if (!c)
        return;
    if (frame->receiveStatus == LrxFrameStatusComplete) {
        ++c->complete;
        const size_t minute = size_t(Since(soak.t0) / 60.0);
        std::lock_guard<std::mutex> guard(soak.lock);
        if (c->perMinute.size() <= minute)
            c->perMinute.resize(minute + 1, 0);
        ++c->perMinute[minute];
    } else {
        ++c->failed;
        // A frame without any data is how a lost camera ends a capture's wait.
        if (frame->receiveFlags == 0 || frame->width == 0)
            Note(c, "frame error " + std::to_string(frame->receiveStatus), 1);
    }
    c->lastFrameMs = NowMs();
    if (soak.running.load(std::memory_order_relaxed))
        LrxCaptureFrameQueue(handle, frame, OnFrame);
}

// The supervisor's camera discovery event: which camera, what happened.
void OnDiscovery(const LrxHandle, const char*, void*)
{
    const char* type = nullptr;
    char id[512] = {};
    uint32_t filled = 0;
    if (LrxFeatureEnumGet(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscoveryType", &type) != LrxErrorSuccess || !type ||
        LrxFeatureStringGet(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscoveryCameraID", id, sizeof id, &filled) !=
            LrxErrorSuccess)
        return;
    // An open camera reads as Unreachable to everybody else: only Missing tells a loss.
    const int loss = std::strcmp(type, "Missing") == 0 ? 1 : std::strcmp(type, "Detected") == 0 ? -1 : 0;
    if (std::getenv("SOAK_DEBUG"))
        std::printf("discovery %s %s\n", type, id);
    for (tCamera* c : soak.cameras)
        if (c->id == id || c->rawId == id)
            Note(c, std::string("discovery event ") + type, loss);
}

// Whether each camera is listed; leaving the list is a loss report.
void CheckList()
{
    std::vector<LrxCameraInfo> info(kMaxCameras);
    uint32_t found = 0;
    if (LrxCamerasList(info.data(), uint32_t(info.size()), &found, sizeof info[0]) != LrxErrorSuccess)
        return;
    for (tCamera* c : soak.cameras) {
        bool listed = false;
        for (uint32_t i = 0; i < std::min<uint32_t>(found, kMaxCameras); ++i)
            listed = listed || (info[i].idExtended && c->id == info[i].idExtended);
        bool changed = false;
        {
            std::lock_guard<std::mutex> guard(soak.lock);
            changed = listed != c->listed;
            c->listed = listed;
        }
        if (changed)
            Note(c, listed ? "listed again" : "left the camera list", listed ? -1 : 1);
    }
}

// Silences: frames stopped for longer than the gap. Frames are owed from the
// silence's start until a loss is reported, and again from a report that the
// camera is back; a silence owed for longer than the limit is unreported.
void Watch(double silentLimit)
{
    const double now = Since(soak.t0);
    for (tCamera* c : soak.cameras) {
        const double quiet = now - double(c->lastFrameMs.load()) / 1000.0;
        if (!c->silent && quiet > kGapSeconds) {
            c->silent = true;
            c->flagged = false;
            c->silenceStart = now - quiet;
        }
        if (!c->silent)
            continue;
        const double report = double(c->lastReportMs.load()) / 1000.0;
        const double back = double(c->lastBackMs.load()) / 1000.0;
        // A report may come just before the frames stop.
        double owedFrom = c->silenceStart;
        if (report >= c->silenceStart - 1.0)
            owedFrom = back > report ? back : now;
        if (!c->flagged && now - owedFrom > silentLimit) {
            c->flagged = true;
            ++c->unreported;
            std::printf("%8.1f s  camera %s: SILENT for %.1f s WITHOUT A LOSS REPORT%s\n", now, c->shortId.c_str(),
                        now - c->silenceStart, owedFrom > c->silenceStart ? " (after it was reported back)" : "");
            std::fflush(stdout);
        }
        if (quiet <= kGapSeconds || !soak.running) {
            const double length = now - c->silenceStart - (quiet <= kGapSeconds ? quiet : 0);
            c->silent = false;
            ++c->silences;
            c->longest = std::max(c->longest, length);
        }
    }
}

bool StartCapture(tCamera& c)
{
    if (!Ok(LrxCameraOpen(c.id.c_str(), LrxAccessModeFull, &c.handle), "LrxCameraOpen", c.id))
        return false;
    uint32_t payload = 0;
    if (!Ok(LrxPayloadSizeGet(c.handle, &payload), "LrxPayloadSizeGet", c.id) || payload == 0)
        return false;
    for (int i = 0; i < kFrames; ++i) {
        c.buffer[i].resize((payload + 3) / 4);
        c.frames[i].buffer = c.buffer[i].data();
        c.frames[i].bufferSize = payload;
        if (!Ok(LrxFrameAnnounce(c.handle, &c.frames[i], sizeof c.frames[i]), "LrxFrameAnnounce", c.id))
            return false;
    }
    if (!Ok(LrxCaptureStart(c.handle), "LrxCaptureStart", c.id))
        return false;
    for (LrxFrame& f : c.frames)
        if (!Ok(LrxCaptureFrameQueue(c.handle, &f, OnFrame), "LrxCaptureFrameQueue", c.id))
            return false;
    c.lastFrameMs = NowMs();
    return Ok(LrxFeatureCommandRun(c.handle, "AcquisitionStart"), "AcquisitionStart", c.id);
}

void EndCapture(tCamera& c)
{
    if (!c.handle)
        return;
    LrxFeatureCommandRun(c.handle, "AcquisitionStop");
    LrxCaptureEnd(c.handle);
    LrxCaptureQueueFlush(c.handle);
    LrxFrameRevokeAll(c.handle);
    LrxCameraClose(c.handle);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s PRODUCER_DIR SECONDS CAMERAS [SILENT]\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    const uint32_t wanted = uint32_t(std::clamp(std::atoi(argv[3]), 1, kMaxCameras));
    const double silentLimit = argc > 4 ? std::atof(argv[4]) : 10.0;
    if (!Ok(LrxStartup(argv[1]), "LrxStartup"))
        return 1;
    // Discovery runs in the background: bounded wait for every camera.
    std::vector<LrxCameraInfo> info(kMaxCameras);
    uint32_t found = 0;
    for (int attempt = 0; attempt < 300 && found < wanted; ++attempt) {
        if (LrxCamerasList(info.data(), uint32_t(info.size()), &found, sizeof info[0]) != LrxErrorSuccess)
            found = 0;
        if (found < wanted)
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::vector<std::unique_ptr<tCamera>> cameras;
    for (uint32_t i = 0; i < std::min<uint32_t>(found, wanted); ++i) {
        cameras.push_back(std::make_unique<tCamera>());
        cameras.back()->id = info[i].idExtended ? info[i].idExtended : "";
        cameras.back()->rawId = info[i].idString ? info[i].idString : "";
        cameras.back()->shortId = std::to_string(i + 1) + " (" + (info[i].idString ? info[i].idString : "") + ")";
        soak.cameras.push_back(cameras.back().get());
    }
    std::printf("%u of %u cameras listed\n", found, wanted);
    // Camera discovery events, as an application asks for them.
    Ok(LrxFeatureEnumSet(LRXC_SUPERVISOR_HANDLE, "EventSelector", "CameraDiscovery"), "EventSelector");
    Ok(LrxFeatureEnumSet(LRXC_SUPERVISOR_HANDLE, "EventNotification", "On"), "EventNotification");
    LrxFeatureInvalidationRegister(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscovery", OnDiscovery, nullptr);
    int result = found >= wanted ? 0 : 1;
    for (auto& c : cameras)
        if (!StartCapture(*c))
            result = 1;
    soak.t0 = Clock::now();
    for (auto& c : cameras)
        c->lastFrameMs = 0;
    while (Since(soak.t0) < seconds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        CheckList();
        Watch(silentLimit);
    }
    soak.running = false;
    Watch(silentLimit);
    LrxFeatureInvalidationUnregister(LRXC_SUPERVISOR_HANDLE, "EventCameraDiscovery", OnDiscovery);
    for (auto& c : cameras)
        EndCapture(*c);
    LrxShutdown();

    std::printf("\ncamera: frames per minute | failed frames | silences (longest s, unreported) | events seen\n");
    uint64_t unreported = 0;
    for (auto& c : cameras) {
        std::string minutes, events;
        for (uint64_t n : c->perMinute)
            minutes += std::to_string(n) + " ";
        for (const auto& e : c->events)
            events += e.first + " x" + std::to_string(e.second) + "; ";
        std::printf("%-26s %s| %llu | %llu (%.1f, %llu) | %s\n", c->shortId.c_str(), minutes.c_str(),
                    (unsigned long long)c->failed.load(), (unsigned long long)c->silences, c->longest,
                    (unsigned long long)c->unreported, events.empty() ? "none" : events.c_str());
        unreported += c->unreported;
    }
    std::printf("silences owed for longer than %.0f s without a loss report: %llu\n", silentLimit,
                (unsigned long long)unreported);
    return unreported ? 1 : result;
}
