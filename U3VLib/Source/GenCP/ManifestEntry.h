// One 64-byte entry of a GenCP manifest table: file version, file type and
// schema version, address and size of the file in device memory, and an
// optional SHA-1 digest. Pure functions over the entry's bytes.
#ifndef KPX_TRANSPORTLAYER_BASE_GENCP_MANIFESTENTRY_H
#define KPX_TRANSPORTLAYER_BASE_GENCP_MANIFESTENTRY_H

#include "KPX/Tools/Version.h"

#include <array>
#include <cstdint>
#include <vector>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

using ManifestEntryBytes = std::array<uint8_t, 64>;

// Brings an entry as read from the device into host byte order (`swap`
// reverses its version, type, address and size fields) and checks its file
// type: a type above 1 throws KPX::TransportLayer::Base::Exception "Invalid
// file type detected." (GC_ERR_ERROR).
void PrepareManifestEntry(ManifestEntryBytes& entry, bool swap);

// Decodes a prepared entry. fileVersion gets major, minor and subminor,
// schemaVersion major and minor; fileType is 0 for an XML file and 1 for a
// ZIP archive; sha1 holds the 20-byte digest, or nothing when the entry's
// digest is all zero.
void DecodeManifestEntry(const ManifestEntryBytes& entry, KPX::Tools::Version& fileVersion,
                         KPX::Tools::Version& schemaVersion, int& fileType, uint64_t& address, uint64_t& size,
                         std::vector<uint8_t>& sha1);

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX

#endif
