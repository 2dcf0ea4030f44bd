#include "StringPool.h"

#include <mutex>
#include <unordered_set>

namespace lrx::StringPool {

const char* Intern(const std::string& text) noexcept
{
    // Never destroyed: texts handed out must outlive every module, and the threads that the
    // exit-time stop does not wait for.
    static std::mutex* mutex = new std::mutex; // protects: texts
    static std::unordered_set<std::string>* texts = new std::unordered_set<std::string>;
    try {
        std::lock_guard<std::mutex> guard(*mutex);
        return texts->insert(text).first->c_str();
    } catch (...) {
        return nullptr;
    }
}

} // namespace lrx::StringPool
