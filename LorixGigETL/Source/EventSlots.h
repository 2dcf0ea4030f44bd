// The two event slots of the system and interface agents: EVENT_ERROR (0) and
// one vendor type (1000 on the system, 1001 on an interface). Each slot holds
// the registered event's mailbox (retained) and counts the events fired.
// Used on the agent thread only (requests 13, 14, 15 and the agent's posts).
#pragma once

#include "Descriptor.h"
#include "EventMailbox.h"
#include "Ref.h"

#include <GenTL.h>
#include <cstdint>

namespace gige {

// Parameters of request 15.
struct EventInfoParams
{
    EVENT_INFO_CMD command;
    INFO_DATATYPE* type;
    void* buffer;
    size_t* size;
};

class EventSlots
{
public:
    // sizeMax and dataSizeMax: EVENT_SIZE_MAX and EVENT_INFO_DATA_SIZE_MAX of
    // the vendor type; lenient: a buffer too small is left unwritten without
    // an error (else GC_ERR_BUFFER_TOO_SMALL).
    EventSlots(int32_t vendorType, uint64_t sizeMax, uint64_t dataSizeMax, bool lenient)
        : vendorType_(vendorType), sizeMax_(sizeMax), dataSizeMax_(dataSizeMax), lenient_(lenient)
    {
    }

    // Request 13: 12 without a mailbox; -1003 other type; -1004 occupied.
    int32_t Register(int32_t type, llk::gige::cDescriptorMailbox* mailbox);
    // Request 14: -1007 other type.
    int32_t Unregister(int32_t type);
    // Request 15.
    int32_t Info(int32_t type, EventInfoParams* p);
    // Requests 13 (data: the mailbox), 14 and 15 (data: EventInfoParams) for
    // the event type; 12 for any other tag.
    int32_t Serve(int32_t tag, int32_t type, void* data);

    // Counts a vendor event and answers an emptied descriptor reserved for the
    // items to come when an event is registered (autoreleased), else null.
    llk::gige::cDescriptor* StartVendorEvent(uint32_t items, uint32_t dataBytes);
    void PostVendorEvent(llk::gige::cDescriptor* descriptor);
    uint64_t VendorFired() const { return vendor_.fired; }

private:
    struct Slot
    {
        llk::gige::Ref<llk::gige::cDescriptorMailbox> mailbox;
        uint64_t fired = 0;
    };
    Slot* Find(int32_t type);

    int32_t vendorType_;
    uint64_t sizeMax_;
    uint64_t dataSizeMax_;
    bool lenient_;
    Slot error_;
    Slot vendor_;
};

} // namespace gige
