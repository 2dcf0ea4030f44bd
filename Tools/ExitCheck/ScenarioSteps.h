/* The steps the children's C scenarios share (CaptureScenario.c, ExitScenarios.c), over the C
 * library the child is built for (CApi.h). Every wait is bounded. The steps' own failures answer
 * statuses 10 to 14. */
#ifndef LORIX_EXITCHECK_SCENARIOSTEPS_H
#define LORIX_EXITCHECK_SCENARIOSTEPS_H

#include "CApi.h"

#ifndef __cplusplus
#include <stdatomic.h>
#endif
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void SleepMs(long ms);
/* Whether the thread of that id sleeps in the kernel: inside its wait once it has begun it. */
int Sleeping(int tid);
/* Whether the thread sleeps for ten looks in a row within 30 s: it has come to its wait. */
int HoldsSleeping(int tid);
/* Whether the thread has ended within 30 s. */
int Ends(int tid);
#ifndef __cplusplus
/* Whether the flag is set within 30 s. */
int WaitFor(atomic_int* flag);
#endif
/* Opens the listed camera of that index, waiting up to 30 s for discovery to list it. */
int OpenCamera(uint32_t index, LrxHandle* camera);
/* Announces the frames, with buffers of the camera's payload size, and starts capturing. */
int AnnounceAndStart(LrxHandle camera, LrxFrame* frames, int count);
#ifdef USE_LRXC
/* The whole filled frame as one chunk (data, then its id and length) read through the chunk
 * callback. GigE Vision's trailer is big-endian, USB3 Vision's little-endian: the access answers
 * LrxErrorParsingChunkData to the layout of the producer's other variant. */
LrxErrorType AccessChunks(LrxFrame* frame, LrxChunkAccessCallback callback);
#endif

#ifdef __cplusplus
}
#endif

#endif
