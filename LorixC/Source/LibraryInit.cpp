// The static initialiser of libLorixC.so: ties the library globals to the library's own life.
#include "LibraryGlobals.h"
#include "LorixC.h"

namespace {

struct tLibraryLife
{
    tLibraryLife() { lrx::RegisterLibraryCallbacks(reinterpret_cast<const void*>(&LrxVersionQuery)); }
};

const tLibraryLife gLife;

} // namespace
