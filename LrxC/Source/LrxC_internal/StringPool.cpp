#include "StringPool.h"

#include <mutex>
#include <unordered_set>

namespace lrx::StringPool {

const char* Intern(const std::string& text) noexcept
{
    // Never destroyed before exit: texts handed out must outlive every module.
    static std::mutex mutex; // protects: texts
    static std::unordered_set<std::string> texts;
    try {
        std::lock_guard<std::mutex> guard(mutex);
        return texts.insert(text).first->c_str();
    } catch (...) {
        return nullptr;
    }
}

} // namespace lrx::StringPool
