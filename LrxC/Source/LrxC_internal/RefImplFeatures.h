// lrx::RefImplFeatures: the features of one module over a node map of the node interface layer,
// connected to the module's port through lrx::GenApiPort. States: empty (0), created (1),
// realized (2), ready (3); every name-based access needs ready.
//
// Ownership: owns the node map, the port adapter, the adapters and one NodeInfoHolder per
// feature. Threads: the owning actor's worker only; no lock (node callbacks run on the thread of
// the access that causes them, inside the operation).
#pragma once

#include "Features.h"
#include "NodeInterfaces.h"

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

namespace GenApi {
class CNodeMapRef;
}

namespace lrx {

class GenApiPort;
class EventAdapterProxy;
class ChunkAdapterProxy;

class RefImplFeatures : public IFeatures
{
public:
    enum eState { kEmpty = 0, kCreated = 1, kRealized = 2, kReady = 3 };

    // The cached facts of one feature, and its node callback.
    class NodeInfoHolder : public GenApi::CNodeCallback
    {
    public:
        // Raises on a node whose facts do not read (see the build steps in the source).
        NodeInfoHolder(GenApi::INode* node, GenApi::EInterfaceType type, RefImplFeatures* owner);
        ~NodeInfoHolder() override;
        void operator()(GenApi::ECallbackType type) const override;
        void Destroy() override {}

        // The cached fields plus the access flags (full) or the caching flags alone (fast).
        void FillFeatureInfo(LrxFeatureInfo* info, bool full);

        GenApi::INode* node;
        int64_t callbackCount = 0;
        GenApi::CallbackHandleType callbackHandle = 0;
        RefImplFeatures* features;
        llk::cString* nameObject = nullptr; // retained
        std::vector<LrxFeatureEnumEntry> entries;
        LrxFeatureInfo info{};
        uint32_t cachingFlags = 0;
        mutable bool pending = false;
        bool implemented = false;
    };

    RefImplFeatures();
    ~RefImplFeatures() override;

    // Description loaders the port calls back.
    int32_t LoadXmlFile(const char* path, const char* portName) override;
    int32_t LoadZipFile(const char* path, const char* portName) override;
    int32_t LoadXmlText(const char* text, const char* portName) override;
    int32_t LoadZipData(const void* data, size_t length, const char* portName) override;

