/*
 * Gives an object a numeric handle on first request and turns handles back into objects. A shared
 * table keeps a vector of weak pointers per handle type, so holding a handle does not keep its
 * object alive. A handle is the type shifted above the index bits, combined with the slot index
 * plus one, which leaves zero index bits to mean no handle. Where both locks are needed, the
 * object's mutex is taken before the table's.
 */
#include "KPX/TransportLayer/Base/Handleable.h"

#include "KPX/System/SharedMutexGuard.h"
#include "KPX/System/StaticData.h"

#include <boost/thread/lock_types.hpp>

namespace KPX {
namespace TransportLayer {
namespace Base {

boost::shared_ptr<Handleable::Data> Handleable::_GetStaticData()
{
    static ::KPX::System::StaticData::DataContainerTemplate<Data>* pPointer = nullptr;
    return ::KPX::System::StaticData::GetData(pPointer);
}

Handleable::Handleable()
    : m_handle(0)
{
}

Handleable::~Handleable()
{
    if (m_handle != 0) {
        try {
            ReleaseHandle();
        } catch (...) {
        }
    }
}

std::uint64_t Handleable::GetHandle(const boost::shared_ptr<Handleable>& object)
{
    if (!object)
        throw Exception("No object passed.", GC_ERR_INVALID_PARAMETER);
    ::KPX::System::SharedMutexGuard guard(object->GetMutex());
    if ((object->m_handle & kIndexMask) != 0)
        return object->m_handle;

    const boost::shared_ptr<Data> data = _GetStaticData();
    boost::unique_lock<boost::shared_mutex> lock(data->mutex);
    const std::uint8_t type = object->GetHandleType();
    std::vector<boost::weak_ptr<Handleable>>& slots = data->slots[type];
    std::uint64_t index = 0;
    // The first expired slot is reused before the vector grows, so an old handle value can later
    // name a new object: with slots live, expired, live, index 1 is taken and the low bits become
    // 2.
    while (index < slots.size() && !slots[index].expired())
        ++index;
    object->EncodeHandle(type, index);
    if (index == slots.size())
        slots.push_back(object);
    else
        slots[index] = object;
    return object->m_handle;
}

boost::shared_ptr<Handleable> Handleable::FromHandle(std::uint64_t handle)
{
    if ((handle & kIndexMask) == 0)
        throw Exception("Invalid handle passed.", GC_ERR_INVALID_HANDLE);
    const std::uint8_t type = static_cast<std::uint8_t>(handle >> kTypeShift);
    const std::uint64_t index = (handle & kIndexMask) - 1;

    const boost::shared_ptr<Data> data = _GetStaticData();
    boost::shared_lock<boost::shared_mutex> lock(data->mutex);
    const std::vector<boost::weak_ptr<Handleable>>& slots = data->slots[type];
    boost::shared_ptr<Handleable> object;
    // lock() yields an owning pointer or null, so the object cannot die between this test and its
    // use by the caller.
    if (index < slots.size())
        object = slots[index].lock();
    if (!object)
        throw Exception("Invalid handle passed.", GC_ERR_INVALID_HANDLE);
    return object;
}

void Handleable::EncodeHandle(std::uint8_t type, std::uint64_t index)
{
    // index + 1 must still fit the mask, or it would carry into the type bits.
    if (index >= kIndexMask)
        throw Exception("Invalid index passed.", GC_ERR_INVALID_PARAMETER);
    m_handle = (std::uint64_t(type) << kTypeShift) | (index + 1);
}

void Handleable::ReleaseHandle()
{
    const std::uint64_t index = (m_handle & kIndexMask) - 1;
    const boost::shared_ptr<Data> data = _GetStaticData();
    boost::unique_lock<boost::shared_mutex> lock(data->mutex);
    std::vector<boost::weak_ptr<Handleable>>& slots = data->slots[m_handle >> kTypeShift];
    // An expired slot may already have been given to a newer object, whose entry must stay.
    if (index < slots.size() && slots[index].lock().get() == this)
        slots[index].reset();
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
