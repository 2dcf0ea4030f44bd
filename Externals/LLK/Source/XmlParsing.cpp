#include "llk/XmlParsing.h"

#include <new>
#include <shared_mutex>
#include <tinyxml.h>

namespace llk {

namespace {

// protects: TinyXML's whitespace switch and every parse that reads it
std::shared_mutex& ParseLock()
{
    // Never destroyed: a parse on a thread still running at the process's exit may take it. Made in
    // the module's own storage, not on the heap: an unload of a module built with the kit (a
    // producer) then leaves nothing behind.
    alignas(std::shared_mutex) static unsigned char storage[sizeof(std::shared_mutex)];
    static std::shared_mutex* lock = new (storage) std::shared_mutex;
    return *lock;
}

} // namespace

tXmlParseGuard::tXmlParseGuard()
{
    ParseLock().lock_shared();
}

tXmlParseGuard::~tXmlParseGuard()
{
    ParseLock().unlock_shared();
}

tXmlWhitespaceGuard::tXmlWhitespaceGuard(bool condense)
{
    ParseLock().lock();
    mPrevious = TiXmlBase::IsWhiteSpaceCondensed();
    TiXmlBase::SetCondenseWhiteSpace(condense);
}

tXmlWhitespaceGuard::~tXmlWhitespaceGuard()
{
    TiXmlBase::SetCondenseWhiteSpace(mPrevious);
    ParseLock().unlock();
}

} // namespace llk
