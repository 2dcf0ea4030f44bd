// The identity of one identified device: its identification record, its
// strings, its USB location ("//bus/port/port...") and its device ID
// (prefix + GUID, or prefix + upper-case SHA-1 of "bus_address").
// Immutable after construction; shared between threads without locks.
#ifndef KPX_U3VLIB_DRIVER_DEVICEDETAILS_H
#define KPX_U3VLIB_DRIVER_DEVICEDETAILS_H

#include "Driver/LibUSBDriverHandler.h"

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <string>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

class DriverHandler::DeviceDetails : public KPX::System::Object
{
public:
    typedef boost::optional<std::string> Text;

    // The ID is the first of prefix + GUID, prefix + SHA1(bus_address),
    // prefix + SHA1(bus_address_N) for N = 0, 1, ... that is not in inUse.
    static boost::shared_ptr<DeviceDetails> Create(const boost::shared_ptr<DeviceData>& data,
                                                   const std::string& modelName, const Text& familyName,
                                                   const Text& deviceVersion, const Text& manufacturerInfo,
                                                   const std::string& vendorName, const Text& guid,
                                                   const Text& serialNumber, const Text& userDefinedName,
                                                   const std::string& prefix, const DetailsByID& inUse);
    DeviceDetails(const boost::shared_ptr<DeviceData>& data, const std::string& modelName, const Text& familyName,
                  const Text& deviceVersion, const Text& manufacturerInfo, const std::string& vendorName,
                  const Text& guid, const Text& serialNumber, const Text& userDefinedName,
                  const std::string& prefix, const DetailsByID& inUse);

    const boost::shared_ptr<DeviceData>& GetDeviceData() const { return m_pData; }
    const std::string& GetID() const { return m_id; }
    const std::string& GetModelName() const { return m_modelName; }
    const std::string& GetVendorName() const { return m_vendorName; }
    const Text& GetFamilyName() const { return m_familyName; }
    const Text& GetDeviceVersion() const { return m_deviceVersion; }
    const Text& GetManufacturerInfo() const { return m_manufacturerInfo; }
    const Text& GuidText() const { return m_guid; }
    const Text& SerialNumberText() const { return m_serialNumber; }
    const Text& DeviceLocationText() const { return m_deviceLocation; }
    const Text& UserDefinedNameText() const { return m_userDefinedName; }
    // -1014 "No GUID available." and so on when absent.
    std::string GetGUID() const;
    std::string GetSerialNumber() const;
    std::string GetDeviceLocation() const;
    std::string GetUserDefinedName() const;

private:
    const boost::shared_ptr<DeviceData> m_pData;
    std::string m_id;
    const std::string m_modelName;
    const Text m_familyName;
    const Text m_deviceVersion;
    const Text m_manufacturerInfo;
    const std::string m_vendorName;
    const Text m_guid;
    const Text m_serialNumber;
    Text m_deviceLocation;
    const Text m_userDefinedName;
};

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX

#endif
