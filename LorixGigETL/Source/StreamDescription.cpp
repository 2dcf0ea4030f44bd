/*
 * Hands out the compiled-in XML text and its length.
 */
#include "StreamDescription.h"

#include <cstring>

namespace gige {

namespace {

// Generated from Descriptions/StreamDescription.xml.
#include "kStreamDescriptionXml.inc"

} // namespace

const char* StreamDescription()
{
    return kStreamDescriptionXml;
}

size_t StreamDescriptionLength()
{
    // The array's size counts its terminating zero.
    return sizeof(kStreamDescriptionXml) - 1;
}

} // namespace gige
