// lrx::cProducer: one GenTL producer (.cti) loaded into the library: the file loaded, the producer
// library initialised (GCInitLibEx(1) when it has it, else GCInitLib), its transport layer
// opened, and the GenTL entry points bound by name. Releasing the last reference closes it, unless
// its initialisation failed (it is then left to whoever initialised it).
//
// Ownership: Create answers the producer autoreleased. Threads: after loading the record is only
// read; calls go straight into the producer, which GenTL requires to be thread-safe. Each call
// answers true when the producer returned GC_ERR_SUCCESS and writes the GenTL code to `code`
// when given; an unbound entry answers false with GC_ERR_NOT_IMPLEMENTED.
#pragma once

#include "EventFunctions.h"
#include "GenTL.h"
#include "ProducerGate.h"
#include "llk/Object.h"

#include <atomic>
#include <cstdint>

namespace lrx {

constexpr uint32_t kClassProducer = 0x20000001;

class cProducer : public llk::pObject
{
    friend struct llk::tFactory;

public:
    // The binding table in lookup order; the first kRequiredEntries must all be present.
    enum eEntry : uint32_t {
        kGCGetInfo, kGCGetLastError,
        kTLUpdateInterfaceList, kTLGetNumInterfaces, kTLGetInterfaceID, kTLGetInterfaceInfo, kTLOpenInterface,
        kGCRegisterEvent, kGCUnregisterEvent, kEventGetData, kEventGetDataInfo, kEventFlush, kEventKill,
        kEventGetInfo,
        kGCReadPort, kGCWritePort, kGCReadPortStacked, kGCWritePortStacked, kGCGetPortInfo, kGCGetPortURL,
        kGCGetNumPortURLs, kGCGetPortURLInfo,
        kIFClose, kIFGetInfo, kIFUpdateDeviceList, kIFGetNumDevices, kIFGetDeviceID, kIFGetDeviceInfo,
        kIFOpenDevice,
        kDevClose, kDevGetPort, kDevGetInfo, kDevGetNumDataStreams, kDevGetDataStreamID, kDevOpenDataStream,
        kDSClose, kDSGetInfo, kDSAnnounceBuffer, kDSAllocAndAnnounceBuffer, kDSRevokeBuffer, kDSGetBufferInfo,
        kDSQueueBuffer, kDSFlushQueue, kDSStartAcquisition, kDSStopAcquisition,
        kDSGetBufferChunkData, kDSGetBufferInfoStacked,
        kEntryCount
    };
    static constexpr uint32_t kRequiredEntries = kDSGetBufferChunkData;
    static const char* EntryName(eEntry entry);

    // The loaded producer, or none; `code` gets the load code: 2 out of memory; 7 not loadable,
    // initialisation function or TLOpen missing, TLOpen failed or gave no handle; the GenTL code
    // of a failed initialisation; 5 a required entry missing.
    static cProducer* Create(const char* path, int32_t* code = nullptr);

    uint32_t Init() override { return 8; }
    ~cProducer() override;
    uint32_t ClassCode() const override { return kClassProducer; }
    const char* ClassName() const override { return "cProducer"; }

    TL_HANDLE TLHandle() const { return mTL; }
    // The event entry points (null where the producer exports none).
    tEventFunctions EventFunctions() const;
    bool InitialisedWithEx() const { return mInitialisedWithEx; }
    // False as well once the producer answered the stacked query with GC_ERR_NOT_IMPLEMENTED.
    bool HasStackedBufferInfo() const
    {
        return mEntries[kDSGetBufferInfoStacked] != nullptr && !mStackedNotImplemented.load(std::memory_order_relaxed);
    }
    bool IsBound(eEntry entry) const { return entry < kEntryCount && mEntries[entry] != nullptr; }

    bool GCGetInfo(TL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PGCGetInfo>(kGCGetInfo, code, cmd, type, buffer, size); }
    bool TLUpdateInterfaceList(bool8_t* changed, uint64_t timeout, GC_ERROR* code = nullptr) const
    { return Call<PTLUpdateInterfaceList>(kTLUpdateInterfaceList, code, mTL, changed, timeout); }
    // The number of interfaces, 0 on failure.
    uint32_t TLGetNumInterfaces(GC_ERROR* code = nullptr) const;
    bool TLGetInterfaceID(uint32_t index, char* id, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PTLGetInterfaceID>(kTLGetInterfaceID, code, mTL, index, id, size); }
    bool TLGetInterfaceInfo(const char* id, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size,
                            GC_ERROR* code = nullptr) const
    { return Call<PTLGetInterfaceInfo>(kTLGetInterfaceInfo, code, mTL, id, cmd, type, buffer, size); }
    bool TLOpenInterface(const char* id, IF_HANDLE* handle, GC_ERROR* code = nullptr) const
    { return Call<PTLOpenInterface>(kTLOpenInterface, code, mTL, id, handle); }

