// The data-stream operations.
#include "CallHelpers.h"

#include "KPX/TransportLayer/Base/Buffer.h"
#include "KPX/TransportLayer/Base/DataStream.h"
#include "KPX/TransportLayer/Base/Device.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

// The place for the handle is checked before anything else happens. If the check came after the
// announcement, a missing pointer would leave a buffer announced whose handle the caller never
// learns.
GC_ERROR BasicTransportLayer::DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                                               BUFFER_HANDLE* phBuffer)
{
    return Frame("Could not announce buffer.", [&] {
        Required(phBuffer, "No buffer handle passed.");
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        // The guard is declared after the stream pointer and so is destroyed first: the mutex is
        // released while this call still holds its reference to the stream. The other operations
        // here depend on the same order.
        Guard guard(stream->GetMutex());
        WriteHandle(phBuffer, stream->AnnounceBuffer(pBuffer, iSize, pPrivate), "Could not announce buffer.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iBufferSize, void* pPrivate,
                                                       BUFFER_HANDLE* phBuffer)
{
    return Frame("Could not allocate and announce buffer.", [&] {
        Required(phBuffer, "No buffer handle passed.");
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        // Unlike DSAnnounceBuffer, the caller supplies only a size and no memory. The handle is
        // written while the stream's mutex is still held.
        WriteHandle(phBuffer, stream->AllocAndAnnounceBuffer(iBufferSize, pPrivate),
                    "Could not allocate and announce buffer.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation)
{
    return Frame("Could not flush queue.", [&] {
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        // The operation goes to the stream as given. The mutex is held for the whole flush, so no
        // other call that takes it sees the queues half changed.
        stream->FlushQueue(iOperation);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags,
                                                 uint64_t iNumToAcquire)
{
    return Frame("Could not start acquisition.", [&] {
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        // Flags and count are passed on untouched, so any rule about their values has to be kept
        // by the stream. Starting and stopping take the same mutex and therefore never overlap.
        stream->StartAcquisition(iStartFlags, iNumToAcquire);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags)
{
    return Frame("Could not stop acquisition.", [&] {
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        stream->StopAcquisition(iStopFlags);
        return GC_ERR_SUCCESS;
    });
}

// The lock lasts for one call only. A caller that asks for the size first and the value in a
// second call may find that the answer has changed in between.
GC_ERROR BasicTransportLayer::DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                        void* pBuffer, size_t* piSize)
{
    return Frame("Could not get data stream info.", [&] {
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        // CopyInfo gets the query in two forms, one that takes a type pointer and one that does
        // not. Both capture locals by reference and need the guard, so they must not be kept or
        // run after this call.
        CopyInfo([&](INFO_DATATYPE* type) { return stream->GetInfo(iInfoCmd, type); },
                 [&] { return stream->GetInfo(iInfoCmd); }, "Could not get port info.", piType, pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer)
{
    return Frame("Could not access buffer.", [&] {
        Required(phBuffer, "No buffer handle passed.");
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        // The index is passed on as given. It is resolved under the mutex, but the lock ends with
        // the call, so an index need not name the same buffer after a later announce or revoke.
        WriteHandle(phBuffer, stream->GetBufferID(iIndex), "Could not access buffer.");
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSClose(DS_HANDLE hDataStream)
{
    return Frame("Could not close data stream.", [&] {
        // This reference keeps the stream object alive through Close, even if closing drops the
        // others. Without it the guard could be left with the mutex of a destroyed stream.
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        stream->Close();
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** ppBuffer,
                                             void** ppPrivate)
{
    return Frame("Could not revoke buffer.", [&] {
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        // The buffer lookup is an argument, so it finishes before RevokeBuffer starts, and it runs
        // under the stream's mutex. The two output pointers are handed on as they came, null
        // included.
        stream->RevokeBuffer(Lookup<Buffer>(hBuffer), ppBuffer, ppPrivate);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer)
{
    return Frame("Could not queue buffer.", [&] {
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        // The handle is resolved with the mutex already held, so a revoke of the same buffer
        // through this stream comes wholly before or wholly after the lookup and the queueing.
        stream->QueueBuffer(Lookup<Buffer>(hBuffer));
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                                              INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    return Frame("Could not get buffer info.", [&] {
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        // The buffer is looked up once and kept in a local, so both forms of the query below ask
        // the same object and it stays alive until they are done.
        const boost::shared_ptr<Buffer> buffer = Lookup<Buffer>(hBuffer);
        CopyInfo([&](INFO_DATATYPE* type) { return stream->GetBufferInfo(buffer, iInfoCmd, type); },
                 [&] { return stream->GetBufferInfo(buffer, iInfoCmd); }, "Could not get port info.", piType,
                 pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

// The chunk array and its count are not checked at this level; both reach the stream as the caller
// gave them. There is no type argument either, so neither CheckType nor CopyInfo takes part.
GC_ERROR BasicTransportLayer::DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                   SINGLE_CHUNK_DATA* pChunkInfo, size_t* piNumChunks)
{
    return Frame("Could not get buffer chunk data.", [&] {
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        const boost::shared_ptr<Buffer> buffer = Lookup<Buffer>(hBuffer);
        Guard guard(stream->GetMutex());
        stream->GetBufferChunkData(buffer, pChunkInfo, piNumChunks);
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice)
{
    return Frame("Could not get parent device.", [&] {
        Required(phDevice, "No device handle passed.");
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        // The pointer is declared outside the inner block so that it outlives the guard. Its
        // reference keeps the device alive once the stream's mutex is free.
        boost::shared_ptr<Device> parent;
        {
            Guard guard(stream->GetMutex());
            parent = stream->GetParentDev();
        }
        // DevClose takes the device's mutex before the stream's; so the
        // stream's is released before the device's handle is read.
        WriteHandle(phDevice, parent, "Invalid device returned.");
        return GC_ERR_SUCCESS;
    });
}

// The count is assigned only after GetNumBufferParts has returned. If a lookup or the query
// throws, the caller's variable keeps its old value.
GC_ERROR BasicTransportLayer::DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts)
{
    return Frame("Could not get number of buffer parts.", [&] {
        Required(piNumParts, "No number of buffer parts passed.");
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        *piNumParts = stream->GetNumBufferParts(Lookup<Buffer>(hBuffer));
        return GC_ERR_SUCCESS;
    });
}

GC_ERROR BasicTransportLayer::DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                                                  BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                  void* pBuffer, size_t* piSize)
{
    return Frame("Could not get buffer part info.", [&] {
        CheckType(piType);
        Required(piSize, "No size passed.");
        const boost::shared_ptr<DataStream> stream = Lookup<DataStream>(hDataStream);
        Guard guard(stream->GetMutex());
        const boost::shared_ptr<Buffer> buffer = Lookup<Buffer>(hBuffer);
        // The part index is captured along with the buffer, so both forms of the query refer to
        // the same part. It is not compared with the number of parts here.
        CopyInfo([&](INFO_DATATYPE* type) { return stream->GetBufferPartInfo(buffer, iPartIndex, iInfoCmd, type); },
                 [&] { return stream->GetBufferPartInfo(buffer, iPartIndex, iInfoCmd); }, "Could not get port info.",
                 piType, pBuffer, piSize);
        return GC_ERR_SUCCESS;
    });
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
