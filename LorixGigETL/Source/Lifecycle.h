// Opening and closing of the producer's modules through their module-table
// records, and the teardown shared by GCCloseLib and TLClose_.
//
// Each function runs inside the export frame and takes the global lock
// itself; it drops it only around the module work that may talk to a camera
// or an agent for long (a device's open and release, a stream's stop, a
// buffer's revoke), with the record's in-use walk raised. Closing never waits
// for a call in progress: a record in use answers GC_ERR_RESOURCE_IN_USE.
// Results are GenTL or internal codes; the exports map them.
#pragma once

#include <GenTL.h>
#include <cstdint>

namespace gige {

// How an announcement hands the buffer to its stream.
enum class Announcement { kCallerMemory, kProducerMemory, kCallerMemoryQueued };

int32_t OpenSystem(TL_HANDLE* handle);
int32_t OpenInterface(const void* system, const char* id, IF_HANDLE* handle);
int32_t OpenDevice(const void* interface, const char* id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* handle);
int32_t GetRemotePort(const void* device, PORT_HANDLE* handle);
int32_t OpenStream(const void* device, const char* id, DS_HANDLE* handle);
int32_t AnnounceBuffer(const void* stream, void* memory, size_t size, void* userPointer, Announcement how,
                       BUFFER_HANDLE* handle);

// After a device-list update of the interface: every device open on it gets
// its retries switched off while its camera is gone, on otherwise. The
// devices are asked with the global lock released.
void UpdateRetrySwitches(const void* interface);

int32_t CloseSystem(const void* handle);
int32_t CloseInterface(const void* handle);
int32_t CloseDevice(const void* handle);
int32_t CloseStream(const void* handle);
// memory and userPointer are written when given.
int32_t RevokeBuffer(const void* stream, const void* buffer, void** memory, void** userPointer);

// GCCloseLib for an initialised producer: closes the call gate (new calls
// get code 11 meanwhile; calls inside are not waited for), tears down and
// clears the initialised flag on success. Takes the global lock itself.
int32_t CloseLibrary();

// GCCloseLib's teardown. Called with the global lock held exactly once. Unions
// and user events go even when no system module is open, so that none
// outlives the library's initialisation.
int32_t Teardown();

// The access a device is opened with for the open flags and its access status
// (1000 for a device that no longer answers): 0 with *access, else
// GC_ERR_INVALID_PARAMETER.
int32_t DeviceAccess(int32_t flags, int32_t status, int32_t* access);

} // namespace gige
