/*
 * Builds the identity of a USB device from one of two sources: string descriptors read from the
 * device after opening it, or the text fields kept in the opened-device table for a device that is
 * already held open. Both readers end in Create, whose constructor reads the USB location and
 * picks an ID that is not yet in the caller's inUse map. Optional strings travel as Text, where an
 * empty optional means absent, and the throwing getters turn that absence into an exception. An
 * empty pointer from a reader means its source gave nothing, while missing input data throws.
 */
#include "Driver/DeviceDetails.h"

#include "Driver/DeviceData.h"
#include "Driver/DeviceInfoList.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/format.hpp>
#include <boost/uuid/detail/sha1.hpp>
#include <vector>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

using KPX::TransportLayer::Base::Exception;
typedef DriverHandler::DeviceDetails::Text Text;

namespace {

// Bus 2 with ports 1 and 4 gives "//2/1/4"; a port count of 0 leaves just "//2".
std::string ReadLocation(libusb_device* device)
{
    std::string location = "//" + std::to_string(libusb_get_bus_number(device));
    // Eight entries are tried first, then 16, 32 and so on for as long as libusb reports that the
    // array is too small.
    std::vector<uint8_t> ports(8);
    int count;
    while ((count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()))) ==
           LIBUSB_ERROR_OVERFLOW)
        ports.resize(ports.size() * 2);
    // Overflow never gets here, so a negative count is a real error. The constructor of
    // DeviceDetails catches this exception and leaves the location absent.
    if (count < 0)
        throw KPX::System::Exception(
            (boost::format("Could not get port numbers (Result: %1%).") % libusb_error_name(count)).str());
    for (int i = 0; i < count; ++i)
        location += "/" + std::to_string(ports[static_cast<size_t>(i)]);
    return location;
}

// Returns a reference into the optional itself, so it is valid only as long as that optional; the
// getters return by value and so hand out a copy.
const std::string& Require(const DriverHandler::DeviceDetails::Text& text, const char* message)
{
    if (!text)
        throw Exception(message, GC_ERR_NOT_AVAILABLE);
    return *text;
}

} // namespace

// Gives the digest as 40 lower-case hex digits; the ID code converts them to upper case.
std::string DriverHandler::Sha1Hex(const std::string& bytes)
{
    boost::uuids::detail::sha1 sha1;
    sha1.process_bytes(bytes.data(), bytes.size());
    boost::uuids::detail::sha1::digest_type digest;
    sha1.get_digest(digest);
    std::string text;
    // Each 32-bit word is taken from its highest byte down and every byte is padded to two digits,
    // so the word 0x0A1B2C3D becomes "0a1b2c3d".
    for (unsigned word : digest)
        for (int shift = 24; shift >= 0; shift -= 8)
            text += (boost::format("%1$02x") % ((word >> shift) & 0xFF)).str();
    return text;
}

// The pointer checks run in the body, after the members are copied. The location and the ID are
// worked out there too, which is why those two members are not const. A failed check throws, so no
// object without device data can exist.
DriverHandler::DeviceDetails::DeviceDetails(const boost::shared_ptr<DeviceData>& data, const std::string& modelName,
                                            const Text& familyName, const Text& deviceVersion,
                                            const Text& manufacturerInfo, const std::string& vendorName,
                                            const Text& guid, const Text& serialNumber, const Text& userDefinedName,
                                            const std::string& prefix, const DetailsByID& inUse)
    : m_pData(data)
    , m_modelName(modelName)
    , m_familyName(familyName)
    , m_deviceVersion(deviceVersion)
    , m_manufacturerInfo(manufacturerInfo)
    , m_vendorName(vendorName)
    , m_guid(guid)
    , m_serialNumber(serialNumber)
    , m_userDefinedName(userDefinedName)
{
    if (!data)
        throw Exception("No device data passed.", GC_ERR_INVALID_PARAMETER);
    if (!data->GetDeviceInfo())
        throw Exception("Could not get device info.", GC_ERR_ERROR);
    libusb_device* const device = data->GetDeviceInfo()->GetDevice();
    try {
        m_deviceLocation = ReadLocation(device);
    } catch (...) {
        // A device without a known location is still listed.
    }
    // The map is keyed by the complete ID including the prefix. If two devices report the same
    // GUID, the first keeps the readable ID and the second falls through to the hashed one.
    if (guid && inUse.count(prefix + *guid) == 0) {
        m_id = prefix + *guid;
        return;
    }
    // Bus 1 and address 5 give "1_5". An address is assigned when a device is connected, so unlike
    // a GUID-based ID this one can change after replugging.
    const std::string place = std::to_string(libusb_get_bus_number(device)) + "_" +
                              std::to_string(libusb_get_device_address(device));
    m_id = prefix + boost::algorithm::to_upper_copy(Sha1Hex(place));
    // The first retry hashes "1_5_0", the next "1_5_1", until an ID is free. The map is finite and
    // each suffix changes the hash input, so the search comes to an end.
    for (uint64_t n = 0; inUse.count(m_id) != 0; ++n)
        m_id = prefix + boost::algorithm::to_upper_copy(Sha1Hex(place + "_" + std::to_string(n)));
}

