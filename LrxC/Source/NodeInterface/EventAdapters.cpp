#include "EventAdapters.h"

#include "DescriptionExtras.h"
#include "NodeExceptions.h"
#include "NodeMap.h"
#include "TrailerParsers.h"

#include <vector>

namespace GenApi {

using namespace GenICam;

namespace {

void DeliverEach(lrx::nodes::cNodeMap* map, const uint8_t* message, const std::vector<lrx::nodes::tEventSpan>& events)
{
    for (const lrx::nodes::tEventSpan& event : events)
        map->DeliverEvent(event.id, message + event.offset, event.length);
}

} // namespace

CEventAdapter::CEventAdapter(INodeMap* nodeMap) : mMap(dynamic_cast<lrx::nodes::cNodeMap*>(nodeMap))
{
    if (mMap == nullptr)
        throw InvalidArgumentException("the node map was not made by the node map factory");
}

void CEventAdapterGeneric::DeliverMessage(const uint8_t[], uint32_t)
{
    throw RuntimeException("event data without an EventID cannot be placed");
}

void CEventAdapterGeneric::DeliverMessage(const uint8_t message[], uint32_t numBytes, const gcstring& eventId)
{
    uint64_t id = 0;
    if (!lrx::nodes::ParseHexId(eventId.c_str(), &id))
        throw InvalidArgumentException(FormatMessage("'%s' is not an EventID", eventId.c_str()));
    DeliverMessage(message, numBytes, id);
}

void CEventAdapterGeneric::DeliverMessage(const uint8_t message[], uint32_t numBytes, uint64_t eventId)
{
    if (message == nullptr && numBytes != 0)
        throw InvalidArgumentException("null event data");
    mMap->DeliverEvent(eventId, message, numBytes);
}

void CEventAdapterGEV::DeliverMessage(const uint8_t message[], uint32_t numBytes)
{
    std::vector<lrx::nodes::tEventSpan> events;
    if (!lrx::nodes::ParseGevEvents(message, numBytes, &events))
        throw RuntimeException("malformed GigE Vision event message");
    DeliverEach(mMap, message, events);
}

void CEventAdapterU3V::DeliverMessage(const uint8_t message[], uint32_t numBytes)
{
    std::vector<lrx::nodes::tEventSpan> events;
    if (!lrx::nodes::ParseU3vEvents(message, numBytes, &events))
        throw RuntimeException("malformed USB3 Vision event message");
    DeliverEach(mMap, message, events);
}

} // namespace GenApi
