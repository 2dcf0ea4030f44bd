// The narrow interface through which others connect to an owner's signal.
#pragma once

#include "KPX/System/Object.h"

#include <boost/bind/bind.hpp>
#include <boost/signals2/signal.hpp>

namespace KPX {
namespace Tools {

// Template arguments are those of boost::signals2::signal (signature first,
// the rest defaulted as there). Slots are called on the emitting thread in the
// order they were connected; a slot whose tracked object has expired is skipped.
template <typename Signature, typename... Rest>
class Signal : public virtual KPX::System::Object
{
public:
    typedef boost::signals2::signal<Signature, Rest...> signal_type;
    typedef typename signal_type::slot_type slot_type;

    // Appends the slot at the back of the ungrouped slots. Dropping the
    // returned connection does not disconnect the slot.
    virtual boost::signals2::connection Connect(const slot_type& slot) = 0;

    // Connects module.*function with the signal's first argument open and
    // argument bound behind it, tracked through the module's own shared
    // pointer: once the module is gone the slot is no longer called. The
    // module (a TrackableObject) must already be owned by a shared pointer.
    template <class Module, class Function, class Argument>
    static boost::signals2::connection ConnectTracked(Signal& signal, Module& module, Function function,
                                                      Argument argument)
    {
        slot_type slot(boost::bind(function, &module, boost::placeholders::_1, argument));
        slot.track(module.shared_from_this());
        return signal.Connect(slot);
    }
};

} // namespace Tools
} // namespace KPX