boost::shared_ptr<DriverHandler::DeviceDetails>
DriverHandler::DeviceDetails::Create(const boost::shared_ptr<DeviceData>& data, const std::string& modelName,
                                     const Text& familyName, const Text& deviceVersion, const Text& manufacturerInfo,
                                     const std::string& vendorName, const Text& guid, const Text& serialNumber,
                                     const Text& userDefinedName, const std::string& prefix, const DetailsByID& inUse)
{
    boost::shared_ptr<DeviceDetails> details(new DeviceDetails(data, modelName, familyName, deviceVersion,
                                                               manufacturerInfo, vendorName, guid, serialNumber,
                                                               userDefinedName, prefix, inUse));
    if (!details)
        throw Exception("Could not allocate device details.", GC_ERR_ERROR);
    return details;
}

// Throws when absent; a caller that wants to test for presence uses GuidText instead. The three
// getters below follow the same pattern.
std::string DriverHandler::DeviceDetails::GetGUID() const
{
    return Require(m_guid, "No GUID available.");
}

std::string DriverHandler::DeviceDetails::GetSerialNumber() const
{
    return Require(m_serialNumber, "No serial number available.");
}

// Absent when reading the port numbers failed during construction.
std::string DriverHandler::DeviceDetails::GetDeviceLocation() const
{
    return Require(m_deviceLocation, "No device location available.");
}

std::string DriverHandler::DeviceDetails::GetUserDefinedName() const
{
    return Require(m_userDefinedName, "No user defined name available.");
}

