// The static set-up of libLrxC.so: the library-wide state lives from load to unload.
#include "ApiState.h"

#include "llk/Runtime.h"

namespace {

llk::tStaticRecord gLife;

const bool gLifeMade = (llk::StaticInit(&gLife, [](void*) { lrx::SetUpApiState(); },
                                        [](void*) { lrx::TearDownApiState(); }, nullptr),
                        true);

} // namespace
