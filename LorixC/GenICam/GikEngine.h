// The engine-wide state shared by every node map of the process (private to the engine): the
// string cache that interns all names, the formula cache and the engine mutex that guards both.
#pragma once

#include <cstdint>

namespace llk {
class cMutex;
class cObjectMap;
class cStringCache;
} // namespace llk

namespace gik {

struct tEngine
{
    uint32_t status;    // 0, or the code of the first set-up failure
    llk::cMutex* mutex; // protects: strings, formulas and formula parsing
    llk::cStringCache* strings;
    llk::cObjectMap* formulas;
};

// The engine state, made on first use and destroyed when the library is unloaded.
tEngine& Engine();

// Holds the engine mutex for a scope.
class cEngineLock
{
public:
    cEngineLock();
    ~cEngineLock();
    cEngineLock(const cEngineLock&) = delete;
    cEngineLock& operator=(const cEngineLock&) = delete;
};

} // namespace gik
