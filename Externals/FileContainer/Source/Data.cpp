/*
 * Keeps one live block per distinct content. New hashes the bytes and hands them to Register,
 * which under the registry's mutex returns the live block of that digest or makes and enters a new
 * one. The registry refers to blocks weakly while each registered block holds the registry
 * strongly, so the destructor can still take out its entry. Content is fixed once a block is
 * registered, which is why the getters take no lock.
 */
#include "KPX/FileContainer/Data.h"

#include "Digest.h"

#include "KPX/System/Exception.h"
#include "KPX/System/MutexGuard.h"

#include <cstring>
#include <limits>
#include <new>

namespace KPX {
namespace FileContainer {

using KPX::System::Exception;

boost::shared_ptr<Data::StaticData> Data::_GetStaticData()
{
    static KPX::System::StaticData::DataContainerTemplate<StaticData>* pointer = nullptr;
    return KPX::System::StaticData::GetData(pointer);
}

Data::Data(const std::vector<unsigned char>& hash)
    : m_size(0)
    , m_hash(hash)
{
    if (hash.empty())
        throw Exception("Invalid hash passed.");
}

Data::Data(const std::vector<unsigned char>& hash, const void* bytes, std::uint64_t size)
    : m_size(0)
    , m_hash(hash)
{
    if (hash.empty())
        throw Exception("Invalid hash passed.");
    if (bytes == nullptr)
        throw Exception("Invalid data passed.");
    if (size == 0)
        throw Exception("Invalid size passed.");
    if (size > std::numeric_limits<std::size_t>::max())
        throw Exception("Could not allocate data array.");
    // The nothrow form returns null on failure, so running out of memory here becomes a KPX
    // exception.
    m_bytes.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
    if (!m_bytes)
        throw Exception("Could not allocate data array.");
    std::memcpy(m_bytes.get(), bytes, static_cast<std::size_t>(size));
    m_size = size;
}

Data::~Data()
{
    // A block can die unregistered when the shared pointer's own allocation fails in Register. The
    // mutex is held at that moment, so it must not be taken here.
    if (!m_registry)
        return;
    // Members are destroyed after this body, so the guard unlocks before the last reference to the
    // registry can go.
    KPX::System::MutexGuard guard(&m_registry->mutex);
    const auto entry = m_registry->blocks.find(m_hash);
    // Another thread may have registered the same bytes anew since the last holder let go.
    if (entry != m_registry->blocks.end() && entry->second.expired())
        m_registry->blocks.erase(entry);
}

boost::shared_ptr<Data> Data::Register(const std::vector<unsigned char>& hash, const void* bytes, std::uint64_t size)
{
    const boost::shared_ptr<StaticData> registry = _GetStaticData();
    // One lock spans lookup and insertion; otherwise two threads with the same bytes could each
    // make a block.
    KPX::System::MutexGuard guard(&registry->mutex);
    // A digest not seen before gets an empty weak pointer here. Its lock() gives null just as for
    // a dead block, so both cases go on to make a new one.
    boost::weak_ptr<Data>& entry = registry->blocks[hash];
    boost::shared_ptr<Data> block = entry.lock();
    if (block)
        return block;
    block.reset(size == 0 ? new Data(hash) : new Data(hash, bytes, size));
    // Without this the destructor would return early and leave the entry behind.
    block->m_registry = registry;
    entry = block;
    return block;
}

boost::shared_ptr<Data> Data::New()
{
    return Register(Sha256(nullptr, 0), nullptr, 0);
}

boost::shared_ptr<Data> Data::New(const void* bytes, std::uint64_t size)
{
    if (bytes == nullptr)
        throw Exception("No data passed.");
    if (size == 0)
        throw Exception("Invalid size passed.");
    // Where size_t has 32 bits, the cast below would turn 4294967297 into 1 and hash a single
    // byte.
    if (size > std::numeric_limits<std::size_t>::max())
        throw Exception("Invalid size passed.");
    // The digest is computed before the registry's lock is taken.
    return Register(Sha256(bytes, static_cast<std::size_t>(size)), bytes, size);
}

boost::shared_ptr<Data> Data::New(const boost::shared_array<unsigned char>& bytes, std::uint64_t size)
{
    if (!bytes)
        throw Exception("No data passed.");
    return New(bytes.get(), size);
}

boost::shared_ptr<Data> Data::Get(const std::vector<unsigned char>& hash)
{
    const boost::shared_ptr<StaticData> registry = _GetStaticData();
    KPX::System::MutexGuard guard(&registry->mutex);
    const auto entry = registry->blocks.find(hash);
    if (entry == registry->blocks.end())
        return boost::shared_ptr<Data>();
    // Empty also for a block whose last holder has let go but whose destructor has not yet removed
    // the entry.
    return entry->second.lock();
}

const unsigned char* Data::GetData() const
{
    return m_bytes.get();
}

std::uint64_t Data::GetSize() const
{
    return m_size;
}

std::vector<unsigned char> Data::GetHash() const
{
    return m_hash;
}

} // namespace FileContainer
} // namespace KPX
