// The kit's process-wide locks across fork(): a forked child of a module that holds the kit may
// use it (make and count objects, list interfaces, write a console line) whatever the parent's
// other threads held at the fork. The console's lock guards no data: the child only renews it.
#include "ForkSteps.h"
#include "RuntimeRecord.h"

#include <pthread.h>

namespace llk {
namespace {

void BeforeFork()
{
    InterfaceTableAtFork(eForkStep::kBefore);
    ObjectLockAtFork(eForkStep::kBefore);
}

void InParent()
{
    ObjectLockAtFork(eForkStep::kParent);
    InterfaceTableAtFork(eForkStep::kParent);
}

void InChild()
{
    ObjectLockAtFork(eForkStep::kChild);
    InterfaceTableAtFork(eForkStep::kChild);
    RenewRuntimeLockInChild();
}

// Registered as the module is loaded, before any code of the module can register its own: the C
// library runs the handlers newest first before the fork and oldest first after it, so the
// module's handlers, whose locks are held while the kit's are taken (never the other way), take
// theirs before these and find these renewed in the child. The handler goes with the module's
// unload.
__attribute__((constructor(101))) void GuardKitLocksAcrossFork()
{
    pthread_atfork(BeforeFork, InParent, InChild);
}

} // namespace
} // namespace llk
