// The simulated camera seen through plain libusb calls: what every later USB
// test relies on (enumeration, hot-plug, descriptors, GenCP, events, stream).
#include "ByteWriter.h"
#include "MockUsbBus.h"
#include "U3VPackets.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace u3vsim;

class SimulatorTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    bus_ = std::make_unique<MockUsbBus>();
    ASSERT_TRUE(bus_->IsActive()) << "run under libumockdev-preload.so.0";
    ASSERT_EQ(libusb_init(&context_), 0);
  }
  void TearDown() override
  {
    if (handle_)
      libusb_close(handle_);
    if (context_)
      libusb_exit(context_);
    bus_.reset();
  }

  // libusb's hot-plug thread may still be taking a new device in: look
  // again for a while.
  libusb_device_handle* Open(const SimulatedCamera& camera)
  {
    libusb_device_handle* handle = nullptr;
    for (int attempt = 0; attempt < 100 && handle == nullptr; ++attempt) {
      if (attempt > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      libusb_device** list = nullptr;
      const ssize_t count = libusb_get_device_list(context_, &list);
      for (ssize_t i = 0; i < count; ++i) {
        if (libusb_get_device_address(list[i]) == camera.Address()) {
          EXPECT_EQ(libusb_open(list[i], &handle), 0);
        }
      }
      libusb_free_device_list(list, 1);
    }
    return handle;
  }

  // One GenCP exchange over the control endpoints; returns the acknowledge
  // (the last one, after any pending acknowledges).
  std::vector<uint8_t> Exchange(uint16_t commandId, const std::vector<uint8_t>& payload, uint16_t requestId)
  {
    std::vector<uint8_t> command = MakeControlCommand(commandId, requestId, payload);
    int sent = 0;
    EXPECT_EQ(libusb_bulk_transfer(handle_, kControlOutEndpoint, command.data(), static_cast<int>(command.size()),
                                   &sent, 1000), 0);
    for (int attempt = 0; attempt < 10; ++attempt) {
      std::vector<uint8_t> ack(1024);
      int received = 0;
      const int r = libusb_bulk_transfer(handle_, kControlInEndpoint, ack.data(), static_cast<int>(ack.size()),
                                         &received, 1000);
      if (r != 0)
        return {};
      ack.resize(static_cast<size_t>(received));
      if (ack.size() >= 12 && GetLE(ack.data() + 6, 2) == kPendingAck)
        continue;
      return ack;
    }
    return {};
  }

  std::vector<uint8_t> ReadMem(uint64_t address, uint16_t count, uint16_t requestId = 1)
  {
    std::vector<uint8_t> payload;
    PutLE(payload, 0, address, 8);
    PutLE(payload, 10, count, 2);
    return Exchange(kReadMemCommand, payload, requestId);
  }

  uint16_t WriteMem32(uint64_t address, uint32_t value, uint16_t requestId = 2)
  {
    std::vector<uint8_t> payload;
    PutLE(payload, 0, address, 8);
    PutLE(payload, 8, value, 4);
    const std::vector<uint8_t> ack = Exchange(kWriteMemCommand, payload, requestId);
    return ack.size() >= 12 ? static_cast<uint16_t>(GetLE(ack.data() + 4, 2)) : 0xFFFF;
  }

  // Waits, bounded, until no descriptor of the camera is left: the testbed
  // closes its end of a connection a moment after the handle's close.
  bool WaitForNone(const SimulatedCamera& camera)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (bus_->DescriptorCount(camera) != 0) {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  std::unique_ptr<MockUsbBus> bus_;
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
};

TEST_F(SimulatorTest, TwoCamerasEnumerateWithTheirOwnIdentity)
{
  CameraConfig second;
  second.serialNumber = "SIM00002";
  second.guid = "1AB200000002";
  auto first = bus_->Plug(CameraConfig());
  auto other = bus_->Plug(second);
  libusb_device** list = nullptr;
  ASSERT_EQ(libusb_get_device_list(context_, &list), 2);
  for (int i = 0; i < 2; ++i) {
    libusb_device_descriptor descriptor;
    ASSERT_EQ(libusb_get_device_descriptor(list[i], &descriptor), 0);
    EXPECT_EQ(descriptor.bDeviceClass, 0xEF);
    EXPECT_EQ(descriptor.bDeviceSubClass, 0x02);
    EXPECT_EQ(descriptor.bDeviceProtocol, 0x01);
    libusb_config_descriptor* config = nullptr;
    ASSERT_EQ(libusb_get_config_descriptor(list[i], 0, &config), 0);
    ASSERT_EQ(config->bNumInterfaces, 3);
    const libusb_interface_descriptor& control = config->interface[0].altsetting[0];
    EXPECT_EQ(control.bInterfaceClass, 0xEF);
    ASSERT_GE(control.extra_length, 20);
    EXPECT_EQ(control.extra[1], 0x24);
    EXPECT_EQ(config->interface[2].altsetting[0].bInterfaceProtocol, 0x02);
    libusb_free_config_descriptor(config);
  }
  libusb_free_device_list(list, 1);

  for (auto* camera : {first.get(), other.get()}) {
    libusb_device_handle* handle = Open(*camera);
    ASSERT_NE(handle, nullptr);
    unsigned char text[64] = {};
    ASSERT_GT(libusb_get_string_descriptor_ascii(handle, kStrSerial, text, sizeof text), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), camera->Config().serialNumber);
    ASSERT_GT(libusb_get_string_descriptor_ascii(handle, kStrGuid, text, sizeof text), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text)), camera->Config().guid);
    libusb_close(handle);
  }
}

