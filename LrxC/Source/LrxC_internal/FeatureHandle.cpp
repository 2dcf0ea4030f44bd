#include "FeatureHandle.h"

#include "ApiState.h"
#include "ChunkAccessHandleRegistry.h"
#include "Global.h"
#include "HandleEncoding.h"
#include "Registrant.h"
#include "llk/Mutex.h"

namespace lrx {

cChunkAccessHandleRegistry& ChunkAccessHandles()
{
    // Never destroyed: a call with a temporary handle reads it without passing the gate, also
    // from a thread still running at a process's exit.
    static cChunkAccessHandleRegistry* registry = new cChunkAccessHandleRegistry;
    return *registry;
}

llk::pObject* ResolveFeatureHandle(LrxHandle handle)
{
    switch (HandleKind(handle)) {
    case kKindSupervisor: {
        if (handle != LRXC_SUPERVISOR_HANDLE || !ApiState().apiMutex)
            return nullptr;
        llk::cMutexGuard guard(ApiState().apiMutex);
        return llk::Retained(ApiState().supervisorProxy);
    }
    case kKindChunkAccess:
        // The chunk-access callback keeps the object alive while its handle is registered.
        return llk::Retained(ChunkAccessHandles().Find(handle));
    default: {
        cGlobal* global = GetGlobal();
        return global ? global->GetByHandle(handle) : nullptr;
    }
    }
}

} // namespace lrx
