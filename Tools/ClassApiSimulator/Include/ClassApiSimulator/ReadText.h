// Reads a text of the class-based API with its two calls: for tests.
#pragma once

#include "LorixCPP/Types.h"

#include <string>
#include <vector>

namespace KPX {
namespace LrxAPI {
namespace Simulator {

// call: anything taking (char* buffer, unsigned int& size); "<failed>" when a call fails.
template <class Call>
std::string ReadText(Call call)
{
    unsigned int size = 0;
    if (call(nullptr, size) != LrxErrorSuccess)
        return "<failed>";
    std::vector<char> buffer(size + 1, '\0');
    if (size > 0 && call(buffer.data(), size) != LrxErrorSuccess)
        return "<failed>";
    return buffer.data();
}

} // namespace Simulator
} // namespace LrxAPI
} // namespace KPX