// Bad arguments throw, but a device that cannot be opened yields an empty pointer, so the caller
// can tell the two apart.
boost::shared_ptr<DriverHandler::DeviceDetails>
DriverHandler::ReadDeviceDetails(const boost::shared_ptr<DeviceData>& data, const std::string& prefix,
                                 const DetailsByID& inUse)
{
    if (!data)
        throw Exception("No device data passed.", GC_ERR_INVALID_PARAMETER);
    if (!data->GetDeviceInfo())
        throw Exception("Could not get device info.", GC_ERR_ERROR);
    if (!data->GetDeviceDescriptor())
        throw Exception("Could not get device descriptor.", GC_ERR_ERROR);
    boost::shared_ptr<KPX::USBTools::LibUSB::Device> device;
    // An exception from Open is treated the same as an empty result.
    try {
        device = data->GetDeviceInfo()->Open();
    } catch (...) {
    }
    if (!device)
        return boost::shared_ptr<DeviceDetails>();

    // In USB descriptors a string index of 0 means that there is no such string, so it becomes an
    // absent Text without asking the device.
    const auto optional = [&](uint8_t index) {
        return index != 0 ? Text(device->GetStringDescriptor(index)) : Text();
    };
    const boost::shared_ptr<DeviceInfoDescriptor>& info = data->GetDeviceInfoDescriptor();
    if (info) {
        // GetIndex returns the byte at the given offset, which is a string index and not the text:
        // if byte 13 holds 2, the model name is string descriptor 2.
        const std::string model = device->GetStringDescriptor(info->GetIndex(DeviceInfoDescriptor::ModelNameIndex));
        const std::string vendor =
            device->GetStringDescriptor(info->GetIndex(DeviceInfoDescriptor::VendorNameIndex));
        const Text guid = device->GetStringDescriptor(info->GetIndex(DeviceInfoDescriptor::GUIDIndex));
        const Text serial = device->GetStringDescriptor(info->GetIndex(DeviceInfoDescriptor::SerialNumberIndex));
        const Text family = optional(info->GetIndex(DeviceInfoDescriptor::FamilyNameIndex));
        const Text version = optional(info->GetIndex(DeviceInfoDescriptor::DeviceVersionIndex));
        const Text manufacturer = optional(info->GetIndex(DeviceInfoDescriptor::ManufacturerInfoIndex));
        const Text user = optional(info->GetIndex(DeviceInfoDescriptor::UserDefinedNameIndex));
        return DeviceDetails::Create(data, model, family, version, manufacturer, vendor, guid, serial, user, prefix,
                                     inUse);
    }
    // Without a Device Info descriptor the names come from the standard device descriptor, with
    // fixed names where its index is 0.
    const libusb_device_descriptor& d = data->GetDeviceDescriptor()->Get();
    const std::string model = d.iProduct != 0 ? device->GetStringDescriptor(d.iProduct) : "Norvane USB-Loader";
    const std::string vendor = d.iManufacturer != 0 ? device->GetStringDescriptor(d.iManufacturer) : "Norvane";
    // No GUID is passed here, so the constructor always derives the ID from bus and address.
    return DeviceDetails::Create(data, model, Text(), Text(), Text(), vendor, Text(), optional(d.iSerialNumber),
                                 Text(), prefix, inUse);
}

// Takes the strings from the table without opening the device. It locks nothing itself, so the
// caller must hold the enumeration mutex that protects the records.
boost::shared_ptr<DriverHandler::DeviceDetails>
DriverHandler::ReadOpenedDeviceDetails(DeviceInfoList& list, const boost::shared_ptr<DeviceData>& data,
                                       const std::string& prefix, const DetailsByID& inUse)
{
    if (!data)
        throw Exception("No device data passed.", GC_ERR_INVALID_PARAMETER);
    if (!data->GetDeviceInfo())
        throw Exception("Could not get device info.", GC_ERR_ERROR);
    libusb_device* const device = data->GetDeviceInfo()->GetDevice();
    const uint8_t bus = libusb_get_bus_number(device);
    const uint8_t address = libusb_get_device_address(device);
    for (int i = 0; i < DeviceInfoList::RecordCount; ++i) {
        const DeviceInfoStruct& r = list.GetRecord(i);
        // The flag must be tested as well as the address, because a freed record is zeroed and its
        // old or zero values identify no device.
        if (!(r.flags & DeviceInfoStruct::InUse) || r.busNumber != bus || r.deviceAddress != address)
            continue;
        // The flag separates a string that is absent from one that is present but empty. Model and
        // vendor name have no such flag and are always taken.
        const auto text = [&](uint32_t flag, const char (&field)[DeviceInfoStruct::FieldSize]) {
            return (r.flags & flag) ? Text(ReadRecordField(field)) : Text();
        };
        return DeviceDetails::Create(data, ReadRecordField(r.modelName),
                                     text(DeviceInfoStruct::HasFamilyName, r.familyName),
                                     text(DeviceInfoStruct::HasDeviceVersion, r.deviceVersion),
                                     text(DeviceInfoStruct::HasManufacturerInfo, r.manufacturerInfo),
                                     ReadRecordField(r.vendorName), text(DeviceInfoStruct::HasGUID, r.guid),
                                     text(DeviceInfoStruct::HasSerialNumber, r.serialNumber),
                                     text(DeviceInfoStruct::HasUserDefinedName, r.userDefinedName), prefix, inUse);
    }
    // No record in use matches this bus and address.
    return boost::shared_ptr<DeviceDetails>();
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
