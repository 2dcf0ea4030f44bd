/* Applications include the public header alone, from C; the layouts are checked there too. */
#include "LrxC.h"

#include <stddef.h>

_Static_assert(sizeof(LrxFrame) == 112, "LrxFrame");
_Static_assert(offsetof(LrxFrame, chunkDataPresent) == 108, "LrxFrame.chunkDataPresent");
_Static_assert(sizeof(LrxCameraInfo) == 80, "LrxCameraInfo");

unsigned LrxCFrameSizeFromC(void) { return (unsigned)sizeof(LrxFrame); }
