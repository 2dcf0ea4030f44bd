#include "Proxy.h"

namespace lrx {

pProxy::~pProxy()
{
    llk::ReleaseField(mParent);
}

uint32_t pProxy::Init(void* owner, llk::pObject* parent, cAggregate* aggregate)
{
    mOwner = owner;
    llk::ReleaseField(mParent);
    mParent = llk::Retained(parent);
    mAggregate = aggregate;
    return llk::kOK;
}

} // namespace lrx
