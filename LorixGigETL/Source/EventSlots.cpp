/*
 * Serves an agent's event requests from two slots, the error slot and the slot of the vendor type
 * given at construction, and passes vendor events on to the registered mailbox. Serve picks the
 * operation by the request's tag; Register, Unregister and Info then resolve the type through
 * Find, which answers null for an unknown type. For a vendor event the agent first takes a
 * descriptor from StartVendorEvent and then hands it to PostVendorEvent, which ignores a null one.
 */
#include "EventSlots.h"

#include <cstring>

namespace gige {

EventSlots::Slot* EventSlots::Find(int32_t type)
{
    if (type == EVENT_ERROR)
        return &error_;
    return type == vendorType_ ? &vendor_ : nullptr;
}

int32_t EventSlots::Register(int32_t type, llk::gige::cDescriptorMailbox* mailbox)
{
    if (!mailbox)
        return 12;
    Slot* slot = Find(type);
    if (!slot)
        return GC_ERR_NOT_IMPLEMENTED;
    if (slot->mailbox)
        return GC_ERR_RESOURCE_IN_USE;
    slot->mailbox = llk::gige::Ref<llk::gige::cDescriptorMailbox>::Share(mailbox);
    return 0;
}

int32_t EventSlots::Unregister(int32_t type)
{
    Slot* slot = Find(type);
    if (!slot)
        return GC_ERR_INVALID_ID;
    slot->mailbox = {};
    return 0;
}

int32_t EventSlots::Info(int32_t type, EventInfoParams* p)
{
    Slot* slot = Find(type);
    if (!slot)
        return GC_ERR_NOT_IMPLEMENTED;
    if (!p || !p->size)
        return GC_ERR_INVALID_PARAMETER;
    uint64_t value = 0;
    size_t length = 8;
    INFO_DATATYPE valueType = INFO_DATATYPE_SIZET;
    bool write = true;
    switch (int32_t(p->command)) {
    case EVENT_EVENT_TYPE:
        value = uint32_t(type);
        length = 4;
        valueType = INFO_DATATYPE_INT32;
        break;
    case EVENT_NUM_IN_QUEUE:
        value = slot->mailbox ? slot->mailbox->Count() : 0;
        break;
    case EVENT_NUM_FIRED:
        value = slot->fired;
        valueType = INFO_DATATYPE_UINT64;
        break;
    case EVENT_SIZE_MAX:
        value = sizeMax_;
        write = slot == &vendor_;
        break;
    case EVENT_INFO_DATA_SIZE_MAX:
        value = dataSizeMax_;
        write = slot == &vendor_;
        break;
    default:
        return GC_ERR_INVALID_ID;
    }
    if (p->type)
        *p->type = valueType;
    // A null buffer asks for the size. The two maximum sizes of the error slot end here too: the
    // caller gets type and length, and its buffer stays untouched.
    if (!p->buffer || !write) {
        *p->size = length;
        return 0;
    }
    // The needed length is written back in lenient mode too, so a caller that passed 4 and reads 8
    // can tell that nothing was copied.
    if (*p->size < length) {
        *p->size = length;
        return lenient_ ? 0 : GC_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(p->buffer, &value, length); // little-endian host: the low bytes first
    *p->size = length;
    return 0;
}

int32_t EventSlots::Serve(int32_t tag, int32_t type, void* data)
{
    switch (tag) {
    case 13:
        return Register(type, static_cast<llk::gige::cDescriptorMailbox*>(data));
    case 14:
        return Unregister(type);
    case 15:
        return Info(type, static_cast<EventInfoParams*>(data));
    default:
        return 12;
    }
}

llk::gige::cDescriptor* EventSlots::StartVendorEvent(uint32_t items, uint32_t dataBytes)
{
    // Counted before the mailbox check, so events that nobody registered for are in the fired
    // count as well.
    ++vendor_.fired;
    if (!vendor_.mailbox)
        return nullptr;
    llk::gige::cDescriptor* d = vendor_.mailbox->TakeSpare();
    if (d) {
        d->Reset();
        if (d->Reserve(items, dataBytes) != 0)
            return nullptr;
        return d;
    }
    return llk::gige::cDescriptor::New(items, dataBytes);
}

void EventSlots::PostVendorEvent(llk::gige::cDescriptor* descriptor)
{
    if (descriptor && vendor_.mailbox)
        vendor_.mailbox->Post(descriptor);
}

} // namespace gige
