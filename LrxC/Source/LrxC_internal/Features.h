// lrx::IFeatures: the feature access of one module over its node map. A module's actor owns the
// object and calls it on its worker only; the object holds no lock.
//
// Codes: 0; API codes -1..-1000 passed on unchanged; internal codes 2 no memory, 4 wrong state or
// unexpected failure, 5 no such feature, 7 unexpected description content, 9 too long for 32
// bits, 11 not ready, 12 bad kind or argument, 15 no such entry or length out of range, 17
// already created or connected, 18 output too small (the count is still reported).
// Texts handed out (information records, entry names) are pooled and stay valid until the
// library is unloaded.
#pragma once

#include "LrxC.h"
#include "Port.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace llk {
class cString;
}

namespace GenApi {
struct SingleChunkData_t;
}

namespace lrx {

class IFeatures : public pDescriptionLoader
{
public:
    // What the features tell their owner.
    class pDelegate
    {
    public:
        virtual ~pDelegate() = default;
        // Once per invalidated feature at the end of a batch, in invalidation order, on the
        // actor's thread; name is borrowed.
        virtual void NotifyInvalidated(llk::cString* name, bool blocking) = 0;
    };

    // While it lives, the chunk features read from the attached buffer.
    class ChunkAttachLifetime
    {
    public:
        virtual ~ChunkAttachLifetime() = default;
    };
    struct AttachResult
    {
        int32_t code = 11;
        std::unique_ptr<ChunkAttachLifetime> attachment; // only when code is 0
    };

    // Visits one information record; false stops the walk.
    using FeatureVisitor = bool (*)(const LrxFeatureInfo* info, void* context);
    // ForEachFeature modes: 0 full records, 1 cached fields without access flags (fast).
    static constexpr uint32_t kVisitFull = 0;
    static constexpr uint32_t kVisitCached = 1;

    // CreateEventAdapter kinds.
    static constexpr uint32_t kEventNone = 0, kEventGeneric = 1, kEventCL = 2, kEvent1394 = 3,
                              kEventGEV = 4, kEventU3V = 5;
    // CreateChunkAdapter kinds.
    static constexpr uint32_t kChunkNone = 0, kChunkGenDC = 1, kChunkGeneric = 2, kChunkDcam = 3,
                              kChunkGEV = 4, kChunkU3V = 5;

    ~IFeatures() override = default;

