// A check of the consumer's side of the exit: when the producer is finalised (the process's exit
// or its unload), no consumer thread may still wait inside it, and none may call in after it. With
// TEST_PRODUCER_CHECK_FINALISE set in the environment, a finalisation that finds such a wait says
// so on stderr and ends the process with status 86, and so does a call after it, with status 87;
// otherwise the waits are only counted.
#pragma once

namespace testproducer {

// Counts a consumer thread waiting in an export (EventGetData, UnionWait) while it lives.
class WaitingCall
{
public:
    WaitingCall();
    ~WaitingCall();
    WaitingCall(const WaitingCall&) = delete;
    WaitingCall& operator=(const WaitingCall&) = delete;
};

// Called first by every export: ends the process when the producer has been finalised and the
// check is on.
void CheckNotFinalised(const char* function);

// Registers the check once per load, after the producer's own statics exist, so that it runs
// before they are torn down.
void ArmFinaliseCheck();

}  // namespace testproducer
