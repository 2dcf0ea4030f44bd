// Kit-internal access to the runtime record's lock (serialises console log lines).
#pragma once

namespace llk {

// Recursive; both do nothing while the runtime is not set up.
void LockRuntime();
void UnlockRuntime();

} // namespace llk
