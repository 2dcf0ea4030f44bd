/*
 * Routes camera event data into a node map by event id. The transport adapters each pass a parser
 * to DeliverParsed, which splits a message into spans and delivers them in turn. The generic
 * adapter does no splitting: the whole message becomes the data of one event, and its text
 * overload ends in the numeric one.
 */
#include "EventAdapters.h"

#include "DescriptionExtras.h"
#include "NodeExceptions.h"
#include "NodeMap.h"
#include "TrailerParsers.h"

#include <vector>

namespace GenApi {

using namespace GenICam;

namespace {

using Parser = bool (*)(const uint8_t*, uint64_t, std::vector<lrx::nodes::tEventSpan>*);

// Every event of the message goes to its ports; a malformed message delivers none.
void DeliverParsed(lrx::nodes::cNodeMap* map, const uint8_t* message, uint32_t size, Parser parse,
                   const char* transport)
{
    // Parsing finishes before the first delivery, which is what keeps a malformed message from
    // being delivered in part. Offsets count from the start of the message.
    std::vector<lrx::nodes::tEventSpan> events;
    if (!parse(message, size, &events))
        throw RuntimeException(FormatMessage("malformed %s event message", transport));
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
    // The text is hexadecimal even without a prefix, so "10" means event 16.
    uint64_t id = 0;
    if (!lrx::nodes::ParseHexId(eventId.c_str(), &id))
        throw InvalidArgumentException(FormatMessage("'%s' is not an EventID", eventId.c_str()));
    DeliverMessage(message, numBytes, id);
}

void CEventAdapterGeneric::DeliverMessage(const uint8_t message[], uint32_t numBytes, uint64_t eventId)
{
    // Null is accepted with zero bytes, so an event without data still reaches the node map.
    if (message == nullptr && numBytes != 0)
        throw InvalidArgumentException("null event data");
    mMap->DeliverEvent(eventId, message, numBytes);
}

// Only the parser and the name used in the error text set the four transport adapters apart.
void CEventAdapterGEV::DeliverMessage(const uint8_t message[], uint32_t numBytes)
{
    DeliverParsed(mMap, message, numBytes, &lrx::nodes::ParseGevEvents, "GigE Vision");
}

void CEventAdapterU3V::DeliverMessage(const uint8_t message[], uint32_t numBytes)
{
    DeliverParsed(mMap, message, numBytes, &lrx::nodes::ParseU3vEvents, "USB3 Vision");
}

void CEventAdapterCL::DeliverMessage(const uint8_t message[], uint32_t numBytes)
{
    DeliverParsed(mMap, message, numBytes, &lrx::nodes::ParseClEvents, "Camera Link");
}

void CEventAdapter1394::DeliverMessage(const uint8_t message[], uint32_t numBytes)
{
    DeliverParsed(mMap, message, numBytes, &lrx::nodes::Parse1394Events, "IEEE 1394");
}

} // namespace GenApi
