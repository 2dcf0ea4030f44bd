// The producer's process-wide state: made when the library is loaded, torn
// down when it is unloaded. The global lock guards every field below it, the
// three handle tables and every in-use count of their records; it is held for
// lookups and record changes and released around module operations.
#pragma once

#include "Global.h"
#include "RecordBinder.h"
#include "Ref.h"

#include <llk/Junction.h>
#include <llk/LogFile.h>
#include <llk/XMLBundle.h>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace gige {

class pModule;

class Producer
{
public:
    // Never destroyed: a consumer's threads may still call in while the process
    // ends; CleanUp releases what it holds.
    static Producer& Get();

    // Path of the file that holds the producer's code; empty when unknown.
    static std::string ModulePath();

    // Read without the lock; set under it (also by the clean-up, after which
    // every call answers GC_ERR_NOT_INITIALIZED).
    std::atomic<int32_t> loadStatus{0};
    bool loaded = false;

    std::recursive_mutex lock; // protects: the fields below, the tables and every record's in-use count
    bool initialised = false;
    uint32_t modeWord = 0;
    pModule* system = nullptr;
    uint64_t systemHandle = 0;
    std::unique_ptr<llk::gige::cRecordBinder> modules;
    std::unique_ptr<llk::gige::cRecordBinder> events;
    std::unique_ptr<llk::gige::cRecordBinder> unions;

    // Counts the calls inside the exported frame; closed while GCCloseLib
    // tears down.
    llk::gige::Ref<llk::cJunction> gate;
    llk::gige::Ref<cGlobal> global;
    llk::gige::Ref<llk::cXMLBundle> settings; // read-only after the load

    // The trace log, or none; a caller's reference stays valid while it prints.
    llk::gige::Ref<llk::cLogFile> Trace() const;
    // Opens the trace log the settings ask for, replacing an earlier one.
    void OpenTraceLog();

    // Load-time set-up and unload clean-up; SetUp does nothing when loaded.
    // The clean-up closes a library the consumer left initialised first: it
    // ends every wait for event or union data (GCCloseLib instead answers
    // GC_ERR_RESOURCE_IN_USE and leaves a waiter waiting), waits, bounded,
    // for the calls inside to leave the call gate and tears down. When a call
    // stays inside or a module does not close, it keeps the producer's data,
    // since threads may still use them; it cannot keep the code. A waiter
    // ended by the clean-up would still run in that code after it has left
    // the gate, so a wait holds the library loaded (WaitHold): a consumer's
    // dlclose then leaves it, waiters and all, and the clean-up runs at the
    // process's end, which unmaps nothing. A consumer that unloads the library
    // while another of its threads is in any other call unmaps code under it.
    void SetUp();
    void CleanUp();

    // A wait's own reference to the library, taken before the wait with no
    // lock held (it takes the loader's): false when none could be taken.
    bool HoldForWait();
    // The wait has ended: its reference goes at the next traced export of
    // any thread, whose caller holds one of its own, never on the way out,
    // which could unload the code under the returning thread.
    void WaitEnded();
    // Drops the references of ended waits; with no lock held.
    void DropEndedWaits();

private:
    // GCCloseLib's work for a library left initialised: 0, or the code that
    // kept it open.
    int32_t CloseLeftOpen();

    std::string path_; // this file's, from the load on
    std::atomic<void*> self_{nullptr};
    std::atomic<uint32_t> endedWaits_{0};
    mutable std::mutex traceMutex_; // protects: trace_
    llk::gige::Ref<llk::cLogFile> trace_;
};

// Holds the library loaded across one wait for event or union data.
class WaitHold
{
public:
    explicit WaitHold(bool waits) : held_(waits && Producer::Get().HoldForWait()) {}
    ~WaitHold()
    {
        if (held_)
            Producer::Get().WaitEnded();
    }
    WaitHold(const WaitHold&) = delete;
    WaitHold& operator=(const WaitHold&) = delete;

private:
    bool held_;
};

} // namespace gige
