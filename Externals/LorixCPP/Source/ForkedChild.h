// A child forked while the API was in use (started, or a start-up or shutdown under way) has none
// of its threads, and its locks may be held by threads that are gone: there every operation
// answers LrxErrorInvalidCall at once, and the exit handler does nothing. Lock-free.
#pragma once

namespace KPX {
namespace LrxAPI {

bool InheritedByForkedChild();

} // namespace LrxAPI
} // namespace KPX
