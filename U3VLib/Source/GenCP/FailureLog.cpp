#include "GenCP/FailureLog.h"

#include "KPX/System/Exception.h"
#include "KPX/Tools/Logger.h"

#include <boost/format.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

void LogCurrentFailure(const char* withReason, const char* plain)
{
    try {
        try {
            throw;
        } catch (const KPX::System::Exception& e) {
            KPX::Tools::Logger::Log(boost::str(boost::format(withReason) % e.ToString()));
        } catch (...) {
            KPX::Tools::Logger::Log(plain);
        }
    } catch (...) {
        // Nothing more can be done when even the log fails.
    }
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
