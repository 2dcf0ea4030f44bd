// A GenTL module: a handle that is an event source and has a type and name.
#pragma once

#include "KPX/TransportLayer/Base/Handleable.h"

#include <GenTL.h>

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

class Event;

// The module classes hold no data; state lives in the implementations. Callers
// hold the module's mutex (GetMutex) around every operation.
class Module : public virtual Handleable
{
public:
    // The event object for the type (GCRegisterEvent).
    virtual boost::shared_ptr<Event> RegisterEvent(EVENT_TYPE eventType) = 0;
    virtual void UnregisterEvent(EVENT_TYPE eventType) = 0;
    virtual std::string GetModuleName() const = 0;
    // 1 System, 2 Interface, 3 Device, 5 DataStream, 6 Buffer.
    virtual std::int32_t GetModuleType() const = 0;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
