/*
 * Supplies the defaults of a data stream module: its identity, the size forms of its information
 * queries, and refusals for multi-part buffers. A size form fetches the complete answer and
 * measures it, so it costs as much as the query itself.
 */
#include "KPX/TransportLayer/Base/DataStream.h"

#include "AnswerSize.h"

namespace KPX {
namespace TransportLayer {
namespace Base {

std::size_t DataStream::GetInfo(STREAM_INFO_CMD command, INFO_DATATYPE* type)
{
    return AnswerSize(GetInfo(command), type, "Could not get data stream info.");
}

std::size_t DataStream::GetBufferInfo(const boost::shared_ptr<Buffer>& buffer, BUFFER_INFO_CMD command,
                                      INFO_DATATYPE* type)
{
    // A null answer becomes GC_ERR_ERROR with this text, while exceptions from the value form pass
    // through unchanged.
    return AnswerSize(GetBufferInfo(buffer, command), type, "Could not get data stream buffer info.");
}

std::uint32_t DataStream::GetNumBufferParts(const boost::shared_ptr<Buffer>&)
{
    // Streams without multi-part support report not implemented, not a count of zero.
    throw Exception("Could not get number of buffer parts.", GC_ERR_NOT_IMPLEMENTED);
}

boost::shared_ptr<const Info> DataStream::GetBufferPartInfo(const boost::shared_ptr<Buffer>&, std::uint32_t,
                                                            BUFFER_PART_INFO_CMD)
{
    throw Exception("Could not get buffer part info.", GC_ERR_NOT_IMPLEMENTED);
}

std::size_t DataStream::GetBufferPartInfo(const boost::shared_ptr<Buffer>&, std::uint32_t, BUFFER_PART_INFO_CMD,
                                          INFO_DATATYPE*)
{
    // Throws by itself without asking the value form, so support for parts has to be supplied for
    // both forms.
    throw Exception("Could not get buffer part info size.", GC_ERR_NOT_IMPLEMENTED);
}

std::uint8_t DataStream::GetHandleType() const { return 5; }
std::int32_t DataStream::GetModuleType() const { return 5; }
std::string DataStream::GetModuleName() const { return "TLDataStream"; }
std::string DataStream::GetPortName() const { return "StreamPort"; }

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
