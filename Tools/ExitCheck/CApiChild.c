/* An application of one C library (libLrxC.so with USE_LRXC, libLorixC.so without) that ends
 * without LrxShutdown. Without an argument it starts the library over the producers of
 * GENICAM_GENTL64_PATH (both Lorix producers), lists the cameras a few times and returns from
 * main. With a capture scenario's mode as argument (CaptureScenario.h) it starts over the test
 * producer there (libLrxC.so with the folder's LrxC.xml, which admits its vendor) and leaves the
 * scenario running. 0 when it got that far; the process's status tells how its end went. */
#include "CaptureScenario.h"

#ifdef USE_LRXC
#include "LrxC.h"
#else
#include "LorixC.h"
#endif

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

static LrxErrorType Start(int withTestProducer)
{
#ifdef USE_LRXC
    if (!withTestProducer)
        return LrxStartup(NULL);
    const char* folder = getenv("GENICAM_GENTL64_PATH");
    char list[4096];
    if (!folder || snprintf(list, sizeof list, "%s/LrxC.xml:%s", folder, folder) >= (int)sizeof list)
        return LrxErrorInvalidParameter;
    return LrxStartup(list);
#else
    (void)withTestProducer;
    return LrxStartup();
#endif
}

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : NULL;
    if (mode)
        PrepareCaptureExit();
    if (Start(mode != NULL) != LrxErrorSuccess)
        return 2;
    if (mode)
        return RunCaptureScenario(mode, 0);
    uint32_t interfaces = 0;
    /* An interface of each producer: both are loaded. */
    if (LrxInterfacesList(NULL, 0, &interfaces, sizeof(LrxInterfaceInfo)) != LrxErrorSuccess || interfaces < 2)
        return 3;
    for (int i = 0; i < 5; ++i) {
        uint32_t found = 0;
        if (LrxCamerasList(NULL, 0, &found, sizeof(LrxCameraInfo)) != LrxErrorSuccess)
            return 4;
    }
    return 0;
}
