/* Applications include the public header alone, from C. */
#include "LorixC.h"

unsigned LorixCFrameSizeFromC(void) { return (unsigned)sizeof(LrxFrame); }
