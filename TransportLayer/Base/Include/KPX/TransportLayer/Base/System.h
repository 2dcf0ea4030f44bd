// The GenTL System module (TL handle).
#pragma once

#include "KPX/TransportLayer/Base/Module.h"
#include "KPX/TransportLayer/Base/Port.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

class Interface;

class System : public virtual Module, public virtual Port
{
public:
    virtual void Close() = 0;
    virtual std::uint32_t GetNumInterfaces() = 0;
    virtual std::string GetInterfaceID(std::uint32_t index) = 0;
    virtual boost::shared_ptr<const Info> GetInterfaceInfo(const std::string& interfaceID,
                                                           INTERFACE_INFO_CMD command) = 0;
    // "Could not get system interface info." (-1001) for a null answer.
    virtual std::size_t GetInterfaceInfo(const std::string& interfaceID, INTERFACE_INFO_CMD command,
                                         INFO_DATATYPE* type);
    virtual boost::shared_ptr<Interface> OpenInterface(const std::string& interfaceID) = 0;
    // True when the list changed.
    virtual bool UpdateInterfaceList(std::uint64_t timeout) = 0;
    virtual boost::shared_ptr<const Info> GetInfo(TL_INFO_CMD command) = 0;
    // "Could not get system info." (-1001) for a null answer.
    virtual std::size_t GetInfo(TL_INFO_CMD command, INFO_DATATYPE* type);

    // 1, "TLSystem", 1, "TLPort".
    std::uint8_t GetHandleType() const override;
    std::int32_t GetModuleType() const override;
    std::string GetModuleName() const override;
    std::string GetPortName() const override;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
