/*
 * Builds an aggregate around a loaded producer and decides whether that producer can be used. New
 * runs InitWithProducer inside the factory, which makes the producer, then the helper over it, and
 * finally asks the producer for its GenTL version and transport-layer type. NewSupervisor takes a
 * shorter path with neither producer nor check. The version must be read before the type, because
 * the accepted USB text depends on the minor number.
 */
#include "Aggregate.h"

#include "Helper.h"
#include "Producer.h"
#include "llk/AutoreleasePool.h"

#include <cstring>

namespace lrx {

namespace {
constexpr size_t kMaximumTypeText = 32;
constexpr TL_INFO_CMD kInfoCustomType = 1000;

// A string information of at most 32 bytes: 0 with the text, 8 for another type or a longer
// text, the GenTL code of a failed size query, and for a failed text query its GenTL code
// (textCode) or 8.
int32_t ReadShortText(const cProducer* producer, TL_INFO_CMD command, bool textCode,
                      char (&text)[kMaximumTypeText + 1])
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    int32_t code = 0;
    if (!producer->GCGetInfo(command, &type, nullptr, &size, &code))
        return code;
    if (type != INFO_DATATYPE_STRING || size > kMaximumTypeText)
        return static_cast<int32_t>(llk::kNotSupported);
    // Clearing all 33 bytes keeps the text terminated even when the producer fills 32 bytes
    // without a zero.
    std::memset(text, 0, sizeof(text));
    // The size query overwrote size, so it is set back to the capacity before the text is fetched.
    size = kMaximumTypeText;
    if (!producer->GCGetInfo(command, &type, text, &size, &code))
        return textCode ? code : static_cast<int32_t>(llk::kNotSupported);
    return 0;
}
} // namespace

// The factory callback can only say done or failed, so the exact code leaves through the captured
// result.
cAggregate* cAggregate::New(const char* path, cGlobal* global, int32_t* code)
{
    int32_t result = 0;
    cAggregate* aggregate = llk::tFactory::Make<cAggregate>([&](cAggregate* a) -> uint32_t {
        result = a->InitWithProducer(path, global);
        return result == 0 ? llk::kOK : llk::kFailed;
    });
    if (code)
        *code = result;
    return aggregate;
}

cAggregate* cAggregate::NewSupervisor(cGlobal* global)
{
    return llk::tFactory::Make<cAggregate>(
        [&](cAggregate* a) { return a->InitSupervisor(global) == 0 ? llk::kOK : llk::kFailed; });
}

cAggregate::~cAggregate()
{
    // The helper was created over the producer and is therefore released first; the context is not
    // retained and so not released.
    llk::ReleaseField(mHelper);
    llk::ReleaseField(mProducer);
}

int32_t cAggregate::InitWithProducer(const char* path, cGlobal* global)
{
    llk::cAutoreleasePool pool;
    // The pool drops what the Create calls autoreleased during set-up; Retained keeps the producer
    // and the helper alive beyond it.
    mProducer = llk::Retained(cProducer::Create(path));
    if (!mProducer)
        return static_cast<int32_t>(llk::kNoMemory);
    mGlobal = global;
    mHelper = llk::Retained(cHelper::Create(mProducer));
    if (!mHelper)
        return static_cast<int32_t>(llk::kNoMemory);
    return CheckTransportLayer();
}

int32_t cAggregate::InitSupervisor(cGlobal* global)
{
    llk::cAutoreleasePool pool;
    mGlobal = global;
    mHelper = llk::Retained(cHelper::Create(nullptr));
    mKind = kInterfaceNone;
    return mHelper ? 0 : static_cast<int32_t>(llk::kNoMemory);
}

bool cAggregate::KindOfType(const char* type, uint32_t minor, uint32_t* kind)
{
    struct tRow
    {
        const char* text;
        uint32_t kind;
    };
    static const tRow kRows[] = {
        {"GEV", kInterfaceGEV}, {"IIDC", kInterfaceIIDC}, {"CL", kInterfaceCL}, {"CSI-2", kInterfaceCSI2}};
    for (const tRow& row : kRows) {
        if (std::strcmp(type, row.text) == 0) {
            *kind = row.kind;
            return true;
        }
    }
    // Exactly one USB spelling is valid per version: at minor 3 "USB3" is accepted and "U3V"
    // refused, at minor 4 the reverse. On refusal kind stays unwritten.
    if (std::strcmp(type, minor > 3 ? "U3V" : "USB3") == 0) {
        *kind = kInterfaceU3V;
        return true;
    }
    return false;
}

int32_t cAggregate::CheckTransportLayer()
{
    uint32_t major = 0, minor = 0;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = sizeof(major);
    int32_t code = 0;
    if (mProducer->GCGetInfo(TL_INFO_GENTL_VER_MAJOR, &type, &major, &size, &code)) {
        if (major != 1)
            return GC_ERR_NOT_IMPLEMENTED;
        size = sizeof(minor);
        if (!mProducer->GCGetInfo(TL_INFO_GENTL_VER_MINOR, &type, &minor, &size, &code))
            return code;
    } else if (code != GC_ERR_INVALID_PARAMETER && code != GC_ERR_NOT_IMPLEMENTED) {
        // The two tolerated codes fall through with minor still 0, so such a producer has to
        // report "USB3" for USB.
        return code;
    }
    char text[kMaximumTypeText + 1];
    const int32_t read = ReadShortText(mProducer, TL_INFO_TLTYPE, false, text);
    if (read != 0)
        return read;
    if (std::strcmp(text, "Custom") == 0) {
        char custom[kMaximumTypeText + 1];
        const int32_t customCode = ReadShortText(mProducer, kInfoCustomType, true, custom);
        // Only negative GenTL codes refuse the producer. The positive 8, for an answer that is no
        // string or too long, goes on and ends as kInterfaceNone.
        if (customCode < 0)
            return customCode;
        // The code is tested before the text because custom is not filled when the code is 8.
        mKind = customCode == 0 && std::strcmp(custom, "CSI-2") == 0 ? kInterfaceCSI2 : kInterfaceNone;
        return 0;
    }
    return KindOfType(text, minor, &mKind) ? 0 : static_cast<int32_t>(llk::kNotSupported);
}

} // namespace lrx
