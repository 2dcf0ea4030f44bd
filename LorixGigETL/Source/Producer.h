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
#include <pthread.h>
#include <string>
#include <vector>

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
    // dlclose during a wait leaves it loaded, waiters and all, and the
    // clean-up runs at the process's end, which unmaps nothing, or once the
    // waits and their threads have ended (see HoldForWait).
    // A consumer that unloads the library while another of its threads is in
    // any other call unmaps code under it.
    void SetUp();
    void CleanUp();

    // A wait's own reference to the library (a dlopen of its file), taken
    // before the wait with no lock held (it takes the loader's): null when
    // none could be taken. A thread cannot drop the last reference to the
    // code it runs in, and nothing tells whether the consumer still holds
    // one, so an ended wait parks its reference with its thread: it goes at
    // the start of the thread's next call of any export, whose caller holds
    // the library; at GCCloseLib, which drops every thread's (no wait can run
    // on in a library its consumer has ended); or when the thread ends, by
    // the C library's dlclose after the thread-end code of ours has returned.
    // A thread that already parks one drops the new one at once. Without
    // per-thread keys to spare, a parked reference waits for the thread's
    // next call or GCCloseLib. So the library stays loaded after the
    // consumer's last dlclose only while a wait runs, or while a thread that
    // ended a wait has made no call since, still runs and GCCloseLib has not
    // run since.
    void* HoldForWait();
    void WaitEnded(void* reference);
    // Drops the calling thread's parked reference, and in a forked child
    // those of the parent's other threads; at the start of every export, with
    // no lock held.
    void DropParkedHold();
    // The export whose wait parked has nothing of ours left to run but its
    // return: its last step.
    void ExportReturns();
    // Drops every thread's whose export has returned; by GCCloseLib, with no
    // lock held. One still on its way out stays for its thread's next call
    // or end, as a wait's own would (a consumer that kills a wait and ends
    // the library before the waiter is back).
    void DropAllParkedHolds();
    // A parked thread ends (the destructor of its slot): its reference goes
    // to the C library's dlclose, which runs after this has returned.
    void ParkedThreadEnds(void* token);
    // The fork handlers: the tables and the parked and running lists are
    // whole in the child. What threads other than the forking one parked or
    // hold for a running wait (they do not exist there) is parked for no
    // thread: the child's next call or GCCloseLib drops it, or the child's
    // end leaves it. They take no lock in the child and make no kit object
    // there: the locks taken before the fork are renewed.
    void ForkPrepare();
    void ForkParent();
    void ForkChild();

    // In a forked child of a parent that had the library initialised: none of
    // the modules, events and unions of the parent is usable (the threads
    // behind them are not there, and one may have held their locks). Every
    // export but GCCloseLib answers at once, without a lock; read without one.
    bool Inherited() const { return inherited_.load(std::memory_order_acquire); }
    // GCCloseLib of an inherited copy: leaves all the parent made as it is,
    // without a wait, and makes the library's state anew, so that a GCInitLib
    // starts it as in a process of its own. 0, or the failed load's code.
    int32_t EndInheritedCopy();

private:
    // GCCloseLib's work for a library left initialised: 0, or the code that
    // kept it open.
    int32_t CloseLeftOpen();

    // Makes the two slots when missing: whether a parked thread can have
    // its reference dropped at its end. Under holdMutex_, as is TakeParked
    // (the token's reference, taken out; null for none).
    bool MakeSlots();
    void* TakeParked(uintptr_t token);
    void DropForkOrphans();
    // What SetUp makes (settings, gate, pools, tables): false when any is
    // missing. Under the lock, or before anything else can run.
    bool MakeState();

    // The token of references a forked child's missing threads left.
    static constexpr uintptr_t kNoThread = 0;
    struct Parked
    {
        uintptr_t token; // the owner's, in its ownerSlot_ while it has that slot
        void* reference;
        bool returning; // the owner's export has yet to return
    };

    // A running wait's reference, kept for the fork's child, where its thread
    // does not exist.
    struct Running
    {
        pthread_t owner;
        void* reference;
    };

    std::string path_; // this file's, from the load on
    std::mutex holdMutex_; // protects: the fields below up to the trace's; never held across the loader's calls
    std::vector<Parked> parked_;
    std::vector<Running> running_;
    uintptr_t nextToken_ = kNoThread + 1;
    // Set in a forked child while parked_ holds references for no thread;
    // read without the lock by every export.
    std::atomic<bool> forkOrphans_{false};
    // ownerSlot_ holds a parked thread's token, and its destructor hands the
    // reference to dropSlot_, whose destructor is dlclose. Made when a wait
    // first parks; the owner slot is made anew after GCCloseLib, so that
    // tokens it dropped are no longer seen at their threads' ends.
    pthread_key_t ownerSlot_{};
    pthread_key_t dropSlot_{};
    bool ownerSlotMade_ = false;
    bool dropSlotMade_ = false;
    bool unloaded_ = false; // the clean-up ran: no slot is made again
    // Set in a forked child (its one thread) whose parent had the library initialised, until its
    // GCCloseLib: the clean-up leaves all as it is there.
    std::atomic<bool> inherited_{false};
    mutable std::mutex traceMutex_; // protects: trace_
    llk::gige::Ref<llk::cLogFile> trace_;

    // What a forked child's parent had made, left by EndInheritedCopy: never used or released.
    struct Inheritance
    {
        llk::gige::Ref<llk::cJunction> gate;
        llk::gige::Ref<cGlobal> global;
        llk::gige::Ref<llk::cXMLBundle> settings;
        llk::gige::Ref<llk::cLogFile> trace;
        std::unique_ptr<llk::gige::cRecordBinder> modules;
        std::unique_ptr<llk::gige::cRecordBinder> events;
        std::unique_ptr<llk::gige::cRecordBinder> unions;
    };
    std::vector<Inheritance> left_; // protects: under the lock
};

// Holds the library loaded across one wait for event or union data.
class WaitHold
{
public:
    explicit WaitHold(bool waits) : reference_(waits ? Producer::Get().HoldForWait() : nullptr) {}
    ~WaitHold()
    {
        if (reference_)
            Producer::Get().WaitEnded(reference_);
    }
    WaitHold(const WaitHold&) = delete;
    WaitHold& operator=(const WaitHold&) = delete;

private:
    void* reference_;
};

} // namespace gige
