// A GenCP device behind a pair of fake control endpoints: the OUT endpoint's
// "U3VC" commands go to a SimulatedDevice of the GenCP tests, and its answer
// comes back on the IN endpoint as "U3VC" bytes. A raw hook can take over to
// answer with any bytes at all.
#ifndef U3V_TESTS_FAKECONTROLDEVICE_H
#define U3V_TESTS_FAKECONTROLDEVICE_H

#include "FakeEndpointHandler.h"
#include "SimulatedDevice.h"

#include <boost/shared_ptr.hpp>
#include <functional>
#include <vector>

namespace U3VTest {

// SBRM placement and default values of the fake device.
constexpr uint64_t kSBRMAddress = 0x10000;
constexpr uint64_t kEIRMAddress = 0x20100;
constexpr uint32_t kEIRMLength = 0x20;
constexpr uint64_t kSIRMAddress = 0x20000;
constexpr uint32_t kSIRMLength = 0x40;

struct FakeDeviceConfig
{
    int32_t packetSize = 1024;
    int32_t inMaxTransferSize = 1024;
    int32_t outMaxTransferSize = 65536;
    uint32_t maxCommandTransferLength = 1024;
    uint32_t maxAcknowledgeTransferLength = 1024;
    uint32_t speedCode = 8;
    uint64_t sbrmCapability = 3; // SIRM and EIRM
    uint32_t streamChannelCount = 1;
};

class FakeControlDevice
{
public:
    explicit FakeControlDevice(const FakeDeviceConfig& config = FakeDeviceConfig());
    ~FakeControlDevice();

    // The serialised "U3VC" form of an acknowledge.
    static std::vector<uint8_t> Serialize(KPX::TransportLayer::Base::GenCP::Packet& packet);
    // Hands the bytes of every command to the hook instead of the simulated
    // device; the hook answers (or not) through in->Deliver. Set it before
    // the channel sends.
    void SetRawHook(std::function<void(const std::vector<uint8_t>& command)> hook);

    boost::shared_ptr<GenCPTest::SimulatedDevice> device;
    boost::shared_ptr<FakeEndpointHandler> in;
    boost::shared_ptr<FakeEndpointHandler> out;

private:
    void OnCommand(const std::vector<uint8_t>& bytes);
    std::function<void(const std::vector<uint8_t>&)> m_RawHook;
};

} // namespace U3VTest

#endif
