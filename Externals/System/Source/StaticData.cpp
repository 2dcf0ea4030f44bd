#include "KPX/System/StaticData.h"

#include "FixedText.h"

#include <boost/thread/lock_guard.hpp>

#include <atomic>
#include <new>

#include <pthread.h>

namespace KPX {
namespace System {

StaticData::InternalData* StaticData::m_pInternalData = nullptr;
std::uint64_t g_nNiftyCounter = 0;

namespace {

// Static storage: the registry outlives every static object and leaves nothing on the heap.
alignas(StaticData::InternalData) unsigned char g_registryStorage[sizeof(StaticData::InternalData)];

// Set in a forked child whose parent had made data: the child has none of the threads that data
// may hold, nor those that held its locks at the fork, so it releases nothing (a join or a wait
// for them would never end). A leak at the child's end costs nothing.
std::atomic<bool> g_forkedWithData{false};

// In the child, on its one thread.
void MarkForkedChild()
{
    StaticData::InternalData* registry = StaticData::m_pInternalData;
    if (registry == nullptr)
        return;
    // Held at the fork by a thread the child does not have: data may be under way.
    if (!registry->mutex.try_lock()) {
        g_forkedWithData = true;
        return;
    }
    if (!registry->containers.empty())
        g_forkedWithData = true;
    registry->mutex.unlock();
}

} // namespace

void StaticData::ThrowReleased()
{
    KPX_SYSTEM_FAIL("Static data released.");
}

// Static construction and destruction run on one thread: the counter needs no lock.
_StaticDataInitializer::_StaticDataInitializer()
{
    if (g_nNiftyCounter == 0) {
        if (StaticData::m_pInternalData == nullptr) {
            StaticData::m_pInternalData = new (g_registryStorage) StaticData::InternalData();
            // The module's own handler: it goes with the module's unload.
            pthread_atfork(nullptr, nullptr, MarkForkedChild);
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
    if (--g_nNiftyCounter != 0 || g_forkedWithData)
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
        registry->condition.notify_all();
    }
}

} // namespace System
} // namespace KPX
