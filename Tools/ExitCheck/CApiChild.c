/* An application of one C library (libLrxC.so with USE_LRXC, libLorixC.so without) that ends
 * without LrxShutdown: it starts the library over the producers of GENICAM_GENTL64_PATH, lists
 * the cameras a few times and returns from main. 0 when it got that far; the process's status
 * tells how its end went. */
#ifdef USE_LRXC
#include "LrxC.h"
#define START() LrxStartup(NULL)
#else
#include "LorixC.h"
#define START() LrxStartup()
#endif

#include <stddef.h>

int main(void)
{
    if (START() != LrxErrorSuccess)
        return 2;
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
