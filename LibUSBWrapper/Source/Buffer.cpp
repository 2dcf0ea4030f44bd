/*
 * Owns a block of bytes and releases it in the destructor, by the route the deviceMemory flag
 * selects.
 */
#include "KPX/USBTools/LibUSB/Buffer.h"

#include "KPX/USBTools/LibUSB/Device.h"

namespace KPX {
namespace USBTools {
namespace LibUSB {

Buffer::Buffer(const boost::shared_ptr<Device>& device, unsigned char* data, std::uint64_t size, bool deviceMemory)
    : m_pDevice(device), m_pData(data), m_size(size), m_deviceMemory(deviceMemory)
{
}

Buffer::~Buffer()
{
    // The flag must match the allocation: libusb device memory is returned through the device's
    // handle, other memory must come from new[].
    if (m_deviceMemory)
        libusb_dev_mem_free(m_pDevice->GetHandle(), m_pData, m_size);
    else
        delete[] m_pData;
}

void* Buffer::GetData() const
{
    return m_pData;
}

std::uint64_t Buffer::GetSize() const
{
    return m_size;
}

bool Buffer::IsDeviceMemory() const
{
    return m_deviceMemory;
}

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