TEST_F(SimulatorTest, HotplugArrivalAndRemovalReachLibusb)
{
  struct Seen {
    std::atomic<int> arrived{0};
    std::atomic<int> left{0};
  } seen;
  auto callback = [](libusb_context*, libusb_device*, libusb_hotplug_event event, void* user) -> int {
    auto* s = static_cast<Seen*>(user);
    (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? s->arrived : s->left)++;
    return 0;
  };
  libusb_hotplug_callback_handle handle;
  ASSERT_EQ(libusb_hotplug_register_callback(
                context_, static_cast<libusb_hotplug_event>(3), static_cast<libusb_hotplug_flag>(0), -1, -1, -1,
                callback, &seen, &handle),
            0);
  auto camera = bus_->Plug(CameraConfig());
  auto waitFor = [&](std::atomic<int>& counter) {
    for (int i = 0; i < 300 && counter == 0; ++i) {
      timeval tv{0, 100000};
      libusb_handle_events_timeout_completed(context_, &tv, nullptr);
    }
    return counter.load();
  };
  EXPECT_EQ(waitFor(seen.arrived), 1);
  bus_->Unplug(*camera);
  EXPECT_EQ(waitFor(seen.left), 1);
  bus_->Replug(*camera);
  for (int i = 0; i < 300 && seen.arrived < 2; ++i) {
    timeval tv{0, 100000};
    libusb_handle_events_timeout_completed(context_, &tv, nullptr);
  }
  EXPECT_EQ(seen.arrived, 2);
  libusb_hotplug_deregister_callback(context_, handle);
}

