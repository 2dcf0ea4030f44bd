// Helpers shared by the GenCP tests.
#ifndef GENCP_TESTS_TESTSUPPORT_H
#define GENCP_TESTS_TESTSUPPORT_H

#include "GenCP/BootstrapRegisters.h"
#include "KPX/TransportLayer/Base/Exception.h"
#include "SimulatedDevice.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>
#include <string>

namespace GenCPTest {

namespace Registers = KPX::TransportLayer::Base::GenCP::BootstrapRegisters;

// A device with UTF-8 strings, a maximum response time of 200 ms and the
// given further capability bits.
inline boost::shared_ptr<SimulatedDevice> NewDevice(uint64_t capability = 0, bool bigEndian = false)
{
    auto device = boost::make_shared<SimulatedDevice>(bigEndian);
    device->WriteUInt32(Registers::kMaximumDeviceResponseTime, 200);
    device->WriteUInt64(
        Registers::kDeviceCapability,
        capability | (uint64_t(Registers::kEncodingUTF8) << Registers::kCapabilityStringEncodingShift));
    return device;
}

// Runs f and checks that it throws the producer's exception with this text
// and GenTL code (GetErrorCode, so an AckException gives its status's code).
template <class F> void ExpectFailure(F f, const std::string& message, GC_ERROR code)
{
    try {
        f();
        ADD_FAILURE() << "expected the failure \"" << message << "\"";
    } catch (const KPX::TransportLayer::Base::Exception& e) {
        EXPECT_EQ(e.GetMessage(), message);
        EXPECT_EQ(e.GetErrorCode(), code) << message;
    }
}

} // namespace GenCPTest

#endif