    bool GCRegisterEvent(EVENTSRC_HANDLE source, EVENT_TYPE type, EVENT_HANDLE* event, GC_ERROR* code = nullptr) const
    { return Call<PGCRegisterEvent>(kGCRegisterEvent, code, source, type, event); }
    bool GCUnregisterEvent(EVENTSRC_HANDLE source, EVENT_TYPE type, GC_ERROR* code = nullptr) const
    { return Call<PGCUnregisterEvent>(kGCUnregisterEvent, code, source, type); }
    bool EventGetInfo(EVENT_HANDLE event, EVENT_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size,
                      GC_ERROR* code = nullptr) const
    { return Call<PEventGetInfo>(kEventGetInfo, code, event, cmd, type, buffer, size); }
    bool EventGetData(EVENT_HANDLE event, void* buffer, size_t* size, uint64_t timeout, GC_ERROR* code = nullptr) const
    { return Call<PEventGetData>(kEventGetData, code, event, buffer, size, timeout); }
    bool EventKill(EVENT_HANDLE event, GC_ERROR* code = nullptr) const
    { return Call<PEventKill>(kEventKill, code, event); }
    bool EventGetDataInfo(EVENT_HANDLE event, const void* data, size_t dataSize, EVENT_DATA_INFO_CMD cmd,
                          INFO_DATATYPE* type, void* buffer, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PEventGetDataInfo>(kEventGetDataInfo, code, event, data, dataSize, cmd, type, buffer, size); }

    bool GCReadPort(PORT_HANDLE port, uint64_t address, void* buffer, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PGCReadPort>(kGCReadPort, code, port, address, buffer, size); }
    bool GCWritePort(PORT_HANDLE port, uint64_t address, const void* data, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PGCWritePort>(kGCWritePort, code, port, address, data, size); }
    bool GCGetPortURL(PORT_HANDLE port, char* url, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PGCGetPortURL>(kGCGetPortURL, code, port, url, size); }
    bool GCGetPortURLInfo(PORT_HANDLE port, uint32_t index, URL_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                          size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PGCGetPortURLInfo>(kGCGetPortURLInfo, code, port, index, cmd, type, buffer, size); }

    bool IFClose(IF_HANDLE handle, GC_ERROR* code = nullptr) const { return Call<PIFClose>(kIFClose, code, handle); }
    bool IFGetInfo(IF_HANDLE handle, INTERFACE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size,
                   GC_ERROR* code = nullptr) const
    { return Call<PIFGetInfo>(kIFGetInfo, code, handle, cmd, type, buffer, size); }
    bool IFUpdateDeviceList(IF_HANDLE handle, bool8_t* changed, uint64_t timeout, GC_ERROR* code = nullptr) const
    { return Call<PIFUpdateDeviceList>(kIFUpdateDeviceList, code, handle, changed, timeout); }
    bool IFGetNumDevices(IF_HANDLE handle, uint32_t* count, GC_ERROR* code = nullptr) const
    { return Call<PIFGetNumDevices>(kIFGetNumDevices, code, handle, count); }
    bool IFGetDeviceID(IF_HANDLE handle, uint32_t index, char* id, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PIFGetDeviceID>(kIFGetDeviceID, code, handle, index, id, size); }
    bool IFGetDeviceInfo(IF_HANDLE handle, const char* id, DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer,
                         size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PIFGetDeviceInfo>(kIFGetDeviceInfo, code, handle, id, cmd, type, buffer, size); }
    bool IFOpenDevice(IF_HANDLE handle, const char* id, DEVICE_ACCESS_FLAGS flags, DEV_HANDLE* device,
                      GC_ERROR* code = nullptr) const
    { return Call<PIFOpenDevice>(kIFOpenDevice, code, handle, id, flags, device); }

    bool DevClose(DEV_HANDLE device, GC_ERROR* code = nullptr) const { return Call<PDevClose>(kDevClose, code, device); }
    bool DevGetPort(DEV_HANDLE device, PORT_HANDLE* port, GC_ERROR* code = nullptr) const
    { return Call<PDevGetPort>(kDevGetPort, code, device, port); }
    bool DevGetInfo(DEV_HANDLE device, DEVICE_INFO_CMD cmd, INFO_DATATYPE* type, void* buffer, size_t* size,
                    GC_ERROR* code = nullptr) const
    { return Call<PDevGetInfo>(kDevGetInfo, code, device, cmd, type, buffer, size); }
    bool DevGetNumDataStreams(DEV_HANDLE device, uint32_t* count, GC_ERROR* code = nullptr) const
    { return Call<PDevGetNumDataStreams>(kDevGetNumDataStreams, code, device, count); }
    bool DevGetDataStreamID(DEV_HANDLE device, uint32_t index, char* id, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PDevGetDataStreamID>(kDevGetDataStreamID, code, device, index, id, size); }
    bool DevOpenDataStream(DEV_HANDLE device, const char* id, DS_HANDLE* stream, GC_ERROR* code = nullptr) const
    { return Call<PDevOpenDataStream>(kDevOpenDataStream, code, device, id, stream); }

