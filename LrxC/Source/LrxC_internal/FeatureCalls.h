// Shared by the feature sources: the internal codes, the guard that turns node-layer exceptions
// into codes, and the lookups and write batching of lrx::RefImplFeatures.
#pragma once

#include "ExceptionTranslation.h"
#include "NodeExceptions.h"
#include "NodeMapFactory.h"
#include "RefImplFeatures.h"
#include "StringPool.h"

#include <new>

namespace lrx {

// The adapters the features own (at most one of each kind).
class EventAdapterProxy
{
public:
    virtual ~EventAdapterProxy() = default;
    virtual void Deliver(const char* eventId, const void* data, size_t size) = 0;
};

// Both attach forms default to -10 with no attachment, so a concrete adapter overrides just the
// form it supports and the other one is refused.
class ChunkAdapterProxy
{
public:
    virtual ~ChunkAdapterProxy() = default;
    virtual IFeatures::AttachResult AttachGeneric(const void*, uint64_t, const GenApi::SingleChunkData_t*, int64_t)
    {
        return {-10, nullptr};
    }
    virtual IFeatures::AttachResult AttachTyped(const void*, int64_t) { return {-10, nullptr}; }
};

namespace features_detail {

using namespace GenApi;

// These codes are positive, which keeps them apart from the negative ones, such as -7 and -10,
// that the same functions return.
constexpr int32_t kNoMemory = 2, kFailed = 4, kNotFound = 5, kUnexpected = 7, kTooLong = 9, kNotReady = 11,
                  kBadKind = 12, kNoEntry = 15, kAlready = 17, kTooSmall = 18;

// Runs a node-layer call: allocation failures give 2, other exceptions their translation.
template <class F> inline int32_t Guarded(const char* context, F&& f)
{
    // The callable must return a code itself; its value passes through unchanged. The two
    // allocation handlers have to stay ahead of the catch-all, or they would never be reached.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    } catch (const GenICam::BadAllocException&) {
        return kNoMemory;
    } catch (...) {
        // Has to be called inside the handler, while the exception is still the current one.
        return TranslateCurrentException(context);
    }
}
inline bool HasHolderType(EInterfaceType type)
{
    switch (type) {
    case intfIValue:
    case intfIInteger:
    case intfIBoolean:
    case intfICommand:
    case intfIFloat:
    case intfIString:
    case intfIRegister:
    case intfIEnumeration:
        return true;
    default:
        return false;
    }
}

// Access refinement of a -6 after a value access.
template <class T> int32_t Refined(int32_t code, T* value)
{
    // A null value also casts to a null node, in which case the code is returned as it came.
    INode* node = dynamic_cast<INode*>(value);
    if (code != -6 || !node)
        return code;
    try {
        // For example, -6 on a node that is not available becomes -30, on one not implemented -17;
        // codes other than -6 never get this far.
        switch (node->GetAccessMode()) {
        case NI:
            return -17;
        case NA:
            return -30;
        default:
            return -6;
        }
    } catch (...) {
        // Failing to read the access mode must not hide the original error.
        return -6;
    }
}

// The flag matters only for base, category, enum entry and port: a category gives 0 for a holder
// and otherwise 5, the same number as a boolean. Types not listed, intfIValue among them, give 8.
inline uint32_t DataTypeOf(EInterfaceType type, bool forHolder)
{
    switch (type) {
    case intfIInteger:
        return 1;
    case intfIFloat:
        return 2;
    case intfIEnumeration:
        return 3;
    case intfIString:
        return 4;
    case intfIBoolean:
        return 5;
    case intfICommand:
        return 6;
    case intfIRegister:
        return 7;
    case intfIBase:
    case intfICategory:
    case intfIEnumEntry:
    case intfIPort:
        return forHolder ? 0 : 5;
    default:
        return 8;
    }
}

inline const char* Pooled(const gcstring& text)
{
    return StringPool::Intern(text);
}

} // namespace features_detail

using namespace features_detail;

// Tests run from cheap to specific: null name -7, wrong state kNotReady, no such node kNotFound,
// then the interface. With `feature` set, a node that exists but is not a feature is also reported
// as kNotFound.
template <class T> int32_t RefImplFeatures::Lookup(const char* name, bool feature, T** out)
{
    if (!name)
        return -7;
    if (mState != kReady)
        return kNotReady;
    INode* node = nullptr;
    int32_t code = Guarded("_GetNode", [&] {
        node = mNodeMap->_GetNode(name);
        return 0;
    });
    if (code != 0)
        return code;
    if (!node)
        return kNotFound;
    if (feature) {
        bool isFeature = false;
        code = Guarded("INode::IsFeature", [&] {
            isFeature = node->IsFeature();
            return 0;
        });
        if (code != 0)
            return code;
        if (!isFeature)
            return kNotFound;
    }
    *out = dynamic_cast<T*>(node);
    // The node exists but does not implement T; `*out` is null then. On the earlier returns it is
    // not written at all.
    return *out ? 0 : -10;
}
template <class Write> int32_t RefImplFeatures::Batched(Write write)
{
    // Only the call that finds batching off switches it on and off, so a nested call leaves the
    // outer batch open.
    const bool opened = !mBatching;
    if (opened)
        SetInvalidationBatching(true);
    // There is no try block here: `write` has to return its failures as codes, or the closing call
    // below would be skipped.
    const int32_t code = write();
    if (opened)
        SetInvalidationBatching(false);
    return code;
}
} // namespace lrx
