// The GenTL DataStream module.
#pragma once

#include "KPX/TransportLayer/Base/Module.h"
#include "KPX/TransportLayer/Base/Port.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

class Buffer;
class Device;

class DataStream : public virtual Module, public virtual Port
{
public:
    virtual void Close() = 0;
    virtual boost::shared_ptr<Buffer> AnnounceBuffer(void* memory, std::size_t size, void* userPointer) = 0;
    virtual boost::shared_ptr<Buffer> AllocAndAnnounceBuffer(std::size_t size, void* userPointer) = 0;
    virtual boost::shared_ptr<Buffer> GetBufferID(std::uint32_t index) = 0;
    virtual void QueueBuffer(const boost::shared_ptr<Buffer>& buffer) = 0;
    // Either out-pointer may be null.
    virtual void RevokeBuffer(const boost::shared_ptr<Buffer>& buffer, void** memory, void** userPointer) = 0;
    virtual void StartAcquisition(ACQ_START_FLAGS flags, std::uint64_t count) = 0;
    virtual void StopAcquisition(ACQ_STOP_FLAGS flags) = 0;
    virtual void FlushQueue(ACQ_QUEUE_TYPE operation) = 0;
    virtual boost::shared_ptr<const Info> GetInfo(STREAM_INFO_CMD command) = 0;
    // "Could not get data stream info." (-1001) for a null answer.
    virtual std::size_t GetInfo(STREAM_INFO_CMD command, INFO_DATATYPE* type);
    virtual boost::shared_ptr<const Info> GetBufferInfo(const boost::shared_ptr<Buffer>& buffer,
                                                        BUFFER_INFO_CMD command) = 0;
    // "Could not get data stream buffer info." (-1001) for a null answer.
    virtual std::size_t GetBufferInfo(const boost::shared_ptr<Buffer>& buffer, BUFFER_INFO_CMD command,
                                      INFO_DATATYPE* type);
    // *count carries the capacity of chunks in and the number of chunks out.
    virtual void GetBufferChunkData(const boost::shared_ptr<Buffer>& buffer, SINGLE_CHUNK_DATA* chunks,
                                    std::size_t* count) = 0;
    // Multi-part buffers are not supported: the three below answer
    // GC_ERR_NOT_IMPLEMENTED (-1003).
    virtual std::uint32_t GetNumBufferParts(const boost::shared_ptr<Buffer>& buffer);
    virtual boost::shared_ptr<const Info> GetBufferPartInfo(const boost::shared_ptr<Buffer>& buffer,
                                                            std::uint32_t partIndex, BUFFER_PART_INFO_CMD command);
    virtual std::size_t GetBufferPartInfo(const boost::shared_ptr<Buffer>& buffer, std::uint32_t partIndex,
                                          BUFFER_PART_INFO_CMD command, INFO_DATATYPE* type);
    virtual boost::shared_ptr<Device> GetParentDev() = 0;

    // 5, "TLDataStream", 5, "StreamPort".
    std::uint8_t GetHandleType() const override;
    std::int32_t GetModuleType() const override;
    std::string GetModuleName() const override;
    std::string GetPortName() const override;
};

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
