/*
 * Bounded polling and camera set-up for the scenario programs. The waits look at /proc or at an
 * atomic flag every 10 ms, at most 3000 times or about 30 s, and answer 0 when the time runs out,
 * so a hang becomes a failed step. OpenCamera yields the handle that AnnounceAndStart needs; both
 * answer 0 on success and a different status for each step that fails.
 */
#define _GNU_SOURCE
#include "ScenarioSteps.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kNoCamera = 10, kNoOpen = 11, kNoPayload = 12, kNoAnnounce = 13, kNoCapture = 14 };

void SleepMs(long ms)
{
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

int Sleeping(int tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", tid);
    FILE* file = fopen(path, "r");
    if (!file)
        return 0;
    char line[512] = {0};
    const size_t read = fread(line, 1, sizeof line - 1, file);
    fclose(file);
    /* The thread's name stands in parentheses before the state and may itself hold spaces or a
       ')', so the search starts from the last one. */
    const char* state = read > 0 ? strrchr(line, ')') : NULL;
    return state && state[1] == ' ' && state[2] == 'S';
}

int HoldsSleeping(int tid)
{
    int steady = 0;
    for (int i = 0; i < 3000 && steady < 10; ++i) {
        /* One look that finds the thread awake starts the run again, so a short sleep on the way
           to the real wait does not count. */
        steady = Sleeping(tid) ? steady + 1 : 0;
        if (steady < 10)
            SleepMs(10);
    }
    return steady >= 10;
}

int Ends(int tid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d", tid);
    for (int i = 0; i < 3000 && access(path, F_OK) == 0; ++i)
        SleepMs(10);
    return access(path, F_OK) != 0;
}

int WaitFor(atomic_int* flag)
{
    for (int i = 0; i < 3000 && !atomic_load(flag); ++i)
        SleepMs(10);
    return atomic_load(flag);
}

int OpenCamera(uint32_t index, LrxHandle* camera)
{
    LrxCameraInfo cameras[8];
    uint32_t found = 0;
    /* Discovery runs in the background: poll, bounded. */
    for (int i = 0; i < 300 && found <= index; ++i) {
        if (LrxCamerasList(cameras, 8, &found, sizeof(LrxCameraInfo)) != LrxErrorSuccess)
            found = 0;
        if (found <= index)
            SleepMs(100);
    }
    if (found <= index)
        return kNoCamera;
    return LrxCameraOpen(CAMERA_ID(cameras[index]), LrxAccessModeFull, camera) == LrxErrorSuccess ? 0 : kNoOpen;
}

#ifdef USE_LRXC
LrxErrorType AccessChunks(LrxFrame* frame, LrxChunkAccessCallback callback)
{
    uint8_t* trailer = (uint8_t*)frame->buffer + frame->bufferSize - 8;
    const uint32_t fields[2] = {0x12345678u, frame->bufferSize - 8};
    LrxErrorType result = LrxErrorParsingChunkData;
    for (int bigEndian = 1; bigEndian >= 0 && result == LrxErrorParsingChunkData; --bigEndian) {
        /* With a bufferSize of 1024 the length is 1016 (0x3F8): bytes 4 to 7 become 00 00 03 F8
           big-endian, F8 03 00 00 little-endian. The buffer must hold at least 8 bytes. */
        for (int i = 0; i < 8; ++i)
            trailer[i] = (uint8_t)(fields[i / 4] >> (bigEndian ? 24 - 8 * (i % 4) : 8 * (i % 4)));
        result = LrxChunkDataAccess(frame, callback, NULL);
    }
    return result;
}
#endif

int AnnounceAndStart(LrxHandle camera, LrxFrame* frames, int count)
{
    int64_t payload = 0;
    if (LrxFeatureIntGet(camera, "PayloadSize", &payload) != LrxErrorSuccess || payload <= 0)
        return kNoPayload;
    for (int i = 0; i < count; ++i) {
        frames[i].buffer = malloc((size_t)payload);
        frames[i].bufferSize = (uint32_t)payload;
        if (!frames[i].buffer || LrxFrameAnnounce(camera, &frames[i], sizeof(LrxFrame)) != LrxErrorSuccess)
            return kNoAnnounce;
    }
    return LrxCaptureStart(camera) == LrxErrorSuccess ? 0 : kNoCapture;
}
