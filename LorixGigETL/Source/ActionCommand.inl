// Template definitions of ActionCommand.h.
#include <algorithm>
#include <cstring>

namespace gige {

template <class T> T MergeRegister(T current, uint64_t offset, const void* buffer, uint64_t length)
{
    uint8_t image[sizeof(T)];
    std::memcpy(image, &current, sizeof(T));
    if (offset < sizeof(T))
        std::memcpy(image + offset, buffer, size_t(std::min<uint64_t>(length, sizeof(T) - offset)));
    T value;
    std::memcpy(&value, image, sizeof(T));
    return value;
}

} // namespace gige
