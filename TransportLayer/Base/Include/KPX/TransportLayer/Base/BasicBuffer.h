// A buffer as the acquisition engine sees it: it also takes the facts of a fill.
#pragma once

#include "KPX/TransportLayer/Base/Buffer.h"
#include "KPX/TransportLayer/Base/Info.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <map>

namespace KPX {
namespace TransportLayer {
namespace Base {

class BasicBuffer : public virtual Buffer
{
public:
    typedef std::map<std::int32_t, boost::shared_ptr<const Info>> InfoMap;

    // Replaces the facts of the last fill (BUFFER_INFO id to value) and the
    // incomplete and image-present flags.
    virtual void SetInfos(const boost::shared_ptr<InfoMap>& infos, bool incomplete, bool imagePresent) = 0;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
