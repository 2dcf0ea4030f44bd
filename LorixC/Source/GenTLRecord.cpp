/*
 * Keeps one directory/file path together with retained references to a system proxy and an
 * aggregate, all released by the destructor.
 */
#include "GenTLRecord.h"

#include "Aggregate.h"
#include "Proxy.h"
#include "llk/String.h"

namespace lrx {

cGenTL* cGenTL::New(const char* directory, const char* file)
{
    return llk::tFactory::Make<cGenTL>([&](cGenTL* record) -> uint32_t {
        if (!directory || !file)
            return llk::kNoMemory;
        record->mPath = llk::Retained(llk::cString::New(directory));
        // "/opt/x" and "a.cti" become "/opt/x/a.cti"; a failed step reports kNoMemory.
        return record->mPath && record->mPath->Append("/") && record->mPath->Append(file) ? llk::kOK
                                                                                          : llk::kNoMemory;
    });
}

cGenTL::~cGenTL()
{
    llk::ReleaseField(mPath);
    llk::ReleaseField(mSystemProxy);
    llk::ReleaseField(mAggregate);
}

void cGenTL::SetAggregate(cAggregate* aggregate)
{
    // Retaining before releasing keeps the object alive when the same one is set again.
    llk::Retained(aggregate);
    llk::ReleaseField(mAggregate);
    mAggregate = aggregate;
}

void cGenTL::SetSystemProxy(pProxy* proxy)
{
    llk::Retained(proxy);
    llk::ReleaseField(mSystemProxy);
    mSystemProxy = proxy;
}

} // namespace lrx
