/*
 * Owns one libusb transfer, allocated without isochronous packets, and the flag that tells whether
 * it is in flight. TransferQueue changes the flag under the transfer's own mutex, the one
 * IsSubmitted takes to read it.
 */
#include "KPX/USBTools/LibUSB/Transfer.h"

#include "KPX/System/SharedMutexGuard.h"

#include "LibUSBError.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

Transfer::Transfer() : m_submitted(false), m_pTransfer(nullptr), m_pMutex(new KPX::System::Mutex()) {}

boost::shared_ptr<Transfer> Transfer::Create()
{
    boost::shared_ptr<Transfer> transfer(new Transfer());
    transfer->m_pTransfer = libusb_alloc_transfer(0);
    if (transfer->m_pTransfer == nullptr)
        ThrowUnknown();
    return transfer;
}

Transfer::~Transfer()
{
    if (m_pTransfer != nullptr)
        libusb_free_transfer(m_pTransfer);
}

bool Transfer::IsSubmitted() const
{
    KPX::System::SharedMutexGuard guard(m_pMutex);
    return m_submitted;
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
