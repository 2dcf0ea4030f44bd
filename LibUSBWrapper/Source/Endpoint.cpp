/*
 * Submits bulk and interrupt transfers for one endpoint and handles its halt condition. Transfers
 * go through the endpoint's own queue and finish through a callback, while IsHalted and SetHalt
 * are blocking control transfers on the device. The interface held here leads to the device and
 * its handle.
 */
#include "KPX/USBTools/LibUSB/Endpoint.h"

#include "KPX/USBTools/LibUSB/Descriptors.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/Interface.h"
#include "KPX/USBTools/LibUSB/Transfer.h"

#include "LibUSBError.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace KPX {
namespace USBTools {
namespace LibUSB {

Endpoint::Endpoint(const boost::shared_ptr<Interface>& interface,
                   const boost::shared_ptr<EndpointDescriptor>& descriptor)
    : m_pInterface(interface), m_pDescriptor(descriptor)
{
}

Endpoint::~Endpoint()
{
    // An exception leaving a destructor would end the program, so it is swallowed. The wait for
    // the queue has no deadline.
    try {
        m_transfers.Close(true, boost::posix_time::ptime(boost::posix_time::not_a_date_time));
    } catch (...) {
    }
}

bool Endpoint::IsOwnWorkerThread() const
{
    return m_transfers.IsDeliveryThread();
}

boost::shared_ptr<Interface> Endpoint::GetInterface() const
{
    return m_pInterface;
}

boost::shared_ptr<EndpointDescriptor> Endpoint::GetDescriptor() const
{
    return m_pDescriptor;
}

void Endpoint::CheckNotIsochronous() const
{
    // The low two bits of bmAttributes are the transfer type: 0x05 gives 1, isochronous, and 0x02
    // gives 2, bulk. Isochronous endpoints have no halt condition.
    if ((m_pDescriptor->Get().bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_ISOCHRONOUS)
        ThrowUnknown();
}

void Endpoint::ClearHalt()
{
    CheckNotIsochronous();
    const int result = libusb_clear_halt(m_pInterface->GetDevice()->GetHandle(), m_pDescriptor->Get().bEndpointAddress);
    if (result != 0)
        ThrowResult("Could not clear endpoint halt condition (Result: %1%).", result);
}

bool Endpoint::IsHalted()
{
    CheckNotIsochronous();
    std::uint8_t status[2] = {0, 0};
    // Request type 0x82 is a standard read addressed to an endpoint, with the endpoint address as
    // index. The reply is two bytes, and bit 0 of the first is the halt flag.
    std::int32_t length = 2;
    const std::int32_t result = m_pInterface->GetDevice()->ControlTransfer(
        0x82, LIBUSB_REQUEST_GET_STATUS, 0, m_pDescriptor->Get().bEndpointAddress, status, &length);
    if (result != LIBUSB_TRANSFER_COMPLETED)
        ThrowTransferStatus(result);
    if (length != 2)
        ThrowUnknown();
    return (status[0] & 1) != 0;
}

void Endpoint::SetHalt()
{
    CheckNotIsochronous();
    // Request type 0x02 writes to an endpoint, and feature 0 is its halt. The request has no data
    // stage, which is why null data and length 0 are passed.
    std::int32_t length = 0;
    const std::int32_t result = m_pInterface->GetDevice()->ControlTransfer(
        0x02, LIBUSB_REQUEST_SET_FEATURE, 0, m_pDescriptor->Get().bEndpointAddress, nullptr, &length);
    if (result != LIBUSB_TRANSFER_COMPLETED)
        ThrowTransferStatus(result);
    if (length != 0)
        ThrowUnknown();
}

void Endpoint::SubmitTransfer(const boost::shared_ptr<Transfer>& transfer, void* data, std::int32_t length,
                              const Callback& callback)
{
    if (!transfer || data == nullptr || length <= 0)
        ThrowUnknown();
    const std::uint8_t type = m_pDescriptor->Get().bmAttributes & 3;
    if (type != LIBUSB_TRANSFER_TYPE_BULK && type != LIBUSB_TRANSFER_TYPE_INTERRUPT)
        ThrowUnknown();
    libusb_device_handle* handle = m_pInterface->GetDevice()->GetHandle();
    const std::uint8_t address = m_pDescriptor->Get().bEndpointAddress;
    // The lambda copies its values, but data stays the caller's memory. The empty last argument
    // gives the queue nothing to keep alive, so the caller must hold the memory until the transfer
    // is done. Timeout 0 means no limit in libusb, so an idle endpoint can leave it pending until
    // it is cancelled.
    m_transfers.Submit(
        transfer,
        [=](libusb_transfer* raw) {
            raw->dev_handle = handle;
            raw->endpoint = address;
            raw->type = type;
            raw->timeout = 0;
            raw->length = length;
            raw->buffer = static_cast<unsigned char*>(data);
        },
        callback, boost::shared_ptr<void>());
}

void Endpoint::CancelTransfers()
{
    m_transfers.CancelAll(true);
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
