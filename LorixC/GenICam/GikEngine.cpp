#include "GikEngine.h"

#include "GikObject.h"

#include <llk/Mutex.h>
#include <llk/Runtime.h>
#include <llk/ObjectMap.h>
#include <llk/StringCache.h>

namespace gik {

namespace {

constexpr uint32_t kFormulaRoom = 16;

struct tEngineHolder
{
    tEngine engine = {};

    tEngineHolder()
    {
        // The set-up may run on a thread that has no pool of its own yet.
        llk::cAutoreleasePool pool;
        engine.mutex = Retained(llk::cMutex::New());
        engine.strings = Retained(llk::cStringCache::New());
        engine.formulas = Retained(llk::cObjectMap::New(kFormulaRoom, llk::eMapMode::Key, 0.5f));
        if (engine.mutex == nullptr || engine.strings == nullptr || engine.formulas == nullptr)
            engine.status = kNoMemory;
    }

    ~tEngineHolder()
    {
        // A forked child of a process using the library frees nothing of it: the kit's object lock
        // may be held by a thread the child does not have.
        if (llk::InheritedByForkedChild())
            return;
        ReleaseSlot(engine.formulas);
        ReleaseSlot(engine.strings);
        ReleaseSlot(engine.mutex);
    }
};

} // namespace

tEngine& Engine()
{
    static tEngineHolder holder;
    return holder.engine;
}

namespace {

// Made when the library is loaded, not at the first description a start-up reads: the finaliser
// then runs after the library's exit handlers, whatever thread is still in a start-up at the exit.
const bool gEngineMadeAtLoad = (Engine(), true);

} // namespace

cEngineLock::cEngineLock()
{
    Engine().mutex->Lock();
}

cEngineLock::~cEngineLock()
{
    Engine().mutex->Unlock();
}

} // namespace gik
