// Logging a failure that the GenCP channels handle themselves (a thread or a
// callback with nobody to report to).
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_FAILURELOG_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_FAILURELOG_H

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

// Call only inside a catch block. Logs the exception being handled: a
// KPX::System::Exception as withReason with its ToString in "%1%", anything
// else as plain. Never throws, so it cannot replace the failure it reports.
void LogCurrentFailure(const char* withReason, const char* plain);

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
