// Immutable byte blocks, one per distinct content in the process.
#pragma once

#include "KPX/System/Object.h"
// For its initializer: the static data service then exists before this unit's statics.
#include "KPX/System/StaticData.h"
#include "KPX/System/Mutex.h"

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <cstdint>
#include <map>
#include <vector>

namespace KPX {
namespace FileContainer {

// A block never changes after it is made and may be shared between threads
// without locks. Blocks are made only by the New factories and the Get...
// transforms, which all return the registered block for their bytes: while
// any holder keeps a block, New of the same bytes returns that very object.
// Failures throw KPX::System::Exception; Crypto++ and allocation exceptions
// pass through.
class Data : public virtual KPX::System::Object
{
public:
    // The process-wide registry: digest to the live block, weak references
    // only. A block removes its own entry when it dies, unless the digest has
    // been registered again meanwhile.
    class StaticData
    {
    public:
        // protects: blocks.
        KPX::System::Mutex mutex;
        std::map<std::vector<unsigned char>, boost::weak_ptr<Data>> blocks;
    };
    static boost::shared_ptr<StaticData> _GetStaticData();

    // The empty block: no bytes, size 0, the digest of the empty message.
    static boost::shared_ptr<Data> New();
    // "No data passed." for null bytes, "Invalid size passed." for size 0.
    static boost::shared_ptr<Data> New(const void* bytes, std::uint64_t size);
    // The bytes are copied, the array is not adopted.
    static boost::shared_ptr<Data> New(const boost::shared_array<unsigned char>& bytes, std::uint64_t size);
    // The live block with this digest, or an empty pointer.
    static boost::shared_ptr<Data> Get(const std::vector<unsigned char>& hash);

    ~Data() override;
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    // Null for the empty block; valid while the block lives.
    const unsigned char* GetData() const;
    std::uint64_t GetSize() const;
    // SHA-256 of the bytes, 32 bytes.
    std::vector<unsigned char> GetHash() const;

    // AES-CFB with full-block feedback (key of 16, 24 or 32 bytes) under a
    // fresh random 16-byte vector stored in front of the cipher text.
    boost::shared_ptr<Data> GetEncrypted(const std::vector<unsigned char>& key) const;
    // The inverse of GetEncrypted; a wrong key gives wrong bytes, not an error.
    boost::shared_ptr<Data> GetDecrypted(const std::vector<unsigned char>& key) const;
    // Decrypts with the current key and encrypts under a new vector; same size.
    boost::shared_ptr<Data> GetReencrypted(const std::vector<unsigned char>& currentKey,
                                           const std::vector<unsigned char>& newKey) const;
    // As much as one entry of a file package may hold: no firmware file is larger.
    static constexpr std::uint64_t kMaxDecompressedSize = std::uint64_t(512) << 20;
    // A zlib stream (RFC 1950) at level 9, and its inverse, which stops with
    // "Decompressed data is too large." before its output passes the maximum.
    boost::shared_ptr<Data> GetCompressed() const;
    boost::shared_ptr<Data> GetDecompressed(std::uint64_t maximumSize = kMaxDecompressedSize) const;

private:
    // "Invalid hash passed." for an empty digest.
    explicit Data(const std::vector<unsigned char>& hash);
    // Copies the bytes; "Invalid data passed.", "Invalid size passed.",
    // "Could not allocate data array.".
    Data(const std::vector<unsigned char>& hash, const void* bytes, std::uint64_t size);

    // The registered block for these bytes under their digest (null bytes and
    // size 0: the empty block).
    static boost::shared_ptr<Data> Register(const std::vector<unsigned char>& hash, const void* bytes,
                                            std::uint64_t size);

    boost::shared_array<unsigned char> m_bytes;
    std::uint64_t m_size;
    std::vector<unsigned char> m_hash;
    // Keeps the registry alive for the destructor, also past the end of the
    // process's other static data. Null until registered.
    boost::shared_ptr<StaticData> m_registry;
};

} // namespace FileContainer
} // namespace KPX
