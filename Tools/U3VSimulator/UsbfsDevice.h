#pragma once
// The usbfs side of one plugged-in simulated camera: umockdev's ioctl
// handler for its /dev/bus/usb node. Keeps the URBs libusb submitted per open
// file and hands them back at reap time, IN data included (umockdev syncs
// the data back to the client when the reap completes). A discard finds a URB
// that the camera has answered complete, as a host controller would have
// completed it however late user space reaps. Like a usbfs node, the
// device node polls as writable only while a reap could complete a URB, so
// that libusb waits in poll rather than reaping in a busy loop; a timer makes
// it writable when data that waits for its time (a frame, a delayed
// acknowledge) becomes due.
//
// Handler calls arrive on umockdev's worker thread; every access to the URB
// lists takes the camera's mutex.
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace u3vsim {

class NodeSignal;
class SimulatedCamera;

class UsbfsDevice {
public:
  // descriptors: the device descriptor and its configuration, as sysfs holds
  // them; setConfiguration updates the device's sysfs attribute (0:
  // unconfigured).
  UsbfsDevice(SimulatedCamera& camera, const std::vector<uint8_t>& descriptors,
              std::function<void(int)> setConfiguration);
  ~UsbfsDevice();
  UsbfsDevice(const UsbfsDevice&) = delete;
  UsbfsDevice& operator=(const UsbfsDevice&) = delete;

  UMockdevIoctlBase* Handler() const { return handler_; }
  // The device node's FIFO, once it is in place. Throws std::runtime_error.
  void SetNode(const std::string& fifoPath);
  // The descriptor the emulation keeps open on the node itself (-1 before
  // SetNode).
  int NodeDescriptor() const;
  // Lets libusb's poll on the node see whether a URB could be reaped now;
  // called after anything that may have changed that.
  void UpdateNodeLocked();
  // Stops serving: pending URBs end with -ENODEV, new requests fail.
  void DisconnectLocked();
  size_t PendingCountLocked(uint8_t endpoint) const;
  void CompleteInOrderLocked(uint8_t endpoint, const std::vector<size_t>& order);
  // Completes the cancellations that were held back.
  void CompleteCancelledLocked();
  // Detaches from umockdev before the camera goes away.
  void Shutdown();

private:
  struct Urb {
    UMockdevIoctlData* urb = nullptr;    // owned reference
    UMockdevIoctlData* buffer = nullptr; // owned reference, may be null
    UMockdevIoctlClient* client = nullptr;
    uint8_t type = 0;
    uint8_t endpoint = 0;
    size_t length = 0;
    bool ready = false;
    bool cancelled = false;
    int status = 0;
    size_t actual = 0;
    uint64_t readySequence = 0;
  };

  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  static void OnVanished(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  bool HandleIoctl(UMockdevIoctlClient* client);
  bool ServeIoctlLocked(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg);
  // The kernel-driver requests. No kernel driver serves a camera here, so an
  // interface's driver is usbfs while a program has claimed it, else none.
  bool HasInterfaceLocked(uint8_t number) const;
  bool HasDriverLocked(uint8_t number) const;
  int ClaimLocked(UMockdevIoctlClient* client, unsigned int number);
  void ReleaseDriverLocked(uint8_t number);
  int GetDriver(UMockdevIoctlData* data);
  int DisconnectClaim(UMockdevIoctlClient* client, UMockdevIoctlData* data);
  int DriverIoctl(UMockdevIoctlData* data);
  void Progress(Urb& urb);
  // When a reap would complete the URB (Progress would finish it): now, at a
  // later time, or not without some other change.
  std::optional<std::chrono::steady_clock::time_point> CompletesAtLocked(const Urb& urb) const;
  // The same, reaps that come late (SimulatedCamera::ReapLate) aside.
  std::optional<std::chrono::steady_clock::time_point> DueLocked(const Urb& urb) const;
  // Whether the camera has answered the URB by now, so that a host
  // controller would have completed it, reaped or not.
  bool AnsweredLocked(const Urb& urb) const;
  // Updates the node when the earliest later completion is due.
  void RunTimer();
  void StopTimer();
  void MarkReady(Urb& urb, int status, size_t actual);
  static void Release(Urb& urb);

  SimulatedCamera& camera_;
  std::function<void(int)> setConfiguration_;
  UMockdevIoctlBase* handler_ = nullptr;
  std::set<uint8_t> interfaces_; // of the one configuration
  bool configured_ = false;
  bool disconnected_ = false;
  bool shutdown_ = false;
  uint64_t sequence_ = 0;
  std::list<Urb> urbs_;                                 // in submission order
  std::map<uint8_t, UMockdevIoctlClient*> claims_;      // interface → client
  std::string nodePath_;
  std::unique_ptr<NodeSignal> node_;

  // The timer thread takes the camera's mutex, never while it holds its own.
  std::mutex timerMutex_;                 // protects: the three below
  std::condition_variable timerChanged_;
  std::optional<std::chrono::steady_clock::time_point> timerDue_;
  bool timerStop_ = false;
  std::thread timer_;
};

} // namespace u3vsim
