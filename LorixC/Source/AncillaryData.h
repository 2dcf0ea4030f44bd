// lrx::cAncillaryData: the chunk data of one delivered frame as a handle with features. It keeps
// its own copy of the bytes that follow the image (from buffer + imageSize + 8, chunkDataSize
// bytes) and a feature map over them, built from the library's "ChunkData" description and read
// through lrx::cChunkPort. It has no actor: its feature list and typed reads run on the caller's
// thread; every other feature call finds no actor (7).
//
// Ownership: New returns an autoreleased object or null; the registry holds it from
// LrxAncillaryDataOpen to LrxAncillaryDataClose. The copy and the list are freed when the last
// reference goes, so that a reader still inside a call on the handle never reads freed bytes.
// Threads: no lock of its own; calls on one handle from two threads at once are not guarded
// beyond that.
// Codes: 0; 2 no memory; 5 no chunk data; 8 a type or operation not served; 9 a read past the
// copy, or chunk fields that put the range past the frame's buffer; 18 list too short; the
// feature layer's and the node engine's codes otherwise.
#pragma once

#include "ClassCodes.h"
#include "LorixC.h"
#include "Port.h"
#include "Proxy.h"

#include <cstdint>
#include <vector>

namespace lrx {

class cFeatures;

// The read-only port over the copy: a pseudo port whose delegate is the ancillary object.
using cChunkPort = cPseudoPort;

class cAncillaryData : public pProxy, public cChunkPort::pDelegate
{
    friend struct llk::tFactory;

public:
    // owner: the library context; id: the frame buffer's address as "%x".
    static cAncillaryData* New(const LrxFrame* frame, const char* id, void* owner, int32_t* code = nullptr);
    ~cAncillaryData() override;
    uint32_t ClassCode() const override { return kClassAncillaryData; }
    const char* ClassName() const override { return "cAncillaryData"; }

    // Takes the feature list once; on failure the list is empty.
    int32_t LoadFeatureList();
    // The count is always the cached count; 18 when the list holds fewer records.
    int32_t ListFeatures(void* buffer, uint32_t recordSize, uint32_t capacity, uint32_t* count) override;
    // Integer, float, string and Boolean reads; 8 for any other type.
    int32_t GetFeature(const char* name, uint32_t type, void* value, uint32_t size,
                       uint32_t* sizeOut) override;
    int32_t ReadChunk(uint64_t address, uint64_t count, void* buffer, uint64_t* transferred);

    // Chunk port delegate.
    int32_t QueryDescription(int32_t) override { return 8; }
    int32_t GetDescription(int32_t, void*, uint64_t*, bool*) override { return 8; }
    int32_t Read(int32_t, uint64_t address, uint64_t length, void* buffer, uint64_t* transferred) override
    {
        return ReadChunk(address, length, buffer, transferred);
    }
    int32_t Write(int32_t, uint64_t, uint64_t, const void*, uint64_t*) override { return 8; }

private:
    cAncillaryData() = default;
    int32_t SetUp(const LrxFrame* frame, const char* id, void* owner);

    cChunkPort* mPort = nullptr;
    cFeatures* mFeatures = nullptr;
    std::vector<uint8_t> mChunk;
    std::vector<LrxFeatureInfo> mList;
};

// The "ChunkData" description, zero-terminated; static storage.
const char* ChunkDataDescriptionText();

} // namespace lrx
