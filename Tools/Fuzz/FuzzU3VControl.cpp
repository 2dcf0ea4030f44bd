// What a USB3 Vision camera answers on its control IN endpoint, through the
// producer's control channel: the "U3VC" packet reader, the GenCP acknowledge
// and pending-acknowledge readers, the bootstrap strings, the manifest table
// and the SBRM, SIRM and EIRM registers. The input's messages are the
// acknowledge transfers in order; once they are used up each transfer gets a
// zero-length packet, which ends its receive at once.
#include "FuzzMessages.h"
#include "U3VFuzzBed.h"

namespace {

class InputPeer : public lorixfuzz::ControlPeer
{
public:
    explicit InputPeer(std::deque<lorixfuzz::Bytes> transfers) : m_Transfers(std::move(transfers)) {}
    lorixfuzz::Bytes NextTransfer() override
    {
        if (m_Transfers.empty())
            return {};
        lorixfuzz::Bytes next = std::move(m_Transfers.front());
        m_Transfers.pop_front();
        return next;
    }

private:
    std::deque<lorixfuzz::Bytes> m_Transfers;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputPeer peer(lorixfuzz::SplitMessages(data, size));
    lorixfuzz::RunControlSession(peer);
    return 0;
}
