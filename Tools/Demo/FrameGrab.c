/* The demo's grab through libLorixC.so's C API: the first camera the library
 * lists is opened, Width, Height, PixelFormat and PayloadSize are read
 * through its own description, and each frame is written as an image file
 * (PGM for Mono8 and Mono16, raw bytes for any other pixel format). */
#include "FrameGrab.h"

#include "LorixC.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Number of frame buffers that circulate between the library and the grab loop. */
enum { kFrameCount = 4 };
#define PIXEL_MONO8 0x01080001u
#define PIXEL_MONO16 0x01100007u

/* Returns 1 on failure, so calls can be chained with || and the chain stops at the first one that
   fails, with its name printed. */
static int Failed(LrxErrorType result, const char* what)
{
    if (result != LrxErrorSuccess)
        fprintf(stderr, "%s failed: %d\n", what, (int)result);
    return result != LrxErrorSuccess;
}

static void Pause(long ms)
{
    /* Splits the time because the nanosecond part must stay below one second: 200 ms becomes 0 s
       and 200000000 ns. */
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

/* Returns nonzero only if all image data was written and the file closed without error. */
static int WriteFrame(const char* path, const LrxFrame* frame)
{
    FILE* out = fopen(path, "wb");
    if (!out)
        return 0;
    const unsigned char* data = (const unsigned char*)frame->buffer;
    int ok = 1;
    if (frame->pixelFormat == PIXEL_MONO8 || frame->pixelFormat == PIXEL_MONO16) {
        const int wide = frame->pixelFormat == PIXEL_MONO16;
        /* The cast comes first so that the product is computed as size_t rather than in the
           fields' own type. */
        const size_t bytes = (size_t)frame->width * frame->height * (wide ? 2 : 1);
        /* Guards the reads below: if width and height ask for more bytes than the frame holds, no
           sample is touched and the result is 0. */
        ok = bytes <= frame->imageSize;
        fprintf(out, "P5\n%u %u\n%u\n", frame->width, frame->height, wide ? 65535u : 255u);
        /* PGM samples above 255 are big-endian; the camera's are little-endian. */
        for (size_t i = 0; ok && wide && i + 1 < bytes; i += 2)
            ok = fputc(data[i + 1], out) != EOF && fputc(data[i], out) != EOF;
        if (ok && !wide)
            ok = fwrite(data, 1, bytes, out) == bytes;
    } else {
        ok = fwrite(data, 1, frame->imageSize, out) == frame->imageSize;
    }
    /* fclose stands first so that the file is closed even when ok is already 0. It also flushes,
       so a full disk may show up only here. */
    return fclose(out) == 0 && ok;
}

/* Buffers are announced and queued before capture starts, and the camera is told to send only once
   capture runs. The end goes the other way: stop the camera, end capture, flush the queue, revoke
   the frames. Returns the number of files written. */
static int Grab(LrxHandle camera, const char* outDir, const char* prefix, int frames)
{
    int64_t width = 0, height = 0, payload = 0;
    const char* format = NULL;
    if (Failed(LrxFeatureIntGet(camera, "Width", &width), "Width") ||
        Failed(LrxFeatureIntGet(camera, "Height", &height), "Height") ||
        Failed(LrxFeatureEnumGet(camera, "PixelFormat", &format), "PixelFormat") ||
        Failed(LrxFeatureIntGet(camera, "PayloadSize", &payload), "PayloadSize"))
        return 0;
    printf("camera: %lldx%lld %s, payload %lld bytes\n", (long long)width, (long long)height, format,
           (long long)payload);
    /* Keeps the size positive and at most 268435456 bytes, so the cast to uint32_t below loses
       nothing. */
    if (payload <= 0 || payload > (1 << 28))
        return 0;

    LrxFrame frame[kFrameCount];
    memset(frame, 0, sizeof frame);
    for (int i = 0; i < kFrameCount; ++i) {
        frame[i].bufferSize = (uint32_t)payload; /* the library allocates the buffer */
        if (Failed(LrxFrameAnnounce(camera, &frame[i], sizeof frame[i]), "LrxFrameAnnounce") ||
            Failed(LrxCaptureFrameQueue(camera, &frame[i], NULL), "LrxCaptureFrameQueue"))
            return 0;
    }
    int written = 0;
    if (!Failed(LrxCaptureStart(camera), "LrxCaptureStart") &&
        !Failed(LrxFeatureCommandRun(camera, "AcquisitionStart"), "AcquisitionStart")) {
        /* Skipped or unwritten frames also use up a turn, so the loop is bounded: for 3 wanted
           frames it waits at most 12 times. */
        for (int n = 0; written < frames && n < frames * 4; ++n) {
            /* Takes the buffers in the order they were queued; each one goes to the back of the
               queue when it is queued again. */
            LrxFrame* f = &frame[n % kFrameCount];
            if (Failed(LrxCaptureFrameWait(camera, f, 5000), "LrxCaptureFrameWait"))
                break;
            if (f->status == LrxFrameStatusComplete) {
                char path[4096];
                const int mono = f->pixelFormat == PIXEL_MONO8 || f->pixelFormat == PIXEL_MONO16;
                /* Numbered by files written, not by frames received, so a skipped frame leaves no
                   gap: -000 is followed by -001. */
                snprintf(path, sizeof path, "%s/%s-%03d.%s", outDir, prefix, written, mono ? "pgm" : "raw");
                if (WriteFrame(path, f)) {
                    printf("frame %llu: %ux%u pixel format 0x%08X -> %s\n", (unsigned long long)f->frameId,
                           f->width, f->height, f->pixelFormat, path);
                    ++written;
                }
            } else {
                printf("frame %llu: status %d, skipped\n", (unsigned long long)f->frameId, (int)f->status);
            }
            /* Only after the file is written, because the library may refill the buffer once it is
               queued. */
            if (Failed(LrxCaptureFrameQueue(camera, f, NULL), "LrxCaptureFrameQueue"))
                break;
        }
        LrxFeatureCommandRun(camera, "AcquisitionStop");
        LrxCaptureEnd(camera);
    }
    LrxCaptureQueueFlush(camera);
    LrxFrameRevokeAll(camera);
    return written;
}

/* Returns the number of files written, 0 also when startup, discovery or opening fails. After a
   successful LrxStartup each path reaches LrxShutdown. */
int GrabFromFirstCamera(const char* outDir, const char* prefix, int frames)
{
    if (Failed(LrxStartup(), "LrxStartup"))
        return 0;
    /* Discovery runs in the background: bounded wait for the first camera. */
    LrxCameraInfo info[8];
    uint32_t found = 0;
    /* Up to 50 tries with 200 ms between them, about ten seconds in all; a failed listing counts
       as no camera and is tried again. */
    for (int attempt = 0; attempt < 50 && found == 0; ++attempt) {
        if (LrxCamerasList(info, 8, &found, sizeof info[0]) != LrxErrorSuccess)
            found = 0;
        if (found == 0)
            Pause(200);
    }
    int written = 0;
    LrxHandle camera = NULL;
    if (found == 0) {
        fprintf(stderr, "no camera found\n");
    } else if (!Failed(LrxCameraOpen(info[0].cameraId, LrxAccessModeFull, &camera), "LrxCameraOpen")) {
        printf("camera %s (%s) on interface %s\n", info[0].cameraId, info[0].modelName, info[0].interfaceId);
        written = Grab(camera, outDir, prefix, frames);
        LrxCameraClose(camera);
    }
    LrxShutdown();
    return written;
}
