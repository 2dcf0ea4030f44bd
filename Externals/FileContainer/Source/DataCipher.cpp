// The cipher transforms of Data: the 16-byte vector leads the cipher text.
#include "KPX/FileContainer/Data.h"

#include "AesCfb.h"

#include "KPX/System/Exception.h"

#include <limits>
#include <new>

namespace KPX {
namespace FileContainer {

using KPX::System::Exception;

namespace {

// The bytes are uninitialised; callers must fill them before reading. The size is checked before
// the cast, which could otherwise shorten it and give too small a buffer.
boost::shared_array<unsigned char> AllocateBuffer(std::uint64_t size)
{
    if (size > std::numeric_limits<std::size_t>::max())
        throw Exception("Could not allocate buffer.");
    boost::shared_array<unsigned char> buffer(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
    if (!buffer)
        throw Exception("Could not allocate buffer.");
    return buffer;
}

boost::shared_ptr<Data> Checked(const boost::shared_ptr<Data>& block)
{
    if (!block)
        throw Exception("Could not allocate data.");
    return block;
}

// Encrypts the plain bytes under a fresh vector: vector followed by cipher text.
boost::shared_ptr<Data> EncryptNew(const std::vector<unsigned char>& key, const unsigned char* plain,
                                   std::uint64_t size)
{
    // 100 plain bytes give a 116-byte buffer: the vector in bytes 0 to 15, the cipher text in 16
    // to 115.
    const boost::shared_array<unsigned char> buffer = AllocateBuffer(size + kAesCfbVectorSize);
    // Must come before the encryption, which reads the vector from this buffer. Because the vector
    // is fresh, encrypting the same bytes twice gives different results, and so normally separate
    // blocks with different digests.
    FillRandom(buffer.get(), kAesCfbVectorSize);
    AesCfbEncrypt(key, buffer.get(), plain, buffer.get() + kAesCfbVectorSize, static_cast<std::size_t>(size));
    return Checked(Data::New(buffer, size + kAesCfbVectorSize));
}

// The plain text after the stored vector, size - 16 bytes; one spare byte
// keeps the allocation valid for a block of exactly the vector.
boost::shared_array<unsigned char> DecryptStored(const std::vector<unsigned char>& key, const unsigned char* stored,
                                                 std::uint64_t size)
{
    // Keeps the unsigned subtraction below from wrapping: 10 - 16 would become a huge size.
    if (size < kAesCfbVectorSize)
        throw Exception("Insufficient data found.");
    const std::uint64_t plainSize = size - kAesCfbVectorSize;
    const boost::shared_array<unsigned char> plain = AllocateBuffer(plainSize + 1);
    AesCfbDecrypt(key, stored, stored + kAesCfbVectorSize, plain.get(), static_cast<std::size_t>(plainSize));
    return plain;
}

} // namespace

boost::shared_ptr<Data> Data::GetEncrypted(const std::vector<unsigned char>& key) const
{
    if (key.empty())
        throw Exception("Invalid key passed.");
    // The empty block stays empty and gets no vector. GetDecrypted mirrors this, so an empty block
    // survives the round trip instead of failing as too short.
    if (m_size == 0)
        return Checked(New());
    return EncryptNew(key, m_bytes.get(), m_size);
}

boost::shared_ptr<Data> Data::GetDecrypted(const std::vector<unsigned char>& key) const
{
    if (key.empty())
        throw Exception("Invalid key passed.");
    if (m_size == 0)
        return Checked(New());
    // The array is one byte longer than the plain text, so the size is worked out from the stored
    // size: 116 - 16 = 100.
    return Checked(New(DecryptStored(key, m_bytes.get(), m_size), m_size - kAesCfbVectorSize));
}

boost::shared_ptr<Data> Data::GetReencrypted(const std::vector<unsigned char>& currentKey,
                                             const std::vector<unsigned char>& newKey) const
{
    if (currentKey.empty())
        throw Exception("Invalid current key passed.");
    if (newKey.empty())
        throw Exception("Invalid new key passed.");
    if (m_size == 0)
        return Checked(New());
    // The temporary array lives until the end of this full expression, so the raw pointer stays
    // valid throughout EncryptNew. The plain text stays in that buffer and never becomes a
    // registered block. A 116-byte block is opened to 100 bytes and sealed to 116 again.
    return EncryptNew(newKey, DecryptStored(currentKey, m_bytes.get(), m_size).get(), m_size - kAesCfbVectorSize);
}

} // namespace FileContainer
} // namespace KPX
