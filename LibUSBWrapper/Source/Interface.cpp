/*
 * Claims one interface of an opened USB device and hands out its endpoints. Initialize looks up
 * the descriptor with the wanted number and alternate setting, claims the interface and then
 * selects the setting; until it has succeeded, GetEndpoint has no descriptor to work from.
 * Endpoints hold the interface and the interface holds the device, so the claim ends after the
 * last endpoint is gone and while the device handle is still there.
 */
#include "KPX/USBTools/LibUSB/Interface.h"

#include "KPX/System/MutexGuard.h"
#include "KPX/USBTools/LibUSB/Descriptors.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"
#include "KPX/USBTools/LibUSB/Endpoint.h"

#include "LibUSBError.h"
#include "WorkerRelease.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

Interface::DeviceBusyException::DeviceBusyException(const std::string& message) : KPX::System::Exception(message) {}

Interface::DeviceBusyException::~DeviceBusyException() = default;

Interface::Interface() = default;

Interface::~Interface()
{
    // Both are set only after a successful claim, so an Initialize that failed earlier releases
    // nothing. The device is let go last, because the release needs its handle.
    if (m_pDescriptor && m_pDevice)
        libusb_release_interface(m_pDevice->GetHandle(), m_pDescriptor->Get().bInterfaceNumber);
    m_pDescriptor.reset();
    m_pDevice.reset();
}

void Interface::Initialize(const boost::shared_ptr<Device>& device, std::uint8_t number,
                           std::uint8_t alternateSetting)
{
    const boost::shared_ptr<ConfigDescriptor> configuration = device->GetActiveConfigDescriptor();
    if (!configuration)
        ThrowUnknown();
    boost::shared_ptr<InterfaceDescriptor> found;
    for (std::uint8_t i = 0; i < configuration->Get().bNumInterfaces && !found; ++i) {
        const boost::shared_ptr<InterfaceSettings> settings = configuration->GetInterface(i);
        const int count = settings->Get().num_altsetting;
        for (int a = 0; a < count && a < 256 && !found; ++a) {
            const boost::shared_ptr<InterfaceDescriptor> setting =
                settings->GetAlternateSetting(static_cast<std::uint8_t>(a));
            // Matched by the numbers inside the descriptor; i and a are mere positions in the
            // lists. The limit of 256 keeps the cast of a from wrapping round to position 0.
            if (setting->Get().bInterfaceNumber == number && setting->Get().bAlternateSetting == alternateSetting)
                found = setting;
        }
    }
    if (!found)
        ThrowUnknown();
    const int result = libusb_claim_interface(device->GetHandle(), found->Get().bInterfaceNumber);
    if (result == LIBUSB_ERROR_BUSY)
        throw DeviceBusyException(FormatResult("Could not claim interface (Result: %1%).", result));
    if (result != 0)
        ThrowResult("Could not claim interface (Result: %1%).", result);
    // Stored before the setting is switched: if that fails, the destructor finds both and gives
    // the claim back.
    m_pDevice = device;
    m_pDescriptor = found;
    if (alternateSetting != 0) {
        const int set = libusb_set_interface_alt_setting(device->GetHandle(), found->Get().bInterfaceNumber,
                                                         found->Get().bAlternateSetting);
        if (set != 0)
            ThrowResult("Could not set alternate interface setting (Result: %1%).", set);
    }
}

boost::shared_ptr<Device> Interface::GetDevice() const
{
    return m_pDevice;
}

boost::shared_ptr<InterfaceDescriptor> Interface::GetDescriptor() const
{
    return m_pDescriptor;
}

boost::shared_ptr<Endpoint> Interface::GetEndpoint(std::uint8_t address)
{
    KPX::System::MutexGuard guard(&m_mutex);
    // The map holds weak pointers, since an endpoint holds this interface and a strong one would
    // keep both alive for ever. An expired entry falls through and is overwritten below. The mutex
    // is held throughout, so two callers cannot make two endpoints for one address.
    auto cached = m_endpoints.find(address);
    if (cached != m_endpoints.end()) {
        if (boost::shared_ptr<Endpoint> living = cached->second.lock())
            return living;
    }
    if (!m_pDescriptor)
        ThrowUnknown();
    for (std::uint8_t i = 0; i < m_pDescriptor->Get().bNumEndpoints; ++i) {
        const boost::shared_ptr<EndpointDescriptor> descriptor = m_pDescriptor->GetEndpoint(i);
        if (descriptor->Get().bEndpointAddress != address)
            continue;
        if (!m_pDevice || !m_pDevice->GetDeviceInfo() || !m_pDevice->GetDeviceInfo()->GetLibrary())
            ThrowUnknown();
        boost::shared_ptr<Endpoint> endpoint(new Endpoint(shared_from_this(), descriptor),
                                             &ReleaseOffWorker<Endpoint>);
        m_endpoints[address] = endpoint;
        return endpoint;
    }
    return boost::shared_ptr<Endpoint>();
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
