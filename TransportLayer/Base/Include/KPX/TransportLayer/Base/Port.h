// A GenTL port: register access and the locations of its descriptions.
#pragma once

#include "KPX/TransportLayer/Base/Handleable.h"
#include "KPX/TransportLayer/Base/Info.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

// A module's handle is also its port handle.
class Port : public virtual Handleable
{
public:
    // GCGetPortInfo: the answer, or null when there is none.
    virtual boost::shared_ptr<const Info> GetPortInfo(PORT_INFO_CMD command) = 0;
    // Its size (and data type when type is not null); a null answer is
    // "Could not get port info." (-1001).
    virtual std::size_t GetPortInfo(PORT_INFO_CMD command, INFO_DATATYPE* type);
    // The locations of the port's register descriptions.
    virtual std::vector<std::string> GetPortURLs() = 0;
    virtual boost::shared_ptr<const Info> GetPortURLInfo(std::uint32_t urlIndex, URL_INFO_CMD command) = 0;
    // "Could not get port url info." (-1001) for a null answer.
    virtual std::size_t GetPortURLInfo(std::uint32_t urlIndex, URL_INFO_CMD command, INFO_DATATYPE* type);
    // *size carries the bytes wanted in and the bytes moved out.
    virtual void Read(std::uint64_t address, void* buffer, std::size_t* size) = 0;
    virtual void Write(std::uint64_t address, const void* buffer, std::size_t* size) = 0;
    // *count is set to 0, then counts the entries completed.
    virtual void ReadStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>& entries, std::size_t* count) = 0;
    virtual void WriteStacked(const std::vector<PORT_REGISTER_STACK_ENTRY>& entries, std::size_t* count) = 0;
    virtual std::string GetPortName() const = 0;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
