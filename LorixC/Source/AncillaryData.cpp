/*
 * Copies a frame's chunk bytes and serves them as named features. SetUp loads the description into
 * a feature map bound to a chunk port whose delegate is this object, so a typed read in GetFeature
 * can come back through the port to ReadChunk and the copied bytes. LoadFeatureList has to run
 * before ListFeatures, which answers from the cached list alone.
 */
#include "AncillaryData.h"

#include "Features.h"
#include "kChunkDataDescription.inc"
#include "llk/String.h"

#include <cstring>
#include <new>

namespace lrx {

namespace {

// Chunk data begins this far behind the image.
constexpr uint64_t kChunkGap = 8;
constexpr uint32_t kInfoSize = sizeof(LrxFeatureInfo);

} // namespace

const char* ChunkDataDescriptionText()
{
    return kChunkDataDescription;
}

cAncillaryData* cAncillaryData::New(const LrxFrame* frame, const char* id, void* owner, int32_t* code)
{
    // Starting at 2 reports a lack of memory when the factory fails before SetUp has run.
    int32_t result = 2;
    cAncillaryData* data = llk::tFactory::Make<cAncillaryData>([&](cAncillaryData* object) -> uint32_t {
        result = object->SetUp(frame, id, owner);
        return result == 0 ? llk::kOK : llk::kNoMemory;
    });
    if (code != nullptr)
        *code = data != nullptr ? 0 : result;
    return data;
}

int32_t cAncillaryData::SetUp(const LrxFrame* frame, const char* id, void* owner)
{
    if (frame == nullptr || id == nullptr)
        return 2;
    llk::cString* text = llk::cString::New(id);
    if (text == nullptr)
        return 2;
    pProxy::Init(owner, text, nullptr);
    mPort = llk::Retained(cChunkPort::Create(0, this, false));
    mFeatures = llk::Retained(cFeatures::New(false));
    if (mPort == nullptr || mFeatures == nullptr)
        return 2;
    int32_t code = mFeatures->BeginLoad();
    if (code == 0)
        code = mFeatures->LoadXMLWithPort("ChunkPort", mPort, ChunkDataDescriptionText(), false, true,
                                          nullptr, nullptr);
    // Finalize runs even after a failed begin or load, and its code counts only if no earlier step
    // failed. The load's code is held back until the end, so a frame fault (5 or 9) takes
    // precedence over it.
    const int32_t finalized = mFeatures->Finalize();
    if (code == 0)
        code = finalized;
    if (frame->chunkDataSize == 0)
        return 5;
    // The frame's fields come from the application: the range must lie inside its buffer.
    const uint64_t start = uint64_t(frame->imageSize) + kChunkGap;
    // The sum is formed in 64 bits so that large 32-bit sizes cannot wrap. With imageSize 1000 and
    // chunkDataSize 24, start is 1008 and the buffer needs at least 1032 bytes.
    if (frame->buffer == nullptr || start + frame->chunkDataSize > frame->bufferSize)
        return 9;
    try {
        const auto* bytes = static_cast<const uint8_t*>(frame->buffer) + start;
        mChunk.assign(bytes, bytes + frame->chunkDataSize);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return code;
}

cAncillaryData::~cAncillaryData()
{
    // The feature map was loaded over the port, so it goes before the port does.
    llk::ReleaseField(mFeatures);
    llk::ReleaseField(mPort);
}

int32_t cAncillaryData::LoadFeatureList()
{
    mList.clear();
    uint32_t count = 0;
    // A null buffer asks for the count alone; the second call then fills a list of that size.
    int32_t code = mFeatures->ListAll(nullptr, kInfoSize, 0, &count);
    if (code != 0)
        return code;
    try {
        mList.resize(count);
    } catch (const std::bad_alloc&) {
        return 2;
    }
    code = mFeatures->ListAll(mList.data(), kInfoSize, count, &count);
    // A count above the allotted records empties the list, since resizing up to it would add blank
    // records that were never filled.
    if (code != 0 || count > mList.size())
        mList.clear();
    else
        mList.resize(count);
    return code;
}

int32_t cAncillaryData::ListFeatures(void* buffer, uint32_t, uint32_t capacity, uint32_t* count)
{
    const auto cached = static_cast<uint32_t>(mList.size());
    if (count != nullptr)
        *count = cached;
    if (buffer == nullptr)
        return 0;
    // A short buffer still gets what fits: with 5 cached and room for 3, three records are copied,
    // count says 5 and the result is 18.
    const uint32_t copied = cached < capacity ? cached : capacity;
    if (copied > 0)
        std::memcpy(buffer, mList.data(), size_t(copied) * kInfoSize);
    return cached > capacity ? 18 : 0;
}

int32_t cAncillaryData::GetFeature(const char* name, uint32_t type, void* value, uint32_t size,
                                   uint32_t* sizeOut)
{
    int32_t code;
    switch (type) {
    case LrxFeatureDataInt:
        code = mFeatures->GetInt(name, static_cast<int64_t*>(value));
        break;
    case LrxFeatureDataFloat:
        code = mFeatures->GetFloat(name, static_cast<double*>(value));
        break;
    case LrxFeatureDataString:
        // Only the string read can change size, which goes in as the capacity; for the other types
        // sizeOut gets the caller's own size back.
        code = mFeatures->GetString(name, static_cast<char*>(value), &size);
        break;
    case LrxFeatureDataBool:
        code = mFeatures->GetBool(name, static_cast<bool*>(value));
        break;
    default:
        return 8;
    }
    if (code == 0 && sizeOut != nullptr)
        *sizeOut = size;
    return code;
}

int32_t cAncillaryData::ReadChunk(uint64_t address, uint64_t count, void* buffer, uint64_t* transferred)
{
    // Subtracting instead of adding avoids overflow on huge addresses. In a 24-byte copy, address
    // 20 with count 5 exceeds the 4 bytes left and gives 9, while address 24 with count 0 passes.
    if (address > mChunk.size() || count > mChunk.size() - address)
        return 9;
    if (count > 0)
        std::memcpy(buffer, mChunk.data() + address, count);
    if (transferred != nullptr)
        *transferred = count;
    return 0;
}

} // namespace lrx