    bool DSClose(DS_HANDLE stream, GC_ERROR* code = nullptr) const { return Call<PDSClose>(kDSClose, code, stream); }
    bool DSStartAcquisition(DS_HANDLE stream, ACQ_START_FLAGS flags, uint64_t count, GC_ERROR* code = nullptr) const
    { return Call<PDSStartAcquisition>(kDSStartAcquisition, code, stream, flags, count); }
    bool DSStopAcquisition(DS_HANDLE stream, ACQ_STOP_FLAGS flags, GC_ERROR* code = nullptr) const
    { return Call<PDSStopAcquisition>(kDSStopAcquisition, code, stream, flags); }
    bool DSAnnounceBuffer(DS_HANDLE stream, void* buffer, size_t size, void* context, BUFFER_HANDLE* handle,
                          GC_ERROR* code = nullptr) const
    { return Call<PDSAnnounceBuffer>(kDSAnnounceBuffer, code, stream, buffer, size, context, handle); }
    bool DSAllocAndAnnounceBuffer(DS_HANDLE stream, size_t size, void* context, BUFFER_HANDLE* handle,
                                  GC_ERROR* code = nullptr) const
    { return Call<PDSAllocAndAnnounceBuffer>(kDSAllocAndAnnounceBuffer, code, stream, size, context, handle); }
    bool DSRevokeBuffer(DS_HANDLE stream, BUFFER_HANDLE buffer, void** base, void** context, GC_ERROR* code = nullptr) const
    { return Call<PDSRevokeBuffer>(kDSRevokeBuffer, code, stream, buffer, base, context); }
    bool DSGetBufferInfo(DS_HANDLE stream, BUFFER_HANDLE buffer, BUFFER_INFO_CMD cmd, INFO_DATATYPE* type,
                         void* value, size_t* size, GC_ERROR* code = nullptr) const
    { return Call<PDSGetBufferInfo>(kDSGetBufferInfo, code, stream, buffer, cmd, type, value, size); }
    bool DSQueueBuffer(DS_HANDLE stream, BUFFER_HANDLE buffer, GC_ERROR* code = nullptr) const
    { return Call<PDSQueueBuffer>(kDSQueueBuffer, code, stream, buffer); }
    bool DSFlushQueue(DS_HANDLE stream, ACQ_QUEUE_TYPE operation, GC_ERROR* code = nullptr) const
    { return Call<PDSFlushQueue>(kDSFlushQueue, code, stream, operation); }
    bool DSGetBufferChunkData(DS_HANDLE stream, BUFFER_HANDLE buffer, SINGLE_CHUNK_DATA* chunks, size_t* count,
                              GC_ERROR* code = nullptr) const
    { return Call<PDSGetBufferChunkData>(kDSGetBufferChunkData, code, stream, buffer, chunks, count); }

    // Several facts of one buffer: one stacked query when the producer has it, else one
    // DSGetBufferInfo per entry, each entry keeping its own result; a GC_ERR_NOT_INITIALIZED entry
    // ends the walk and the call. A stacked query that fails but answered some entries counts
    // (the entries tell which); one answered GC_ERR_NOT_IMPLEMENTED is not asked again.
    bool GetBufferInfo(DS_HANDLE stream, BUFFER_HANDLE buffer, DS_BUFFER_INFO_STACKED* entries, size_t count,
                       GC_ERROR* code = nullptr) const;

protected:
    cProducer() = default;

private:
    int32_t Load(const char* path);

    template <typename Function, typename... Args>
    bool Call(eEntry entry, GC_ERROR* code, Args... args) const
    {
        const auto function = reinterpret_cast<Function>(mEntries[entry]);
        const GC_ERROR result = function ? ThroughProducerGate(function, args...) : GC_ERR_NOT_IMPLEMENTED;
        if (code)
            *code = result;
        return result == GC_ERR_SUCCESS;
    }

    void* mLibrary = nullptr;
    void* mEntries[kEntryCount] = {};
    TL_HANDLE mTL = nullptr;
    bool mInitialisedWithEx = false;
    bool mInitialised = false; // by this library's own initialisation call
    // A GenTL 1.5 producer may export the stacked query and not implement it.
    mutable std::atomic<bool> mStackedNotImplemented{false};
};

} // namespace lrx
