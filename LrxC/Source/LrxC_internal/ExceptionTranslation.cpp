/*
 * Rethrows the exception being handled to find its type, then picks a result code and, for some
 * kinds, a trace line. It asks in a fixed order: std::bad_alloc, the installed classifier, the
 * remaining standard exceptions, then anything else. Without a classifier the second step is
 * skipped.
 */
#include "ExceptionTranslation.h"

#include "llk/Console.h"

#include <atomic>
#include <exception>
#include <new>

namespace lrx {

namespace {

std::atomic<tGenICamClassifier> gClassifier{nullptr};

struct tKindRule
{
    int32_t result;
    const char* label; // none: no message
};

// A null label keeps a kind silent: a timeout just returns -12, while a logical error is traced
// and returns 4. The default also takes kGeneric.
tKindRule RuleFor(eGenICamKind kind)
{
    switch (kind) {
    case eGenICamKind::kBadAlloc: return {2, "GenICam::BadAllocException"};
    case eGenICamKind::kTimeout: return {-12, nullptr};
    case eGenICamKind::kAccess: return {-6, nullptr};
    case eGenICamKind::kOutOfRange: return {15, nullptr};
    case eGenICamKind::kInvalidArgument: return {-11, nullptr};
    case eGenICamKind::kLogicalError: return {4, "GenICam::LogicalErrorException"};
    case eGenICamKind::kRuntime: return {4, "GenICam::RuntimeException"};
    case eGenICamKind::kProperty: return {4, "GenICam::PropertyException"};
    case eGenICamKind::kDynamicCast: return {4, "GenICam::DynamicCastException"};
    default: return {4, "GenICam Exception"};
    }
}

const char* Named(const char* operation)
{
    // Keeps a null operation from reaching the %s of the trace lines.
    return operation ? operation : "";
}

} // namespace

void SetGenICamClassifier(tGenICamClassifier classifier)
{
    gClassifier.store(classifier);
}

int32_t TranslateCurrentException(const char* operation)
{
    try {
        // Needs an exception in flight: with none, a bare throw ends the process through
        // std::terminate.
        throw;
    } catch (const std::bad_alloc&) {
        llk::LogTrace("%s std::bad_alloc!", Named(operation));
        return 2;
    } catch (...) {
        // The GenApi layer's exceptions come before the standard ones they may derive from.
        const char* description = nullptr;
        // Loaded once, so the null test and the call use the same pointer.
        const tGenICamClassifier classify = gClassifier.load();
        const eGenICamKind kind = classify ? classify(&description) : eGenICamKind::kNone;
        if (kind != eGenICamKind::kNone) {
            const tKindRule rule = RuleFor(kind);
            if (rule.label)
                llk::LogTrace("%s %s: %s", Named(operation), rule.label, description ? description : "");
            return rule.result;
        }
    }
    try {
        // The caller's exception is still the current one after the first try block, so it can be
        // thrown again.
        throw;
    } catch (const std::exception& e) {
        llk::LogTrace("%s std::exception: %s", Named(operation), e.what());
    } catch (...) {
        llk::LogTrace("%s an exception of unknown type happened", Named(operation));
    }
    return 4;
}

} // namespace lrx
