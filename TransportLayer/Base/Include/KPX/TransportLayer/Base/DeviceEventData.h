// The record of a remote-device event that no GenCP event channel serves: the
// event ID, the length of the data and at most N bytes of event data.
#pragma once

#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include <GenTL.h>

#include <boost/format.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

template <std::size_t N>
struct DeviceEventData
{
    static const std::size_t kMaxInfoSize = N;

    DeviceEventData() : eventID(0), padding(), dataLength(0), data() {}

    // EVENT_DATA_ID the ID as four hexadecimal digits, EVENT_DATA_VALUE the
    // data (the stated length, at most N bytes), EVENT_DATA_NUMID the ID.
    boost::shared_ptr<const Info> GetInfo(EVENT_DATA_INFO_CMD command) const
    {
        typedef boost::shared_ptr<const Info> Answer;
        switch (command) {
        case EVENT_DATA_ID: return Answer(new StringInfo((boost::format("%1$04X") % eventID).str()));
        case EVENT_DATA_VALUE: {
            // A record handed back by a consumer may state any length.
            const std::size_t length = dataLength < N ? static_cast<std::size_t>(dataLength) : N;
            return Answer(new BufferInfo(std::vector<unsigned char>(data, data + length)));
        }
        case EVENT_DATA_NUMID: return Answer(new UInt64Info(eventID));
        default: throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
        }
    }

    std::uint16_t eventID;
    std::uint8_t padding[6];
    std::uint64_t dataLength;
    unsigned char data[N];
};

static_assert(sizeof(DeviceEventData<256>) == 272, "device event record layout");

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
