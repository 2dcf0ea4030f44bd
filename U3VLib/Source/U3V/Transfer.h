// One submission on an endpoint handler as an object a thread can wait on.
#ifndef KPX_U3VLIB_TRANSFER_H
#define KPX_U3VLIB_TRANSFER_H

#include "KPX/System/Condition.h"
#include "KPX/System/Lockable.h"
#include "KPX/System/Mutex.h"
#include "U3V/EndpointHandler.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>

namespace KPX {
namespace U3VLib {

// Thread-safe; GetMutex guards every member, and a caller may hold it around
// a whole wait loop (the waits give it up completely). The transfer does not
// own its data: the caller keeps it alive until the transfer is complete.
// Destruction waits for the completion of a transfer still in flight.
class Transfer : public virtual KPX::System::Lockable
{
public:
    // Submits at once. No handler: -1009 "No endpoint handler passed."; a
    // refused submission throws the handler's exception and no object results.
    Transfer(const boost::shared_ptr<EndpointHandler>& handler, void* data, int32_t size);
    ~Transfer() override;

    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    boost::shared_ptr<KPX::System::Mutex> GetMutex() const override;

    bool IsComplete() const;
    // True at once when complete; otherwise one wait until the UTC deadline,
    // true when woken before it (which does not mean complete).
    bool WaitUntil(const boost::posix_time::ptime& deadline);
    // Unless complete, one wait without a deadline.
    void Wait();
    // Only once complete, else -1001 "The transfer is not complete yet.".
    TransferResult GetResult() const;
    int32_t GetActualLength() const;

private:
    // On the endpoint's completion thread.
    void OnComplete(TransferResult result, int32_t actualLength);

    // protects: m_Complete, m_Result, m_ActualLength
    const boost::shared_ptr<KPX::System::Mutex> m_pMutex;
    KPX::System::Condition m_Condition;
    bool m_Complete;
    TransferResult m_Result;
    int32_t m_ActualLength;
};

} // namespace U3VLib
} // namespace KPX

#endif
