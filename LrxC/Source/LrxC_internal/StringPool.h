// The process-wide pool of the texts that feature records hand out: a pooled text keeps its
// address until the library is unloaded, so applications may keep it without copying.
//
// Threads: any; one mutex, held only while a text is looked up or inserted.
#pragma once

#include <string>

namespace lrx::StringPool {

// The pooled copy's characters, or null when the text cannot be pooled (no memory).
const char* Intern(const std::string& text) noexcept;

} // namespace lrx::StringPool
