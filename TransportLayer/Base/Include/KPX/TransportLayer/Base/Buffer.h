// A GenTL buffer as the data stream calls see it.
#pragma once

#include "KPX/TransportLayer/Base/Info.h"
#include "KPX/TransportLayer/Base/Module.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>

namespace KPX {
namespace TransportLayer {
namespace Base {

class Buffer : public virtual Module
{
public:
    // One BUFFER_INFO answer, or null.
    virtual boost::shared_ptr<const Info> GetInfo(BUFFER_INFO_CMD command) = 0;
    // "Could not get buffer info." (-1001) for a null answer.
    virtual std::size_t GetInfo(BUFFER_INFO_CMD command, INFO_DATATYPE* type);
    virtual void* GetBase() = 0;
    virtual std::size_t GetSize() = 0;
    virtual void* GetUserPointer() = 0;

    // 6, "TLBuffer", 6.
    std::uint8_t GetHandleType() const override;
    std::int32_t GetModuleType() const override;
    std::string GetModuleName() const override;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
