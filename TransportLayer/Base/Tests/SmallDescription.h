// A local description of a few bytes, for ports that must list one to open.
#pragma once

#include "KPX/TransportLayer/Base/RegisterXMLDescription.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace KpxTest {

inline boost::shared_ptr<const KPX::TransportLayer::Base::XMLDescription> SmallDescription(std::uint64_t address,
                                                                                          const std::string& text = "<a/>")
{
    using KPX::Tools::Version;
    return boost::make_shared<KPX::TransportLayer::Base::RegisterXMLDescription>(
        "Small.xml", address, boost::make_shared<const std::vector<char>>(text.begin(), text.end()), Version(1, 0, 1),
        Version(1, 0, 0));
}

} // namespace KpxTest
