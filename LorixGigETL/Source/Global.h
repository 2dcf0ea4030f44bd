// cGlobal: the process's pools of reusable request objects, by tag name
// ("cRequest", "cActivity"). Thread-safe (its own lock around the kit's
// tagged pool); callers take an object or make a new one when none is pooled,
// use it for one request, reset it and give it back.
#pragma once

#include "Ref.h"

#include <llk/TaggedPool.h>
#include <mutex>

namespace gige {

class cGlobal : public llk::pObject
{
public:
    // The one cGlobal of the process (made at load time); null before.
    static cGlobal* Shared();
    // Autoreleased, or null; 17 in *code when a cGlobal already exists.
    static cGlobal* New(int32_t* code = nullptr);
    // In a forked child that ends the copy its parent had open: the parent's cGlobal is left as it
    // is (a thread the child lacks may have held its lock), and New makes the child's own.
    static void LeaveTheParents();

    uint32_t ClassCode() const override { return 4111; }
    const char* ClassName() const override { return "cGlobal"; }
    ~cGlobal() override;

    // A recycled object of the tag (autoreleased) or null.
    llk::pObject* Take(const char* tag);
    // Keeps the object (retained) while the tag holds fewer than the kit's maximum.
    void Give(const char* tag, llk::pObject* object);

protected:
    friend struct llk::tFactory;
    cGlobal() = default;

private:
    std::mutex mutex_; // protects: pool_
    llk::gige::Ref<llk::cTaggedPool> pool_;
};

} // namespace gige
