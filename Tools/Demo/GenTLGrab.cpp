// Grabs a few frames from the first GigE Vision camera a GenTL producer finds
// (or from the camera at an address) through the producer's exported GenTL
// functions only, and writes each frame as an image file: PGM for Mono8 and
// Mono16, raw bytes for any other pixel format.
//
//   LorixGenTLGrab PRODUCER.cti OUTDIR [FRAMES] [CAMERA-ADDRESS]
//
// The geometry and pixel format of each frame are the facts the producer
// reports for its buffer (from the camera's stream leader).
#include "GenTL.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

// WriteFrame converts only these two formats to PGM, and Grab tests the same pair to choose the
// file extension, so both places must agree when a format is added.
constexpr uint64_t kPixelMono8 = 0x01080001;
constexpr uint64_t kPixelMono16 = 0x01100007;
// Room for the largest frame the demo expects; the producer reports how much
// of it each frame filled.
constexpr size_t kBufferSize = 16u << 20;
// Buffers circulate between the producer and Grab, which hands each one back after use, so four
// are enough for any number of frames.
constexpr size_t kBufferCount = 4;

// Owns the loaded producer library. Every function pointer from Fn points into it, so the object
// must outlive all GenTL calls; main keeps it until after GCCloseLib.
class Producer
{
public:
    // RTLD_NOW makes unresolved symbols fail the load here, where ok() reports it, instead of at a
    // later call.
    explicit Producer(const char* path) : library_(dlopen(path, RTLD_NOW | RTLD_LOCAL)) {}
    ~Producer()
    {
        if (library_)
            dlclose(library_);
    }
    bool ok() const { return library_ != nullptr; }
    // F must be the function pointer type that matches the name, because the cast checks nothing.
    // A missing function ends the program with status 2, so callers use the result without a null
    // test.
    template <typename F> F Fn(const char* name) const
    {
        void* symbol = dlsym(library_, name);
        if (!symbol) {
            std::fprintf(stderr, "the producer lacks %s\n", name);
            std::exit(2);
        }
        return reinterpret_cast<F>(symbol);
    }

private:
    void* library_;
};

// Returns the success as a bool so that calls can be chained with &&, where the first failure is
// printed and stops the rest.
bool Check(GC_ERROR result, const char* what)
{
    if (result != GC_ERR_SUCCESS)
        std::fprintf(stderr, "%s failed: %d\n", what, int(result));
    return result == GC_ERR_SUCCESS;
}

// T must have the size and meaning the producer uses for the command, such as size_t for the width
// and uint64_t for the pixel format. A failed query gives zero or null, which Grab's test of base,
// width and height then turns away.
template <typename T> T BufferFact(const Producer& p, DS_HANDLE ds, BUFFER_HANDLE b, BUFFER_INFO_CMD command)
{
    T value{};
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = sizeof value;
    if (p.Fn<PDSGetBufferInfo>("DSGetBufferInfo")(ds, b, command, &type, &value, &size) != GC_ERR_SUCCESS)
        return T{};
    return value;
}

bool WriteFrame(const std::string& path, const uint8_t* data, size_t filled, uint64_t width, uint64_t height,
                uint64_t format)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    bool ok = true;
    if (format == kPixelMono8 || format == kPixelMono16) {
        const bool wide = format == kPixelMono16;
        // For 640 x 480 this is 307200 bytes in Mono8 and 614400 in Mono16.
        const size_t bytes = size_t(width * height * (wide ? 2 : 1));
        // A geometry that needs more bytes than the buffer received is refused, so the writes
        // below never read past the filled part.
        ok = bytes <= filled;
        std::fprintf(out, "P5\n%llu %llu\n%u\n", static_cast<unsigned long long>(width),
                     static_cast<unsigned long long>(height), wide ? 65535u : 255u);
        if (ok && !wide) {
            ok = std::fwrite(data, 1, bytes, out) == bytes;
        } else if (ok) {
            // PGM samples above 255 are big-endian; the camera's are little-endian.
            std::vector<uint8_t> swapped(data, data + bytes);
            // The sample 0x1234 arrives as 34 12 and is written as 12 34. The swap works on a
            // copy, leaving the producer's buffer unchanged.
            for (size_t i = 0; i + 1 < bytes; i += 2)
                std::swap(swapped[i], swapped[i + 1]);
            ok = std::fwrite(swapped.data(), 1, bytes, out) == bytes;
        }
    } else {
        ok = std::fwrite(data, 1, filled, out) == filled;
    }
    // fclose stands first so that the file is closed even when ok is already false; its result
    // also counts, as buffered data may fail to reach the disk only here.
    return std::fclose(out) == 0 && ok;
}

