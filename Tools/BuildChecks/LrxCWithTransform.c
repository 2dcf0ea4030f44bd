/* The camera library's header first, then the image transform's. */
#include "LrxC.h"
#include "LrxImageTransform.h"

int LrxCWithTransform(void) { return LrxErrorNotSupported + LrxErrorInvalidBuffer; }
