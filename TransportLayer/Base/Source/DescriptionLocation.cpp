/*
 * Builds the text that says where a description lies, and computes SHA-1 digests.
 * LocalDescriptionURL relies on FileNameToURI for the path and appends the address range and
 * schema version. SHA1Digest stands apart from both, and no state is shared.
 */
#include "KPX/TransportLayer/Base/DescriptionLocation.h"

#include "KPX/TransportLayer/Base/Exception.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/format.hpp>
#include <boost/uuid/detail/sha1.hpp>

#include <uriparser/Uri.h>

#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {

std::string FileNameToURI(const std::string& fileName, const std::string& scheme)
{
    // Every byte may grow to "%XX", and an absolute name gains "file://".
    std::vector<char> uri(3 * fileName.size() + 8, '\0');
    if (uriUnixFilenameToUriStringA(fileName.c_str(), uri.data()) != URI_SUCCESS)
        throw Exception("Could not convert file name to URI.", GC_ERR_ERROR);
    std::string text(uri.data());
    if (!scheme.empty()) {
        if (boost::algorithm::to_upper_copy(text.substr(0, 5)) == "FILE:")
            text.erase(0, 5);
        text = scheme + ":" + text;
    }
    return text;
}

std::string LocalDescriptionURL(const std::string& fileName, const AddressRange& range,
                                const ::KPX::Tools::Version& schemaVersion)
{
    // Address and size are written in upper-case hexadecimal without "0x": 4096 and 672 give
    // ";1000;2A0".
    return (boost::format("%1%;%2$X;%3$X?SchemaVersion=%4%") % FileNameToURI(fileName, "local") % range.GetAddress() %
            range.GetSize() % schemaVersion.ToString('.', 0))
        .str();
}

std::vector<unsigned char> SHA1Digest(const void* data, std::size_t size)
{
    boost::uuids::detail::sha1 sha;
    sha.process_bytes(data, size);
    boost::uuids::detail::sha1::digest_type words;
    sha.get_digest(words);
    std::vector<unsigned char> digest;
    digest.reserve(20);
    for (unsigned int word : words) {
        // Shifting takes the highest byte first whatever the machine's byte order: 0x01020304
        // gives 01 02 03 04. Five words make the 20 bytes reserved.
        for (int shift = 24; shift >= 0; shift -= 8)
            digest.push_back(static_cast<unsigned char>((word >> shift) & 0xFF));
    }
    return digest;
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
