// The simulated camera opened through the libusb object layer with its
// control and event interfaces claimed, for the tests of the endpoint
// handlers and the channels on top of them.
#ifndef LIBUSB_TESTS_USBCAMERATESTBED_H
#define LIBUSB_TESTS_USBCAMERATESTBED_H

#include "KPX/USBTools/LibUSB/Endpoint.h"
#include "KPX/USBTools/LibUSB/Interface.h"
#include "LibUSB/EndpointHandler.h"
#include "LibUSBTestBed.h"

namespace U3VTest {

// Fixture whose members stay empty until a test calls OpenCamera; they then keep the simulated
// camera and the opened USB objects reachable for the whole test.
class UsbCameraTest : public libusbtest::LibUSBTest
{
protected:
    // Must run before a test uses the members. An ASSERT that fails here only leaves this
    // function, so the calling test goes on unless it checks for the failure itself.
    void OpenCamera(const u3vsim::CameraConfig& config = u3vsim::CameraConfig())
    {
        camera = bus->Plug(config);
        library = KPX::USBTools::LibUSB::Library::Create();
        device = Open(*camera);
        ASSERT_TRUE(device);
        // Interface 0 carries both control endpoints and interface 1 the event endpoint, so each
        // endpoint below is asked of the interface that holds it.
        control = device->ClaimInterface(0, 0);
        events = device->ClaimInterface(1, 0);
        controlIn = control->GetEndpoint(u3vsim::kControlInEndpoint);
        controlOut = control->GetEndpoint(u3vsim::kControlOutEndpoint);
        eventIn = events->GetEndpoint(u3vsim::kEventEndpoint);
        ASSERT_TRUE(controlIn && controlOut && eventIn);
    }

    boost::shared_ptr<KPX::U3VLib::LibUSB::EndpointHandler> Handler(
        const boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint>& endpoint, int32_t count, int32_t maxTransfer)
    {
        return KPX::U3VLib::LibUSB::EndpointHandler::Create(endpoint, count, maxTransfer);
    }

    // Lets go in the reverse order of opening, endpoints first, then interfaces, then the device,
    // before the base class tears down what it set up itself.
    void TearDown() override
    {
        controlIn.reset();
        controlOut.reset();
        eventIn.reset();
        control.reset();
        events.reset();
        device.reset();
        libusbtest::LibUSBTest::TearDown();
    }

    std::shared_ptr<u3vsim::SimulatedCamera> camera;
    boost::shared_ptr<KPX::USBTools::LibUSB::Device> device;
    boost::shared_ptr<KPX::USBTools::LibUSB::Interface> control;
    boost::shared_ptr<KPX::USBTools::LibUSB::Interface> events;
    boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint> controlIn;
    boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint> controlOut;
    boost::shared_ptr<KPX::USBTools::LibUSB::Endpoint> eventIn;
};

} // namespace U3VTest

#endif
