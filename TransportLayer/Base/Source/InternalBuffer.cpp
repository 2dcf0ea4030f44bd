/*
 * Represents one buffer of a queue: its memory, its pool state and the answers attached during
 * acquisition. The memory is either the caller's or a block kept alive through m_holder. A buffer
 * starts as delivered, takes new answers through SetInfos while acquiring, and can be reset or
 * revoked when it is back in the delivered state. A null m_base marks it as gone, after which the
 * getters and state changes throw an invalid handle error. The code takes no lock of its own, so
 * callers must serialise access.
 */
#include "KPX/TransportLayer/Base/InternalBuffer.h"

#include "CallerMemory.h"

#include "KPX/TransportLayer/Base/BufferInfo.h"
#include "KPX/TransportLayer/Base/FixedInfos.h"
#include "KPX/TransportLayer/Base/StringInfo.h"

#include <cstring>
#include <limits>

namespace KPX {
namespace TransportLayer {
namespace Base {

typedef BasicBufferQueue::InternalBuffer InternalBuffer;

namespace {

typedef boost::shared_ptr<const Info> Answer;

// A range of size bytes from base must not run past the end of the address space.
void CheckRange(const void* base, std::size_t size)
{
    if (base == nullptr)
        throw Exception("No data passed.", GC_ERR_INVALID_PARAMETER);
    // For example, 32 bytes starting 16 bytes below the top of the address space would wrap round
    // to low addresses.
    if (size == 0 || !gentl::FitsAddressSpace(base, size, 1))
        throw Exception("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
}

} // namespace

// The owner is kept as a plain pointer and is compared in IsOwnedBy without being dereferenced, so
// a buffer does not keep its queue alive.
void InternalBuffer::Init(const BasicBufferQueue* owner)
{
    if (owner == nullptr)
        throw Exception("No owner passed.", GC_ERR_INVALID_PARAMETER);
}

// Wraps memory that the caller owns. m_holder stays empty, which is how Revoke later knows that
// the base address has to be handed back.
InternalBuffer::InternalBuffer(const BasicBufferQueue* owner, const std::string& tlType,
                               const InfoIds& supportedInfos, void* base, std::size_t size, void* userPointer)
    : m_owner(owner), m_tlType(tlType), m_supportedInfos(supportedInfos), m_state(kDelivered), m_base(nullptr),
      m_size(0), m_userPointer(userPointer), m_newData(false), m_incomplete(true), m_imagePresent(false),
      m_infos(new InfoMap())
{
    Init(owner);
    CheckRange(base, size);
    m_base = base;
    m_size = size;
}

InternalBuffer::InternalBuffer(const BasicBufferQueue* owner, const std::string& tlType,
                               const InfoIds& supportedInfos,
                               const boost::shared_ptr<KPX::System::Allocator>& allocator, std::size_t size,
                               void* userPointer)
    : m_owner(owner), m_tlType(tlType), m_supportedInfos(supportedInfos), m_state(kDelivered), m_base(nullptr),
      m_size(0), m_userPointer(userPointer), m_newData(false), m_incomplete(true), m_imagePresent(false),
      m_infos(new InfoMap())
{
    Init(owner);
    if (size == 0)
        throw Exception("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    if (!allocator)
        throw Exception("No allocator passed.", GC_ERR_INVALID_PARAMETER);
    // The block stays in a local until it has passed both checks; a throw before then releases it.
    const boost::shared_ptr<KPX::System::Buffer> block = allocator->Allocate(size);
    if (!block)
        throw Exception("Could not allocate buffer.", GC_ERR_ERROR);
    if (block->GetData() == nullptr)
        throw Exception("Could not get allocated buffer data.", GC_ERR_ERROR);
    m_holder = block;
    m_base = block->GetData();
    // This is the size that was asked for, even if the allocator returned a larger block.
    m_size = size;
}

InternalBuffer::InternalBuffer(const BasicBufferQueue* owner, const std::string& tlType,
                               const InfoIds& supportedInfos, const boost::shared_ptr<KPX::System::Buffer>& block,
                               void* userPointer)
    : m_owner(owner), m_tlType(tlType), m_supportedInfos(supportedInfos), m_state(kDelivered), m_base(nullptr),
      m_size(0), m_userPointer(userPointer), m_newData(false), m_incomplete(true), m_imagePresent(false),
      m_infos(new InfoMap())
{
    Init(owner);
    if (!block)
        throw Exception("No data passed.", GC_ERR_INVALID_PARAMETER);
    // The block's size may be wider than size_t. On a 32-bit platform 0x100000010 would be cut to
    // 0x10 by the casts below, so it is refused first.
    if (block->GetSize() > std::numeric_limits<std::size_t>::max())
        throw Exception("Invalid size passed.", GC_ERR_INVALID_PARAMETER);
    CheckRange(block->GetData(), static_cast<std::size_t>(block->GetSize()));
    m_holder = block;
    m_base = block->GetData();
    m_size = static_cast<std::size_t>(block->GetSize());
}

bool InternalBuffer::IsAvailable() const
{
    return m_base != nullptr;
}

// m_base doubles as the sign of life, so this test must come before any other member is used.
void InternalBuffer::RefuseUnavailable() const
{
    if (m_base == nullptr)
        throw Exception("Buffer is not available.", GC_ERR_INVALID_HANDLE);
}

void* InternalBuffer::GetBase()
{
    RefuseUnavailable();
    return m_base;
}

std::size_t InternalBuffer::GetSize()
{
    RefuseUnavailable();
    return m_size;
}

void* InternalBuffer::GetUserPointer()
{
    RefuseUnavailable();
    return m_userPointer;
}

void InternalBuffer::SetState(std::int32_t state)
{
    RefuseUnavailable();
    // Leaving the delivered state ends the life of the new data flag. SetInfos raises it while
    // acquiring, delivery keeps it for the reader, and queueing again clears it; setting delivered
    // on a delivered buffer leaves it alone. The other flags and the answers stay until the next
    // SetInfos.
    if (m_state == kDelivered && state != kDelivered)
        m_newData = false;
    m_state = state;
}

void InternalBuffer::MarkDelivered()
{
    RefuseUnavailable();
    m_state = kDelivered;
}

void InternalBuffer::Reset()
{
    // A second reset fails here, because the first one cleared the base.
    RefuseUnavailable();
    if (m_state != kDelivered)
        throw Exception("Buffer is not in the delivered pool.", GC_ERR_ACCESS_DENIED);
    // This frees the block if no one else holds it; for caller memory the holder is empty and
    // nothing is freed.
    m_holder.reset();
    // Without its base the buffer is unavailable: no count, answer or engine
    // can reach memory that may be freed now.
    m_base = nullptr;
    m_size = 0;
    m_userPointer = nullptr;
}

void InternalBuffer::Revoke(void** base, void** userPointer)
{
    RefuseUnavailable();
    if (m_state != kDelivered)
        throw Exception("Buffer is not in the delivered pool.", GC_ERR_ACCESS_DENIED);
    // Null tells the caller that there is no memory to take back, because the block belongs to
    // m_holder. Both outputs are optional and must be read before Reset clears the members.
    if (base != nullptr)
        *base = m_holder ? nullptr : m_base;
    if (userPointer != nullptr)
        *userPointer = m_userPointer;
    Reset();
}

std::int32_t InternalBuffer::GetState() const
{
    RefuseUnavailable();
    return m_state;
}

bool InternalBuffer::IsOwnedBy(const BasicBufferQueue* queue) const
{
    RefuseUnavailable();
    if (queue == nullptr)
        throw Exception("No owner passed.", GC_ERR_INVALID_PARAMETER);
    return queue == m_owner;
}

void InternalBuffer::SetInfos(const boost::shared_ptr<InfoMap>& infos, bool incomplete, bool imagePresent)
{
    RefuseUnavailable();
    if (m_state != kAcquiring)
        throw Exception("Cannot set infos unless in acquisition state.", GC_ERR_ACCESS_DENIED);
    if (!infos)
        throw Exception("No infos passed.", GC_ERR_INVALID_PARAMETER);
    // The whole map is checked before any member changes, so a rejected set leaves the earlier
    // answers and flags in place.
    for (const auto& entry : *infos) {
        if (!entry.second)
            throw Exception("Invalid infos passed.", GC_ERR_INVALID_PARAMETER);
        if (m_supportedInfos.count(entry.first) == 0)
            throw Exception("Unsupported infos passed.", GC_ERR_INVALID_PARAMETER);
    }
    // The map is shared rather than copied: changes made to it afterwards show up in later answers
    // without passing the checks above.
    m_infos = infos;
    m_newData = true;
    m_incomplete = incomplete;
    m_imagePresent = imagePresent;
}

namespace {

// The stored value under id when it is exactly of type T.
template <class T>
boost::shared_ptr<const T> Stored(const BasicBuffer::InfoMap& infos, std::int32_t id)
{
    // A missing entry and an entry of another type look the same to callers: both give an empty
    // pointer.
    const auto found = infos.find(id);
    if (found == infos.end())
        return boost::shared_ptr<const T>();
    return boost::dynamic_pointer_cast<const T>(found->second);
}

Answer Bool(bool value)
{
    return Answer(new Bool8Info(value));
}

} // namespace

boost::shared_ptr<const Info> InternalBuffer::GetInfo(BUFFER_INFO_CMD command)
{
    RefuseUnavailable();
    Answer answer;
    // Commands with their own case are answered from members or rebuilt from a stored value, so a
    // map entry under BUFFER_INFO_SIZE, for example, has no effect on the size reported.
    switch (command) {
    case BUFFER_INFO_BASE: answer.reset(new PtrInfo(m_base)); break;
    case BUFFER_INFO_SIZE: answer.reset(new SizeTInfo(m_size)); break;
    case BUFFER_INFO_USER_PTR: answer.reset(new PtrInfo(m_userPointer)); break;
    case BUFFER_INFO_NEW_DATA: answer = Bool(m_newData); break;
    // A buffer in the output state still counts as queued; BuildInfoBlock uses the same test and
    // has to stay in step.
    case BUFFER_INFO_IS_QUEUED: answer = Bool(m_state == kQueued || m_state == kOutput); break;
    case BUFFER_INFO_IS_ACQUIRING: answer = Bool(m_state == kAcquiring); break;
    case BUFFER_INFO_IS_INCOMPLETE: answer = Bool(m_incomplete); break;
    case BUFFER_INFO_TLTYPE: answer.reset(new StringInfo(m_tlType)); break;
    case BUFFER_INFO_IMAGEPRESENT: answer = Bool(m_imagePresent); break;
    case BUFFER_INFO_PAYLOADTYPE: {
        // If no value of this type is stored, answer stays empty and the check after the switch
        // throws GC_ERR_ERROR.
        const boost::shared_ptr<const SizeTInfo> stored = Stored<SizeTInfo>(*m_infos, command);
        if (stored)
            answer.reset(new SizeTInfo(stored->GetValue()));
        break;
    }
    case BUFFER_INFO_CONTAINS_CHUNKDATA: {
        const boost::shared_ptr<const Bool8Info> stored = Stored<Bool8Info>(*m_infos, command);
        if (stored)
            answer = Bool(stored->GetValue());
        break;
    }
    case 1001: answer = BuildInfoBlock(); break;
    default: {
        const auto found = m_infos->find(command);
        if (found != m_infos->end()) {
            if (!found->second)
                throw Exception("Could not retrieve info.", GC_ERR_ERROR);
            return found->second;
        }
        // The error tells apart an info that this buffer supports but does not hold at the moment
        // from one it does not support at all.
        if (m_supportedInfos.count(command) != 0)
            throw Exception("Unavailable info requested.", GC_ERR_NOT_AVAILABLE);
        throw Exception("Unsupported info requested.", GC_ERR_NOT_IMPLEMENTED);
    }
    }
    if (!answer)
        throw Exception("Could not allocate info.", GC_ERR_ERROR);
    return answer;
}

namespace {

// Writes the field at offset and sets its mask bit when a value of exactly
// type T is stored under id.
template <class T>
void PutStored(std::uint8_t* block, std::uint64_t& mask, const BasicBuffer::InfoMap& infos, std::int32_t id,
               std::size_t offset, unsigned bit)
{
    // An absent value leaves its field zero and its bit clear, which lets a reader tell it from a
    // stored zero.
    const auto stored = Stored<T>(infos, id);
    if (!stored)
        return;
    const auto value = stored->GetValue();
    // The copy is as wide as the value's type, so the offsets passed in must leave room for it.
    std::memcpy(block + offset, &value, sizeof value);
    mask |= std::uint64_t(1) << bit;
}

} // namespace

boost::shared_ptr<const Info> InternalBuffer::BuildInfoBlock() const
{
    // The first 8 bytes are the mask and the fields follow, the last one at 168, which ends the
    // block at 176. Zero filling gives absent fields a defined content.
    std::uint8_t block[176] = {};
    // Bits 0 to 2 stand for base, size and user pointer, which are present in any available
    // buffer.
    std::uint64_t mask = 0x7;
    // Copying 8 bytes from each member requires pointers and size_t to be 8 bytes wide.
    std::memcpy(block + 8, &m_base, 8);
    std::memcpy(block + 16, &m_size, 8);
    std::memcpy(block + 24, &m_userPointer, 8);
    const InfoMap& infos = *m_infos;
    PutStored<UInt64Info>(block, mask, infos, BUFFER_INFO_TIMESTAMP, 32, 3);
    PutStored<UInt64Info>(block, mask, infos, BUFFER_INFO_FRAMEID, 40, 4);
    // A complete, delivered buffer with new data and an image gives 0x1 | 0x10 = 0x11.
    const std::uint32_t flags = (m_newData ? 0x1u : 0u) | (m_state == kQueued || m_state == kOutput ? 0x2u : 0u) |
                                (m_state == kAcquiring ? 0x4u : 0u) | (m_incomplete ? 0x8u : 0u) |
                                (m_imagePresent ? 0x10u : 0u);
    std::memcpy(block + 48, &flags, 4);
    // Sets bits 5 to 9, one for each of the five flags, since a clear flag is also a known value.
    mask |= 0x3E0;
    // This value takes the 4 bytes between the flags and offset 56.
    PutStored<Int32Info>(block, mask, infos, 1002, 52, 10);
    // Offset and bit advance together, 8 bytes per bit from 56 and 11. A stored width of 640 puts
    // 640 at offset 64 and adds 0x1000 to the mask.
    const struct
    {
        std::int32_t id;
        std::size_t offset;
        unsigned bit;
    } sizes[] = {{BUFFER_INFO_SIZE_FILLED, 56, 11}, {BUFFER_INFO_WIDTH, 64, 12},      {BUFFER_INFO_HEIGHT, 72, 13},
                 {BUFFER_INFO_XOFFSET, 80, 14},     {BUFFER_INFO_YOFFSET, 88, 15},    {BUFFER_INFO_XPADDING, 96, 16},
                 {BUFFER_INFO_YPADDING, 104, 17},   {BUFFER_INFO_IMAGEOFFSET, 112, 18}, {1000, 120, 19},
                 {BUFFER_INFO_PAYLOADTYPE, 128, 20}};
    for (const auto& field : sizes)
        PutStored<SizeTInfo>(block, mask, infos, field.id, field.offset, field.bit);
    PutStored<UInt64Info>(block, mask, infos, BUFFER_INFO_PIXELFORMAT, 136, 21);
    PutStored<UInt64Info>(block, mask, infos, BUFFER_INFO_PIXELFORMAT_NAMESPACE, 144, 22);
    PutStored<SizeTInfo>(block, mask, infos, BUFFER_INFO_DELIVERED_IMAGEHEIGHT, 152, 23);
    PutStored<SizeTInfo>(block, mask, infos, BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE, 160, 24);
    PutStored<UInt64Info>(block, mask, infos, BUFFER_INFO_CHUNKLAYOUTID, 168, 25);
    // The mask goes in last because the PutStored calls above keep adding bits; with everything
    // stored it is 0x3FFFFFF.
    std::memcpy(block, &mask, 8);
    return boost::shared_ptr<const Info>(new BufferInfo(block, sizeof block));
}

} // namespace Base
} // namespace TransportLayer
} // namespace KPX
