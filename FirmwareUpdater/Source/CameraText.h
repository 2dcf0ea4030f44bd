// The two-call texts of the class-based camera API as std::string.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <string>
#include <vector>

namespace Updater {

// False when the text cannot be read; a length of 0 gives "".
template <class Getter>
bool ReadApiText(Getter getter, std::string& text)
{
    unsigned int size = 0;
    if (getter(nullptr, size) != LrxErrorSuccess)
        return false;
    if (size == 0) {
        text.clear();
        return true;
    }
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
    unsigned int filled = size;
    if (getter(buffer.data(), filled) != LrxErrorSuccess)
        return false;
    buffer.back() = '\0';
    text = buffer.data();
    return true;
}

inline bool ReadCameraID(const KPX::LrxAPI::Camera& camera, std::string& id)
{
    return ReadApiText([&](char* buffer, unsigned int& size) { return camera.GetID(buffer, size); }, id);
}

inline bool ReadInterfaceID(const KPX::LrxAPI::Camera& camera, std::string& id)
{
    return ReadApiText([&](char* buffer, unsigned int& size) { return camera.GetInterfaceID(buffer, size); }, id);
}

} // namespace Updater
