#include "Producer.h"

#include "EventFunctions.h"
#include "HandleRecords.h"
#include "Lifecycle.h"
#include "ProducerSettings.h"
#include "UnionFunctions.h"

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <llk/AutoreleasePool.h>
#include <llk/Runtime.h>
#include <new>

namespace gige {

Producer& Producer::Get()
{
    // Static storage rather than the heap: nothing is left to leak once the
    // clean-up has run.
    alignas(Producer) static unsigned char storage[sizeof(Producer)];
    static Producer* producer = new (storage) Producer;
    return *producer;
}

std::string Producer::ModulePath()
{
    char* path = llk::ModulePath(reinterpret_cast<const void*>(&Producer::ModulePath));
    if (!path)
        return {};
    std::string copy = path;
    std::free(path);
    return copy;
}

llk::gige::Ref<llk::cLogFile> Producer::Trace() const
{
    std::lock_guard<std::mutex> l(traceMutex_);
    return trace_;
}

void Producer::OpenTraceLog()
{
    if (!settings)
        return;
    llk::cAutoreleasePool pool;
    std::string path;
    bool append = false;
    if (GetText(settings.get(), "Settings/LogFileName", path)) {
        settings->GetBool("Settings/AppendLog", &append);
    } else {
        bool enable = false;
        if (!settings->HasKey("Settings/Log", nullptr) ||
            !settings->GetBool("Settings/Log/Enable", &enable) || !enable)
            return;
        settings->GetBool("Settings/Log/Append", &append);
        if (!GetText(settings.get(), "Settings/Log/FileName", path))
            return;
    }
    auto log = llk::gige::Ref<llk::cLogFile>::Share(llk::cLogFile::New(path.c_str(), append));
    if (!log)
        return;
    std::lock_guard<std::mutex> l(traceMutex_);
    trace_ = std::move(log);
}

namespace {

// The token of the calling thread's parked reference, 0 for none: spares
// every export the lock. Trivially destructible, so that it ties the library
// to no thread.
thread_local uintptr_t tParked = 0;

void OwnerEnds(void* token)
{
    Producer::Get().ParkedThreadEnds(token);
}

// The drop slot's destructor is the C library's dlclose itself: dropping the
// last reference at a thread's end returns into the C library, never into code
// the drop unmapped. Its int result is left in a register the caller ignores.
void (*const kDropAtThreadEnd)(void*) = reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose));

} // namespace

