// Which USB devices the producer drives, and where their USB3 Vision
// interfaces and endpoints lie. Uses descriptors only: no open, no transfer.
#include "Driver/DeviceData.h"

#include "KPX/System/Exception.h"
#include "KPX/Tools/Logger.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"

#include <boost/format.hpp>

namespace KPX {
namespace U3VLib {
namespace LibUSB {

using KPX::TransportLayer::Base::Exception;
using namespace KPX::USBTools::LibUSB;

namespace {

// Vendor ID, product ID and device class must all match before IdentifyDevice takes its loader
// branch.
constexpr uint16_t LoaderVendorId = 0x1AB2;
constexpr uint16_t LoaderProductId = 0xFF01;

// The criteria that Matches applies to an alternate setting: its class triple and its exact number
// of endpoints.
struct SettingClass
{
    uint8_t interfaceClass;
    uint8_t subclass;
    uint8_t protocol;
    uint8_t endpoints;
};

// Control, event and stream settings share class and subclass, so the protocol value is what
// separates them. The control setting also needs two endpoints, one for each direction, where the
// other two have one.
constexpr SettingClass ControlInterface{0xEF, 0x05, 0x00, 2};
constexpr SettingClass EventInterface{0xEF, 0x05, 0x01, 1};
constexpr SettingClass StreamInterface{0xEF, 0x05, 0x02, 1};
constexpr SettingClass AuxiliaryInterface{0x0A, 0x00, 0x00, 2};
constexpr SettingClass LoaderInterface{0xFF, 0x00, 0x00, 2};

// All four values must be equal. A setting with the right class triple but three endpoints instead
// of two is rejected, so endpoint searches can rely on the expected count.
bool Matches(const InterfaceDescriptor& setting, const SettingClass& expected)
{
    return setting->bInterfaceClass == expected.interfaceClass && setting->bInterfaceSubClass == expected.subclass &&
           setting->bInterfaceProtocol == expected.protocol && setting->bNumEndpoints == expected.endpoints;
}

// The last IN and last OUT endpoint of the setting, in index order. An
// endpoint that announces packets of 0 bytes makes the setting unusable: no
// transfer size can be derived from it.
bool CollectEndpoints(InterfaceDescriptor& setting, DriverHandler::DeviceData::Endpoint& in,
                      DriverHandler::DeviceData::Endpoint& out)
{
    // Clearing first keeps results of an earlier setting from leaking in. After a return of false
    // one of the two may still be set, so callers use them only when the result is true.
    in.reset();
    out.reset();
    for (uint8_t e = 0; e < setting->bNumEndpoints; ++e) {
        const DriverHandler::DeviceData::Endpoint endpoint = setting.GetEndpoint(e);
        if (!endpoint)
            continue;
        if ((*endpoint)->wMaxPacketSize == 0)
            return false;
        // The top bit of the endpoint address holds the direction: 0x81 is an IN endpoint, 0x01 an
        // OUT endpoint.
        if ((*endpoint)->bEndpointAddress & LIBUSB_ENDPOINT_IN)
            in = endpoint;
        else
            out = endpoint;
    }
    // Both directions are required. Two IN endpoints satisfy the count in Matches but leave out
    // empty, and the setting is refused.
    return in && out;
}

// The IN endpoint of the first alternate setting of a one-endpoint interface
// of the given class, or empty.
DriverHandler::DeviceData::Endpoint FindSingleInEndpoint(InterfaceSettings& interface, const SettingClass& expected)
{
    for (int a = 0; a < interface->num_altsetting; ++a) {
        const boost::shared_ptr<InterfaceDescriptor> setting = interface.GetAlternateSetting(static_cast<uint8_t>(a));
        if (!setting || !Matches(*setting, expected))
            continue;
        // Index 0 is enough because Matches has already required exactly one endpoint. If that
        // endpoint is OUT or announces packets of 0 bytes, the search goes on with the next
        // alternate setting.
        const DriverHandler::DeviceData::Endpoint endpoint = setting->GetEndpoint(0);
        if (endpoint && ((*endpoint)->bEndpointAddress & LIBUSB_ENDPOINT_IN) && (*endpoint)->wMaxPacketSize != 0)
            return endpoint;
    }
    return DriverHandler::DeviceData::Endpoint();
}

} // namespace

DriverHandler::DeviceInfoDescriptor::DeviceInfoDescriptor(const boost::shared_ptr<CustomDescriptor>& descriptor)
    : m_pDescriptor(descriptor)
    , m_pBytes(nullptr)
{
    // Type and length are verified before any byte is read, so the fixed indexes used below are
    // applied only to a descriptor of the expected size.
    if (!descriptor || descriptor->GetDescriptorType() != Type || descriptor->GetLength() != Length)
        throw Exception("Invalid custom descriptor passed.", GC_ERR_ERROR);
    m_pBytes = descriptor->GetData();
    if (m_pBytes == nullptr)
        throw Exception("Could not get date from custom descriptor.", GC_ERR_ERROR);
    // In USB descriptors a string index of 0 means that there is no string. GUID, vendor name,
    // model name and serial number are therefore mandatory, and a device lacking one of them is
    // refused.
    if (m_pBytes[2] != SubtypeDeviceInfo || m_pBytes[GUIDIndex] == 0 || m_pBytes[VendorNameIndex] == 0 ||
        m_pBytes[ModelNameIndex] == 0 || m_pBytes[SerialNumberIndex] == 0)
        throw Exception("Invalid custom descriptor passed.", GC_ERR_ERROR);
}

// Bytes 0 and 1 are the length and type that every USB descriptor starts with. The constructor has
// already matched both against the expected values.
uint8_t DriverHandler::DeviceInfoDescriptor::GetLength() const
{
    return m_pBytes[0];
}

uint8_t DriverHandler::DeviceInfoDescriptor::GetDescriptorType() const
{
    return m_pBytes[1];
}

DriverHandler::DeviceData::DeviceData(const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& deviceInfo,
                                      const boost::shared_ptr<DeviceDescriptor>& deviceDescriptor,
                                      const boost::shared_ptr<DeviceInfoDescriptor>& deviceInfoDescriptor,
                                      const Endpoint& controlIn, const Endpoint& controlOut, const Endpoint& event,
                                      const Endpoint& stream, const Endpoint& auxiliary)
    : m_pDeviceInfo(deviceInfo)
    , m_pDeviceDescriptor(deviceDescriptor)
    , m_pDeviceInfoDescriptor(deviceInfoDescriptor)
    , m_controlIn(controlIn)
    , m_controlOut(controlOut)
    , m_event(event)
    , m_stream(stream)
    , m_auxiliary(auxiliary)
{
    // Device info, device descriptor and both control endpoints are mandatory. The device info
    // descriptor and the event, stream and auxiliary endpoints may be empty, and for a loader
    // device they are, so users must test them.
    if (!deviceInfo)
        throw Exception("No device info passed.", GC_ERR_INVALID_PARAMETER);
    if (!deviceDescriptor)
        throw Exception("No device descriptor passed.", GC_ERR_INVALID_PARAMETER);
    if (!controlIn)
        throw Exception("No control channel in endpoint passed.", GC_ERR_INVALID_PARAMETER);
    if (!controlOut)
        throw Exception("No control channel out endpoint passed.", GC_ERR_INVALID_PARAMETER);
}

// Decides from the device descriptor which of two routes applies, the loader route or the camera
// route, and returns the first configuration that fits. An empty result means the device is not
// one to drive. Only a null argument throws; errors during the descriptor walk are logged and also
// give an empty result, so one faulty device does not stop a caller that goes through many.
boost::shared_ptr<DriverHandler::DeviceData>
DriverHandler::IdentifyDevice(const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& deviceInfo)
{
    if (!deviceInfo)
        throw Exception("No device info passed.", GC_ERR_INVALID_PARAMETER);
    boost::shared_ptr<DeviceData> result;
    try {
        const boost::shared_ptr<DeviceDescriptor> device = deviceInfo->GetDeviceDescriptor();
        if (!device)
            return result;
        const libusb_device_descriptor& d = device->Get();
        // A device with the loader's IDs and class never reaches the camera branch: if its
        // subclass or protocol differs, the answer is empty at once.
        if (d.idVendor == LoaderVendorId && d.idProduct == LoaderProductId && d.bDeviceClass == 0xFF) {
            if (d.bDeviceSubClass != 0xFF || d.bDeviceProtocol != 0x01 || d.bNumConfigurations < 1)
                return result;
            for (uint8_t c = 0; c < d.bNumConfigurations && !result; ++c) {
                const boost::shared_ptr<ConfigDescriptor> configuration = deviceInfo->GetConfigDescriptor(c);
                // A loader configuration has exactly one interface, which is why only interface 0
                // is examined below.
                if (!configuration || (*configuration)->bNumInterfaces != 1)
                    continue;
                const boost::shared_ptr<InterfaceSettings> interface = configuration->GetInterface(0);
                const boost::shared_ptr<DeviceDescriptor> descriptor = deviceInfo->GetDeviceDescriptor();
                if (!interface || !descriptor)
                    continue;
                for (int a = 0; a < (*interface)->num_altsetting && !result; ++a) {
                    const boost::shared_ptr<InterfaceDescriptor> setting =
                        interface->GetAlternateSetting(static_cast<uint8_t>(a));
                    DeviceData::Endpoint in, out;
                    // The loader has no device info descriptor and no event, stream or auxiliary
                    // endpoint, so these are passed empty; its two endpoints take the place of the
                    // control endpoints.
                    if (setting && Matches(*setting, LoaderInterface) && CollectEndpoints(*setting, in, out))
                        result.reset(new DeviceData(deviceInfo, descriptor, boost::shared_ptr<DeviceInfoDescriptor>(),
                                                    in, out, DeviceData::Endpoint(), DeviceData::Endpoint(),
                                                    DeviceData::Endpoint()));
                }
            }
        } else if (d.bDeviceClass == 0xEF && d.bDeviceSubClass == 0x02 && d.bDeviceProtocol == 0x01 &&
                   d.bNumConfigurations >= 1) {
            // Configurations are tried in index order and the first usable one ends the loop. An
            // exception from one of them leaves the loop for the handlers below, so later
            // configurations are then not tried.
            for (uint8_t c = 0; c < d.bNumConfigurations && !result; ++c) {
                const boost::shared_ptr<ConfigDescriptor> configuration = deviceInfo->GetConfigDescriptor(c);
                if (configuration)
                    result = IdentifyConfiguration(deviceInfo, configuration);
            }
        }
    } catch (const KPX::System::Exception& exception) {
        KPX::Tools::Logger::Log((boost::format("Device identification error: %1%") % exception.ToString()).str());
        result.reset();
    } catch (...) {
        KPX::Tools::Logger::Log("Unknown device identification error.");
        result.reset();
    }
    return result;
}

// Walks the interfaces once in index order and gives each at most one role. For interfaces
// control, event, stream and auxiliary, pass 0 fills info and the control endpoints, and passes 1
// to 3 fill one endpoint each. Missing event, stream or auxiliary interfaces are accepted, and
// unknown ones are passed over.
boost::shared_ptr<DriverHandler::DeviceData>
DriverHandler::IdentifyConfiguration(const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>& deviceInfo,
                                     const boost::shared_ptr<ConfigDescriptor>& configuration)
{
    if (!deviceInfo)
        throw Exception("No device info passed.", GC_ERR_INVALID_PARAMETER);
    if (!configuration)
        throw Exception("No config descriptor passed.", GC_ERR_INVALID_PARAMETER);
    const boost::shared_ptr<DeviceDescriptor> device = deviceInfo->GetDeviceDescriptor();
    const uint8_t interfaceCount = (*configuration)->bNumInterfaces;
    if (!device || interfaceCount == 0)
        return boost::shared_ptr<DeviceData>();

    boost::shared_ptr<DeviceInfoDescriptor> info;
    DeviceData::Endpoint controlIn, controlOut, event, stream, auxiliary;
    for (uint8_t i = 0; i < interfaceCount; ++i) {
        const boost::shared_ptr<InterfaceSettings> interface = configuration->GetInterface(i);
        // The three values are set together, so this branch runs for interface 0 alone: it either
        // fills them or ends the search with an empty result. A missing interface 0 also ends it,
        // as the loop below is then not entered.
        if (!info || !controlIn || !controlOut) {
            for (int a = 0; interface && a < (*interface)->num_altsetting && !info; ++a) {
                const boost::shared_ptr<InterfaceDescriptor> setting =
                    interface->GetAlternateSetting(static_cast<uint8_t>(a));
                DeviceData::Endpoint in, out;
                if (!setting || !Matches(*setting, ControlInterface) || !CollectEndpoints(*setting, in, out))
                    continue;
                for (uint32_t n = 0; n < setting->GetCustomDescriptorCount(); ++n) {
                    const boost::shared_ptr<CustomDescriptor> custom = setting->GetCustomDescriptor(n);
                    // The length is tested before byte 2 is read. A descriptor that passes here
                    // can still be rejected by the DeviceInfoDescriptor constructor for a string
                    // index of 0; that exception ends the identification of the whole device.
                    if (custom && custom->GetLength() == DeviceInfoDescriptor::Length &&
                        custom->GetDescriptorType() == DeviceInfoDescriptor::Type &&
                        custom->GetData()[2] == DeviceInfoDescriptor::SubtypeDeviceInfo) {
                        info.reset(new DeviceInfoDescriptor(custom));
                        // The endpoints are taken over only together with the descriptor, so they
                        // come from the same alternate setting as info.
                        controlIn = in;
                        controlOut = out;
                        break;
                    }
                }
            }
            // The device control interface must come first.
            if (!info)
                return boost::shared_ptr<DeviceData>();
            continue;
        }
        if (!interface)
            continue;
        // The first matching interface keeps the role. The continue below stops an interface that
        // has become the event interface from being tested for further roles.
        if (!event) {
            event = FindSingleInEndpoint(*interface, EventInterface);
            if (event)
                continue;
        }
        if (!stream) {
            stream = FindSingleInEndpoint(*interface, StreamInterface);
            if (stream)
                continue;
        }
        // Both directions must exist for the setting to count, but only the IN endpoint is kept.
        if (!auxiliary) {
            for (int a = 0; a < (*interface)->num_altsetting && !auxiliary; ++a) {
                const boost::shared_ptr<InterfaceDescriptor> setting =
                    interface->GetAlternateSetting(static_cast<uint8_t>(a));
                DeviceData::Endpoint in, out;
                if (setting && Matches(*setting, AuxiliaryInterface) && CollectEndpoints(*setting, in, out))
                    auxiliary = in;
            }
        }
    }
    boost::shared_ptr<DeviceData> result(
        new DeviceData(deviceInfo, device, info, controlIn, controlOut, event, stream, auxiliary));
    if (!result)
        throw Exception("Could not alloate device data.", GC_ERR_ERROR);
    return result;
}

} // namespace LibUSB
} // namespace U3VLib
} // namespace KPX
