#pragma once
// The poll state of a simulated camera's device node. libusb polls a usbfs
// node for POLLOUT and reaps only when it is set; a real node sets it while a
// completed URB waits. The node here is a FIFO: with its buffer full it is not
// writable, so libusb sleeps in poll; with a page free it is writable, so
// libusb reaps. An always-writable node would have libusb reap in a busy
// loop, and each reap holds umockdev's per-descriptor socket lock, which a
// thread that wants to submit a transfer then may not get for seconds.
//
// Not thread-safe: the owner serialises the calls (UsbfsDevice does so under
// the camera's mutex).
#include <string>

namespace u3vsim {

class NodeSignal {
public:
  // Opens the FIFO at fifoPath (a path outside the mock /dev, so umockdev does
  // not redirect it) and makes it not writable. Throws std::runtime_error.
  explicit NodeSignal(const std::string& fifoPath);
  ~NodeSignal();
  NodeSignal(const NodeSignal&) = delete;
  NodeSignal& operator=(const NodeSignal&) = delete;

  // Makes the node writable (something to reap) or not.
  void Set(bool ready);
  // The descriptor this signal keeps open on the node.
  int Descriptor() const { return fd_; }

private:
  void Fill();

  int fd_ = -1;
  bool ready_ = false;
};

} // namespace u3vsim
