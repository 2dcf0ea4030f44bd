/* The header is shared with C consumers: it must compile as C99 too. */
#include "GenTL.h"

size_t LorixGenTLStackEntrySizeFromC(void) { return sizeof(PORT_REGISTER_STACK_ENTRY); }
