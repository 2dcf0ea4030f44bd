/*
 * Keeps one pool of reusable objects for the process behind an atomic pointer. The first New that
 * stores its object there wins, and a later one gets null and code 17. The place becomes free
 * again when the stored object is destroyed or LeaveTheParents clears the pointer.
 */
#include "Global.h"

#include <atomic>

namespace gige {

namespace {
std::atomic<cGlobal*> shared{nullptr};
}

cGlobal* cGlobal::Shared()
{
    return shared.load(std::memory_order_acquire);
}

void cGlobal::LeaveTheParents()
{
    shared.store(nullptr, std::memory_order_release);
}

cGlobal* cGlobal::New(int32_t* code)
{
    if (shared.load(std::memory_order_acquire)) {
        if (code)
            *code = 17;
        return nullptr;
    }
    cGlobal* g = llk::tFactory::Make<cGlobal>([](cGlobal* object) {
        object->pool_ = llk::gige::Ref<llk::cTaggedPool>::Share(llk::cTaggedPool::New());
        return object->pool_ ? llk::kOK : llk::kNoMemory;
    });
    cGlobal* expected = nullptr;
    if (g && !shared.compare_exchange_strong(expected, g)) {
        if (code)
            *code = 17;
        return nullptr;
    }
    if (code)
        *code = g ? 0 : 2;
    return g;
}

cGlobal::~cGlobal()
{
    // A failed compare_exchange_strong overwrites its first argument, hence the copy of this. An
    // object that never became the shared one leaves the pointer alone.
    cGlobal* self = this;
    shared.compare_exchange_strong(self, nullptr);
}

llk::pObject* cGlobal::Take(const char* tag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pool_->Take(tag);
}

void cGlobal::Give(const char* tag, llk::pObject* object)
{
    std::lock_guard<std::mutex> lock(mutex_);
    pool_->Give(tag, object);
}

} // namespace gige
