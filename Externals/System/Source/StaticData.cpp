#include "KPX/System/StaticData.h"

namespace KPX {
namespace System {

StaticData::InternalData* StaticData::m_pInternalData = nullptr;
std::uint64_t g_nNiftyCounter = 0;

// Static construction and destruction run on one thread: the counter needs no lock.
_StaticDataInitializer::_StaticDataInitializer()
{
    if (g_nNiftyCounter == 0)
        StaticData::m_pInternalData = new StaticData::InternalData();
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
    }
    StaticData::m_pInternalData = nullptr;
    delete registry;
}

} // namespace System
} // namespace KPX
