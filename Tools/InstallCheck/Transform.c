/* The image transform library's part of the consumer (its header and
 * LorixC.h both define the shared error codes, so they stay in separate
 * files). */
#include <LrxImageTransform.h>

int TransformVersion(unsigned* word)
{
    uint32_t value = 0;
    const int ok = LrxGetImageTransformVersion(&value) == LrxErrorSuccess;
    *word = value;
    return ok;
}
