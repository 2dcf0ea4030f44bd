// Answers EventGetDataInfo for the records of one event source.
#pragma once

#include "KPX/System/Object.h"
#include "KPX/TransportLayer/Base/Info.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>

namespace KPX {
namespace TransportLayer {
namespace Base {

// The smallest data buffer an event queue fills, whatever its record size.
constexpr std::size_t kMinimumEventDataSize = 16;

// Stateless; any thread.
class EventDataParser : public virtual ::KPX::System::Object
{
public:
    virtual boost::shared_ptr<const Info> GetDataInfo(const void* data, std::size_t size,
                                                      EVENT_DATA_INFO_CMD command) const = 0;
    virtual bool HasMaxSize() const = 0;
    // The buffer size that takes any record (EVENT_SIZE_MAX).
    virtual std::size_t GetMaxSize() const = 0;
    virtual bool HasMaxInfoSize() const = 0;
    // The largest answer GetDataInfo gives.
    virtual std::size_t GetMaxInfoSize() const = 0;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