// libusb watches hot-plug with one monitor per process, which the first live
// context opens into the bus of its day. A context that ends late, on a thread
// of its own, after its bus was asked to go (a library released off its own
// delivery thread does so) must not leave the next bus unwatched: the bus
// waits for it.
TEST(MockUsbBusTest, ABusWaitsForAContextThatEndsLate)
{
  std::mutex mutex;
  std::condition_variable changed;
  bool nextContext = false;
  libusb_context* late = nullptr;
  std::thread ender;
  {
    MockUsbBus first;
    ASSERT_TRUE(first.IsActive()) << "run under libumockdev-preload.so.0";
    ASSERT_EQ(libusb_init(&late), 0);
    // Ends once the next bus has a context, or after a while if the bus
    // waits for this one first.
    ender = std::thread([&] {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait_for(lock, std::chrono::seconds(2), [&] { return nextContext; });
      lock.unlock();
      libusb_exit(late);
    });
  }
  MockUsbBus second;
  libusb_context* context = nullptr;
  const int initialised = libusb_init(&context);
  {
    std::lock_guard<std::mutex> lock(mutex);
    nextContext = true;
  }
  changed.notify_all();
  ender.join();
  ASSERT_EQ(initialised, 0);

  // Plugged after the context exists, the camera is listed through hot-plug.
  const auto camera = second.Plug(CameraConfig());
  bool listed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!listed && std::chrono::steady_clock::now() < deadline) {
    libusb_device** list = nullptr;
    const ssize_t count = libusb_get_device_list(context, &list);
    for (ssize_t i = 0; i < count; ++i)
      listed = listed || libusb_get_device_address(list[i]) == camera->Address();
    libusb_free_device_list(list, 1);
    if (!listed)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(listed);
  libusb_exit(context);
}

TEST_F(SimulatorTest, GenCPReadsBootstrapRegistersAndTheManifest)
{
  auto camera = bus_->Plug(CameraConfig());
  handle_ = Open(*camera);
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);

  std::vector<uint8_t> ack = ReadMem(0x0004, 64, 7);
  ASSERT_EQ(ack.size(), 12u + 64);
  EXPECT_EQ(GetLE(ack.data() + 4, 2), kStatusSuccess);
  EXPECT_EQ(GetLE(ack.data() + 6, 2), kReadMemAck);
  EXPECT_EQ(GetLE(ack.data() + 10, 2), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ack.data() + 12)), "Lorix");

  ack = ReadMem(reg::kManifestTable, 8 + 64);
  ASSERT_EQ(ack.size(), 12u + 72);
  EXPECT_EQ(GetLE(ack.data() + 12, 8), 1u);
  const uint8_t* entry = ack.data() + 20;
  EXPECT_EQ(GetLE(entry + 8, 8), reg::kDescriptionFile);
  EXPECT_EQ(GetLE(entry + 16, 8), camera->Description().size());
  EXPECT_EQ(std::vector<uint8_t>(entry + 24, entry + 44), camera->DescriptionSha1());

  // Unknown memory and a read-only register answer with GenCP errors.
  ack = ReadMem(0x7000000, 4);
  ASSERT_GE(ack.size(), 12u);
  EXPECT_EQ(GetLE(ack.data() + 4, 2), kStatusInvalidAddress);
  EXPECT_EQ(WriteMem32(reg::kPayloadSize, 5), kStatusWriteProtect);
}

TEST_F(SimulatorTest, ScriptedAcknowledgesArePendingOrFailed)
{
  auto camera = bus_->Plug(CameraConfig());
  handle_ = Open(*camera);
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);

  camera->AnswerPending(1, 500, 50);
  std::vector<uint8_t> payload;
  PutLE(payload, 0, reg::kWidth, 8);
  PutLE(payload, 10, 4, 2);
  std::vector<uint8_t> command = MakeControlCommand(kReadMemCommand, 9, payload);
  int n = 0;
  ASSERT_EQ(libusb_bulk_transfer(handle_, kControlOutEndpoint, command.data(), 24, &n, 1000), 0);
  std::vector<uint8_t> ack(64);
  ASSERT_EQ(libusb_bulk_transfer(handle_, kControlInEndpoint, ack.data(), 64, &n, 1000), 0);
  ASSERT_EQ(n, 16);
  EXPECT_EQ(GetLE(ack.data() + 6, 2), kPendingAck);
  EXPECT_EQ(GetLE(ack.data() + 14, 2), 500u);
  ASSERT_EQ(libusb_bulk_transfer(handle_, kControlInEndpoint, ack.data(), 64, &n, 1000), 0);
  ASSERT_EQ(n, 16);
  EXPECT_EQ(GetLE(ack.data() + 12, 4), camera->Config().width);

  camera->FailCommands(kStatusBusy);
  ack = ReadMem(reg::kWidth, 4);
  ASSERT_GE(ack.size(), 12u);
  EXPECT_EQ(GetLE(ack.data() + 4, 2), kStatusBusy);
  ack = ReadMem(reg::kWidth, 4);
  EXPECT_EQ(GetLE(ack.data() + 4, 2), kStatusSuccess);
}

