// Reading the class API's two-call texts and describing a camera, for the
// console examples. Reentrant.
#pragma once

#include "LorixCPP/LorixCPP.h"

#include <string>
#include <vector>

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
std::string ErrorText(LrxErrorType code);

// Starts the API and fetches the camera list; on failure prints why, shuts the
// API down and returns false.
bool StartAndListCameras(std::vector<CameraPtr>& cameras);

// A console example's frame: a blank line, the banner, the notice about
// ignored parameters when there are any, the example's output, a blank line.
int RunConsoleExample(int argc, const char* banner, bool (*print)());

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
