#pragma once
// The handle of one hot-plug callback registration (Library::RegisterPnP);
// destroying it deregisters the callback. Not copyable; any thread.
#include "KPX/System/Object.h"

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class Library;

class PnPRegistration : public virtual KPX::System::Object,
                        public boost::enable_shared_from_this<PnPRegistration>
{
public:
    ~PnPRegistration() override;

private:
    friend class Library;
    PnPRegistration();
    boost::shared_ptr<Library> m_pLibrary;
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
