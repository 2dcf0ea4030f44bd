// The parser of the records of type T (an EventData record).
#pragma once

#include "KPX/TransportLayer/Base/EventDataParser.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <cstring>

namespace KPX {
namespace TransportLayer {
namespace Base {

template <class T>
class BasicEventDataParser : public virtual EventDataParser
{
public:
    // "No buffer passed." and "Invalid size passed." (-1009) unless data is
    // exactly one record.
    boost::shared_ptr<const Info> GetDataInfo(const void* data, std::size_t size,
                                              EVENT_DATA_INFO_CMD command) const override
    {
        if (data == nullptr)
            throw Exception("No buffer passed.", GC_ERR_INVALID_PARAMETER);
        if (size != sizeof(T))
            throw Exception("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
        T record;
        std::memcpy(static_cast<void*>(&record), data, sizeof(T));
        return record.GetInfo(command);
    }
    bool HasMaxSize() const override { return true; }
    // A consumer sizes its buffer by this: a record smaller than the queue's
    // floor still needs a buffer of the floor's size.
    std::size_t GetMaxSize() const override
    {
        return sizeof(T) < kMinimumEventDataSize ? kMinimumEventDataSize : sizeof(T);
    }
    bool HasMaxInfoSize() const override { return true; }
    std::size_t GetMaxInfoSize() const override { return T::kMaxInfoSize; }
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
