#include "KPX/System/StaticData.h"

#include "FixedText.h"

#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <new>
#include <vector>

#include <pthread.h>

namespace KPX {
namespace System {

StaticData::InternalData* StaticData::m_pInternalData = nullptr;
std::uint64_t g_nNiftyCounter = 0;

namespace {

// Static storage: the registry outlives every static object and leaves nothing on the heap.
alignas(StaticData::InternalData) unsigned char g_registryStorage[sizeof(StaticData::InternalData)];

// What forked children's parents made or were making: never released, nor used.
std::vector<StaticData::DataContainer*>* g_parentsData = nullptr;

// Before a fork: the registry is whole in the child.
void LockForFork()
{
    StaticData::m_pInternalData->mutex.lock();
}

void UnlockInParent()
{
    StaticData::m_pInternalData->mutex.unlock();
}

// In the child, on its one thread: the data is the parent's, whose threads are not here (its release,
// even its use, may wait for them); the child makes its own at its first use. The forking thread
// lets go of the lock; the condition, which may count the parent's waiters, is renewed.
void ForgetInChild()
{
    StaticData::InternalData* registry = StaticData::m_pInternalData;
    registry->mutex.unlock();
    new (&registry->condition) boost::condition_variable_any;
    if (registry->containers.empty() && registry->making.empty())
        return;
    if (g_parentsData == nullptr)
        g_parentsData = new std::vector<StaticData::DataContainer*>;
    const size_t earlier = g_parentsData->size();
    for (; !registry->containers.empty(); registry->containers.pop())
        g_parentsData->push_back(registry->containers.top());
    g_parentsData->insert(g_parentsData->end(), registry->making.begin(), registry->making.end());
    registry->making.clear();
    for (size_t i = earlier; i < g_parentsData->size(); ++i)
        if (StaticData::DataContainer* container = (*g_parentsData)[i])
            container->Forget();
}

} // namespace

void StaticData::ThrowReleased()
{
    KPX_SYSTEM_FAIL("Static data released.");
}

bool StaticData::MadeBy(InternalData& registry, DataContainer* container)
{
    const auto found = std::find(registry.making.begin(), registry.making.end(), container);
    if (found == registry.making.end())
        return false;
    registry.making.erase(found);
    return true;
}

// Static construction and destruction run on one thread: the counter needs no lock.
_StaticDataInitializer::_StaticDataInitializer()
{
    if (g_nNiftyCounter == 0) {
        if (StaticData::m_pInternalData == nullptr) {
            StaticData::m_pInternalData = new (g_registryStorage) StaticData::InternalData();
            // The module's own handlers: they go with the module's unload.
            pthread_atfork(LockForFork, UnlockInParent, ForgetInChild);
        }
        boost::lock_guard<boost::mutex> lock(StaticData::m_pInternalData->mutex);
        StaticData::m_pInternalData->closed = false;
    }
    ++g_nNiftyCounter;
}

_StaticDataInitializer::~_StaticDataInitializer()
{
    if (g_nNiftyCounter == 0)
        return;
    if (--g_nNiftyCounter != 0)
        return;

    StaticData::InternalData* registry = StaticData::m_pInternalData;
    {
        boost::unique_lock<boost::mutex> lock(registry->mutex);
        // The top is read anew on every pass: a destructor below may register fresh data.
        while (!registry->containers.empty()) {
            StaticData::DataContainer* container = registry->containers.top();
            registry->containers.pop();
            if (container == nullptr)
                continue;
            container->m_bValid = false;
            // Released without the lock, so data destructors may reach other static data.
            lock.unlock();
            try {
                container->ReleaseData();
            } catch (...) {
            }
            lock.lock();
            delete container;
            registry->condition.notify_all();
        }
        // Callers from now on, and those waiting for data being made, are refused.
        registry->closed = true;
        std::stack<StaticData::DataContainer*, std::vector<StaticData::DataContainer*>>().swap(registry->containers);
        // The registry itself is never destroyed; its lists' memory goes with the module's unload.
        if (registry->making.empty())
            std::vector<StaticData::DataContainer*>().swap(registry->making);
        registry->condition.notify_all();
    }
}

} // namespace System
} // namespace KPX
