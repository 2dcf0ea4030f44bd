#pragma once
// One simulated USB3 Vision camera: its device memory, its "U3VC" control
// channel, "U3VE" events and "U3VL"/payload/"U3VT" stream blocks, and the
// faults a test can script. The umockdev side (UsbfsDevice) serves libusb's
// usbfs requests from it; tests hold it through MockUsbBus::Plug.
//
// Thread-safe: every operation takes the camera's mutex, which the usbfs
// emulation also holds while it serves a request.
#include "CameraConfig.h"
#include "RegisterMap.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace u3vsim {

class UsbfsDevice;

class SimulatedCamera {
public:
  SimulatedCamera(CameraConfig config, uint8_t bus, uint8_t address);
  ~SimulatedCamera();
  SimulatedCamera(const SimulatedCamera&) = delete;
  SimulatedCamera& operator=(const SimulatedCamera&) = delete;

  const CameraConfig& Config() const { return config_; }
  // The raw descriptors and strings of the next plug-in (MockUsbBus::Replug),
  // for a bus that tries many on one camera. Only while unplugged.
  void SetRawDescriptors(std::vector<uint8_t> descriptors, std::map<uint8_t, std::vector<uint8_t>> strings);
  uint8_t BusNumber() const;
  uint8_t Address() const;
  // "/dev/bus/usb/BBB/DDD" of the current plug-in.
  std::string DevNode() const;
  bool IsPlugged() const;

  // Device memory as the camera sees it (no GenCP involved).
  uint64_t ReadRegister(uint64_t address, size_t width) const;
  void WriteRegister(uint64_t address, uint64_t value, size_t width);
  std::string Description() const;
  std::vector<uint8_t> DescriptionSha1() const;

  // Control channel scripting. The next `commands` commands are first
  // answered with a pending acknowledge carrying temporaryTimeoutMs; the real
  // acknowledge follows after delayMs.
  void AnswerPending(unsigned commands, uint16_t temporaryTimeoutMs, unsigned delayMs);
  // The next `commands` commands are answered with this error status.
  void FailCommands(uint16_t status, unsigned commands = 1);
  // Commands are swallowed without any acknowledge.
  void SetControlSilent(bool silent);
  // Requests on endpoint 0 never complete (until libusb cancels them).
  void SetEndpointZeroSilent(bool silent);
  // Requests submitted on endpoint 0, answered or not.
  unsigned EndpointZeroRequests() const;
  unsigned CommandCount() const;
  // Read commands that touched the description file, and those of them that
  // began at its first byte (one per whole fetch).
  unsigned DescriptionReads() const;
  unsigned DescriptionFetches() const;
  // Reads of the description file answer with one byte changed.
  void SetDescriptionCorrupt(bool corrupt);

  // Queues one event on the event endpoint; false while events are disabled
  // in the EIRM (the camera then sends nothing).
  bool SendEvent(uint16_t eventId, const std::vector<uint8_t>& data);
  // Events sent and not yet taken by the host.
  size_t QueuedEvents() const;
  bool IsAcquiring() const;
  uint64_t BlocksStarted() const;
  // The next block's id is `count` higher, as after blocks the camera
  // dropped because no transfer was waiting for them.
  void SkipBlockIds(uint64_t count);

  // USB faults.
  void HaltEndpoint(uint8_t endpoint);
  bool IsEndpointHalted(uint8_t endpoint) const;
  // Transfers on the endpoint wait until ReleaseHeld.
  void HoldEndpoint(uint8_t endpoint);
  // Transfers submitted on the endpoint that have not completed yet.
  size_t HeldCount(uint8_t endpoint) const;
  // Completes the held transfers (0 is the first submitted) in the given
  // order, successfully and without data, and stops holding the endpoint.
  void ReleaseHeld(uint8_t endpoint, const std::vector<size_t>& order);
  // The host is slow to take what the endpoint's transfers received: for
  // `delay` from now no reap hands one over, as when libusb's event thread
  // gets no CPU. The camera answers as ever, and a transfer it has answered
  // is complete (a cancellation fails) even while it waits for its reap.
  void ReapLate(uint8_t endpoint, std::chrono::milliseconds delay);
  // Claims of the interface fail with EBUSY, as when another program holds it.
  void SetInterfaceBusy(uint8_t interfaceNumber, bool busy);
  // After `accepted` more transfer submissions, the next one fails with this
  // errno.
  void FailNextSubmit(int error, unsigned accepted = 0);
  // The next transfer on the endpoint completes with this URB status (a
  // negative errno, as usbfs reports a bus error, an overflow or a gone
  // device) and no data.
  void FailNextTransfer(uint8_t endpoint, int status);
  // Cancelled transfers stay in flight (the cancellation is accepted but
  // never completes) until this is switched off again.
  void SetCancellationStuck(bool stuck);
  // The camera pulls itself out at its `request`-th usbfs request from now
  // (1: the next; reaps are not counted), as MockUsbBus::Disconnect does:
  // that request and all after it fail with ENODEV, pending transfers end so
  // and the device node goes; the uevent and the removal from sysfs are left
  // to MockUsbBus::Unplug. 0 pulls at no request. Either way the count starts
  // again from 0. A pull not reached before the camera is unplugged is
  // dropped.
  void PullAtRequest(unsigned request);
  // Requests counted since the last PullAtRequest.
  unsigned RequestCount() const;

