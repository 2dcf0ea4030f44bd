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
#include "CameraDescriptors.h"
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
#include <map>
#include <memory>
#include <vector>

namespace {

using KPX::U3VLib::LibUSB::DriverHandler;
using KPX::USBTools::LibUSB::Library;

// Made before the first libusb context. One camera per bus (about a
// megabyte of device memory) is plugged in again with each input's
// descriptors. A bus gives each plug-in a new device address of 8 bits, so it
// is made anew long before its addresses run out, and with it the libusb
// context: a context watches hot-plug only on the bus that was live when it
// started.
u3vsim::MockUsbBus* bus = nullptr;
std::shared_ptr<u3vsim::SimulatedCamera> camera;
unsigned plugs = 0;
constexpr unsigned kPlugsPerBus = 200;

// A new bus with its camera, unplugged.
void MakeBus()
{
    bus = new u3vsim::MockUsbBus();
    if (!bus->IsActive()) {
        std::fprintf(stderr, "FuzzUsbDescriptors: run with libumockdev-preload.so.0 preloaded\n");
        std::exit(1);
    }
    camera = bus->Plug(u3vsim::CameraConfig());
    bus->Unplug(*camera);
}

// The one libusb context of the bus: it takes each camera in as the camera's
// "add" uevent comes, its descriptors read then, so no context is started or
// stopped per input. Its registration only serves the stop: its end wakes the
// library's event thread, which looks at its stop request only between waits
// of half a second.
// Held through a pointer that the exit leaves alone, as the bus: the
// simulator's record of contexts is gone by the time static objects go.
struct Session
{
    boost::shared_ptr<Library> library;
    boost::shared_ptr<KPX::USBTools::LibUSB::PnPRegistration> registration;
};
Session* session = nullptr;

void StartLibrary()
{
    session = new Session();
    session->library = Library::Create();
    session->registration = session->library->RegisterPnP(
        Library::HotplugCallback([](bool, const boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo>&) {}));
}

void StopLibrary()
{
    session->registration.reset();
    session->library.reset();
    delete session;
    session = nullptr;
}

// Identification and device details of the device at that address, as the producer's device
// list takes them. The listing handles the uevents that have come: the camera
// just plugged in is listed unless libusb refused its descriptors.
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

// libusb (1.0.26) finds the end of each configuration but the last by
// walking the descriptors from byte 9 of its header on, whatever the header's
// own length says, up to the next configuration descriptor; a descriptor of
// length 0 there keeps it walking in place for ever, on its event thread with
// the device list locked, and every libusb_get_device_list then waits for
// ever. The kernel keeps such a byte when it lies inside a configuration
// header longer than 9 bytes, so a real device can send it; nothing of ours
// runs before it. Inputs whose "descriptors" attribute (as the kernel keeps
// it, u3vsim::KernelDescriptors) holds one are left out.
bool StallsLibusb(const std::vector<uint8_t>& attribute)
{
    constexpr size_t kDeviceSize = 18;
    constexpr size_t kConfigSize = 9;
    if (attribute.size() < kDeviceSize)
        return false;
    const unsigned configurations = attribute[17];
    size_t at = kDeviceSize;
    for (unsigned i = 0; i + 1 < configurations; ++i) {
        // libusb refuses these, and the rest of the attribute is not read.
        if (attribute.size() - at < kConfigSize || attribute[at + 1] != 2 || attribute[at] < kConfigSize ||
            (attribute[at + 2] | attribute[at + 3] << 8) < int(kConfigSize))
            return false;
        size_t offset = kConfigSize;
        for (;;) {
            const size_t left = attribute.size() - at - offset;
            if (left < 2)
                return false;
            const uint8_t* descriptor = attribute.data() + at + offset;
            if (descriptor[1] == 2)
                break;
            if (descriptor[0] > left)
                return false;
            if (descriptor[0] == 0)
                return true;
            offset += descriptor[0];
        }
        at += offset;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    MakeBus();
    StartLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t length = std::min<size_t>(data[0] | size_t(data[1]) << 8, size - 2);
    std::vector<uint8_t> descriptors(data + 2, data + 2 + length);
    if (StallsLibusb(u3vsim::KernelDescriptors(descriptors)))
        return 0;
    std::map<uint8_t, std::vector<uint8_t>> strings;
    for (size_t offset = 2 + length; offset + 2 <= size;) {
        const uint8_t index = data[offset];
        const size_t taken = std::min<size_t>(data[offset + 1], size - offset - 2);
        strings[index].assign(data + offset + 2, data + offset + 2 + taken);
        offset += 2 + taken;
    }
    if (++plugs % kPlugsPerBus == 0) {
        StopLibrary();
        camera.reset();
        delete bus;
        MakeBus();
        StartLibrary();
    }
    camera->SetRawDescriptors(std::move(descriptors), std::move(strings));
    bus->Replug(*camera);
    try {
        Identify(*session->library, camera->Address());
    } catch (...) {
    }
    bus->Unplug(*camera);
    return 0;
}
