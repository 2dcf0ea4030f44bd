/* libLorixC.so's side of the two-library child, through the functions of the library loaded with
 * dlopen. */
#define _GNU_SOURCE
#include "LorixC.h"
#include "TwoLibraryChild.h"

#include <stdlib.h>
#include <time.h>

#define LORIXC_FUNCTIONS(X) CAPTURE_FUNCTIONS(X)

/* One static pointer for each listed function, typed from the header's declaration: LrxStartup
   gives pLrxStartup. __typeof__ does not evaluate its operand, so this makes no link-time
   reference to the library. The pointers are null until BindLibrary fills them. */
#define DECLARE(name) static __typeof__(&name) p##name;
LORIXC_FUNCTIONS(DECLARE)
#undef DECLARE

enum { kFrames = 4, kNoStart = 81, kNoCamera = 82, kNoFrames = 83 };

static LrxHandle gCamera;
static LrxFrame gFrames[kFrames];

static void OnFrame(const LrxHandle camera, LrxFrame* frame)
{
    if (OnLorixFrame() == kRequeueFrame)
        pLrxCaptureFrameQueue(camera, frame, OnFrame);
}

int LorixSideStart(const char* library)
{
    /* Both arrays expand from the same list, so names[i] and slots[i] belong to the same function. */
    static const char* const names[] = {LORIXC_FUNCTIONS(LIBRARY_FUNCTION_NAME)};
    void** const slots[] = {LORIXC_FUNCTIONS(LIBRARY_FUNCTION_SLOT)};
    const int bound = BindLibrary(library, names, slots, (int)(sizeof names / sizeof names[0]));
    if (bound != 0)
        return bound;
    return pLrxStartup() == LrxErrorSuccess ? 0 : kNoStart;
}

/* The first listed camera, once discovery lists it (up to 30 s). */
static int OpenFirstCamera(void)
{
    LrxCameraInfo camera;
    uint32_t found = 0;
    for (int i = 0; i < 300 && found == 0; ++i) {
        const LrxErrorType listed = pLrxCamerasList(&camera, 1, &found, sizeof camera);
        /* The array has room for one entry, so LrxErrorMoreData also counts as a successful
           listing. Clearing found after a failed call keeps the loop going; 300 looks with 100 ms
           after each make up the 30 s. */
        if ((listed != LrxErrorSuccess && listed != LrxErrorMoreData) || found == 0) {
            found = 0;
            const struct timespec pause = {0, 100000000L};
            nanosleep(&pause, NULL);
        }
    }
    return found != 0 && pLrxCameraOpen(camera.cameraId, LrxAccessModeFull, &gCamera) == LrxErrorSuccess
               ? 0
               : kNoCamera;
}

int LorixSideCapture(void)
{
    int code = OpenFirstCamera();
    int64_t payload = 0;
    if (code == 0 && (pLrxFeatureIntGet(gCamera, "PayloadSize", &payload) != LrxErrorSuccess || payload <= 0))
        code = kNoFrames;
    for (int i = 0; code == 0 && i < kFrames; ++i) {
        /* The buffers are not freed here: frames go on cycling through OnFrame after
           LorixSideCapture returns. */
        gFrames[i].buffer = malloc((size_t)payload);
        gFrames[i].bufferSize = (uint32_t)payload;
        if (!gFrames[i].buffer ||
            pLrxFrameAnnounce(gCamera, &gFrames[i], sizeof(LrxFrame)) != LrxErrorSuccess)
            code = kNoFrames;
    }
    if (code == 0 && pLrxCaptureStart(gCamera) != LrxErrorSuccess)
        code = kNoFrames;
    /* Every frame is queued before AcquisitionStart, so the first images find a buffer waiting. */
    for (int i = 0; code == 0 && i < kFrames; ++i)
        code = pLrxCaptureFrameQueue(gCamera, &gFrames[i], OnFrame) == LrxErrorSuccess ? 0 : kNoFrames;
    return code == 0 && pLrxFeatureCommandRun(gCamera, "AcquisitionStart") != LrxErrorSuccess ? kNoFrames
                                                                                              : code;
}
