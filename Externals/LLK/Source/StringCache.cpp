/*
 * Interns text: a lookup comes first, and a miss creates a string and adds it to the map, so equal
 * texts share one object. Init has to succeed before the other calls, which use the map unchecked.
 */
#include "llk/StringCache.h"

#include "llk/ObjectMap.h"
#include "llk/String.h"

namespace llk {

cStringCache* cStringCache::New()
{
    return tFactory::Make<cStringCache>();
}

uint32_t cStringCache::Init()
{
    // Names often arrive in sorted runs; a balanced tree keeps interning logarithmic.
    mStrings = Retained(cObjectMap::New(128, eMapMode::Text, 0.75f));
    return mStrings ? kOK : kNoMemory;
}

cStringCache::~cStringCache()
{
    ReleaseField(mStrings);
}

cString* cStringCache::Intern(const char* text)
{
    if (!text)
        return nullptr;
    if (cString* cached = Find(text))
        return cached;
    cString* string = cString::New(text, false);
    // A refused add also gives null, so a non-null result is a string the map accepted.
    if (!string || mStrings->AddString(string) != kOK)
        return nullptr;
    return string;
}

cString* cStringCache::Find(const char* text) const
{
    return text ? static_cast<cString*>(mStrings->FindByName(text)) : nullptr;
}

uint32_t cStringCache::Count() const
{
    return mStrings->Count();
}

void cStringCache::Clear()
{
    mStrings->RemoveAll();
}

} // namespace llk
