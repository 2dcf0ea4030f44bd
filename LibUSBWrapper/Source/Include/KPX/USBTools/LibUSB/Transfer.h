#pragma once
// One reusable libusb transfer, submitted again and again through an
// Endpoint (or a Device for control transfers). Carries no buffer of its own.
// Thread-safe: its mutex guards the submitted mark.
#include "KPX/System/Mutex.h"
#include "KPX/System/Object.h"

#include <boost/shared_ptr.hpp>

#include <libusb.h>

namespace KPX {
namespace USBTools {
namespace LibUSB {

class Transfer : public virtual KPX::System::Object
{
public:
    static boost::shared_ptr<Transfer> Create();
    ~Transfer() override;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    libusb_transfer* Get() const { return m_pTransfer; }
    bool IsSubmitted() const;

private:
    friend class TransferQueue;
    Transfer();

    bool m_submitted;
    libusb_transfer* m_pTransfer;
    const boost::shared_ptr<KPX::System::Mutex> m_pMutex; // protects: m_submitted
};

} // namespace LibUSB
} // namespace USBTools
} // namespace KPX
