// lrx::nodes::cNodeMap: the node map over one gik runtime. It wraps every engine node in a node
// of the interface, adds the description's categories and every enumeration entry as nodes,
// binds ports by name and carries event and chunk data into the ports that carry their ids.
//
// Thread contract: every operation runs inside a cAccess, which holds the map's recursive lock
// and an autorelease pool for the engine. When the outermost access ends, the nodes it wrote or
// invalidated are reported to their callbacks, once each and in the order they were reached:
// cbPostInsideLock callbacks before the lock is released, cbPostOutsideLock ones after, on the
// same thread.
#pragma once

#include "DescriptionExtras.h"
#include "NodeInterfaces.h"

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace gik {
class cPortNode;
class cRuntime;
class pNode;
class pRegisterNode;
} // namespace gik

namespace llk {
class cAutoreleasePool;
}

namespace lrx::nodes {

class cDataPort;
class cNodeBase;
class cPortSlot;

// One chunk of a buffer: its id and where its data lies.
struct tChunkSpan
{
    uint64_t id;
    uint64_t offset;
    uint64_t length;
};

class cNodeMap : public GenApi::INodeMap
{
public:
    // Builds the map from the XML text; raises RuntimeException for a description that does not
    // load, BadAllocException when memory runs out.
    cNodeMap(const std::string& xml, const GenApi::gcstring& deviceName);
    ~cNodeMap() override;
    cNodeMap(const cNodeMap&) = delete;
    cNodeMap& operator=(const cNodeMap&) = delete;

    void GetNodes(GenApi::node_vector& nodes) const override;
    GenApi::INode* GetNode(const GenApi::gcstring& name) const override;
    bool Connect(GenApi::IPort* port, const GenApi::gcstring& portName) override;
    bool Connect(GenApi::IPort* port) override { return Connect(port, "Device"); }

    // Event data to every event port of that id; the registers behind them are invalidated.
    // Answers whether any port took it.
    bool DeliverEvent(uint64_t id, const uint8_t* data, uint64_t size);
    // Chunk ports whose id is listed see their chunk; the others lose theirs. base: the buffer.
    // Answers the number of chunk ports that took a chunk.
    uint32_t AttachChunks(const uint8_t* base, const std::vector<tChunkSpan>& chunks);
    void DetachChunks();
    uint32_t ChunkPortCount() const { return static_cast<uint32_t>(mChunkPorts.size()); }

    // For the nodes of this map.
    class cAccess
    {
    public:
        explicit cAccess(const cNodeMap& map);
        ~cAccess();
        cAccess(const cAccess&) = delete;
        cAccess& operator=(const cAccess&) = delete;

        gik::cRuntime* Runtime() const;
        // Raises for a failed engine result: the port's own exception when a port raised.
        void Check(uint32_t result, const cNodeBase& node, const char* operation) const;
        // The node was written: it is reported with the invalidated ones.
        void Written(cNodeBase* node);

    private:
        cNodeMap& mMap;
        std::unique_lock<std::recursive_mutex> mLock;
        std::unique_ptr<llk::cAutoreleasePool> mPool;
    };

    cNodeBase* WrapperOf(gik::pNode* node) const;
    const GenApi::node_vector& ChildrenOf(const cNodeBase* node) const;
    const std::vector<int64_t>* ValidValuesOf(const std::string& name) const;
    bool IsReachable(const std::string& name) const { return mReachable.count(name) != 0; }
    GenApi::CallbackHandleType AddCallback(cNodeBase* node, GenApi::CNodeCallback* callback);
    bool RemoveCallback(cNodeBase* node, GenApi::CallbackHandleType handle);

private:
    void Build(const std::string& xml);
    // Releases the engine and the ports; the callbacks still registered are destroyed.
    void Teardown();
    void AddPorts();
    void Wrap();
    void MarkReachable(const std::unordered_multimap<std::string, const tCategoryInfo*>& categories,
                       const std::string& name, uint32_t depth);
    void InvalidateRegistersOf(gik::cPortNode* port);
    void Report();

    struct tCallback
    {
        cNodeBase* node;
        GenApi::CNodeCallback* callback;
    };
    struct tDataPort
    {
        cDataPort* port; // retained
        gik::cPortNode* node;
    };

    GenApi::gcstring mDeviceName;
    gik::cRuntime* mRuntime = nullptr; // retained
    tDescriptionExtras mExtras;
    mutable std::recursive_mutex mMutex; // protects: the runtime, ports, callbacks, failure slot
    mutable int mDepth = 0;
    mutable std::exception_ptr mFailure;
    std::vector<std::unique_ptr<cNodeBase>> mWrappers;
    std::unordered_map<std::string, cNodeBase*> mByName;
    std::unordered_map<gik::pNode*, cNodeBase*> mByEngine;
    std::unordered_map<const cNodeBase*, GenApi::node_vector> mChildren;
    std::unordered_map<std::string, bool> mReachable;
    std::map<std::string, cPortSlot*> mSlots; // retained
    std::vector<tDataPort> mEventPorts;
    std::vector<tDataPort> mChunkPorts;
    std::unordered_map<gik::cPortNode*, std::vector<gik::pRegisterNode*>> mRegisters;
    std::map<GenApi::CallbackHandleType, tCallback> mCallbacks;
    GenApi::CallbackHandleType mNextHandle = 1;
    std::vector<cNodeBase*> mWritten;
    std::vector<GenApi::CNodeCallback*> mDue; // gathered when the outermost access ends
};

} // namespace lrx::nodes
