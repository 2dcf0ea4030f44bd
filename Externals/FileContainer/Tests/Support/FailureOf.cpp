/*
 * Runs a call and turns its outcome into text, so that success and failure can be compared in the
 * same way.
 */
#include "FailureOf.h"

#include "KPX/System/Exception.h"

namespace KPX {
namespace FileContainer {
namespace Testing {

std::string FailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const KPX::System::Exception& exception) {
        return exception.GetMessage();
    } catch (...) {
        return "(other exception)";
    }
    return "(no exception)";
}

} // namespace Testing
} // namespace FileContainer
} // namespace KPX
