// CNodeMapFactory makes node maps from a register description in XML or in a ZIP archive
// (its first entry), held in memory or in a file; CNodeMapRef holds one node map and loads it.
//
// The archive and the file are outside data: sizes are capped and the archive is checked before
// it is unpacked. Failures raise RuntimeException (BadAllocException when memory runs out).
#pragma once

#include "NodeInterfaces.h"

#include <memory>
#include <string>

namespace GenApi {

class CNodeMapFactory
{
public:
    // The data is copied.
    CNodeMapFactory(EContentType contentType, const void* data, size_t size);
    CNodeMapFactory(EContentType contentType, const gcstring& fileName);

    // A new node map, owned by the caller.
    INodeMap* CreateNodeMap(const gcstring& deviceName = "Device", bool doInitNodeMap = true);

private:
    std::string DescriptionText() const;

    EContentType mContentType;
    bool mFromFile;
    std::string mData; // the bytes, or the file name
};

class CNodeMapRef
{
public:
    explicit CNodeMapRef(const gcstring& deviceName = "Device") : mDeviceName(deviceName) {}

    // Each raises RuntimeException "Node map already created" when the reference holds a map.
    void _LoadXMLFromFile(const gcstring& fileName);
    void _LoadXMLFromZIPFile(const gcstring& fileName);
    void _LoadXMLFromString(const gcstring& xml);
    void _LoadXMLFromZIPData(const void* data, size_t size);
    // Takes the map made by a factory; the same refusal.
    void _Create(CNodeMapFactory& factory);

    bool _Connect(IPort* port, const gcstring& portName);
    bool _Connect(IPort* port) { return _Connect(port, "Device"); }
    INode* _GetNode(const gcstring& name) const;
    void _GetNodes(node_vector& nodes) const;
    INodeMap* _Ptr() const { return mNodeMap.get(); }
    void _Destroy() { mNodeMap.reset(); }

private:
    INodeMap& Map() const;

    gcstring mDeviceName;
    std::unique_ptr<INodeMap> mNodeMap;
};

} // namespace GenApi