  // Used by the usbfs emulation with the camera's mutex held.
  std::recursive_mutex& Mutex() const { return mutex_; }
  void CountEndpointZeroRequest() { ++endpointZeroRequests_; }
  bool ServeIn(uint8_t endpoint, uint8_t* data, size_t capacity, size_t* actual);
  // When ServeIn on the endpoint hands over data: now or a later time (a
  // packet waits for its time), or never (nothing to send).
  std::optional<std::chrono::steady_clock::time_point> InDueLocked(uint8_t endpoint) const;
  bool IsEndpointZeroSilentLocked() const { return endpointZeroSilent_; }
  void ServeOut(uint8_t endpoint, const uint8_t* data, size_t size);
  enum class ControlOutcome { Done, Stall, Wait };
  ControlOutcome ServeControl(uint8_t* buffer, size_t length, size_t* actual);
  bool IsHaltedLocked(uint8_t endpoint) const { return halted_.count(endpoint) != 0; }
  void ClearHaltLocked(uint8_t endpoint) { halted_.erase(endpoint); }
  bool IsInterfaceBusyLocked(uint8_t number) const { return busyInterfaces_.count(number) != 0; }
  int TakeSubmitFailureLocked();
  bool HasTransferFailureLocked(uint8_t endpoint) const { return transferFailures_.count(endpoint) != 0; }
  // The status set by FailNextTransfer, now used up; 0 when none is set.
  int TakeTransferFailureLocked(uint8_t endpoint);
  bool IsHeldLocked(uint8_t endpoint) const { return held_.count(endpoint) != 0; }
  // Until when reaps on the endpoint wait (ReapLate), if they do now.
  std::optional<std::chrono::steady_clock::time_point> ReapsWaitLocked(uint8_t endpoint) const;
  // Whether the camera has sent what a transfer on the IN endpoint waits
  // for: data due now, no new stream block started.
  bool HasSentLocked(uint8_t endpoint) const;
  bool IsCancellationStuckLocked() const { return cancellationStuck_; }
  // Counts one request; true when the camera is to pull itself out at it.
  bool CountRequestLocked();
  void SetDevice(std::shared_ptr<UsbfsDevice> device, uint8_t address);
  void SetUnplugged();

private:
  struct QueuedPacket {
    std::vector<uint8_t> bytes;
    std::chrono::steady_clock::time_point readyAt;
  };
  void ProcessCommand(const uint8_t* data, size_t size);
  std::vector<uint8_t> Execute(uint16_t commandId, const std::vector<uint8_t>& payload, uint16_t* status,
                               uint16_t* ackId);
  void AfterWrite(uint64_t address, size_t size);
  void UpdatePayloadSize();
  bool CanGenerateBlockLocked() const;
  void GenerateBlock();
  // After a change a pending transfer may be waiting for.
  void UpdateDeviceLocked();
  bool SendEventLocked(uint16_t eventId, const std::vector<uint8_t>& data);
  uint64_t TimestampNow() const;
  static bool TakeFront(std::deque<QueuedPacket>& queue, uint8_t* data, size_t capacity, size_t* actual);

  mutable std::recursive_mutex mutex_; // protects: everything below
  CameraConfig config_;
  const uint8_t bus_;
  uint8_t address_;
  bool plugged_ = false;
  std::shared_ptr<UsbfsDevice> device_;
  RegisterMap registers_;
  std::chrono::steady_clock::time_point start_;

  std::deque<QueuedPacket> acknowledges_;
  unsigned pendingCommands_ = 0;
  uint16_t pendingTimeoutMs_ = 0;
  unsigned pendingDelayMs_ = 0;
  unsigned failCommands_ = 0;
  uint16_t failStatus_ = 0;
  bool controlSilent_ = false;
  bool endpointZeroSilent_ = false;
  unsigned endpointZeroRequests_ = 0;
  unsigned commandCount_ = 0;
  unsigned descriptionReads_ = 0;
  unsigned descriptionFetches_ = 0;
  bool descriptionCorrupt_ = false;

  std::deque<QueuedPacket> events_;
  uint16_t eventRequestId_ = 0;
  std::deque<QueuedPacket> stream_;
  bool acquiring_ = false;
  std::chrono::steady_clock::time_point nextBlockAt_; // earliest start of the next block
  uint64_t nextBlockId_ = 0;
  uint64_t blocksStarted_ = 0;

  std::set<uint8_t> halted_;
  std::set<uint8_t> held_;
  std::map<uint8_t, std::chrono::steady_clock::time_point> reapsFrom_;
  std::set<uint8_t> busyInterfaces_;
  int submitFailure_ = 0;
  unsigned submitsBeforeFailure_ = 0;
  std::map<uint8_t, int> transferFailures_;
  bool cancellationStuck_ = false;
  unsigned requestCount_ = 0;
  unsigned pullAtRequest_ = 0;
};

} // namespace u3vsim
