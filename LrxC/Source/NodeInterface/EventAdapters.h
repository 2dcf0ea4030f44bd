// Event adapters: the data of a camera event goes to the event ports of a node map whose
// EventID equals the event's id; the registers behind those ports are invalidated, so the
// event features read the new data and their callbacks run when the delivering access ends.
//
// The GigE Vision, USB3 Vision, Camera Link and IEEE 1394 adapters parse the message by their
// transport's layout
// (TrailerParsers.h) and deliver each event it holds; a malformed message raises
// RuntimeException and delivers nothing. The generic adapter is told the id.
#pragma once

#include "NodeInterfaces.h"

namespace lrx::nodes {
class cNodeMap;
}

namespace GenApi {

class CEventAdapter
{
public:
    virtual ~CEventAdapter() = default;
    CEventAdapter(const CEventAdapter&) = delete;
    CEventAdapter& operator=(const CEventAdapter&) = delete;
    virtual void DeliverMessage(const uint8_t message[], uint32_t numBytes) = 0;

protected:
    // Raises InvalidArgumentException for a node map not made by this library's factory.
    explicit CEventAdapter(INodeMap* nodeMap);

    lrx::nodes::cNodeMap* mMap;
};

class CEventAdapterGeneric : public CEventAdapter
{
public:
    explicit CEventAdapterGeneric(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}
    // Without an id the data cannot be placed: raises RuntimeException.
    void DeliverMessage(const uint8_t message[], uint32_t numBytes) override;
    // The id in hexadecimal ("0x" optional); InvalidArgumentException when it does not read.
    void DeliverMessage(const uint8_t message[], uint32_t numBytes, const gcstring& eventId);
    void DeliverMessage(const uint8_t message[], uint32_t numBytes, uint64_t eventId);
};

class CEventAdapterGEV : public CEventAdapter
{
public:
    explicit CEventAdapterGEV(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}
    void DeliverMessage(const uint8_t message[], uint32_t numBytes) override;
};

class CEventAdapterU3V : public CEventAdapter
{
public:
    explicit CEventAdapterU3V(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}
    void DeliverMessage(const uint8_t message[], uint32_t numBytes) override;
};

class CEventAdapterCL : public CEventAdapter
{
public:
    explicit CEventAdapterCL(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}
    void DeliverMessage(const uint8_t message[], uint32_t numBytes) override;
};

class CEventAdapter1394 : public CEventAdapter
{
public:
    explicit CEventAdapter1394(INodeMap* nodeMap) : CEventAdapter(nodeMap) {}
    void DeliverMessage(const uint8_t message[], uint32_t numBytes) override;
};

} // namespace GenApi
