// The library module: what GCInitLib opens and GCCloseLib closes.
#pragma once

#include "KPX/System/Lockable.h"
#include "KPX/TransportLayer/Base/Info.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstddef>

namespace KPX {
namespace TransportLayer {
namespace Base {

class System;

class Library : public virtual ::KPX::System::Lockable
{
public:
    virtual void Close() = 0;
    virtual bool IsOpen() = 0;
    virtual boost::shared_ptr<const Info> GetInfo(TL_INFO_CMD command) = 0;
    // "Could not get library info." (-1001) for a null answer.
    virtual std::size_t GetInfo(TL_INFO_CMD command, INFO_DATATYPE* type);
    virtual boost::shared_ptr<System> OpenSystem() = 0;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
