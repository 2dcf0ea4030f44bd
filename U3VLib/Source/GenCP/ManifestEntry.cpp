/*
 * Converts the raw bytes of a manifest entry first to host byte order and then to versions, file
 * type, address, size and digest. PrepareManifestEntry rewrites the fields in place and
 * DecodeManifestEntry reads them without swapping, so preparation must come first and happen once:
 * a second pass with `swap` set would reverse the fields again.
 */
#include "GenCP/ManifestEntry.h"

#include "GenCP/FieldAccess.h"
#include "KPX/TransportLayer/Base/Exception.h"

#include <algorithm>

namespace KPX {
namespace TransportLayer {
namespace Base {
namespace GenCP {

namespace {

constexpr size_t kVersionOffset = 0; // u16 subminor, u8 minor, u8 major
constexpr size_t kTypeOffset = 4;    // file type bits 10-15, schema minor 16-23, major 24-31
constexpr size_t kAddressOffset = 8;
constexpr size_t kSizeOffset = 16;
constexpr size_t kSha1Offset = 24;
constexpr size_t kSha1Size = 20;

uint32_t FileTypeOf(uint32_t typeField)
{
    return (typeField >> 10) & 0x3F;
}

} // namespace

void PrepareManifestEntry(ManifestEntryBytes& entry, bool swap)
{
    if (swap) {
        // Loading with a swap and storing without one leaves the field in host order. The digest
        // is a plain byte sequence and is left alone.
        StoreField<uint32_t>(&entry[kVersionOffset], LoadField<uint32_t>(&entry[kVersionOffset], true),
                             false);
        StoreField<uint32_t>(&entry[kTypeOffset], LoadField<uint32_t>(&entry[kTypeOffset], true), false);
        StoreField<uint64_t>(&entry[kAddressOffset], LoadField<uint64_t>(&entry[kAddressOffset], true),
                             false);
        StoreField<uint64_t>(&entry[kSizeOffset], LoadField<uint64_t>(&entry[kSizeOffset], true), false);
    }
    // The check must follow the swap, since the type sits in bits 10-15 of the host-order value:
    // 0x01000400 >> 10, masked with 0x3F, gives 1.
    if (FileTypeOf(LoadField<uint32_t>(&entry[kTypeOffset], false)) > 1) {
        throw KPX::TransportLayer::Base::Exception("Invalid file type detected.", GC_ERR_ERROR);
    }
}

void DecodeManifestEntry(const ManifestEntryBytes& entry, KPX::Tools::Version& fileVersion,
                         KPX::Tools::Version& schemaVersion, int& fileType, uint64_t& address, uint64_t& size,
                         std::vector<uint8_t>& sha1)
{
    const uint32_t version = LoadField<uint32_t>(&entry[kVersionOffset], false);
    const uint32_t type = LoadField<uint32_t>(&entry[kTypeOffset], false);
    // For example, 0x01020003 becomes 1.2.3.
    fileVersion = KPX::Tools::Version(version >> 24, (version >> 16) & 0xFF, version & 0xFFFF);
    schemaVersion = KPX::Tools::Version(type >> 24, (type >> 16) & 0xFF);
    fileType = static_cast<int>(FileTypeOf(type));
    address = LoadField<uint64_t>(&entry[kAddressOffset], false);
    size = LoadField<uint64_t>(&entry[kSizeOffset], false);
    const auto digest = entry.begin() + kSha1Offset;
    if (std::all_of(digest, digest + kSha1Size, [](uint8_t b) { return b == 0; })) {
        sha1.clear();
    } else {
        sha1.assign(digest, digest + kSha1Size);
    }
}

} // namespace GenCP
} // namespace Base
} // namespace TransportLayer
} // namespace KPX
