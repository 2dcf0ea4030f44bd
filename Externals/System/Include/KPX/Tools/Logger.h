// The process-wide logger: one static call hands a finished line to it.
#pragma once

#include "KPX/System/Object.h"
// For its initializer: the registry then exists before this unit's statics.
#include "KPX/System/StaticData.h"

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include <string>

namespace KPX {
namespace Tools {

// Log may be called from any thread; lines of different threads never
// interleave. Logging runs on the calling thread.
class Logger : public virtual KPX::System::Object
{
public:
    class Data
    {
    public:
        boost::mutex mutex;
        // protects (with mutex): logger, and every call of its Write.
        boost::shared_ptr<Logger> logger;
    };
    static boost::shared_ptr<Data> _GetStaticData();

    // Does nothing while no logger is installed (or once the static data is
    // released at the end); an exception of Write passes on.
    static void Log(const std::string& message);
    // "No logger passed." for an empty pointer. The previous logger is
    // released under the lock, so it never goes while it writes.
    static void SetLogger(const boost::shared_ptr<Logger>& logger);
    // Does nothing once the static data is released.
    static void ResetLogger();

    // Called under the data's mutex; must not call Log.
    virtual void Write(const std::string& message) = 0;
};

} // namespace Tools
} // namespace KPX