void* Producer::HoldForWait()
{
    void* reference = path_.empty() ? nullptr : dlopen(path_.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (reference) {
        std::lock_guard<std::mutex> l(holdMutex_);
        running_.push_back({pthread_self(), reference});
    }
    return reference;
}

bool Producer::MakeSlots()
{
    if (unloaded_)
        return false;
    if (!dropSlotMade_)
        dropSlotMade_ = pthread_key_create(&dropSlot_, kDropAtThreadEnd) == 0;
    if (dropSlotMade_ && !ownerSlotMade_)
        ownerSlotMade_ = pthread_key_create(&ownerSlot_, OwnerEnds) == 0;
    return ownerSlotMade_;
}

void* Producer::TakeParked(uintptr_t token)
{
    for (auto it = parked_.begin(); it != parked_.end(); ++it)
        if (it->token == token) {
            void* reference = it->reference;
            parked_.erase(it);
            return reference;
        }
    return nullptr;
}

void Producer::WaitEnded(void* reference)
{
    {
        std::lock_guard<std::mutex> l(holdMutex_);
        const auto held = std::find_if(running_.begin(), running_.end(), [&](const Running& r) {
            return r.reference == reference && pthread_equal(r.owner, pthread_self());
        });
        if (held != running_.end())
            running_.erase(held);
        const bool parks = tParked == 0 || std::none_of(parked_.begin(), parked_.end(), [](const Parked& p) {
                               return p.token == tParked;
                           });
        if (parks) {
            const uintptr_t token = nextToken_++;
            parked_.push_back({token, reference, true});
            tParked = token;
            // Without the slots the reference waits for this thread's next
            // call or GCCloseLib.
            if (MakeSlots())
                pthread_setspecific(ownerSlot_, reinterpret_cast<void*>(token));
            return;
        }
    }
    // The parked reference keeps the code mapped past this drop.
    dlclose(reference);
}

void Producer::DropParkedHold()
{
    if (forkOrphans_.load(std::memory_order_acquire))
        DropForkOrphans();
    const uintptr_t token = tParked;
    if (token == 0)
        return;
    tParked = 0;
    void* reference = nullptr;
    {
        std::lock_guard<std::mutex> l(holdMutex_);
        reference = TakeParked(token);
        if (ownerSlotMade_)
            pthread_setspecific(ownerSlot_, nullptr);
    }
    if (reference)
        dlclose(reference);
}

void Producer::DropForkOrphans()
{
    std::vector<void*> dropped;
    {
        std::lock_guard<std::mutex> l(holdMutex_);
        forkOrphans_.store(false, std::memory_order_relaxed);
        const auto orphans = std::stable_partition(parked_.begin(), parked_.end(),
                                                   [](const Parked& p) { return p.token != kNoThread; });
        for (auto it = orphans; it != parked_.end(); ++it)
            dropped.push_back(it->reference);
        parked_.erase(orphans, parked_.end());
    }
    for (void* reference : dropped)
        dlclose(reference);
}

void Producer::ExportReturns()
{
    if (tParked == 0)
        return;
    std::lock_guard<std::mutex> l(holdMutex_);
    for (Parked& p : parked_)
        if (p.token == tParked) {
            p.returning = false;
            if (MakeSlots())
                pthread_setspecific(ownerSlot_, reinterpret_cast<void*>(p.token));
        }
}

void Producer::DropAllParkedHolds()
{
    std::vector<void*> dropped;
    {
        std::lock_guard<std::mutex> l(holdMutex_);
        const auto kept = std::stable_partition(parked_.begin(), parked_.end(),
                                                [](const Parked& p) { return p.returning; });
        for (auto it = kept; it != parked_.end(); ++it)
            dropped.push_back(it->reference);
        parked_.erase(kept, parked_.end());
        forkOrphans_.store(false, std::memory_order_relaxed);
        if (ownerSlotMade_ && !dropped.empty()) {
            // Threads that keep a dropped token in the old slot no longer
            // reach ParkedThreadEnds with it; one still returning sets its
            // token in the new slot as it returns.
            pthread_key_delete(ownerSlot_);
            ownerSlotMade_ = false;
        }
    }
    tParked = 0;
    for (void* reference : dropped)
        dlclose(reference);
}

void Producer::ParkedThreadEnds(void* token)
{
    std::lock_guard<std::mutex> l(holdMutex_);
    const auto found = std::find_if(parked_.begin(), parked_.end(), [&](const Parked& p) {
        return p.token == reinterpret_cast<uintptr_t>(token);
    });
    // One GCCloseLib dropped already lets the thread go. The drop slot is
    // made before the owner slot and stays until the unload; should it take
    // no value, the reference waits for GCCloseLib.
    if (found != parked_.end() && pthread_setspecific(dropSlot_, found->reference) == 0)
        parked_.erase(found);
}

void Producer::ForkPrepare()
{
    // The tables are whole at the fork: no other thread is changing them.
    // The kit's own locks are taken after these (its handler runs later).
    lock.lock();
    holdMutex_.lock();
    traceMutex_.lock();
}

void Producer::ForkParent()
{
    traceMutex_.unlock();
    holdMutex_.unlock();
    lock.unlock();
}

void Producer::ForkChild()
{
    // ForkPrepare took the global lock: initialised is what the parent left.
    // What it opened stays as it is: every call on it is refused from now on
    // (the threads behind it are not here), until GCCloseLib leaves it.
    inherited_.store(inherited_.load(std::memory_order_relaxed) || initialised, std::memory_order_release);
    // The child's one thread, holding holdMutex_ since ForkPrepare. Nothing
    // is dropped here: the last reference would unload the library, and the
    // unload waits for the loader's lock, which another thread of the parent
    // may have held at the fork (inside dl_iterate_phdr) and which nobody
    // lets go in the child. The references of the threads that are not there
    // wait for the child's next call or GCCloseLib, or go with the child.
    bool orphans = false;
    for (Parked& p : parked_)
        if (p.token != tParked) {
            p.token = kNoThread;
            p.returning = false;
            orphans = true;
        }
    for (auto it = running_.begin(); it != running_.end();) {
        if (pthread_equal(it->owner, pthread_self())) {
            ++it;
        } else {
            parked_.push_back({kNoThread, it->reference, false});
            orphans = true;
            it = running_.erase(it);
        }
    }
    if (orphans)
        forkOrphans_.store(true, std::memory_order_release);
    traceMutex_.unlock();
    holdMutex_.unlock();
    // A recursive lock knows its owner by the thread's id, which the child's
    // thread no longer has: its unlock fails (it tells a thread sanitizer the
    // lock was let go), and a fresh one takes its place.
    lock.unlock();
    new (&lock) std::recursive_mutex;
}

int32_t Producer::EndInheritedCopy()
{
    {
        std::lock_guard<std::recursive_mutex> l(lock);
        llk::cAutoreleasePool pool;
        Inheritance parents;
        parents.gate = std::move(gate);
        parents.global = std::move(global);
        parents.settings = std::move(settings);
        parents.modules = std::move(modules);
        parents.events = std::move(events);
        parents.unions = std::move(unions);
        {
            std::lock_guard<std::mutex> t(traceMutex_);
            parents.trace = std::move(trace_);
        }
        left_.push_back(std::move(parents));
        cGlobal::LeaveTheParents();
        system = nullptr;
        systemHandle = 0;
        initialised = false;
        if (!MakeState())
            loadStatus = 2;
        inherited_.store(false, std::memory_order_release);
    }
    // What the parent's threads parked or held for their waits: the consumer
    // holds the library here, so none is its last reference.
    DropAllParkedHolds();
    return loadStatus;
}

bool Producer::MakeState()
{
    if (!path_.empty())
        settings = llk::gige::Ref<llk::cXMLBundle>::Share(
            llk::cXMLBundle::New(SettingsPathFor(path_).c_str(), nullptr));
    gate = llk::gige::Ref<llk::cJunction>::Share(llk::cJunction::New());
    global = llk::gige::Ref<cGlobal>::Share(cGlobal::New());
    modules = llk::gige::cRecordBinder::New(sizeof(ModuleRecord), 128, kFirstCounter, kLastCounter);
    events = llk::gige::cRecordBinder::New(sizeof(EventRecord), 32, kFirstCounter, kLastCounter);
    unions = llk::gige::cRecordBinder::New(sizeof(UnionRecord), 16, kFirstCounter, kLastCounter);
    return gate && global && modules && events && unions;
}

void Producer::SetUp()
{
    if (loaded)
        return;
    loadStatus = 0;
    llk::cAutoreleasePool pool;
    pthread_atfork([] { Get().ForkPrepare(); }, [] { Get().ForkParent(); }, [] { Get().ForkChild(); });
    path_ = ModulePath();
    if (!MakeState())
        loadStatus = 2;
    loaded = loadStatus == 0;
}

namespace {

// Bounds the clean-up's wait for consumer calls still inside.
constexpr uint32_t kCallsLeaveMs = 2000;

} // namespace

int32_t Producer::CloseLeftOpen()
{
    gate->SetOpen(false);
    // A wait for event or union data without a time limit (or a long one)
    // has nothing left to end it but this: end them all, so that their calls
    // leave instead of holding the close for its whole bound.
    ShutAllEvents();
    ShutAllUnions();
    if (gate->Close(kCallsLeaveMs) != 0)
        return GC_ERR_RESOURCE_IN_USE;
    std::lock_guard<std::recursive_mutex> l(lock);
    const int32_t result = Teardown();
    if (result == 0)
        initialised = false;
    return result;
}

void Producer::CleanUp()
{
    {
        // Unloaded, no wait holds a reference; at the process's end, one
        // that still does keeps it.
        std::lock_guard<std::mutex> l(holdMutex_);
        unloaded_ = true;
        if (ownerSlotMade_)
            pthread_key_delete(ownerSlot_);
        if (dropSlotMade_)
            pthread_key_delete(dropSlot_);
        ownerSlotMade_ = dropSlotMade_ = false;
        // The producer is never destroyed: the list's memory goes here.
        std::vector<Parked>().swap(parked_);
        std::vector<Running>().swap(running_);
    }
    if (!loaded)
        return;
    // A forked child of an open library has none of its threads, nor the
    // calls inside: a close would wait for them, or for the lock one held.
    if (Inherited()) {
        loadStatus = GC_ERR_NOT_INITIALIZED;
        return;
    }
    llk::cAutoreleasePool pool;
    // A consumer that ends without GCCloseLib: the producer's threads end
    // before what they use goes.
    bool open = false;
    {
        std::lock_guard<std::recursive_mutex> l(lock);
        open = initialised;
    }
    if (open && CloseLeftOpen() != 0) {
        loadStatus = GC_ERR_NOT_INITIALIZED;
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> l(lock);
        loadStatus = GC_ERR_NOT_INITIALIZED;
    }
    {
        std::lock_guard<std::mutex> l(traceMutex_);
        trace_ = {};
    }
    settings = {};
    std::string().swap(path_);
    {
        std::lock_guard<std::recursive_mutex> l(lock);
        gate = {};
    }
    global = {};
    modules.reset();
    events.reset();
    unions.reset();
    loaded = false;
}

namespace {

void SetUpProducer(void*)
{
    Producer::Get().SetUp();
}
void CleanUpProducer(void*)
{
    Producer::Get().CleanUp();
}

// Runs the set-up when the library is loaded; the kit runs the clean-up when
// it is unloaded or the process ends.
llk::tStaticRecord loadRecord;
const bool loadDone = (llk::StaticInit(&loadRecord, SetUpProducer, CleanUpProducer, nullptr), true);

} // namespace

} // namespace gige
