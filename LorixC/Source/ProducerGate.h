// The gate in front of every call into a producer. The exit-time stop closes it once it has ended
// the library's threads: the producers' finalisers run next, and a thread of the library that
// still runs then (a frame callback that outlasts the stop and lets go of its camera's last
// reference, which may hold the last reference to its producer) calls into no producer any more.
//
// Threads: any thread. Lives as long as the library's code is mapped.
#pragma once

namespace lrx {

// Counts the caller in: false (nothing counted) once the gate is closed.
bool EnterProducer();
void LeaveProducer();
// Refuses every later call and waits, without a limit, for the calls inside a producer to
// leave: they wait for no callback, and the stop has ended the listener threads, whose waits
// are the only long ones.
void CloseProducers();
// For a new load of the library.
void OpenProducers();
bool ProducersClosed();

} // namespace lrx
