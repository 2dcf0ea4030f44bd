#include "MockUsbBus.h"

#include "CameraDescriptors.h"
#include "LibusbContexts.h"
#include "NodeDescriptors.h"
#include "UsbfsDevice.h"

#include <umockdev.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#if defined(LORIX_SANITIZE_thread)
// umockdev, GLib and libudev are not built for ThreadSanitizer, which does not
// see their own locking: their accesses would be reported as races.
extern "C" const char* __tsan_default_suppressions()
{
  return "race:libumockdev.so\n"
         "race:libglib-2.0.so\n"
         "race:libudev.so\n";
}
#endif

namespace u3vsim {

namespace {

std::string Hex(const std::vector<uint8_t>& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

} // namespace

MockUsbBus::MockUsbBus() : testbed_(umockdev_testbed_new())
{
  if (testbed_ == nullptr)
    throw std::runtime_error("umockdev testbed could not be created");
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  root_ = root;
  g_free(root);
  SetContextOwner(this);
}

MockUsbBus::~MockUsbBus()
{
  // A context of this bus may still be ending on a thread of its own: while
  // it lives, libusb's hot-plug monitor stays on this testbed and the next
  // bus would go unwatched.
  if (!WaitForContextsOf(this, std::chrono::seconds(60)))
    std::fprintf(stderr, "mock USB bus: a libusb context outlived its bus; the next bus may miss hot-plug\n");
  if (ContextOwner() == this)
    SetContextOwner(nullptr);
  for (Slot& slot : slots_)
    for (PlugIn& plugIn : slot.plugIns)
      plugIn.device->Shutdown();
  slots_.clear();
  g_object_unref(testbed_);
}

bool MockUsbBus::IsActive() const
{
  return umockdev_in_mock_environment() != 0;
}

MockUsbBus::Slot& MockUsbBus::Find(const SimulatedCamera& camera)
{
  for (Slot& slot : slots_)
    if (slot.camera.get() == &camera)
      return slot;
  throw std::invalid_argument("camera is not on this bus");
}

std::shared_ptr<SimulatedCamera> MockUsbBus::Plug(const CameraConfig& config)
{
  const uint8_t address = nextAddress_++;
  Slot slot;
  slot.camera = std::make_shared<SimulatedCamera>(config, 1, address);
  slots_.push_back(slot);
  Attach(slots_.back(), address, static_cast<unsigned>(slots_.size()));
  return slots_.back().camera;
}

void MockUsbBus::Replug(SimulatedCamera& camera)
{
  Slot& slot = Find(camera);
  if (camera.IsPlugged())
    return;
  Unplug(camera);
  const unsigned port = static_cast<unsigned>(&slot - slots_.data()) + 1;
  Attach(slot, nextAddress_++, port);
}

void MockUsbBus::Attach(Slot& slot, uint8_t address, unsigned port)
{
  SimulatedCamera& camera = *slot.camera;
  const CameraConfig& config = camera.Config();
  char devNode[32];
  std::snprintf(devNode, sizeof devNode, "/dev/bus/usb/%03u/%03u", camera.BusNumber(), address);
  char name[16];
  std::snprintf(name, sizeof name, "1-%u", port);
  slot.sysPath = std::string("/sys/devices/") + name;

  std::vector<uint8_t> descriptors = config.rawDescriptors;
  if (descriptors.empty()) {
    descriptors = BuildDeviceDescriptor(config);
    const std::vector<uint8_t> configuration = BuildConfigDescriptor(config);
    descriptors.insert(descriptors.end(), configuration.begin(), configuration.end());
  }
  // What the kernel keeps of them, and nothing more: libusb reads the
  // attribute trusting the kernel's checks (its search for the next
  // configuration spins on a descriptor of length 0).
  descriptors = KernelDescriptors(descriptors);

  // The ioctl handler must be there before the device appears.
  UMockdevTestbed* testbed = testbed_;
  const std::string sysPath = slot.sysPath;
  auto device = std::make_shared<UsbfsDevice>(camera, descriptors, [testbed, sysPath](int value) {
    umockdev_testbed_set_attribute(testbed, sysPath.c_str(), "bConfigurationValue",
                                   value > 0 ? (std::to_string(value) + "\n").c_str() : "");
  });
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, devNode, device->Handler(), &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not attach the ioctl handler: " + message);
  }
  slot.plugIns.push_back(PlugIn{device, devNode});
  camera.SetDevice(device, address);

  // One record, so that the descriptors exist before the "add" uevent.
  char record[512];
  std::snprintf(record, sizeof record,
                "P: /devices/%s\nN: bus/usb/%03u/%03u\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                "E: DEVNAME=%s\nE: BUSNUM=%03u\nE: DEVNUM=%03u\nA: busnum=%u\\n\nA: devnum=%u\\n\n"
                "A: speed=5000\\n\nA: dev=189:%u\\n\nA: bConfigurationValue=%s\n",
                name, camera.BusNumber(), address, devNode, camera.BusNumber(), address, camera.BusNumber(),
                address, address, config.configured ? "1\\n" : "");
  const std::string text = std::string(record) + "H: descriptors=" + Hex(descriptors) + "\n";
  if (!umockdev_testbed_add_from_string(testbed_, text.c_str(), &error)) {
    std::string message = error ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not add the camera: " + message);
  }
  // A fifo in place of the regular file umockdev made: libusb's device
  // memory mapping then fails cleanly (heap fallback) instead of faulting,
  // and the fifo's fill level is what libusb's poll on the node sees.
  slot.inSysfs = true;
  slot.devNode = root_ + devNode;
  ::unlink(slot.devNode.c_str());
  if (::mkfifo(slot.devNode.c_str(), 0666) != 0)
    throw std::runtime_error("could not make the device node " + slot.devNode);
  device->SetNode(slot.devNode);
}

size_t MockUsbBus::DescriptorCount(const SimulatedCamera& camera)
{
  size_t count = 0;
  for (const PlugIn& plugIn : Find(camera).plugIns)
    count += CountNodeDescriptors(root_ + plugIn.devNode, root_ + "/ioctl" + plugIn.devNode,
                                  {plugIn.device->NodeDescriptor()});
  return count;
}

void MockUsbBus::Disconnect(SimulatedCamera& camera)
{
  Slot& slot = Find(camera);
  if (!camera.IsPlugged())
    return;
  camera.SetUnplugged();
  ::unlink(slot.devNode.c_str());
}

void MockUsbBus::Unplug(SimulatedCamera& camera)
{
  Slot& slot = Find(camera);
  if (!slot.inSysfs)
    return;
  camera.SetUnplugged();
  umockdev_testbed_uevent(testbed_, slot.sysPath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, slot.sysPath.c_str());
  slot.inSysfs = false;
}

} // namespace u3vsim