// Opens interface, device and stream in turn, runs the acquisition and closes in reverse order.
// The handles start null and record what was opened, so the closing steps fit whichever step
// failed. Returns 0 only when all requested frames were written.
int Grab(const Producer& p, const std::string& outDir, int frames, const char* address)
{
    TL_HANDLE tl = nullptr;
    IF_HANDLE iface = nullptr;
    DEV_HANDLE dev = nullptr;
    DS_HANDLE ds = nullptr;
    EVENT_HANDLE newBuffer = nullptr;
    if (!Check(p.Fn<PTLOpen>("TLOpen")(&tl), "TLOpen"))
        return 1;
    bool8_t changed = 0;
    // The interface count and IDs below come from the list this call refreshes, so it has to
    // precede them.
    p.Fn<PTLUpdateInterfaceList>("TLUpdateInterfaceList")(tl, &changed, 1000);
    uint32_t interfaces = 0;
    p.Fn<PTLGetNumInterfaces>("TLGetNumInterfaces")(tl, &interfaces);
    char id[256] = {};
    int written = 0;
    // The first interface that lists (or reaches) a camera.
    for (uint32_t i = 0; i < interfaces && !dev; ++i) {
        // The size is passed by pointer and may be changed by the call, so it is set to the full
        // capacity again before each reuse of id.
        size_t size = sizeof id;
        if (p.Fn<PTLGetInterfaceID>("TLGetInterfaceID")(tl, i, id, &size) != GC_ERR_SUCCESS ||
            p.Fn<PTLOpenInterface>("TLOpenInterface")(tl, id, &iface) != GC_ERR_SUCCESS)
            continue;
        uint32_t devices = 0;
        // Waits for a camera to answer discovery: ten updates of at most 300 ms, about three
        // seconds per interface. A given address skips discovery and is passed to IFOpenDevice as
        // the device ID.
        for (int attempt = 0; !address && attempt < 10 && devices == 0; ++attempt) {
            p.Fn<PIFUpdateDeviceList>("IFUpdateDeviceList")(iface, &changed, 300);
            p.Fn<PIFGetNumDevices>("IFGetNumDevices")(iface, &devices);
        }
        size = sizeof id;
        if (address)
            std::snprintf(id, sizeof id, "%s", address);
        if ((address || (devices > 0 && p.Fn<PIFGetDeviceID>("IFGetDeviceID")(iface, 0, id, &size) == 0)) &&
            Check(p.Fn<PIFOpenDevice>("IFOpenDevice")(iface, id, DEVICE_ACCESS_CONTROL, &dev),
                  "IFOpenDevice")) {
            std::printf("camera %s on interface %u\n", id, i);
            break;
        }
        // Both handles are cleared so that the loop goes on to the next interface and the closing
        // steps below don't close this one twice.
        dev = nullptr;
        p.Fn<PIFClose>("IFClose")(iface);
        iface = nullptr;
    }
    size_t size = sizeof id;
    PORT_HANDLE port = nullptr;
    // With no camera opened, ok is false from the start and everything up to the closing steps is
    // skipped. The event is registered before acquisition starts, so that it is there for the
    // first frame.
    bool ok =
        dev && Check(p.Fn<PDevGetPort>("DevGetPort")(dev, &port), "DevGetPort") &&
        Check(p.Fn<PDevGetDataStreamID>("DevGetDataStreamID")(dev, 0, id, &size), "DevGetDataStreamID") &&
        Check(p.Fn<PDevOpenDataStream>("DevOpenDataStream")(dev, id, &ds), "DevOpenDataStream") &&
        Check(p.Fn<PGCRegisterEvent>("GCRegisterEvent")(ds, EVENT_NEW_BUFFER, &newBuffer), "GCRegisterEvent");
    for (size_t i = 0; ok && i < kBufferCount; ++i) {
        BUFFER_HANDLE b = nullptr;
        ok = Check(p.Fn<PDSAllocAndAnnounceBuffer>("DSAllocAndAnnounceBuffer")(ds, kBufferSize, nullptr, &b),
                   "DSAllocAndAnnounceBuffer") &&
             Check(p.Fn<PDSQueueBuffer>("DSQueueBuffer")(ds, b), "DSQueueBuffer");
    }
    // The stream is started before the camera is told to send, so the host is ready for the first
    // packets. GENTL_INFINITE sets no frame limit; the loop below does the counting.
    ok = ok &&
         Check(p.Fn<PDSStartAcquisition>("DSStartAcquisition")(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE),
               "DSStartAcquisition");
    // GigE Vision's AcquisitionStart of a camera without a feature map: the
    // fake camera and most cameras keep the acquisition bit at 0x124.
    const uint8_t start[4] = {0, 0, 0, 1}, stop[4] = {0, 0, 0, 0};
    size = 4;
    ok = ok && Check(p.Fn<PGCWritePort>("GCWritePort")(port, 0x124, start, &size), "AcquisitionStart");
    // Incomplete frames and failed writes use up an attempt without raising written. The limit
    // ends the loop on a bad link: 5 frames allow 20 attempts.
    for (int attempt = 0; ok && written < frames && attempt < frames * 4; ++attempt) {
        EVENT_NEW_BUFFER_DATA data{};
        size = sizeof data;
        // Five seconds without a new buffer ends the grab, with the frames written so far kept.
        if (!Check(p.Fn<PEventGetData>("EventGetData")(newBuffer, &data, &size, 5000), "EventGetData"))
            break;
        BUFFER_HANDLE b = data.BufferHandle;
        const bool incomplete = BufferFact<bool8_t>(p, ds, b, BUFFER_INFO_IS_INCOMPLETE);
        const uint64_t width = BufferFact<size_t>(p, ds, b, BUFFER_INFO_WIDTH);
        const uint64_t height = BufferFact<size_t>(p, ds, b, BUFFER_INFO_HEIGHT);
        const uint64_t format = BufferFact<uint64_t>(p, ds, b, BUFFER_INFO_PIXELFORMAT);
        const uint64_t frameId = BufferFact<uint64_t>(p, ds, b, BUFFER_INFO_FRAMEID);
        const size_t filled = BufferFact<size_t>(p, ds, b, BUFFER_INFO_SIZE_FILLED);
        const auto* base = BufferFact<const uint8_t*>(p, ds, b, BUFFER_INFO_BASE);
        if (!incomplete && base && width && height) {
            const bool mono = format == kPixelMono8 || format == kPixelMono16;
            char name[64];
            // Numbered by frames written, not by the camera's frame ID, so skipped frames leave no
            // gaps: the first file is frame-000.
            std::snprintf(name, sizeof name, "/frame-%03d.%s", written, mono ? "pgm" : "raw");
            if (WriteFrame(outDir + name, base, filled, width, height, format)) {
                std::printf("frame %llu: %llux%llu pixel format 0x%08llX -> %s%s\n",
                            static_cast<unsigned long long>(frameId), static_cast<unsigned long long>(width),
                            static_cast<unsigned long long>(height), static_cast<unsigned long long>(format),
                            outDir.c_str(), name);
                ++written;
            }
        } else {
            std::printf("frame %llu incomplete, skipped\n", static_cast<unsigned long long>(frameId));
        }
        // Skipped frames are requeued too, or the producer would run out of buffers after four.
        // Once queued, the buffer may be refilled, so base must not be read after this.
        p.Fn<PDSQueueBuffer>("DSQueueBuffer")(ds, b);
    }
    // The stop is sent while the device is still open, and also after a failed start. Its result
    // is ignored because closing goes on regardless.
    if (port) {
        size = 4;
        p.Fn<PGCWritePort>("GCWritePort")(port, 0x124, stop, &size);
    }
    if (ds) {
        p.Fn<PDSStopAcquisition>("DSStopAcquisition")(ds, ACQ_STOP_FLAGS_DEFAULT);
        p.Fn<PDSClose>("DSClose")(ds);
    }
    if (dev)
        p.Fn<PDevClose>("DevClose")(dev);
    if (iface)
        p.Fn<PIFClose>("IFClose")(iface);
    p.Fn<PTLClose>("TLClose")(tl);
    std::printf("%d frame(s) written\n", written);
    return written == frames ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PRODUCER.cti OUTDIR [FRAMES] [CAMERA-ADDRESS]\n", argv[0]);
        return 2;
    }
    const int frames = argc > 3 ? std::atoi(argv[3]) : 5;
    // atoi gives 0 for text that isn't a number, which is refused here. The upper limit keeps file
    // numbers within three digits, 000 to 999.
    if (frames < 1 || frames > 1000) {
        std::fprintf(stderr, "FRAMES must be 1 to 1000\n");
        return 2;
    }
    Producer p(argv[1]);
    if (!p.ok()) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    if (!Check(p.Fn<PGCInitLib>("GCInitLib")(), "GCInitLib"))
        return 1;
    const int result = Grab(p, argv[2], frames, argc > 4 ? argv[4] : nullptr);
    // Grab has closed its handles by now, and the library is unloaded only when p is destroyed at
    // the return.
    p.Fn<PGCCloseLib>("GCCloseLib")();
    return result;
}
