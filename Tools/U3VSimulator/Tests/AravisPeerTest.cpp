// The simulated camera seen through an independent USB3 Vision stack: Aravis
// lists, opens and grabs from it over the real libusb, reading the features
// through the camera's own description. Only Aravis's public API is used;
// one test also steps into the calls Aravis makes to libusb and GLib.
#include "MockUsbBus.h"

#include <arv.h>
#include <gtest/gtest.h>
#include <libusb.h>

#include <dlfcn.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace u3vsim;

// Owns one GObject reference.
struct Unref {
  void operator()(void* object) const { g_object_unref(object); }
};
template <class T> using Ref = std::unique_ptr<T, Unref>;

// The error's text, empty for none; the error is freed.
std::string Take(GError** error)
{
  const std::string text = *error != nullptr ? (*error)->message : "";
  g_clear_error(error);
  return text;
}

// Holds Aravis's completion of one buffer right after it has handed the
// buffer out, until the test has queued the buffer again and the peer has
// submitted a stream transfer for it (or a bound has passed).
struct CompletionHold {
  std::mutex mutex;
  std::condition_variable changed;
  // Guarded by the mutex; set afresh for each hold.
  struct State {
    ArvBuffer* buffer = nullptr; // armed while set
    std::thread::id owner;       // the test's thread, which queues the buffer
    GAsyncQueue* input = nullptr;
    bool requeued = false;
    bool held = false;
    unsigned submittedWhileHeld = 0; // stream transfers
    bool released = false;
    bool resubmittedWhileHeld = false;
  } state;
};
CompletionHold g_hold;

// Called after each queue push of the buffer: the test's own pushes go to the
// stream's input, and the first one after the hold is the buffer queued again;
// Aravis's hand-out of it to the output, from another thread, is held.
void HoldCompletion(GAsyncQueue* queue, void* data)
{
  std::unique_lock<std::mutex> lock(g_hold.mutex);
  if (g_hold.state.buffer == nullptr || data != g_hold.state.buffer)
    return;
  if (std::this_thread::get_id() == g_hold.state.owner) {
    g_hold.state.input = queue;
    g_hold.state.requeued = g_hold.state.held;
    g_hold.changed.notify_all();
    return;
  }
  if (queue == g_hold.state.input)
    return;
  g_hold.state.held = true;
  g_hold.changed.notify_all();
  g_hold.state.resubmittedWhileHeld = g_hold.changed.wait_for(lock, std::chrono::seconds(2), [] {
    return g_hold.state.requeued && g_hold.state.submittedWhileHeld > 0;
  });
  g_hold.state.buffer = nullptr;
  g_hold.state.released = true;
  g_hold.changed.notify_all();
}

void CountSubmission(const libusb_transfer* transfer)
{
  std::lock_guard<std::mutex> lock(g_hold.mutex);
  if (g_hold.state.held && !g_hold.state.released && transfer->endpoint == kStreamEndpoint) {
    ++g_hold.state.submittedWhileHeld;
    g_hold.changed.notify_all();
  }
}

} // namespace

// Every queue push and transfer submission of the process passes here; only
// an armed hold acts on them.
extern "C" void g_async_queue_push(GAsyncQueue* queue, gpointer data)
{
  using Push = void (*)(GAsyncQueue*, gpointer);
  static const Push next = reinterpret_cast<Push>(dlsym(RTLD_NEXT, "g_async_queue_push"));
  next(queue, data);
  HoldCompletion(queue, data);
}

extern "C" int libusb_submit_transfer(libusb_transfer* transfer)
{
  using Submit = int (*)(libusb_transfer*);
  static const Submit next = reinterpret_cast<Submit>(dlsym(RTLD_NEXT, "libusb_submit_transfer"));
  const int result = next(transfer);
  if (result == 0)
    CountSubmission(transfer);
  return result;
}

