// A remote-device port with nothing of its own, for tests that fill it with registers.
#pragma once

#include "KPX/TransportLayer/Base/BasicPort.h"
#include "KPX/TransportLayer/Base/RemoteDevice.h"
#include "KPX/Tools/BasicLockable.h"

namespace KpxTest {

class TestPort
    : public KPX::Tools::BasicLockable<KPX::TransportLayer::Base::BasicPort<KPX::TransportLayer::Base::RemoteDevice>>
{
};

} // namespace KpxTest
