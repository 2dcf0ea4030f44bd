/* A program with both C libraries in it, each loaded from its file with dlopen (their exports share
 * names): libLrxC.so captures from the GigE Vision variant of the test producer, libLorixC.so from
 * the U3V variant in GENICAM_GENTL64_PATH. A callback of one library calls exit while a callback of
 * the other waits in a call of the first for the exiting one (TwoLibraryScenarios.def). Each side
 * is a file of its own, which includes its library's header; this one joins them. */
#ifndef LORIX_EXITCHECK_TWOLIBRARYCHILD_H
#define LORIX_EXITCHECK_TWOLIBRARYCHILD_H

/* libLrxC.so's side (TwoLibraryLrxC.c): loads and starts the library over the producer of that
 * file, opens its first camera and lets frames flow through a callback that asks
 * OnLrxFrame what to do. 0, or the failure's status. */
int LrxSideStart(const char* library, const char* producer);
int LrxSideCapture(void);
/* Calls of the camera: the capture end, and a chunk access of the frame kept (kKeepFrame) through
 * a chunk callback that returns at once. */
void LrxSideEndCapture(void);
void LrxSideAccessKeptFrame(void);

/* libLorixC.so's side (TwoLibraryLorixC.c): the same over the producers of GENICAM_GENTL64_PATH,
 * its frames through a callback that calls OnLorixFrame and queues the frame again when that
 * answers kRequeueFrame. */
int LorixSideStart(const char* library);
int LorixSideCapture(void);

/* The functions each side binds from its library to capture (the same names in both). */
#define CAPTURE_FUNCTIONS(X)                                                                                 \
    X(LrxStartup)                                                                                            \
    X(LrxCamerasList)                                                                                        \
    X(LrxCameraOpen)                                                                                         \
    X(LrxFeatureIntGet)                                                                                      \
    X(LrxFeatureCommandRun)                                                                                  \
    X(LrxFrameAnnounce)                                                                                      \
    X(LrxCaptureStart)                                                                                       \
    X(LrxCaptureFrameQueue)

/* Loads the library from its file, its names its own, and looks up each name into the function
 * pointer whose address is in the same place of slots: 0, or a failure's status. */
int BindLibrary(const char* library, const char* const* names, void** const* slots, int count);
#define LIBRARY_FUNCTION_NAME(name) #name,
#define LIBRARY_FUNCTION_SLOT(name) (void**)&p##name,

/* What libLrxC.so's frame callback does with its frame: queue it again, keep it (queued no more), end
 * the process (ExitOnceWaitedFor), or read its chunks through a chunk callback that ends it. */
enum { kRequeueFrame, kKeepFrame, kExitInFrame, kExitInChunks };
int OnLrxFrame(void);
int OnLorixFrame(void);
/* The library a row unloads while its frame callback runs (TwoLibraryScenarios.def). */
enum { kUnloadLrxC = 1, kUnloadLorixC = 2 };
/* Calls exit once libLorixC.so's callback waits for the calling one (up to 30 s each for the
 * callback's start and its wait). */
void ExitOnceWaitedFor(void);

#endif
