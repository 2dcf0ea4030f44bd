// The simulated camera seen through an independent USB3 Vision stack: Aravis
// lists, opens and grabs from it over the real libusb, reading the features
// through the camera's own description. Only Aravis's public API is used.
#include "MockUsbBus.h"

#include <arv.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <cstdint>
#include <memory>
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

class AravisPeer : public ::testing::TestWithParam<ArvUvUsbMode> {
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

  std::unique_ptr<MockUsbBus> bus_;
};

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
  const std::string id = arv_get_device_id(static_cast<unsigned>(index));

  GError* error = nullptr;
  Ref<ArvCamera> aravis(arv_camera_new(id.c_str(), &error));
  ASSERT_TRUE(aravis) << Take(&error);
  ArvDevice* device = arv_camera_get_device(aravis.get());
  ASSERT_TRUE(ARV_IS_UV_DEVICE(device));
  arv_uv_device_set_usb_mode(ARV_UV_DEVICE(device), GetParam());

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

  // Each block's payload byte i is (block id + i) modulo 256.
  constexpr int kFrames = 12;
  int good = 0;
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
    arv_stream_push_buffer(stream.get(), buffer);
  }
  EXPECT_EQ(good, kFrames);
  arv_camera_stop_acquisition(aravis.get(), &error);
  EXPECT_EQ(Take(&error), "");
  EXPECT_GE(camera->BlocksStarted(), static_cast<std::uint64_t>(kFrames));
}

INSTANTIATE_TEST_SUITE_P(UsbModes, AravisPeer, ::testing::Values(ARV_UV_USB_MODE_SYNC, ARV_UV_USB_MODE_ASYNC),
                         [](const ::testing::TestParamInfo<ArvUvUsbMode>& info) {
                           return std::string(info.param == ARV_UV_USB_MODE_SYNC ? "Sync" : "Async");
                         });

} // namespace