TEST_F(SimulatorTest, EventsAndStreamBlocksFlowWhenEnabled)
{
  auto camera = bus_->Plug(CameraConfig());
  handle_ = Open(*camera);
  ASSERT_NE(handle_, nullptr);
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(libusb_claim_interface(handle_, i), 0);

  EXPECT_FALSE(camera->SendEvent(0x1234, {1, 2}));
  ASSERT_EQ(WriteMem32(reg::kEIRM + reg::kEIControl, 1), kStatusSuccess);
  ASSERT_TRUE(camera->SendEvent(0x1234, {1, 2}));
  std::vector<uint8_t> event(1024);
  int n = 0;
  ASSERT_EQ(libusb_bulk_transfer(handle_, kEventEndpoint, event.data(), 1024, &n, 1000), 0);
  ASSERT_EQ(n, 12 + 14);
  EXPECT_EQ(GetLE(event.data(), 4), kEventPrefix);
  EXPECT_EQ(GetLE(event.data() + 6, 2), kEventCommand);
  EXPECT_EQ(GetLE(event.data() + 14, 2), 0x1234u);

  ASSERT_EQ(WriteMem32(reg::kSIRM + reg::kSIControl, 1), kStatusSuccess);
  ASSERT_EQ(WriteMem32(reg::kAcquisitionStart, 1), kStatusSuccess);
  const size_t payloadSize = camera->Config().width * camera->Config().height;
  std::vector<uint8_t> block(payloadSize + 1024);
  ASSERT_EQ(libusb_bulk_transfer(handle_, kStreamEndpoint, block.data(), 1024, &n, 1000), 0);
  ASSERT_EQ(n, 52);
  EXPECT_EQ(GetLE(block.data(), 4), kLeaderMagic);
  EXPECT_EQ(GetLE(block.data() + 32, 4), camera->Config().width);
  ASSERT_EQ(libusb_bulk_transfer(handle_, kStreamEndpoint, block.data(), static_cast<int>(block.size()), &n, 1000),
            0);
  ASSERT_EQ(static_cast<size_t>(n), payloadSize);
  EXPECT_EQ(block[5], 5);
  ASSERT_EQ(libusb_bulk_transfer(handle_, kStreamEndpoint, block.data(), 1024, &n, 1000), 0);
  ASSERT_EQ(n, 32);
  EXPECT_EQ(GetLE(block.data(), 4), kTrailerMagic);
  EXPECT_EQ(GetLE(block.data() + 20, 8), payloadSize);
}

TEST_F(SimulatorTest, BusyInterfaceAndHaltedEndpoint)
{
  auto camera = bus_->Plug(CameraConfig());
  handle_ = Open(*camera);
  ASSERT_NE(handle_, nullptr);
  camera->SetInterfaceBusy(2, true);
  EXPECT_EQ(libusb_claim_interface(handle_, 2), LIBUSB_ERROR_BUSY);
  ASSERT_EQ(libusb_claim_interface(handle_, 1), 0);
  camera->HaltEndpoint(kEventEndpoint);
  uint8_t data[64];
  int n = 0;
  EXPECT_EQ(libusb_bulk_transfer(handle_, kEventEndpoint, data, 64, &n, 500), LIBUSB_ERROR_PIPE);
  EXPECT_EQ(libusb_clear_halt(handle_, kEventEndpoint), 0);
  EXPECT_FALSE(camera->IsEndpointHalted(kEventEndpoint));
}