    virtual void SetDelegate(pDelegate* delegate) = 0;
    virtual pDelegate* GetDelegate() const = 0;
    virtual int32_t CreateNodeMap() = 0;
    // Asks the port to load its description into these features (the port calls one loader).
    virtual int32_t LoadDescription(const char* portName, pPort* port) = 0;
    virtual int32_t LoadXmlFromString(const char* portName, pPort* port, const char* xml) = 0;
    virtual int32_t LoadXmlFromZipData(const char* portName, pPort* port, const void* data, size_t size) = 0;
    virtual int32_t LoadXmlFromZipFile(const char* portName, pPort* port, const char* fileName) = 0;
    virtual int32_t LoadXmlFromFile(const char* portName, pPort* port, const char* fileName) = 0;
    virtual int32_t Realize() = 0;
    virtual int32_t Connect() = 0;
    virtual int32_t Reset() = 0;
    virtual bool IsRealized() const = 0;
    virtual int32_t CallbackAddRef(const char* name) = 0;
    virtual int32_t CallbackRelease(const char* name) = 0;
    virtual int32_t CreateEventAdapter(uint32_t kind) = 0;
    virtual int32_t SetEventData(const char* eventId, const void* data, size_t size) = 0;
    virtual int32_t CreateChunkAdapter(uint32_t kind, int64_t chunkCacheSize) = 0;
    // The producer's chunk list over a buffer of the length given; every chunk must lie inside it.
    virtual AttachResult AttachChunkGeneric(const void* buffer, uint64_t bufferLength,
                                            const GenApi::SingleChunkData_t* chunks, int64_t chunkCount) = 0;
    virtual AttachResult AttachChunkTyped(const void* buffer, int64_t payloadLength) = 0;
    virtual void SetInvalidationBatching(bool on) = 0;
    virtual int32_t ForEachFeature(FeatureVisitor visitor, void* context, uint32_t mode) = 0;
    virtual int32_t FeaturesList(LrxFeatureInfo* infos, uint32_t capacity, uint32_t* count) = 0;
    virtual int32_t FeatureListSelected(const char* selector, LrxFeatureInfo* infos, uint32_t capacity,
                                        uint32_t* count) = 0;
    virtual int32_t FeatureInfoQuery(const char* name, LrxFeatureInfo* info) = 0;
    virtual int32_t AccessQuery(const char* name, bool* readable, bool* writeable) = 0;
    virtual int32_t ImplementedQuery(const char* name, bool* implemented) = 0;
    virtual int32_t DataTypeQuery(const char* name, LrxFeatureDataType* type) = 0;
    virtual int32_t InvalidateNode(const char* name) = 0;
    virtual int32_t SetFromString(const char* name, const char* text) = 0;
    virtual int32_t IntGet(const char* name, int64_t* value) = 0;
    virtual int32_t IntSet(const char* name, int64_t value) = 0;
    virtual int32_t IntRangeQuery(const char* name, int64_t* minimum, int64_t* maximum) = 0;
    virtual int32_t IntIncrementQuery(const char* name, int64_t* increment, bool* hasIncrement) = 0;
    virtual int32_t FloatGet(const char* name, double* value) = 0;
    virtual int32_t FloatSet(const char* name, double value) = 0;
    virtual int32_t FloatRangeQuery(const char* name, double* minimum, double* maximum) = 0;
    virtual int32_t FloatIncrementQuery(const char* name, double* increment, bool* hasIncrement) = 0;
    // size: in the buffer's size, out the size needed (the NUL counted).
    virtual int32_t StringGet(const char* name, char* buffer, uint32_t* size) = 0;
    virtual int32_t StringSet(const char* name, const char* text) = 0;
    virtual int32_t StringMaxlengthQuery(const char* name, uint32_t* maxLength) = 0;
    virtual int32_t EnumGet(const char* name, const char** entry) = 0;
    virtual int32_t EnumSet(const char* name, const char* entry) = 0;
    // count: in the capacity of `entries` (ignored without it), out the number of entries.
    virtual int32_t EnumRangeQuery(const char* name, const char** entries, uint32_t* count) = 0;
    virtual int32_t EnumIsAvailable(const char* name, const char* entry, bool* available) = 0;
    virtual int32_t EnumAsInt(const char* name, const char* entry, int64_t* value) = 0;
    virtual int32_t EnumAsString(const char* name, int64_t value, const char** entry) = 0;
    virtual int32_t EnumEntryGet(const char* name, const char* entry, LrxFeatureEnumEntry* record) = 0;
    virtual int32_t BoolGet(const char* name, uint8_t* value) = 0;
    virtual int32_t BoolSet(const char* name, uint8_t value) = 0;
    virtual int32_t CommandIsDone(const char* name, bool* done) = 0;
    virtual int32_t CommandRun(const char* name) = 0;
    virtual int32_t RawGet(const char* name, void* buffer, uint32_t size) = 0;
    virtual int32_t RawSet(const char* name, const void* buffer, uint32_t size) = 0;
    virtual int32_t RawLengthQuery(const char* name, uint32_t* length) = 0;
    // count: in the capacity of `values` (ignored without it), out the number of values.
    virtual int32_t IntValidValueSetQuery(const char* name, int64_t* values, uint32_t* count) = 0;
    virtual int32_t NodeBoolGet(const char* name, uint8_t* value) = 0;
    virtual int32_t NodeBoolSet(const char* name, uint8_t value) = 0;
    virtual int32_t NodeIntGet(const char* name, int64_t* value) = 0;
    virtual int32_t NodeIntSet(const char* name, int64_t value) = 0;
    virtual bool IsValueNode(const char* name) = 0;
    virtual int32_t NodeDataTypeQuery(const char* name, LrxFeatureDataType* type) = 0;
};

namespace FeaturesFactory {

// The abstract creator of features objects.
class Factory
{
public:
    virtual ~Factory() = default;
    // A new features object in the empty state.
    virtual void Create(std::unique_ptr<IFeatures>* features) = 0;
};

// The process's factory, made on first use. It also installs the node layer's exception
// classifier into the exception translation.
Factory& Instance();

} // namespace FeaturesFactory

} // namespace lrx
