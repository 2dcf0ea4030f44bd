// The GenTL Interface module.
#pragma once

#include "KPX/TransportLayer/Base/Module.h"
#include "KPX/TransportLayer/Base/Port.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

class Device;
class System;

class Interface : public virtual Module, public virtual Port
{
public:
    virtual void Close() = 0;
    virtual std::uint32_t GetNumDevices() = 0;
    virtual std::string GetDeviceID(std::uint32_t index) = 0;
    virtual boost::shared_ptr<const Info> GetDeviceInfo(const std::string& deviceID, DEVICE_INFO_CMD command) = 0;
    // "Could not get interface device info." (-1001) for a null answer.
    virtual std::size_t GetDeviceInfo(const std::string& deviceID, DEVICE_INFO_CMD command, INFO_DATATYPE* type);
    virtual boost::shared_ptr<Device> OpenDevice(const std::string& deviceID, DEVICE_ACCESS_FLAGS flags) = 0;
    // True when the list changed.
    virtual bool UpdateDeviceList(std::uint64_t timeout) = 0;
    virtual boost::shared_ptr<const Info> GetInfo(INTERFACE_INFO_CMD command) = 0;
    // "Could not get interface info." (-1001) for a null answer.
    virtual std::size_t GetInfo(INTERFACE_INFO_CMD command, INFO_DATATYPE* type);
    virtual boost::shared_ptr<System> GetParentTL() = 0;

    // 2, "TLInterface", 2, "InterfacePort".
    std::uint8_t GetHandleType() const override;
    std::int32_t GetModuleType() const override;
    std::string GetModuleName() const override;
    std::string GetPortName() const override;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
