#pragma once
// A transfer buffer made by Device::Allocate. Holds its device, so the
// handle is still open when device memory goes back to libusb.
#include "KPX/System/Buffer.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class Device;

class Buffer : public KPX::System::Buffer
{
public:
    Buffer(const boost::shared_ptr<Device>& device, unsigned char* data, std::uint64_t size, bool deviceMemory);
    ~Buffer() override;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void* GetData() const override;
    std::uint64_t GetSize() const override;
    bool IsDeviceMemory() const;

private:
    const boost::shared_ptr<Device> m_pDevice;
    unsigned char* const m_pData;
    const std::uint64_t m_size;
    const bool m_deviceMemory;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