// The kernel-driver requests answer as Linux's usbfs does for an interface
// without a kernel driver, so libusb's automatic detach claims as usual;
// an interface another program holds shows the usbfs driver.
TEST_F(SimulatorTest, KernelDriverRequestsAnswerAsUsbfs)
{
  auto camera = bus_->Plug(CameraConfig());
  handle_ = Open(*camera);
  ASSERT_NE(handle_, nullptr);
  libusb_device_handle* other = Open(*camera);
  ASSERT_NE(other, nullptr);
  camera->SetInterfaceBusy(2, true);
  ASSERT_EQ(libusb_set_auto_detach_kernel_driver(handle_, 1), 0);
  ASSERT_EQ(libusb_set_auto_detach_kernel_driver(other, 1), 0);
  const struct {
    const char* what;
    std::function<int()> call;
    int expected;
  } kCases[] = {
      {"driver of a free interface", [&] { return libusb_kernel_driver_active(handle_, 0); }, 0},
      {"detach from a free interface", [&] { return libusb_detach_kernel_driver(handle_, 0); },
       LIBUSB_ERROR_NOT_FOUND},
      {"claim with detach", [&] { return libusb_claim_interface(handle_, 0); }, 0},
      {"driver of our claim", [&] { return libusb_kernel_driver_active(handle_, 0); }, 0},
      {"claim held by another handle", [&] { return libusb_claim_interface(other, 0); }, LIBUSB_ERROR_BUSY},
      {"detach from another handle's claim", [&] { return libusb_detach_kernel_driver(other, 0); },
       LIBUSB_ERROR_NOT_FOUND},
      {"claim held by another program", [&] { return libusb_claim_interface(handle_, 2); }, LIBUSB_ERROR_BUSY},
      {"driver of another program's claim", [&] { return libusb_kernel_driver_active(handle_, 2); }, 0},
      // usbfs answers EINVAL, which libusb reports so.
      {"claim of a missing interface", [&] { return libusb_claim_interface(handle_, 5); },
       LIBUSB_ERROR_INVALID_PARAM},
      {"driver of a missing interface", [&] { return libusb_kernel_driver_active(handle_, 5); }, 0},
      {"release with reattach", [&] { return libusb_release_interface(handle_, 0); }, 0},
      {"claim after the release", [&] { return libusb_claim_interface(other, 0); }, 0},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(c.call(), c.expected) << c.what;
  libusb_close(other);
}

// As a usbfs node, the device node polls writable only while a reap would
// complete a transfer; libusb then sleeps in poll instead of reaping in a
// loop.
TEST_F(SimulatorTest, DeviceNodePollsWritableOnlyWhileATransferCanBeReaped)
{
  auto camera = bus_->Plug(CameraConfig());
  handle_ = Open(*camera);
  ASSERT_NE(handle_, nullptr);
  ASSERT_EQ(libusb_claim_interface(handle_, 0), 0);
  // The preload library maps the path to the node libusb opened.
  const int node = ::open(camera->DevNode().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(node, 0);
  auto writable = [node] {
    pollfd entry = {node, POLLOUT, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLOUT) != 0;
  };
  struct Done {
    std::atomic<int> count{0};
    static void LIBUSB_CALL Count(libusb_transfer* transfer) { ++static_cast<Done*>(transfer->user_data)->count; }
  } done;
  auto handleUntil = [&](int count) {
    for (int i = 0; i < 600 && done.count < count; ++i) {
      timeval tick = {0, 50000};
      libusb_handle_events_timeout(context_, &tick);
    }
    return done.count == count;
  };
  std::vector<uint8_t> ack(1024);
  std::vector<uint8_t> payload;
  PutLE(payload, 0, 0, 8);
  PutLE(payload, 10, 4, 2);
  std::vector<uint8_t> command = MakeControlCommand(kReadMemCommand, 1, payload);
  libusb_transfer* in = libusb_alloc_transfer(0);
  libusb_transfer* out = libusb_alloc_transfer(0);
  libusb_fill_bulk_transfer(in, handle_, kControlInEndpoint, ack.data(), static_cast<int>(ack.size()), &Done::Count,
                            &done, 5000);
  libusb_fill_bulk_transfer(out, handle_, kControlOutEndpoint, command.data(), static_cast<int>(command.size()),
                            &Done::Count, &done, 5000);

  EXPECT_FALSE(writable()) << "open and claimed, nothing submitted";
  ASSERT_EQ(libusb_submit_transfer(in), 0);
  EXPECT_FALSE(writable()) << "an IN transfer with no acknowledge to take";
  ASSERT_EQ(libusb_submit_transfer(out), 0);
  EXPECT_TRUE(writable()) << "the command went out, its acknowledge waits";
  ASSERT_TRUE(handleUntil(2));
  EXPECT_EQ(in->status, LIBUSB_TRANSFER_COMPLETED);
  EXPECT_EQ(out->status, LIBUSB_TRANSFER_COMPLETED);
  EXPECT_FALSE(writable()) << "both reaped";

  ASSERT_EQ(libusb_submit_transfer(in), 0);
  EXPECT_FALSE(writable());
  camera->HaltEndpoint(kControlInEndpoint);
  EXPECT_TRUE(writable()) << "the halt ends the waiting IN transfer";
  ASSERT_TRUE(handleUntil(3));
  EXPECT_EQ(in->status, LIBUSB_TRANSFER_STALL);
  EXPECT_FALSE(writable());

  libusb_free_transfer(in);
  libusb_free_transfer(out);
  ::close(node);
}

// A libusb handle on a camera holds two descriptors of it, its node and a
// connection to the node's ioctl socket, until it is closed. An open of a
// camera whose node is gone fails and holds none, as on a real bus (libusb
// tries the node twice, then takes the device for gone).
TEST_F(SimulatorTest, ACameraIsHeldOnlyByItsOpenHandles)
{
  auto camera = bus_->Plug(CameraConfig());
  handle_ = Open(*camera);
  ASSERT_NE(handle_, nullptr);
  libusb_device* device = libusb_ref_device(libusb_get_device(handle_));
  EXPECT_EQ(bus_->DescriptorCount(*camera), 2u);
  libusb_close(handle_);
  handle_ = nullptr;
  EXPECT_TRUE(WaitForNone(*camera));

  // Gone for the kernel, still listed by libusb: the node is no more.
  bus_->Disconnect(*camera);
  libusb_device_handle* handle = nullptr;
  EXPECT_EQ(libusb_open(device, &handle), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_TRUE(WaitForNone(*camera)) << bus_->DescriptorCount(*camera) << " left";
  libusb_unref_device(device);
}

// The camera pulls itself out at the request it is told, as the kernel sees
// an unplug: that request fails as on a device that is gone, and so does an
// open, for the node is gone too.
TEST_F(SimulatorTest, ACameraPullsItselfOutAtTheRequestItIsTold)
{
  auto camera = bus_->Plug(CameraConfig());
  handle_ = Open(*camera);
  ASSERT_NE(handle_, nullptr);
  camera->PullAtRequest(2);
  EXPECT_EQ(libusb_claim_interface(handle_, 0), 0);
  EXPECT_TRUE(camera->IsPlugged());
  EXPECT_EQ(libusb_claim_interface(handle_, 1), LIBUSB_ERROR_NO_DEVICE);
  EXPECT_FALSE(camera->IsPlugged());
  EXPECT_EQ(camera->RequestCount(), 2u);
  libusb_device_handle* other = nullptr;
  EXPECT_EQ(libusb_open(libusb_get_device(handle_), &other), LIBUSB_ERROR_NO_DEVICE);
  bus_->Unplug(*camera);
}

} // namespace
