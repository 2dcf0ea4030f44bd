// Kit-internal: what each process-wide lock of the kit does around fork() (ForkGuard.cpp runs
// them in the lock order). Before: the lock is taken, so that the child finds what it guards whole.
// In the parent: let go. In the child, on its one thread: renewed, since its holder there (the
// forking thread, under the parent's thread id) could not let go of it.
#pragma once

namespace llk {

enum class eForkStep
{
    kBefore,
    kParent,
    kChild,
};

// The reference counts' lock (Object.cpp). A leaf: taken last.
void ObjectLockAtFork(eForkStep step);
// The network interface table's lock (NetInterfaces.cpp). The child also finds the table stale.
void InterfaceTableAtFork(eForkStep step);

} // namespace llk
