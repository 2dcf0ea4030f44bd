// The signal an owner holds as a member; the owner emits by calling it.
#pragma once

#include "KPX/Tools/Signal.h"

#include <boost/signals2/signal.hpp>

namespace KPX {
namespace Tools {

// Each signal guards its connection list with its own mutex, which is not
// held while slots run. A slot that throws ends the emission and the
// exception reaches the emitter.
template <typename Signature, typename... Rest>
class BasicSignal : public virtual Signal<Signature, Rest...>, public boost::signals2::signal<Signature, Rest...>
{
public:
    typedef typename Signal<Signature, Rest...>::slot_type slot_type;

    boost::signals2::connection Connect(const slot_type& slot) override
    {
        return this->connect(slot, boost::signals2::at_back);
    }
};

} // namespace Tools
} // namespace KPX
