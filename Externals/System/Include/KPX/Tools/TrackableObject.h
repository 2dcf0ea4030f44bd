// Lets a signal slot bound to an object track that object's lifetime.
#pragma once

#include <boost/enable_shared_from_this.hpp>

namespace KPX {
namespace Tools {

// The object must be owned by a boost::shared_ptr before shared_from_this is used.
template <class Base>
class TrackableObject : public virtual Base, public boost::enable_shared_from_this<TrackableObject<Base>>
{
};

} // namespace Tools
} // namespace KPX