    void SetDelegate(pDelegate* delegate) override { mDelegate = delegate; }
    pDelegate* GetDelegate() const override { return mDelegate; }
    int32_t CreateNodeMap() override;
    int32_t LoadDescription(const char* portName, pPort* port) override;
    int32_t LoadXmlFromString(const char* portName, pPort* port, const char* xml) override;
    int32_t LoadXmlFromZipData(const char* portName, pPort* port, const void* data, size_t size) override;
    int32_t LoadXmlFromZipFile(const char* portName, pPort* port, const char* fileName) override;
    int32_t LoadXmlFromFile(const char* portName, pPort* port, const char* fileName) override;
    int32_t Realize() override;
    int32_t Connect() override;
    int32_t Reset() override;
    bool IsRealized() const override { return mState == kRealized; }
    int32_t CallbackAddRef(const char* name) override;
    int32_t CallbackRelease(const char* name) override;
    int32_t CreateEventAdapter(uint32_t kind) override;
    int32_t SetEventData(const char* eventId, const void* data, size_t size) override;
    int32_t CreateChunkAdapter(uint32_t kind, int64_t chunkCacheSize) override;
    AttachResult AttachChunkGeneric(const void* buffer, uint64_t bufferLength, const GenApi::SingleChunkData_t* chunks,
                                    int64_t chunkCount) override;
    AttachResult AttachChunkTyped(const void* buffer, int64_t payloadLength) override;
    void SetInvalidationBatching(bool on) override;
    int32_t ForEachFeature(FeatureVisitor visitor, void* context, uint32_t mode) override;
    int32_t FeaturesList(LrxFeatureInfo* infos, uint32_t capacity, uint32_t* count) override;
    int32_t FeatureListSelected(const char* selector, LrxFeatureInfo* infos, uint32_t capacity,
                                uint32_t* count) override;
    int32_t FeatureInfoQuery(const char* name, LrxFeatureInfo* info) override;
    int32_t AccessQuery(const char* name, bool* readable, bool* writeable) override;
    int32_t ImplementedQuery(const char* name, bool* implemented) override;
    int32_t DataTypeQuery(const char* name, LrxFeatureDataType* type) override;
    int32_t InvalidateNode(const char* name) override;
    int32_t SetFromString(const char* name, const char* text) override;
    int32_t IntGet(const char* name, int64_t* value) override;
    int32_t IntSet(const char* name, int64_t value) override;
    int32_t IntRangeQuery(const char* name, int64_t* minimum, int64_t* maximum) override;
    int32_t IntIncrementQuery(const char* name, int64_t* increment, bool* hasIncrement) override;
    int32_t FloatGet(const char* name, double* value) override;
    int32_t FloatSet(const char* name, double value) override;
    int32_t FloatRangeQuery(const char* name, double* minimum, double* maximum) override;
    int32_t FloatIncrementQuery(const char* name, double* increment, bool* hasIncrement) override;
    int32_t StringGet(const char* name, char* buffer, uint32_t* size) override;
    int32_t StringSet(const char* name, const char* text) override;
    int32_t StringMaxlengthQuery(const char* name, uint32_t* maxLength) override;
    int32_t EnumGet(const char* name, const char** entry) override;
    int32_t EnumSet(const char* name, const char* entry) override;
    int32_t EnumRangeQuery(const char* name, const char** entries, uint32_t* count) override;
    int32_t EnumIsAvailable(const char* name, const char* entry, bool* available) override;
    int32_t EnumAsInt(const char* name, const char* entry, int64_t* value) override;
    int32_t EnumAsString(const char* name, int64_t value, const char** entry) override;
    int32_t EnumEntryGet(const char* name, const char* entry, LrxFeatureEnumEntry* record) override;
    int32_t BoolGet(const char* name, uint8_t* value) override;
    int32_t BoolSet(const char* name, uint8_t value) override;
    int32_t CommandIsDone(const char* name, bool* done) override;
    int32_t CommandRun(const char* name) override;
    int32_t RawGet(const char* name, void* buffer, uint32_t size) override;
    int32_t RawSet(const char* name, const void* buffer, uint32_t size) override;
    int32_t RawLengthQuery(const char* name, uint32_t* length) override;
    int32_t IntValidValueSetQuery(const char* name, int64_t* values, uint32_t* count) override;
    int32_t NodeBoolGet(const char* name, uint8_t* value) override;
    int32_t NodeBoolSet(const char* name, uint8_t value) override;
    int32_t NodeIntGet(const char* name, int64_t* value) override;
    int32_t NodeIntSet(const char* name, int64_t value) override;
    bool IsValueNode(const char* name) override;
    int32_t NodeDataTypeQuery(const char* name, LrxFeatureDataType* type) override;

    eState State() const { return mState; }
    // The holder a node callback reports through.
    void Invalidated(const NodeInfoHolder* holder);

private:
    template <class Load> int32_t Load(const char* portName, pPort* port, const char* context, Load load);
    // Finds the node: -7, 11, 5, and -10 when it lacks the interface.
    template <class T> int32_t Lookup(const char* name, bool feature, T** out);
    NodeInfoHolder* HolderOf(GenApi::INode* node) const;
    // One holder for every feature node that is no category (Realize).
    int32_t BuildHolders();
    void FillCategories(GenApi::INode* root);
    bool DerivedPollingTime(GenApi::INode* node, uint32_t depth, uint32_t* result);
    template <class Write> int32_t Batched(Write write);

    eState mState = kEmpty;
    bool mConnected = false;
    bool mBatching = false;
    std::unique_ptr<GenApi::CNodeMapRef> mNodeMap;
    std::unique_ptr<GenApiPort> mPort;
    pDelegate* mDelegate = nullptr;
    std::unique_ptr<EventAdapterProxy> mEventAdapter;
    std::unique_ptr<ChunkAdapterProxy> mChunkAdapter;
    std::vector<std::unique_ptr<NodeInfoHolder>> mFeatures;
    size_t mListedEnd = 0;
    std::vector<const NodeInfoHolder*> mPending;
    GenApi::node_vector mNodes;
    // The node user data: holders and enumeration entry records by node.
    std::unordered_map<const GenApi::INode*, NodeInfoHolder*> mHolders;
    std::unordered_map<const GenApi::INode*, const LrxFeatureEnumEntry*> mEntryRecords;
    // Derived polling times by node and walk depth (0 to 10; -1 none, -2 not yet known), kept while
    // Realize builds the holders.
    std::unordered_map<const GenApi::INode*, std::array<int64_t, 11>> mDerivedPollingTimes;
    // The port a load operation is running for (LoadDescription's callbacks).
    pPort* mLoadingPort = nullptr;
};

} // namespace lrx
