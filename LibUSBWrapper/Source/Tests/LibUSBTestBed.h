#pragma once
// Shared set-up of the libusb layer's tests: a mock USB bus with simulated
// cameras, a library on it and a logger that keeps what the layer logs.
#include "KPX/System/Exception.h"
#include "KPX/Tools/Logger.h"
#include "KPX/USBTools/LibUSB/Device.h"
#include "KPX/USBTools/LibUSB/DeviceInfo.h"
#include "KPX/USBTools/LibUSB/DeviceInfoList.h"
#include "KPX/USBTools/LibUSB/Library.h"
#include "MockUsbBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace libusbtest {

class CapturingLogger : public KPX::Tools::Logger
{
public:
    void Write(const std::string& message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(message);
    }
    bool Contains(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Polls until the condition holds or the limit has passed on the steady
// clock, however long each check takes. The default is generous: under a
// loaded sanitizer run the simulated bus can take several seconds to list a
// camera.
inline bool WaitFor(const std::function<bool()>& condition, int limitMs = 60000)
{
    const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class LibUSBTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.reset(new u3vsim::MockUsbBus());
        ASSERT_TRUE(bus->IsActive()) << "run under libumockdev-preload.so.0";
        logger.reset(new CapturingLogger());
        KPX::Tools::Logger::SetLogger(logger);
    }
    void TearDown() override
    {
        library.reset();
        KPX::Tools::Logger::ResetLogger();
        bus.reset();
    }

    // The DeviceInfo of a plugged camera, found by its address. libusb's
    // hot-plug thread may still be taking the device in: look again a while.
    boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo> Find(const u3vsim::SimulatedCamera& camera)
    {
        boost::shared_ptr<KPX::USBTools::LibUSB::DeviceInfo> found;
        WaitFor([&] {
            const auto list = library->GetDeviceInfoList();
            for (std::int64_t i = 0; i < list->GetCount() && !found; ++i) {
                const auto info = list->GetDeviceInfo(i);
                if (libusb_get_device_address(info->GetDevice()) == camera.Address())
                    found = info;
            }
            return found != nullptr;
        });
        return found;
    }

    boost::shared_ptr<KPX::USBTools::LibUSB::Device> Open(const u3vsim::SimulatedCamera& camera)
    {
        const auto info = Find(camera);
        return info ? info->Open() : boost::shared_ptr<KPX::USBTools::LibUSB::Device>();
    }

    std::unique_ptr<u3vsim::MockUsbBus> bus;
    boost::shared_ptr<CapturingLogger> logger;
    boost::shared_ptr<KPX::USBTools::LibUSB::Library> library;
};

// The text of what a call raised, or "" when it raised nothing.
template <class Call>
std::string RaisedText(Call call)
{
    try {
        call();
    } catch (const KPX::System::Exception& e) {
        return e.ToString();
    }
    return "";
}

} // namespace libusbtest
