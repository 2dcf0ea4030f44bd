// A transport layer over test modules, and helpers for calling it.
#pragma once

#include "FakeModules.h"

#include "KPX/TransportLayer/Base/BasicTransportLayer.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>

namespace KpxTest {

// Its library is a FakeLibrary unless a test puts another in place.
class TestLayer : public KPX::TransportLayer::Base::BasicTransportLayer
{
public:
    boost::shared_ptr<KPX::TransportLayer::Base::Library> library = boost::make_shared<KpxFakes::FakeLibrary>();
    boost::shared_ptr<KPX::TransportLayer::Base::Library> CreateLibrary(std::uint32_t) override { return library; }
};

// The object's GenTL handle as the calls take it.
inline void* HandleOf(const boost::shared_ptr<KPX::TransportLayer::Base::Handleable>& object)
{
    return reinterpret_cast<void*>(
        static_cast<std::uintptr_t>(KPX::TransportLayer::Base::BasicTransportLayer::GetHandleOf(object)));
}

// The calling thread's last error as "code: text".
inline std::string LastError(TestLayer& layer)
{
    GC_ERROR code = 0;
    char text[512];
    std::size_t size = sizeof text;
    if (layer.GCGetLastError(&code, text, &size) != GC_ERR_SUCCESS)
        return "unreadable";
    return std::to_string(code) + ": " + text;
}

} // namespace KpxTest
