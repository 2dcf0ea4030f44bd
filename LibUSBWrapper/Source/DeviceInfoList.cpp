/*
 * Takes one libusb enumeration and hands out its entries as DeviceInfo objects from the library's
 * pool.
 */
#include "KPX/USBTools/LibUSB/DeviceInfoList.h"

#include "KPX/USBTools/LibUSB/DeviceInfo.h"

#include "LibUSBError.h"
#include "ProcessWideLock.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

// The conditional keeps a null library from being dereferenced, so it reaches the check below and
// raises there.
DeviceInfoList::DeviceInfoList(const boost::shared_ptr<Library>& library)
    : m_pLibrary(library), m_pList(nullptr), m_pDeviceInfoPool(library ? library->GetDeviceInfoPool() : nullptr),
      m_count(0)
{
    if (!m_pLibrary || !m_pDeviceInfoPool)
        ThrowUnknown();
    ssize_t count = 0;
    {
        // The scan takes libusb's process-wide hot-plug lock.
        const std::unique_lock<std::mutex> scanning = LockProcessWideState();
        count = libusb_get_device_list(m_pLibrary->GetContext(), &m_pList);
    }
    // A negative count is a libusb error code. The destructor does not run when a constructor
    // throws, so there must be no list to free at this point.
    if (count < 0) {
        m_pList = nullptr;
        ThrowResult("Failed to get device list (Result: %1%).", static_cast<int>(count));
    }
    m_count = count;
}

DeviceInfoList::~DeviceInfoList()
{
    // The 1 makes libusb drop its reference on each listed device as well as free the array.
    if (m_pList != nullptr)
        libusb_free_device_list(m_pList, 1);
}

std::int64_t DeviceInfoList::GetCount() const
{
    return m_count;
}

boost::shared_ptr<DeviceInfo> DeviceInfoList::GetDeviceInfo(std::int64_t index) const
{
    if (index < 0 || index >= m_count)
        ThrowUnknown();
    return m_pDeviceInfoPool->GetDeviceInfo(m_pLibrary, m_pList[index]);
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
