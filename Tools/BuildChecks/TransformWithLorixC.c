/* An application converts the frames it grabs: the image transform header and
 * a camera library's header must compile together, in either order. */
#include "LrxImageTransform.h"
#include "LorixC.h"

int TransformWithLorixC(void) { return LrxErrorNotSupported + LrxErrorIO; }
