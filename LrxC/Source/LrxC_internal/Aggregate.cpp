/*
 * Builds an aggregate in one of two ways, then forwards its modules' requests. Creation with a
 * producer path runs Load, which makes the producer, makes the helper on top of it, and then asks
 * the producer for its version and type; the first failing step ends the sequence and its code
 * reaches the caller. Creation without a path skips the producer and its queries. The forwarding
 * methods use the helper untested, because both ways fail when it cannot be made.
 */
#include "Aggregate.h"

#include "Helper.h"
#include "Producer.h"
#include "Global.h"
#include "TlLoadingSettings.h"

#include "llk/ActiveScheduler.h"

namespace lrx {

cAggregate* cAggregate::Create(const char* producerPath, cGlobal* context, int32_t* code)
{
    // The code reported when no aggregate results and the loader below never ran.
    int32_t result = 2;
    cAggregate* aggregate = llk::tFactory::Make<cAggregate>([&](cAggregate* a) {
        // The factory only learns success or failure, so Load's own code leaves through the
        // captured variable.
        result = a->Load(producerPath, context);
        return result == 0 ? llk::kOK : llk::kFailed;
    });
    if (code)
        *code = aggregate ? 0 : result;
    return aggregate;
}

cAggregate* cAggregate::CreateWithoutProducer(cGlobal* context)
{
    return llk::tFactory::Make<cAggregate>([&](cAggregate* a) {
        // Load is bypassed: the producer stays null and the type code 0, so users of Producer()
        // must expect null here.
        a->mContext = context;
        a->mHelper = llk::Retained(cHelper::Create(context, nullptr));
        return a->mHelper ? llk::kOK : llk::kNoMemory;
    });
}

cAggregate::~cAggregate()
{
    // The helper's threads end before the producer they call is closed.
    llk::ReleaseField(mHelper);
    llk::ReleaseField(mProducer);
}

int32_t cAggregate::Load(const char* producerPath, cGlobal* context)
{
    mProducer = llk::Retained(cProducer::Create(producerPath));
    if (!mProducer)
        return 2;
    mContext = context;
    // The helper receives the producer, which must therefore exist first; the destructor releases
    // them in the reverse order.
    mHelper = llk::Retained(cHelper::Create(context, mProducer));
    if (!mHelper)
        return 2;
    mEventFunctions = mProducer->EventFunctions();
    const int32_t code = CheckVersion();
    return code != 0 ? code : ReadType();
}

int32_t cAggregate::CheckVersion()
{
    uint32_t major = 0;
    // Passed in as the room offered; the producer may write back the size it used.
    size_t size = sizeof major;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    GC_ERROR code = GC_ERR_SUCCESS;
    if (!mProducer->GCGetInfo(TL_INFO_GENTL_VER_MAJOR, &type, &major, &size, &code))
        // A producer that cannot tell its version is taken as it is.
        return code == GC_ERR_NOT_IMPLEMENTED || code == GC_ERR_INVALID_PARAMETER ? 0 : code;
    if (major != 1)
        return GC_ERR_NOT_IMPLEMENTED;
    uint32_t minor = 0;
    // Set afresh, since the major query may have changed it.
    size = sizeof minor;
    // Only the query's success counts, the minor number is not compared. A failure code ends the
    // load, GC_ERR_NOT_IMPLEMENTED included, unlike for the major number.
    return mProducer->GCGetInfo(TL_INFO_GENTL_VER_MINOR, &type, &minor, &size, &code) ? 0 : code;
}

int32_t cAggregate::ReadType()
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    GC_ERROR code = GC_ERR_SUCCESS;
    // With no buffer given, this asks only for the type and size, which are checked before the
    // text is fetched.
    if (!mProducer->GCGetInfo(TL_INFO_TLTYPE, &type, nullptr, &size, &code))
        return code;
    // One byte more than the 32 offered: a reported size of 32 still fits with a terminator behind
    // it, 33 gives code 8.
    char text[33] = {};
    size_t room = 32;
    if (type != INFO_DATATYPE_STRING || size > 32 || !mProducer->GCGetInfo(TL_INFO_TLTYPE, &type, text, &room))
        return 8;
    // A producer need not terminate a text that fills the buffer.
    text[32] = '\0';
    mTlType = InterfaceTypeFromName(text);
    return 0;
}

uint32_t cAggregate::PostActivity(llk::pActiveObject* actor, const llk::tActivity& activity, llk::pObject* argument,
                                  uint8_t priority)
{
    return mHelper->Scheduler()->Post(actor, activity, argument, priority);
}

llk::pObject* cAggregate::TakeFromPool(const char* tag)
{
    // Without a context there are no pools: taking yields null, and GiveToPool leaves the object
    // untouched.
    return mContext ? mContext->TakeFromPool(tag) : nullptr;
}

void cAggregate::GiveToPool(const char* tag, llk::pObject* object)
{
    if (mContext)
        mContext->ReturnToPool(tag, object);
}

uint32_t cAggregate::AddEvent(llk::pActiveObject* actor, uint64_t tag, EVENT_HANDLE event)
{
    return mHelper->AddEvent(actor, tag, event);
}

uint32_t cAggregate::RemoveEvent(llk::pActiveObject* actor, uint64_t tag)
{
    // The helper gets the address of this call's own copy of the tag, valid only until the call
    // returns.
    return mHelper->RemoveEvent(actor, &tag);
}

void cAggregate::ReleaseEventData(llk::cData* block)
{
    mHelper->ReleaseEventData(block);
}

uint32_t cAggregate::StartTimer(llk::pActiveObject* actor, uint64_t key, uint64_t data, uint32_t period, bool mode)
{
    return mHelper->StartTimer(actor, key, data, period, mode);
}

uint32_t cAggregate::CancelTimer(llk::pActiveObject* actor, uint64_t key)
{
    return mHelper->CancelTimer(actor, key);
}

uint32_t cAggregate::Offload(llk::pActiveObject* actor, llk::cFunction* job, uint8_t priority)
{
    return mHelper->Offload(actor, job, priority);
}

uint32_t cAggregate::OffloadWithData(llk::pActiveObject* actor, uint64_t data, llk::cFunction* job,
                                     uint8_t priority)
{
    return mHelper->OffloadWithData(actor, data, job, priority);
}

void cAggregate::RunOnOffloader(llk::pActiveObject* actor, bool (*filter)(llk::cFunction*, void*), void* context)
{
    mHelper->RunOnOffloader(actor, filter, context);
}

} // namespace lrx
