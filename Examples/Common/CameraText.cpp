#include "CameraText.h"

#include <sstream>

namespace KPX {
namespace LrxAPI {
namespace Examples {

std::string DescribeCamera(const CameraPtr& camera)
{
    LrxErrorType code = LrxErrorSuccess;
    std::ostringstream out;
    const std::string name = ReadText([&](char* b, unsigned int& s) { return camera->GetName(b, s); }, code);
    out << "/// Camera Name    : " << (code == LrxErrorSuccess ? name : ErrorText(code)) << "\n";
    const std::string id = ReadText([&](char* b, unsigned int& s) { return camera->GetID(b, s); }, code);
    out << "/// Camera ID      : " << (code == LrxErrorSuccess ? id : ErrorText(code)) << "\n";
    const std::string serial = ReadText([&](char* b, unsigned int& s) { return camera->GetSerialNumber(b, s); }, code);
    out << "/// Serial Number  : " << (code == LrxErrorSuccess ? serial : ErrorText(code)) << "\n";
    const std::string interfaceId =
        ReadText([&](char* b, unsigned int& s) { return camera->GetInterfaceID(b, s); }, code);
    out << "/// @ Interface ID : " << (code == LrxErrorSuccess ? interfaceId : ErrorText(code)) << "\n";
    return out.str();
}

std::string ErrorText(LrxErrorType code)
{
    return "<error " + std::to_string(code) + ">";
}

} // namespace Examples
} // namespace LrxAPI
} // namespace KPX
