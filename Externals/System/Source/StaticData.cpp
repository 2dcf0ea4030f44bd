#include "KPX/System/StaticData.h"

#include "FixedText.h"

#include <boost/thread/lock_guard.hpp>

#include <new>

namespace KPX {
namespace System {

StaticData::InternalData* StaticData::m_pInternalData = nullptr;
std::uint64_t g_nNiftyCounter = 0;

namespace {

// Static storage: the registry outlives every static object and leaves nothing on the heap.
alignas(StaticData::InternalData) unsigned char g_registryStorage[sizeof(StaticData::InternalData)];

} // namespace

void StaticData::ThrowReleased()
{
    KPX_SYSTEM_FAIL("Static data released.");
}

// Static construction and destruction run on one thread: the counter needs no lock.
_StaticDataInitializer::_StaticDataInitializer()
{
    if (g_nNiftyCounter == 0) {
        if (StaticData::m_pInternalData == nullptr)
            StaticData::m_pInternalData = new (g_registryStorage) StaticData::InternalData();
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
        registry->condition.notify_all();
    }
}

} // namespace System
} // namespace KPX
