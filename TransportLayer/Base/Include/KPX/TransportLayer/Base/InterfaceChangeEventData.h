// The record of an interface's device-change event (1001): the device ID in a
// field of N bytes, then the change and state masks (bit 0 listed, bit 1
// accessible).
#pragma once

#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <cstring>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

template <std::size_t N>
struct InterfaceChangeEventData
{
    static const std::size_t kMaxInfoSize = N;

    InterfaceChangeEventData() : deviceID(), changeMask(0), stateMask(0) {}
    // A longer ID is cut to N - 1 bytes, so the field always ends in a zero
    // byte and a consumer reading it as a C string stays inside the record.
    InterfaceChangeEventData(const std::string& id, std::uint32_t change, std::uint32_t state)
        : deviceID(), changeMask(change), stateMask(state)
    {
        std::memcpy(deviceID, id.data(), id.size() < N ? id.size() : N - 1);
    }

    // 1001 the device ID, 1002 the change mask, 1003 the state mask.
    boost::shared_ptr<const Info> GetInfo(EVENT_DATA_INFO_CMD command) const
    {
        typedef boost::shared_ptr<const Info> Answer;
        switch (static_cast<std::int32_t>(command)) {
        // A record handed back by a consumer may lack the zero: stop at N.
        case 1001: return Answer(new StringInfo(deviceID, strnlen(deviceID, N)));
        case 1002: return Answer(new UInt32Info(changeMask));
        case 1003: return Answer(new UInt32Info(stateMask));
        default: throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
        }
    }

    char deviceID[N];
    std::uint32_t changeMask;
    std::uint32_t stateMask;
};

static_assert(sizeof(InterfaceChangeEventData<256>) == 264, "device-change record layout");

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
