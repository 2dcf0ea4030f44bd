// Calls into a producer through the kit's producer gate (llk/ProducerGate.h), which the exit-time
// stop closes last: once closed, a call is answered GC_ERR_NOT_INITIALIZED without entering.
#pragma once

#include "GenTL.h"
#include "llk/ProducerGate.h"

namespace lrx {

using ProducerPass = llk::tProducerPass;

// The producer's function called through the gate; GC_ERR_NOT_INITIALIZED, uncalled, once closed.
template <typename Function, typename... Args> GC_ERROR ThroughProducerGate(Function function, Args... args)
{
    const ProducerPass pass;
    return pass.Entered() ? function(args...) : GC_ERR_NOT_INITIALIZED;
}

} // namespace lrx
