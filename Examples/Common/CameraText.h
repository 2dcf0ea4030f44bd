// Reading the class API's two-call texts and describing a camera, for the
// console examples. Reentrant.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <string>

namespace KPX {
namespace LrxAPI {
namespace Examples {

// call: (char* buffer, unsigned int& size); the API's code goes to code.
template <class Call>
std::string ReadText(Call call, LrxErrorType& code)
{
    unsigned int size = 0;
    code = call(static_cast<char*>(nullptr), size);
    if (code != LrxErrorSuccess || size == 0)
        return std::string();
    std::string text(size + 1, '\0');
    code = call(&text[0], size);
    text.resize(code == LrxErrorSuccess ? size : 0);
    return text;
}

// Name, model-independent ID, serial number and interface, one per line.
std::string DescribeCamera(const CameraPtr& camera);
// Every listed camera, or the reason why none could be listed.
std::string ErrorText(LrxErrorType code);

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
