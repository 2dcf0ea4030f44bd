// What feeds a GenTL event: waiting records, a new-data signal and a parser.
#pragma once

#include "KPX/System/Lockable.h"
#include "KPX/Tools/Signal.h"
#include "KPX/TransportLayer/Base/EventDataParser.h"

#include <boost/shared_ptr.hpp>

#include <cstddef>
#include <string>

namespace KPX {
namespace TransportLayer {
namespace Base {

// Not locked by itself: callers hold GetMutex() around every operation; the
// signal is raised with it held, on the producing thread.
class EventSource : public virtual ::KPX::System::Lockable
{
public:
    virtual boost::shared_ptr<EventDataParser> GetDataParser() = 0;
    virtual KPX::Tools::Signal<void()>& GetSignal() = 0;
    virtual std::size_t GetNumInQueue() = 0;
    virtual bool IsEmpty() = 0;
    // Hands out and removes the first record (see BasicEventQueue).
    virtual void GetData(void* buffer, std::size_t* size) = 0;
    virtual void Flush() = 0;
    // The module and event this source serves, for its log lines; a source
    // that logs nothing ignores it.
    virtual void SetOwnerName(const std::string& owner) { static_cast<void>(owner); }
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
