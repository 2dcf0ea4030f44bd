// The one implementation of Lockable::GetMutex that lockable classes share.
#pragma once

#include "KPX/System/Lockable.h"
#include "KPX/System/Mutex.h"

#include <boost/shared_ptr.hpp>

namespace KPX {
namespace Tools {

// T is KPX::System::Lockable or a class derived from it. The mutex is made by
// the constructor and never replaced while the object lives.
template <class T>
class BasicLockable : public virtual T
{
public:
    BasicLockable()
        : m_pMutex(new KPX::System::Mutex())
    {
    }

    boost::shared_ptr<KPX::System::Mutex> GetMutex() const override { return m_pMutex; }

private:
    const boost::shared_ptr<KPX::System::Mutex> m_pMutex;
};

} // namespace Tools
} // namespace KPX
