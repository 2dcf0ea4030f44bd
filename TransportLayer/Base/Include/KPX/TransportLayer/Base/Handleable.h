// Objects handed to the consumer as GenTL handles, and the process-wide
// registry that maps handles back to them.
#pragma once

#include "KPX/System/Lockable.h"
// For its initializer: the registry then exists before this unit's statics.
#include "KPX/System/StaticData.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

// A handle is (type << 56) | (slot index + 1); 0 is never a handle. The
// registry holds weak pointers only: a handle never keeps its object alive,
// and a handle whose object is gone is refused. Objects are owned by
// boost::shared_ptr. Lock order: the object's own mutex before the registry's.
class Handleable : public virtual ::KPX::System::Lockable
{
public:
    static const unsigned kTypeShift = 56;
    static const std::uint64_t kIndexMask = (std::uint64_t(1) << kTypeShift) - 1;

    // The registry, one per process.
    class Data
    {
    public:
        // protects: slots (shared for lookups, exclusive for assigning and clearing).
        boost::shared_mutex mutex;
        // Indexed by handle type; a slot is free when empty or expired.
        std::vector<boost::weak_ptr<Handleable>> slots[256];
    };
    static boost::shared_ptr<Data> _GetStaticData();

    Handleable();
    ~Handleable() override;

    // 1 System, 2 Interface, 3 Device, 4 RemoteDevice, 5 DataStream, 6 Buffer, 7 Event.
    virtual std::uint8_t GetHandleType() const = 0;

    // The object's handle, assigned on first use in the lowest free slot of its
    // type; two threads asking at once get the same value. "No object passed."
    // (-1009) for null.
    static std::uint64_t GetHandle(const boost::shared_ptr<Handleable>& object);
    // The live object of a handle, or "Invalid handle passed." (-1006).
    static boost::shared_ptr<Handleable> FromHandle(std::uint64_t handle);
    // The object as a T; -1006 as FromHandle, and "The module referenced by the
    // given handle does not implement a port." (-1003) when it is not a T.
    template <class T>
    static boost::shared_ptr<T> Cast(std::uint64_t handle);

protected:
    // "Invalid index passed." (-1009) when index + 1 does not fit in 56 bits.
    void EncodeHandle(std::uint8_t type, std::uint64_t index);
    void ReleaseHandle();

private:
    // protects: set once under the object's own mutex and the registry's.
    std::uint64_t m_handle;
};

template <class T>
boost::shared_ptr<T> Handleable::Cast(std::uint64_t handle)
{
    const boost::shared_ptr<T> object = boost::dynamic_pointer_cast<T>(FromHandle(handle));
    if (!object)
        throw Exception("The module referenced by the given handle does not implement a port.",
                        GC_ERR_NOT_IMPLEMENTED);
    return object;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
