// The zlib transforms of Data.
#include "KPX/FileContainer/Data.h"

#include "KPX/System/Exception.h"

#include <boost/format.hpp>
#include <zlib.h>

#include <algorithm>
#include <limits>

namespace KPX {
namespace FileContainer {

using KPX::System::Exception;

namespace {

// Output grows in fixed steps; std::vector keeps the copying amortised.
constexpr std::size_t kGrowthStep = 16384;

// The format's %1% is replaced by zlib's result code.
Exception Failure(const char* format, int result)
{
    return Exception((boost::format(format) % result).str());
}

// Data::New refuses size 0, so empty output maps to the empty block. The vector may be longer than
// size; only the first size bytes are taken.
boost::shared_ptr<Data> FromOutput(const std::vector<unsigned char>& output, std::size_t size)
{
    const boost::shared_ptr<Data> block = size == 0 ? Data::New() : Data::New(output.data(), size);
    if (!block)
        throw Exception("Could not allocate data.");
    return block;
}

// zlib counts input in 32 bits.
void CheckInputSize(std::uint64_t size, const char* format)
{
    // The callers cast the size to uInt for avail_in, where 4294967296 would become 0.
    if (size > std::numeric_limits<uInt>::max())
        throw Failure(format, Z_BUF_ERROR);
}

// A zlib stream released on every path.
class ZlibStream
{
public:
    enum Direction { Deflating, Inflating };
    // Zeroing the stream selects zlib's default allocators and gives inflateInit the null input it
    // may look at. If this throws, the destructor does not run.
    explicit ZlibStream(Direction direction)
        : m_stream()
        , m_direction(direction)
    {
        // Window bits of 15, positive, ask for the zlib header and checksum that inflateInit
        // expects.
        const int result = direction == Deflating ? deflateInit2(&m_stream, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY)
                                                  : inflateInit(&m_stream);
        if (result != Z_OK)
            throw Failure(direction == Deflating ? "Could not initialize deflate (Result: %1%)."
                                                 : "Could not initialize inflate (Result: %1%).",
                          result);
    }
    ~ZlibStream() { m_direction == Deflating ? deflateEnd(&m_stream) : inflateEnd(&m_stream); }
    // A copy would release the same zlib state twice.
    ZlibStream(const ZlibStream&) = delete;
    ZlibStream& operator=(const ZlibStream&) = delete;
    z_stream* operator->() { return &m_stream; }
    z_stream* get() { return &m_stream; }

private:
    z_stream m_stream;
    const Direction m_direction;
};

} // namespace

boost::shared_ptr<Data> Data::GetCompressed() const
{
    // Bypasses zlib, which would write a header and checksum even for no input.
    if (m_size == 0)
        return FromOutput({}, 0);
    CheckInputSize(m_size, "Could not deflate data (Result: %1%).");
    ZlibStream stream(ZlibStream::Deflating);
    // zlib takes a non-const pointer but does not write to its input.
    stream->next_in = const_cast<Bytef*>(m_bytes.get());
    stream->avail_in = static_cast<uInt>(m_size);
    std::vector<unsigned char> output;
    for (;;) {
        const std::size_t used = output.size();
        output.resize(used + kGrowthStep);
        // Set anew each turn because resize may move the buffer. With Z_FINISH, Z_OK means the
        // last step was filled completely, so the old size is also the count of bytes written.
        stream->next_out = output.data() + used;
        stream->avail_out = static_cast<uInt>(kGrowthStep);
        const int result = deflate(stream.get(), Z_FINISH);
        if (result == Z_STREAM_END)
            break;
        if (result != Z_OK)
            throw Failure("Could not deflate data (Result: %1%).", result);
    }
    // The buffer is a multiple of the step: 40000 bytes of output leave it at 49152, so zlib's own
    // count gives the size.
    return FromOutput(output, static_cast<std::size_t>(stream->total_out));
}

boost::shared_ptr<Data> Data::GetDecompressed(std::uint64_t maximumSize) const
{
    if (m_size == 0)
        return FromOutput({}, 0);
    CheckInputSize(m_size, "Could not inflate data (Result: %1%).");
    ZlibStream stream(ZlibStream::Inflating);
    stream->next_in = const_cast<Bytef*>(m_bytes.get());
    stream->avail_in = static_cast<uInt>(m_size);
    std::vector<unsigned char> output;
    std::size_t produced = 0;
    // Staying one step below the largest size_t keeps limit + 1 and the growth below from
    // wrapping.
    const std::size_t limit = static_cast<std::size_t>(
        std::min<std::uint64_t>(maximumSize, std::numeric_limits<std::size_t>::max() - kGrowthStep));
    for (;;) {
        // One byte of room past the maximum tells a stream that is too long.
        if (produced == output.size()) {
            if (produced > limit)
                throw Exception("Decompressed data is too large.");
            // With a maximum of 20000 the buffer grows to 16384, then to 20001. A stream of
            // exactly 20000 bytes ends with one byte spare; a longer one fills it and is refused.
            output.resize(std::min(output.size() + kGrowthStep, limit + 1));
        }
        stream->next_out = output.data() + produced;
        stream->avail_out = static_cast<uInt>(output.size() - produced);
        const int result = inflate(stream.get(), Z_NO_FLUSH);
        // Counts the bytes written so far. If room is left after Z_OK, the next turn continues in
        // the same buffer without growing it.
        produced = output.size() - stream->avail_out;
        if (produced > limit)
            throw Exception("Decompressed data is too large.");
        if (result == Z_STREAM_END)
            break;
        // Z_BUF_ERROR too: input ended before the stream did.
        if (result != Z_OK)
            throw Failure("Could not inflate data (Result: %1%).", result);
    }
    return FromOutput(output, produced);
}

} // namespace FileContainer
} // namespace KPX
