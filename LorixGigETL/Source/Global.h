// cGlobal: the process's pools of reusable request objects, by tag name
// ("cRequest", "cActivity"). Thread-safe; callers take an object or make a new
// one when none is pooled, use it for one request and give it back.
#pragma once

#include <llk/Object.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace gige {

class cGlobal
{
public:
    static constexpr size_t kPerTag = 16;

    cGlobal() = default;
    ~cGlobal();
    cGlobal(const cGlobal&) = delete;
    cGlobal& operator=(const cGlobal&) = delete;

    // A recycled object of the tag (a reference the caller owns) or null.
    llk::pObject* Take(const char* tag);
    // Keeps the object (retained) while the tag holds fewer than kPerTag.
    void Give(const char* tag, llk::pObject* object);

private:
    std::mutex mutex_; // protects: pool_
    std::map<std::string, std::vector<llk::pObject*>> pool_;
};

} // namespace gige
