// The API's registration of its exit handler, under a lock that every fork takes first: the C
// library does not let go of its lock of the exit handlers in a forked child, and a child forked in
// the middle of a registration would wait in its exit for ever.
#pragma once

namespace KPX {
namespace LrxAPI {

// std::atexit under that lock; true when registered.
bool RegisterExitHandler(void (*handler)());

} // namespace LrxAPI
} // namespace KPX
