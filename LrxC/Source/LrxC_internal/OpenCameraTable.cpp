/*
 * Keeps the proxies of each open camera under its handle and moves their references in and out
 * under one mutex. Add fills an entry through Set, and the lookups hand out an extra reference
 * each. Remove and Clear move an entry's references with Take into a local list, which ReleaseAll
 * empties once the lock is left. Memory for that list is reserved before an entry is touched,
 * because Take must not fail halfway.
 */
#include "OpenCameraTable.h"

#include "DeviceModule.h"
#include "Proxy.h"

#include <new>

namespace lrx {

namespace {

// Releases in list order. Take lists the streams first, then the remote device, then the local
// device, so an entry's local device is let go last.
void ReleaseAll(std::vector<llk::pObject*>& references)
{
    for (llk::pObject* object : references)
        object->Release();
    references.clear();
}

} // namespace

OpenCameraTable& OpenCameras()
{
    // Never destroyed: a thread that the exit-time stop does not wait for (a callback, a call in
    // progress, a shutdown elsewhere) may still reach it while the process's statics go.
    static OpenCameraTable* table = new OpenCameraTable;
    return *table;
}

int32_t OpenCameraEntry::Set(DeviceProxy* localDevice, EnableableProxy* remoteDevice, EnableableProxy* stream)
{
    if (device || remote)
        return 17;
    if (!localDevice || !remoteDevice)
        return 12;
    try {
        // Reserved before anything is retained: a failure leaves the entry empty, and the push
        // below cannot throw.
        streams.reserve(1);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    device = llk::Retained(localDevice);
    remote = llk::Retained(remoteDevice);
    if (stream)
        streams.push_back(llk::Retained(stream));
    return 0;
}

// Moves ownership without changing a reference count; null members are skipped, so an entry that
// was never filled hands out nothing.
void OpenCameraEntry::Take(std::vector<llk::pObject*>* references)
{
    // Room was reserved by the caller: pushing cannot fail.
    for (EnableableProxy* stream : streams)
        references->push_back(stream);
    if (remote)
        references->push_back(remote);
    if (device)
        references->push_back(device);
    streams.clear();
    remote = nullptr;
    device = nullptr;
}

int32_t OpenCameraTable::Add(LrxHandle camera, DeviceProxy* device, EnableableProxy* remote, EnableableProxy* stream)
{
    std::vector<llk::pObject*> dropped;
    int32_t code = 0;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // Checked first, because operator[] below would quietly answer the existing entry.
        if (mEntries.count(camera))
            return 17;
        try {
            // Room for one stream, the remote device and the local device, made before the entry
            // exists.
            dropped.reserve(3);
            OpenCameraEntry& entry = mEntries[camera];
            code = entry.Set(device, remote, stream);
            if (code != 0) {
                // Set retains nothing when it refuses, so this hands out nothing then; the erase
                // removes the empty entry that operator[] made.
                entry.Take(&dropped);
                mEntries.erase(camera);
            }
        } catch (const std::bad_alloc&) {
            return 2;
        }
    }
    ReleaseAll(dropped);
    return code;
}

int32_t OpenCameraTable::Remove(LrxHandle camera)
{
    std::vector<llk::pObject*> dropped;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        auto it = mEntries.find(camera);
        if (it == mEntries.end())
            return 5;
        if (it->second.busy)
            return 13;
        try {
            // An entry with 2 streams needs room for 4. If that fails, the camera stays in the
            // table complete.
            dropped.reserve(2 + it->second.streams.size());
        } catch (const std::bad_alloc&) {
            return 2;
        }
        it->second.Take(&dropped);
        mEntries.erase(it);
    }
    ReleaseAll(dropped);
    return 0;
}

DeviceProxy* OpenCameraTable::GetDevice(LrxHandle camera)
{
    std::lock_guard<std::mutex> guard(mMutex);
    auto it = mEntries.find(camera);
    // Retained while the mutex is held, so that a Remove on another thread cannot drop the last
    // reference between finding the proxy and retaining it.
    return it == mEntries.end() ? nullptr : llk::Retained(it->second.device);
}

EnableableProxy* OpenCameraTable::GetRemoteDevice(LrxHandle camera)
{
    std::lock_guard<std::mutex> guard(mMutex);
    auto it = mEntries.find(camera);
    return it == mEntries.end() ? nullptr : llk::Retained(it->second.remote);
}

EnableableProxy* OpenCameraTable::FirstStream(LrxHandle camera)
{
    std::lock_guard<std::mutex> guard(mMutex);
    auto it = mEntries.find(camera);
    // A camera without streams gives null, just like one that is not open.
    return it == mEntries.end() || it->second.streams.empty() ? nullptr : llk::Retained(it->second.streams.front());
}

int32_t OpenCameraTable::CopyStreams(LrxHandle camera, std::vector<EnableableProxy*>* streams)
{
    // Emptied before the lookup, so the caller finds no old pointers after a failure either;
    // references the vector held are not released here.
    streams->clear();
    std::lock_guard<std::mutex> guard(mMutex);
    auto it = mEntries.find(camera);
    if (it == mEntries.end())
        return 5;
    try {
        streams->reserve(it->second.streams.size());
    } catch (const std::bad_alloc&) {
        return 2;
    }
    for (EnableableProxy* stream : it->second.streams)
        streams->push_back(llk::Retained(stream));
    return 0;
}

EnableableProxy* OpenCameraTable::Find(const DeviceProxy* device)
{
    std::lock_guard<std::mutex> guard(mMutex);
    for (auto& entry : mEntries)
        if (entry.second.device == device)
            return llk::Retained(entry.second.remote);
    return nullptr;
}

int32_t OpenCameraTable::ChangeBusy(LrxHandle camera, bool mark)
{
    std::lock_guard<std::mutex> guard(mMutex);
    auto it = mEntries.find(camera);
    if (it == mEntries.end())
        return 5;
    uint32_t& busy = it->second.busy;
    // After two marks and one clear the count is 1 and Remove still answers 13. A clear at 0
    // changes nothing, as going below would wrap the unsigned count.
    if (mark)
        ++busy;
    else if (busy > 0)
        --busy;
    return 0;
}

void OpenCameraTable::Clear()
{
    std::vector<llk::pObject*> dropped;
    {
        std::lock_guard<std::mutex> guard(mMutex);
        // Busy counts are not looked at here, unlike in Remove.
        for (auto& entry : mEntries) {
            try {
                dropped.reserve(dropped.size() + 2 + entry.second.streams.size());
            } catch (const std::bad_alloc&) {
                break;
            }
            entry.second.Take(&dropped);
        }
        mEntries.clear();
    }
    ReleaseAll(dropped);
}

} // namespace lrx
