#pragma once
// A mock USB bus for tests: a umockdev testbed in which simulated USB3
// Vision cameras are plugged in and out while the real libusb enumerates,
// hot-plugs, opens and transfers. The process must run with
// libumockdev-preload.so.0 preloaded (umockdev-wrapper does that).
//
// Create the bus before the first libusb context of the test, and keep it
// until every libusb object is gone; the destructor waits, bounded, for the
// libusb contexts started while the bus lived (see LibusbContexts.h). Cameras
// stay valid for the bus's life.
// Plug, Unplug and Replug are called from the test thread.
#include "CameraConfig.h"
#include "SimulatedCamera.h"

#include <memory>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace u3vsim {

class UsbfsDevice;

class MockUsbBus {
public:
  MockUsbBus();
  ~MockUsbBus();
  MockUsbBus(const MockUsbBus&) = delete;
  MockUsbBus& operator=(const MockUsbBus&) = delete;

  // True when umockdev's preload library serves this process (asked after
  // the testbed exists, as umockdev requires).
  bool IsActive() const;

  // Plugs a new camera in on bus 1 at the next free address ("add" uevent).
  std::shared_ptr<SimulatedCamera> Plug(const CameraConfig& config);
  // "remove" uevent, then the device leaves sysfs; open handles see ENODEV.
  // Completes a Disconnect.
  void Unplug(SimulatedCamera& camera);
  // The first half of an unplug, as the kernel does it before udev reports
  // it: the camera stops answering (ENODEV) and its device node goes, while
  // sysfs keeps it and no uevent is sent until Unplug.
  void Disconnect(SimulatedCamera& camera);
  // Plugs an unplugged camera in again, at a new address.
  void Replug(SimulatedCamera& camera);
  // The descriptors this process holds onto the camera's device nodes, of
  // every plug-in, the emulation's own not counted: 0 once every libusb
  // handle on the camera is closed. A connection's end in the testbed goes a
  // moment after the handle's close: wait for the count to fall.
  size_t DescriptorCount(const SimulatedCamera& camera);

private:
  struct PlugIn {
    std::shared_ptr<UsbfsDevice> device;
    std::string devNode; // "/dev/bus/usb/BBB/DDD"
  };
  struct Slot {
    std::shared_ptr<SimulatedCamera> camera;
    std::string sysPath;
    std::string devNode; // the current plug-in's, in the testbed
    bool inSysfs = false;
    std::vector<PlugIn> plugIns;
  };
  Slot& Find(const SimulatedCamera& camera);
  void Attach(Slot& slot, uint8_t address, unsigned port);

  UMockdevTestbed* testbed_ = nullptr;
  std::string root_; // the testbed's directory
  std::vector<Slot> slots_;
  uint8_t nextAddress_ = 2;
};

} // namespace u3vsim
