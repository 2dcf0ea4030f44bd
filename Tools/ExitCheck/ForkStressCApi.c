/* The fork stress program's front end over one C library (ForkStress.h; libLrxC.so with USE_LRXC,
 * libLorixC.so without), started over the producers of GENICAM_GENTL64_PATH. The parent's threads
 * open the first camera, read a feature and close it, and list the cameras. A child must find every
 * function answered LrxErrorInvalidCall at once, the start-up included. */
#include "ForkStress.h"
#include "ScenarioSteps.h"

#include <stdatomic.h>
#include <stdio.h>

/* Failure statuses of the steps (ForkStress.h: 1 to 59; ScenarioSteps.h's own are 10 to 14). */
enum { kNoStart = 1, kNoRead = 2, kNoList = 3, kWrongAnswer = 20 };

/* The camera while the parent's first thread has it open (a child may find it). */
static _Atomic LrxHandle gCamera;

static LrxErrorType StartLibrary(void)
{
#ifdef USE_LRXC
    return LrxStartup(NULL);
#else
    return LrxStartup();
#endif
}

/* Opens the first camera (discovery may take a moment), reads its width and closes it. */
static int ReadCamera(int publish)
{
    LrxHandle camera = 0;
    const int opened = OpenCamera(0, &camera);
    if (opened != 0)
        return opened;
    if (publish)
        atomic_store(&gCamera, camera);
    int64_t width = 0;
    const int read = LrxFeatureIntGet(camera, "Width", &width) == LrxErrorSuccess && width > 0;
    atomic_store(&gCamera, 0);
    const int closed = LrxCameraClose(camera) == LrxErrorSuccess;
    return read && closed ? 0 : kNoRead;
}

static int Start(const char* producer)
{
    (void)producer;
    if (StartLibrary() != LrxErrorSuccess)
        return kNoStart;
    return ReadCamera(0);
}

static int Work(int worker)
{
    if (worker == 0)
        return ReadCamera(1);
    uint32_t found = 0;
    const LrxErrorType listed = LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo));
    return listed == LrxErrorSuccess || listed == LrxErrorMoreData ? 0 : kNoList;
}

static int Expect(int check, const char* call, LrxErrorType answer)
{
    if (answer == LrxErrorInvalidCall)
        return 0;
    fprintf(stderr, "in the child %s answered %d\n", call, (int)answer);
    return kWrongAnswer + check;
}

static int ChildCalls(void)
{
    /* Read before any call: the camera the parent's first thread had open at the fork. */
    const LrxHandle camera = atomic_load(&gCamera);
    uint32_t found = 0;
    int64_t width = 0;
    int failed = Expect(0, "LrxCamerasList", LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)));
    if (!failed && camera)
        failed = Expect(1, "LrxFeatureIntGet", LrxFeatureIntGet(camera, "Width", &width));
    if (!failed && camera)
        failed = Expect(2, "LrxCameraClose", LrxCameraClose(camera));
    if (!failed)
        failed = Expect(3, "LrxStartup", StartLibrary());
    if (!failed)
        LrxShutdown();
    return failed;
}

static void End(void)
{
    LrxShutdown();
}

static const ForkFrontEnd kCApi = {
#ifdef USE_LRXC
    "libLrxC.so",
#else
    "libLorixC.so",
#endif
    Start, Work, 2, ChildCalls, NULL, End};

int main(int argc, char** argv)
{
    return RunForkStress(argc, argv, &kCApi);
}