namespace {

class AravisFixture : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Nothing of Aravis may reach a network: GigE Vision discovery stays
    // off, and would only meet this process's own empty namespace.
    (void)unshare(CLONE_NEWNET);
    arv_disable_interface("GigEVision");
    arv_disable_interface("Fake");
    bus_ = std::make_unique<MockUsbBus>();
    ASSERT_TRUE(bus_->IsActive()) << "run under libumockdev-preload.so.0";
  }
  void TearDown() override
  {
    arv_shutdown();
    bus_.reset();
  }

  // The index of the USB3 Vision device with this serial number, once Aravis
  // lists it; -1 when it never does.
  int Find(const std::string& serial)
  {
    for (int attempt = 0; attempt < 250; ++attempt) {
      arv_update_device_list();
      for (unsigned i = 0; i < arv_get_n_devices(); ++i) {
        const char* protocol = arv_get_device_protocol(i);
        const char* number = arv_get_device_serial_nbr(i);
        if (protocol != nullptr && number != nullptr && std::string(protocol) == "USB3Vision" && number == serial)
          return static_cast<int>(i);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }

  // The camera's Aravis device, opened in this USB mode.
  Ref<ArvCamera> Open(const CameraConfig& config, ArvUvUsbMode mode)
  {
    const int index = Find(config.serialNumber);
    EXPECT_GE(index, 0) << "not listed";
    if (index < 0)
      return nullptr;
    GError* error = nullptr;
    Ref<ArvCamera> aravis(arv_camera_new(arv_get_device_id(static_cast<unsigned>(index)), &error));
    EXPECT_TRUE(aravis) << Take(&error);
    if (aravis) {
      ArvDevice* device = arv_camera_get_device(aravis.get());
      EXPECT_TRUE(ARV_IS_UV_DEVICE(device));
      if (ARV_IS_UV_DEVICE(device))
        arv_uv_device_set_usb_mode(ARV_UV_DEVICE(device), mode);
    }
    return aravis;
  }

  std::unique_ptr<MockUsbBus> bus_;
};

class AravisPeer : public AravisFixture, public ::testing::WithParamInterface<ArvUvUsbMode> {};

TEST_P(AravisPeer, ListsOpensReadsFeaturesAndGrabs)
{
  CameraConfig config;
  config.serialNumber = "SIM00042";
  config.guid = "1AB200000042";
  config.width = 80;
  config.height = 60;
  const auto camera = bus_->Plug(config);

  const int index = Find(config.serialNumber);
  ASSERT_GE(index, 0) << "not listed";
  EXPECT_STREQ(arv_get_device_vendor(static_cast<unsigned>(index)), "Lorix");
  EXPECT_STREQ(arv_get_device_model(static_cast<unsigned>(index)), "SimCam U3");
  const Ref<ArvCamera> aravis = Open(config, GetParam());
  ASSERT_TRUE(aravis);
  ArvDevice* device = arv_camera_get_device(aravis.get());

  GError* error = nullptr;
  const struct {
    const char* feature;
    std::int64_t value;
  } kFeatures[] = {{"Width", 80}, {"Height", 60}, {"PixelFormat", 0x01080001}};
  for (const auto& f : kFeatures) {
    EXPECT_EQ(arv_device_get_integer_feature_value(device, f.feature, &error), f.value) << f.feature;
    EXPECT_EQ(Take(&error), "") << f.feature;
  }
  EXPECT_STREQ(arv_device_get_string_feature_value(device, "PixelFormat", &error), "Mono8");
  EXPECT_EQ(Take(&error), "");
  const guint payload = arv_camera_get_payload(aravis.get(), &error);
  ASSERT_EQ(Take(&error), "");
  ASSERT_EQ(payload, 80u * 60u);

  Ref<ArvStream> stream(arv_camera_create_stream(aravis.get(), nullptr, nullptr, &error));
  ASSERT_TRUE(stream) << Take(&error);
  for (int i = 0; i < 4; ++i)
    arv_stream_push_buffer(stream.get(), arv_buffer_new(payload, nullptr));
  arv_camera_start_acquisition(aravis.get(), &error);
  ASSERT_EQ(Take(&error), "");

  // Each block's payload byte i is (block id + i) modulo 256. A buffer goes
  // back to the stream only once the next one has arrived: the asynchronous
  // stream loses a buffer queued again before its completion has returned
  // (AsyncStreamLosesABufferQueuedAgainDuringItsCompletion), and its
  // completions run one after another, so the next arrival means the last
  // one's completion is over. The synchronous mode is slow here (tens of
  // milliseconds a frame): fewer frames.
  const int kFrames = GetParam() == ARV_UV_USB_MODE_ASYNC ? 300 : 40;
  int good = 0;
  ArvBuffer* previous = nullptr;
  for (int frame = 0; frame < kFrames; ++frame) {
    ArvBuffer* buffer = arv_stream_timeout_pop_buffer(stream.get(), 10 * 1000 * 1000);
    ASSERT_NE(buffer, nullptr) << "no frame " << frame;
    SCOPED_TRACE(frame);
    EXPECT_EQ(arv_buffer_get_status(buffer), ARV_BUFFER_STATUS_SUCCESS);
    EXPECT_EQ(arv_buffer_get_image_width(buffer), 80);
    EXPECT_EQ(arv_buffer_get_image_height(buffer), 60);
    EXPECT_EQ(arv_buffer_get_image_pixel_format(buffer), ARV_PIXEL_FORMAT_MONO_8);
    size_t size = 0;
    const auto* data = static_cast<const std::uint8_t*>(arv_buffer_get_data(buffer, &size));
    const std::uint64_t blockId = arv_buffer_get_frame_id(buffer);
    std::size_t wrong = 0;
    for (std::size_t i = 0; data != nullptr && i < size; ++i)
      wrong += data[i] != static_cast<std::uint8_t>(blockId + i) ? 1 : 0;
    EXPECT_EQ(size, payload);
    EXPECT_EQ(wrong, 0u) << "block " << blockId;
    if (arv_buffer_get_status(buffer) == ARV_BUFFER_STATUS_SUCCESS && size == payload && wrong == 0)
      ++good;
    if (previous != nullptr)
      arv_stream_push_buffer(stream.get(), previous);
    previous = buffer;
  }
  arv_stream_push_buffer(stream.get(), previous);
  EXPECT_EQ(good, kFrames);
  arv_camera_stop_acquisition(aravis.get(), &error);
  EXPECT_EQ(Take(&error), "");
  EXPECT_GE(camera->BlocksStarted(), static_cast<std::uint64_t>(kFrames));
}

// A fault of the peer, not of the camera: Aravis's asynchronous stream hands a
// finished buffer out from libusb's completion callback before it is done
// with it. A buffer the application queues again within that window is
// submitted at once, and then never comes back, though every transfer of it
// completes; once all buffers are lost so, the stream submits nothing more.
// A thread woken by the hand-out can beat the callback on any machine and
// with any camera. Here the callback is held in the window until the peer has
// submitted again, which opens it wide; at times the peer waits for its
// callback instead, and then the buffer comes back and the next hand-out is
// tried. Should a future Aravis
// never lose the buffer, this test fails and the grab above may queue its
// buffers at once again.
TEST_F(AravisFixture, AsyncStreamLosesABufferQueuedAgainDuringItsCompletion)
{
  CameraConfig config;
  config.width = 64;
  config.height = 8;
  const auto camera = bus_->Plug(config);
  const Ref<ArvCamera> aravis = Open(config, ARV_UV_USB_MODE_ASYNC);
  ASSERT_TRUE(aravis);
  GError* error = nullptr;
  const guint payload = arv_camera_get_payload(aravis.get(), &error);
  ASSERT_EQ(Take(&error), "");
  Ref<ArvStream> stream(arv_camera_create_stream(aravis.get(), nullptr, nullptr, &error));
  ASSERT_TRUE(stream) << Take(&error);
  ArvBuffer* const only = arv_buffer_new(payload, nullptr);
  arv_stream_push_buffer(stream.get(), only);
  arv_camera_start_acquisition(aravis.get(), &error);
  ASSERT_EQ(Take(&error), "");
  // The first frame comes unheld: the start's acknowledge, too, is delivered
  // by the thread that the hold stops.
  ASSERT_EQ(arv_stream_timeout_pop_buffer(stream.get(), 10 * 1000 * 1000), only);
  std::uint64_t received = 1;

  constexpr gint64 kFrameWaitUs = 5 * 1000 * 1000;
  bool lost = false;
  for (int attempt = 0; attempt < 10 && !lost; ++attempt) {
    {
      std::lock_guard<std::mutex> lock(g_hold.mutex);
      g_hold.state = {};
      g_hold.state.owner = std::this_thread::get_id();
      g_hold.state.buffer = only;
    }
    arv_stream_push_buffer(stream.get(), only);
    if (arv_stream_timeout_pop_buffer(stream.get(), kFrameWaitUs) == nullptr) {
      lost = true; // queued again while the last completion still ran
      break;
    }
    ++received;
    arv_stream_push_buffer(stream.get(), only); // while its completion is held
    bool resubmitted = false;
    {
      std::unique_lock<std::mutex> lock(g_hold.mutex);
      ASSERT_TRUE(g_hold.changed.wait_for(lock, std::chrono::seconds(10), [] { return g_hold.state.released; }));
      ASSERT_TRUE(g_hold.state.held);
      resubmitted = g_hold.state.resubmittedWhileHeld;
    }
    ArvBuffer* again = arv_stream_timeout_pop_buffer(stream.get(), kFrameWaitUs);
    if (resubmitted)
      EXPECT_EQ(again, nullptr) << "queued again and submitted while its completion ran, the buffer came back";
    lost = again == nullptr;
    received += lost ? 0 : 1;
  }
  EXPECT_TRUE(lost) << "the peer kept its buffer";
  // The camera sent the lost buffer's block, and the peer took every transfer.
  EXPECT_GT(camera->BlocksStarted(), received);
  EXPECT_EQ(camera->HeldCount(kStreamEndpoint), 0u);
  arv_camera_stop_acquisition(aravis.get(), &error);
  EXPECT_EQ(Take(&error), "");
}

INSTANTIATE_TEST_SUITE_P(UsbModes, AravisPeer, ::testing::Values(ARV_UV_USB_MODE_SYNC, ARV_UV_USB_MODE_ASYNC),
                         [](const ::testing::TestParamInfo<ArvUvUsbMode>& info) {
                           return std::string(info.param == ARV_UV_USB_MODE_SYNC ? "Sync" : "Async");
                         });

} // namespace
