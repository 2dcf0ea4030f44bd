// A stand-in for the producer: a loadable module whose error handler keeps
// the calling thread's last error, unloaded by the test while that thread lives.
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/Tools/ErrorHandler.h"

namespace {

KPX::Tools::ErrorHandler<KPX::TransportLayer::Base::Exception> g_handler;

} // namespace

extern "C" __attribute__((visibility("default"))) int KpxStoreAndReadLastError()
{
    g_handler.SetLastError(KPX::TransportLayer::Base::Exception("Busy.", GC_ERR_BUSY));
    return g_handler.GetLastError()->GetErrorCode();
}
