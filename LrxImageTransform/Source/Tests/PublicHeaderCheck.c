/* Compiled as C: the public header must stand alone for C programs, with the
 * record sizes of the binary interface. */
#include "LrxImageTransform.h"

#include <stddef.h>

_Static_assert(sizeof(LrxImage) == 56, "LrxImage is 56 bytes");
_Static_assert(offsetof(LrxImage, ImageInfo) == 16, "ImageInfo at offset 16");
_Static_assert(sizeof(LrxTransformInfo) == 40, "LrxTransformInfo is 40 bytes");
_Static_assert(sizeof(LrxTechnoInfo) == 12, "LrxTechnoInfo is 12 bytes");

size_t LrxImageSizeSeenFromC(void)
{
    return sizeof(LrxImage);
}
