// The GenTL Device module (the local device).
#pragma once

#include "KPX/TransportLayer/Base/Module.h"
#include "KPX/TransportLayer/Base/Port.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

class DataStream;
class Interface;
class RemoteDevice;

class Device : public virtual Module, public virtual Port
{
public:
    virtual void Close() = 0;
    // The port of the camera itself (DevGetPort).
    virtual boost::shared_ptr<RemoteDevice> GetPort() = 0;
    virtual std::uint32_t GetNumDataStreams() = 0;
    virtual std::string GetDataStreamID(std::uint32_t index) = 0;
    virtual boost::shared_ptr<DataStream> OpenDataStream(const std::string& streamID) = 0;
    virtual boost::shared_ptr<const Info> GetInfo(DEVICE_INFO_CMD command) = 0;
    // "Could not get device info." (-1001) for a null answer.
    virtual std::size_t GetInfo(DEVICE_INFO_CMD command, INFO_DATATYPE* type);
    virtual boost::shared_ptr<Interface> GetParentIF() = 0;

    // 3, "TLDevice", 3, "DevicePort".
    std::uint8_t GetHandleType() const override;
    std::int32_t GetModuleType() const override;
    std::string GetModuleName() const override;
    std::string GetPortName() const override;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
