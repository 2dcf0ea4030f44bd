/*
 * Ties the worker's lifetime to the proxy: Init makes and retains it, or reports kCannotOpen, and
 * the destructor releases it.
 */
#include "LoadSaveSettingsProxy.h"

namespace lrx {

cLoadSaveSettingsProxy* cLoadSaveSettingsProxy::New()
{
    return llk::tFactory::Make<cLoadSaveSettingsProxy>();
}

uint32_t cLoadSaveSettingsProxy::Init()
{
    mWorker = llk::Retained(cLoadSaveSettings::New());
    return mWorker != nullptr ? llk::kOK : llk::kCannotOpen;
}

cLoadSaveSettingsProxy::~cLoadSaveSettingsProxy()
{
    llk::ReleaseField(mWorker);
}

} // namespace lrx
