// The gate in front of every call into a producer. A library's exit-time stop closes it once it
// has ended the library's own threads: the producers' finalisers run next, and a thread of the
// library still running then (a frame callback that outlasts the stop and lets go of its camera's
// last reference, a shutdown on another thread) is refused without entering a finalised producer.
//
// One gate per copy of the kit, so per library. Threads: any. Its state is constant-initialised
// and never destroyed: calls may still come while the process's statics go.
#pragma once

namespace llk {

// Counts the caller in: false (nothing counted) once the gate is closed.
bool EnterProducer();
void LeaveProducer();
// Refuses every later call and waits, without a limit, for the calls inside a producer to leave:
// they wait for no callback, and the stop has ended the listener threads, whose waits are the
// only long ones.
void CloseProducers();
// For a new load of the library in the same mapping.
void OpenProducers();
bool ProducersClosed();

// One call into a producer, counted in while it runs.
class tProducerPass
{
public:
    tProducerPass() : mEntered(EnterProducer()) {}
    ~tProducerPass()
    {
        if (mEntered)
            LeaveProducer();
    }
    tProducerPass(const tProducerPass&) = delete;
    tProducerPass& operator=(const tProducerPass&) = delete;
    bool Entered() const { return mEntered; }

private:
    bool mEntered;
};

} // namespace llk
