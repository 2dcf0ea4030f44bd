// lrx::OpenCameraTable: the cameras this library has open, by camera handle (the remote device's
// handle), each with its local device, remote device and stream proxies and a busy count that each
// chunk access holds while it uses the camera.
//
// Ownership: entries retain their proxies; lookups answer proxies retained for the caller.
// Threads: every operation holds the table's mutex for its whole run; proxies are released
// after it is left, so that a module's teardown never runs under it.
#pragma once

#include "LrxC.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace llk {
class pObject;
}

namespace lrx {

class DeviceProxy;
class EnableableProxy;

struct OpenCameraEntry
{
    uint32_t busy = 0;
    DeviceProxy* device = nullptr;       // retained
    EnableableProxy* remote = nullptr;   // retained
    std::vector<EnableableProxy*> streams; // retained

    // 17 when filled already, 12 without local or remote device, 2 without memory.
    int32_t Set(DeviceProxy* localDevice, EnableableProxy* remoteDevice, EnableableProxy* stream);
    // Hands the proxies out (the caller releases them) and empties the entry.
    void Take(std::vector<llk::pObject*>* references);
};

class OpenCameraTable
{
public:
    // 17 when the handle is present, else the fill's code (a failed fill leaves no entry).
    int32_t Add(LrxHandle camera, DeviceProxy* device, EnableableProxy* remote, EnableableProxy* stream);
    // 5 absent, 13 busy (nothing changes), else the entry is destroyed: 0.
    int32_t Remove(LrxHandle camera);
    DeviceProxy* GetDevice(LrxHandle camera);
    EnableableProxy* GetRemoteDevice(LrxHandle camera);
    EnableableProxy* FirstStream(LrxHandle camera);
    // Empties the vector and fills it with the streams, retained: 0, 5 not open, 2 no memory.
    int32_t CopyStreams(LrxHandle camera, std::vector<EnableableProxy*>* streams);
    // The remote device of the entry with this local device, retained, or none.
    EnableableProxy* Find(const DeviceProxy* device);
    // 0, or 5 when the camera is not open. Chunk accesses may overlap: each marks and clears once,
    // and the camera stays busy until the last one clears.
    int32_t MarkBusy(LrxHandle camera) { return ChangeBusy(camera, true); }
    int32_t ClearBusy(LrxHandle camera) { return ChangeBusy(camera, false); }
    void Clear();

private:
    int32_t ChangeBusy(LrxHandle camera, bool mark);

    std::mutex mMutex; // protects: mEntries
    std::unordered_map<LrxHandle, OpenCameraEntry> mEntries;
};

// The library's one table.
OpenCameraTable& OpenCameras();

} // namespace lrx
