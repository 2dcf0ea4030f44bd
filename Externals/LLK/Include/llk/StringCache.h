// llk::cStringCache interns texts: exactly one llk::cString per distinct text, so that many
// holders of one name share one object.
//
// Ownership: strings returned by Intern and Find stay owned by the cache; a holder that keeps
// one retains it and never changes its characters (the cache is ordered by them). New returns
// the cache autoreleased.
// Thread safety: none; owners serialise their use.
#pragma once

#include "llk/Object.h"

namespace llk {

class cObjectMap;
class cString;

class cStringCache : public pObject
{
    friend struct tFactory;

public:
    static cStringCache* New();

    uint32_t Init() override; // 2 when the map cannot be made
    ~cStringCache() override;
    uint32_t ClassCode() const override { return kClassStringCache; }
    const char* ClassName() const override { return "cStringCache"; }

    // The cached string of the text, made on first request; null for a null text or no memory.
    cString* Intern(const char* text);
    // The cached string or null; nothing is made.
    cString* Find(const char* text) const;
    uint32_t Count() const;
    // Releases every cached string.
    void Clear();

protected:
    cStringCache() = default;

private:
    cObjectMap* mStrings = nullptr;
};

} // namespace llk
