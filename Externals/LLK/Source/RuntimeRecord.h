// Kit-internal access to the runtime record's lock (serialises console log lines).
#pragma once

namespace llk {

// Recursive; both do nothing while the runtime is not set up.
void LockRuntime();
void UnlockRuntime();
// In a forked child, on its one thread: a fresh lock in place of the record's, which a thread of
// the parent may have held while it wrote a line.
void RenewRuntimeLockInChild();

} // namespace llk
