// USB descriptors as a camera hands them to the host, parsed by the real
// libusb on a mock USB bus (umockdev) and walked by the USB producer: device
// identification (configurations, interfaces, alternate settings, endpoints
// and the class-specific Device Info descriptor) and the device details read
// through the string descriptors. Bytes 0-1 (little-endian) give the length of
// the descriptors that follow (the device descriptor and its configurations,
// as the kernel's "descriptors" file holds them; none: the simulated camera's
// own); the rest are string descriptors, each an index byte, a length byte
// and that many bytes. Runs with libumockdev-preload.so.0 preloaded
// (scripts/fuzz.sh does that).
#include "Driver/DeviceData.h"
#include "Driver/DeviceDetails.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"
#include "KPX/USBTools/LibUSB/DeviceInfoList.h"
#include "KPX/USBTools/LibUSB/Library.h"
#include "KPX/USBTools/LibUSB/PnPRegistration.h"
#include "MockUsbBus.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

using KPX::U3VLib::LibUSB::DriverHandler;

// Made before the first libusb context. A bus gives each plug-in a new device
// address of 8 bits and keeps every camera it had (about a megabyte of
// device memory each), so it is made anew long before its addresses run out.
u3vsim::MockUsbBus* bus = nullptr;
unsigned plugs = 0;
constexpr unsigned kPlugsPerBus = 100;

// Identification and device details of the device at that address, as the producer's device
// list takes them.
void Identify(KPX::USBTools::LibUSB::Library& library, uint8_t address)
{
    const auto list = library.GetDeviceInfoList();
    for (int64_t i = 0; i < list->GetCount(); ++i) {
        const auto info = list->GetDeviceInfo(i);
        if (libusb_get_device_address(info->GetDevice()) != address)
            continue;
        const auto device = DriverHandler::IdentifyDevice(info);
        if (!device)
            continue;
        const auto details = DriverHandler::ReadDeviceDetails(device, "U3V::", DriverHandler::DetailsByID());
        if (!details)
            continue;
        for (auto read :
             {&DriverHandler::DeviceDetails::GetGUID, &DriverHandler::DeviceDetails::GetSerialNumber,
              &DriverHandler::DeviceDetails::GetUserDefinedName}) {
            try {
                (details.get()->*read)();
            } catch (...) {
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    bus = new u3vsim::MockUsbBus();
    if (!bus->IsActive()) {
        std::fprintf(stderr, "FuzzUsbDescriptors: run with libumockdev-preload.so.0 preloaded\n");
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t length = std::min<size_t>(data[0] | size_t(data[1]) << 8, size - 2);
    u3vsim::CameraConfig config;
    config.rawDescriptors.assign(data + 2, data + 2 + length);
    for (size_t offset = 2 + length; offset + 2 <= size;) {
        const uint8_t index = data[offset];
        const size_t taken = std::min<size_t>(data[offset + 1], size - offset - 2);
        config.rawStrings[index].assign(data + offset + 2, data + offset + 2 + taken);
        offset += 2 + taken;
    }
    if (++plugs % kPlugsPerBus == 0) {
        delete bus;
        bus = new u3vsim::MockUsbBus();
    }
    const std::shared_ptr<u3vsim::SimulatedCamera> camera = bus->Plug(config);
    std::thread release;
    try {
        // A context of its own: libusb lists the bus as it is now when it starts.
        auto library = KPX::USBTools::LibUSB::Library::Create();
        // The library's event thread looks at its stop request only between waits of half a
        // second; a hot-plug registration that ends wakes it, and so does the removal below.
        auto registration = library->RegisterPnP(KPX::USBTools::LibUSB::Library::HotplugCallback(
            [](bool, const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>&) {}));
        Identify(*library, camera->Address());
        registration.reset();
        release = std::thread([library = std::move(library)]() mutable { library.reset(); });
    } catch (...) {
    }
    bus->Unplug(*camera);
    if (release.joinable())
        release.join();
    return 0;
}
