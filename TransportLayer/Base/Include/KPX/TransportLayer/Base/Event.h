// The event object a module hands out when an event type is registered.
#pragma once

#include "KPX/TransportLayer/Base/Handleable.h"
#include "KPX/TransportLayer/Base/Info.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>

namespace KPX {
namespace TransportLayer {
namespace Base {

class Event : public virtual Handleable
{
public:
    // True from registration until unregistration; the other operations
    // refuse an event that is not registered.
    virtual bool IsRegistered() = 0;
    virtual void Flush() = 0;
    virtual void Kill() = 0;
    // Waits at most timeout milliseconds for data; returns the GenTL code.
    virtual GC_ERROR GetData(void* buffer, std::size_t* size, std::uint64_t timeout) = 0;
    virtual boost::shared_ptr<const Info> GetDataInfo(const void* data, std::size_t size,
                                                      EVENT_DATA_INFO_CMD command) = 0;
    // "Could not get event data info." (-1001) for a null answer.
    virtual std::size_t GetDataInfo(const void* data, std::size_t size, EVENT_DATA_INFO_CMD command,
                                    INFO_DATATYPE* type);
    virtual boost::shared_ptr<const Info> GetInfo(EVENT_INFO_CMD command) = 0;
    // "Could not get event info." (-1001) for a null answer.
    virtual std::size_t GetInfo(EVENT_INFO_CMD command, INFO_DATATYPE* type);

    // 7.
    std::uint8_t GetHandleType() const override;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
