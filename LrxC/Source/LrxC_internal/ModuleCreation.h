// The creation hooks of the camera opening for the modules it makes after the local device: the
// remote device (the camera handle) and the camera's streams. Each answers the proxy
// autoreleased, or none with an internal code (12 bad arguments, 17 set up already, 2 no memory,
// or the failing GenTL code).
#pragma once

#include "LrxC.h"

#include <cstdint>

namespace llk {
class cString;
}

namespace lrx {

class cAggregate;
class EnableableProxy;
class pProxy;

// accessType: the opening's access mode (1 full, 2 read, 8 exclusive); the adapter kinds are the
// ones the opening chose.
EnableableProxy* CreateRemoteDeviceModule(pProxy* owner, llk::cString* identifier, cAggregate* aggregate,
                                          void* deviceHandle, uint32_t accessType, uint32_t eventAdapterKind,
                                          uint32_t chunkAdapterKind, int32_t* code);

EnableableProxy* CreateStreamModule(pProxy* owner, llk::cString* identifier, uint32_t streamIndex,
                                    cAggregate* aggregate, void* deviceHandle, LrxHandle cameraHandle,
                                    uint32_t accessType, uint32_t chunkAdapterKind, int32_t* code);

} // namespace lrx
